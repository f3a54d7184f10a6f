// Work done in a child process that is a copy of this one, so that whatever
// the work does to its process (a crash, a stack overflow, an endless loop,
// exhausting memory) ends only the child. The child sends its result back
// through a pipe as it goes. POSIX only: elsewhere run_isolated reports
// that it cannot isolate, and callers say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct IsolationLimits {
  unsigned deadline_ms = 0;        // 0: none
  std::uint64_t memory_bytes = 0;  // address space of the child; 0: no limit
  std::size_t stack_bytes = 0;     // the work runs on a thread with this stack; 0: default
};

struct IsolatedOutcome {
  enum class Kind {
    finished,       // the work returned (exit_code says what it returned)
    crashed,        // ended by a signal (signal_name says which)
    timed_out,      // still running at the deadline: killed
    not_available,  // this system cannot isolate work
    failed,         // the child could not be started
  };
  Kind kind = Kind::failed;
  int exit_code = 0;
  std::string signal_name;  // "SIGSEGV"
};

// Sends bytes to the parent; false when the parent is gone.
using IsolatedSend = std::function<bool(std::string_view bytes)>;

// Runs work in the child; its return value becomes the child's exit code.
// on_bytes gets what the child sends, in order, as it arrives (on the calling
// thread). Memory limits are not applied in sanitizer builds, whose shadow
// memory would exceed any limit.
IsolatedOutcome run_isolated(const std::function<int(const IsolatedSend& send)>& work,
                             const IsolationLimits& limits,
                             const std::function<void(std::string_view bytes)>& on_bytes);

}  // namespace platform
