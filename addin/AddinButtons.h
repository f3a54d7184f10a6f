// The ids of the add-in's buttons: the add-in places its buttons under them,
// and what presses them from outside the module (lvlink, the benchmarks)
// finds them by them. The 9 in each is the renderer's major version
// (kMajorVersion).
#pragma once

namespace addin {

inline constexpr const char* kRenderOnQatButtonId = "lumiVex9RenderCommandOnQATCPP";
inline constexpr const char* kRenderOnPanelButtonId = "lumiVex9RenderCommandOnPanelCPP";
inline constexpr const char* kExportOnPanelButtonId = "lumiVex9ExportCommandOnPanelCPP";

}  // namespace addin
