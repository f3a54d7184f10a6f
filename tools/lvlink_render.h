// "lvlink render": presses the add-in's Render button in the stand-in host.
#pragma once

#include <string>
#include <vector>

#include "host/readers/DesignReader.h"
#include "platform/text.h"

namespace lvlink {

// The arguments after "render"; program is lvlink's own path, whose folder
// holds the add-in module by default; designs are read with readOptions.
// Returns the exit status.
int renderCommand(const std::vector<std::string>& args, const std::string& program,
                  const host::readers::ReadOptions& readOptions = {});

// A message as lvlink prints it: what came from a design file or the
// command line may hold any bytes, so control bytes are escaped (line breaks
// aside) and a message runs to a few thousand bytes at most.
inline std::string shown(const std::string& message) {
  return platform::printable(message, 4000, true);
}

// The usage lines of the render command, for lvlink --help.
extern const char* const kRenderHelp;

}  // namespace lvlink
