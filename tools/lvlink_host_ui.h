// What the add-in shows in the stand-in host's user interface, on the
// terminal: the text commands palette (the add-in's reports) on reports
// (standard error when standard output carries a scene), a progress dialog as one line on standard
// error (only on a terminal), and Ctrl-C as the progress dialog's cancel.
#pragma once

#include <cstdio>

#include "host/sim/SimUserInterface.h"

namespace lvlink {

void showUserInterface(host::sim::SimUserInterface& ui, std::FILE* reports = stdout);

}  // namespace lvlink
