// Pieces of the Export command that are worth naming on their own.
#pragma once

#include <string>

namespace addin {

// What the save dialog offers and where it starts.
inline constexpr char kExportFileFilter[] = "LumiVex scene (*.lvs)";
inline constexpr char kExportInitialDirectory[] = "%CSIDL_MYDOCUMENTS%";

// The file name the save dialog proposes: the document's name, or
// "Untitled.lvs" for a document without one.
std::string exportInitialFilename(const std::string& documentName);

}  // namespace addin
