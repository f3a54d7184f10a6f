// Pieces of the Render command that are worth naming on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {
class RepeatLinkFactory;
}

namespace addin {

// The renderer version range the command asks for.
inline constexpr int kRenderMinVersion = 9;
inline constexpr int kRenderMaxVersion = 10;

// "Fusion 360, 0x12c" for process 300: the attribute that tells the renderer
// which host sent the scene.
std::string processIdentifierText(int64_t processId);

// How long to wait for a renderer the command launched. The defaults are
// 19 polls a second apart; the environment variables LUMIVEX_LAUNCH_POLLS
// (polls plus one) and LUMIVEX_POLL_INTERVAL_MS let tests and scripts wait
// in smaller steps. Values that are not whole numbers are ignored.
void applyLaunchPolling(orv::RepeatLinkFactory& factory);

// What follows the reason when a renderer that says how large a stream it
// takes did not take the scene: " The scene is 300.2 MiB; the renderer takes
// at most 256.0 MiB in one stream." and, when known, what the scene would be
// with instances (" Written with instances it would be 20.0 MiB."). The
// scene's size is what the press handed over (every value and name); the
// stream adds its statements' words. Empty when the limit is not known (0)
// or the scene lies within it. Sizes below a MiB are given in KiB, below a
// KiB in bytes.
std::string refusedSceneSizes(uint64_t sceneBytes, uint64_t streamLimit,
                              std::optional<uint64_t> instancedBytes);

}  // namespace addin
