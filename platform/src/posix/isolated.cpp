/*
 * Runs a piece of work in a forked child process, so that a crash, hang or runaway allocation
 * there ends only the child. The child hands its results to an IsolatedSend callback that writes
 * into a pipe. The parent reads that pipe in chunks of up to 64 KiB, passes each chunk to
 * on_bytes, and uses poll to enforce the deadline. When the pipe closes or time runs out, the
 * parent reaps the child and reports whether it finished with an exit code, crashed by a named
 * signal, or timed out. If the pipe or fork fails, the default outcome comes back and the work
 * never runs.
 */
#include "platform/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// LV_SANITIZED marks an AddressSanitizer build; the child then skips the address-space limit.
#define LV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_SANITIZED 1
#endif
#endif

namespace platform {

namespace {

// This is the exit code of a child whose work threw. It is also the starting value of
// ChildWork::code, so a thread that stores no result still reports it.
constexpr int kExitWorkThrew = 70;

// Crosses pthread_create's single void* argument. The pointers aim at run_child's locals, which
// outlive the thread because it is joined.
struct ChildWork {
  const std::function<int(const IsolatedSend&)>* work;
  const IsolatedSend* send;
  int code = kExitWorkThrew;
};

// Catches every exception here, so none escapes the thread. An escaping exception would call
// std::terminate and end the child by SIGABRT instead of an exit code.
void* run_child_work(void* argument) {
  auto* child = static_cast<ChildWork*>(argument);
  try {
    child->code = (*child->work)(*child->send);
  } catch (...) {
    child->code = kExitWorkThrew;
  }
  return nullptr;
}

[[noreturn]] void run_child(int fd, const std::function<int(const IsolatedSend&)>& work,
                            const IsolationLimits& limits) {
  // With SIGPIPE ignored, a write after the parent closed its end fails with EPIPE, and send
  // returns false instead of the child dying.
  std::signal(SIGPIPE, SIG_IGN);
  // A crash ends the child by its signal, even where a sanitizer or the
  // kernel's own handlers had taken those signals over in the parent.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(fault, SIG_DFL);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // a crash here is expected, not worth a core file
#ifndef LV_SANITIZED
  if (limits.memory_bytes > 0) {
    const rlimit memory{limits.memory_bytes, limits.memory_bytes};
    ::setrlimit(RLIMIT_AS, &memory);
  }
#endif
  // Loops until every byte is written, skipping past partial writes and retrying on EINTR. Any
  // error or zero-byte write returns false.
  const IsolatedSend send = [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  ChildWork child{&work, &send};
  pthread_attr_t attributes;
  pthread_t thread;
  bool ran = false;
  // A nonzero stack_bytes runs the work on a new thread with that stack size. If setup or creation
  // fails, ran stays false and the work runs on this thread with its default stack.
  if (limits.stack_bytes > 0 && ::pthread_attr_init(&attributes) == 0) {
    if (::pthread_attr_setstacksize(&attributes, limits.stack_bytes) == 0 &&
        ::pthread_create(&thread, &attributes, run_child_work, &child) == 0) {
      ::pthread_join(thread, nullptr);
      ran = true;
    }
    ::pthread_attr_destroy(&attributes);
  }
  if (!ran) run_child_work(&child);
  // Straight out: the copy of the parent's state is not ours to tear down.
  ::_exit(child.code);
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

// Retries waitpid when a signal interrupts it. On any other error status stays 0, which decodes as
// a normal exit with code 0.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

IsolatedOutcome run_isolated(const std::function<int(const IsolatedSend&)>& work,
                             const IsolationLimits& limits,
                             const std::function<void(std::string_view)>& on_bytes) {
  IsolatedOutcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
  std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(fds[1], work, limits);
  }
  ::close(fds[1]);

  using Clock = std::chrono::steady_clock;
  // The deadline counts only when deadline_ms > 0; otherwise wait_ms stays -1 and poll waits
  // without limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.deadline_ms);
  bool timed_out = false;
  char buffer[1 << 16];
  // If on_bytes throws, the child is killed and reaped before the exception is rethrown, so no
  // unreaped child is left behind.
  try {
    for (;;) {
      int wait_ms = -1;
      if (limits.deadline_ms > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          timed_out = true;
          break;
        }
        // The time left is recomputed every round. For example, a 5000 ms deadline with 1200 ms
        // gone gives poll 3800 ms.
        wait_ms = static_cast<int>(left);
      }
      pollfd readable{fds[0], POLLIN, 0};
      const int ready = ::poll(&readable, 1, wait_ms);
      // A poll error other than EINTR ends reading as if the pipe had closed. A timeout or EINTR
      // loops back, so the deadline check decides.
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the child is done (or gone)
      on_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::close(fds[0]);
    wait_for(pid);
    throw;
  }
  ::close(fds[0]);
  if (!timed_out && limits.deadline_ms > 0) {
    // The pipe closed; the child should end at once, but is given only
    // what is left of its time.
    for (;;) {
      int status = 0;
      // Polls with WNOHANG about once a millisecond until the child is collected, waitpid fails,
      // or the deadline passes.
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        if (WIFSIGNALED(status)) {
          outcome.kind = IsolatedOutcome::Kind::crashed;
          outcome.signal_name = signal_name(WTERMSIG(status));
        } else {
          outcome.kind = IsolatedOutcome::Kind::finished;
          outcome.exit_code = WEXITSTATUS(status);
        }
        return outcome;
      }
      // A waitpid error other than EINTR returns the default outcome.
      if (done < 0 && errno != EINTR) return outcome;
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      ::usleep(1000);
    }
  }
  // A timed-out child is killed and reaped, and its own exit status is discarded.
  if (timed_out) {
    ::kill(pid, SIGKILL);
    wait_for(pid);
    outcome.kind = IsolatedOutcome::Kind::timed_out;
    return outcome;
  }
  // With no deadline the parent blocks until the child ends. WEXITSTATUS keeps only the low 8 bits
  // of the exit code.
  const int status = wait_for(pid);
  if (WIFSIGNALED(status)) {
    outcome.kind = IsolatedOutcome::Kind::crashed;
    outcome.signal_name = signal_name(WTERMSIG(status));
  } else {
    outcome.kind = IsolatedOutcome::Kind::finished;
    outcome.exit_code = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace platform
