#include "tools/lvlink_host_ui.h"

#include <cstdio>
#include <string>

#include "platform/process_control.h"
#include "platform/program.h"

namespace lvlink {

void showUserInterface(host::sim::SimUserInterface& ui, std::FILE* reports) {
  ui.setPaletteSink([reports](const std::string& text) {
    std::fputs(text.c_str(), reports);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', reports);
    std::fflush(reports);
  });
  if (platform::standard_error_is_terminal()) {
    ui.setProgressSink([](const host::sim::ProgressRecord& record) {
      if (record.kind == host::sim::ProgressRecord::hidden) {
        std::fputs("\r\033[K", stderr);
      } else {
        std::fprintf(stderr, "\r\033[Klvlink: %s: %s (Ctrl-C cancels)", record.title.c_str(),
                     record.message.c_str());
      }
      std::fflush(stderr);
    });
  }
  // A stop request no longer ends lvlink at once: the running press sees it
  // as a cancel and ends cleanly, and lvlink stops after it.
  platform::install_stop_handler();
  ui.setCancelSource([] { return platform::stop_requested(); });
}

}  // namespace lvlink
