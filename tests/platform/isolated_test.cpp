// Work in a child process: what it sends arrives in order, and a crash, an
// endless loop or running out of memory ends only the child.
#include "platform/isolated.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <new>
#include <string>
#include <vector>

namespace {

using Kind = platform::IsolatedOutcome::Kind;

struct ChildRun {
  platform::IsolatedOutcome outcome;
  std::string received;
  double seconds;
};

ChildRun isolate(const std::function<int(const platform::IsolatedSend&)>& work,
                 const platform::IsolationLimits& limits = {}) {
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  run.outcome =
      platform::run_isolated(work, limits, [&](std::string_view bytes) { run.received += bytes; });
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// Recursion the compiler cannot fold away: a frame of a kilobyte per level.
int descend(int levels) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(levels);
  return levels == 0 ? frame[0] : descend(levels - 1) + frame[0] - static_cast<char>(levels);
}

TEST(RunIsolated, SendsInOrderAndReturnsTheExitCode) {
  const ChildRun run = isolate([](const platform::IsolatedSend& send) {
    std::string big(300'000, 'x');  // more than a pipe holds at once
    return send("first,") && send(big) && send(",last") ? 7 : 1;
  });
  ASSERT_EQ(run.outcome.kind, Kind::finished);
  EXPECT_EQ(run.outcome.exit_code, 7);
  EXPECT_EQ(run.received, "first," + std::string(300'000, 'x') + ",last");
}

TEST(RunIsolated, CrashesAndEndlessLoopsEndOnlyTheChild) {
  const ChildRun crash = isolate([](const platform::IsolatedSend& send) {
    send("before");
    std::raise(SIGSEGV);
    return 0;
  });
  EXPECT_EQ(crash.outcome.kind, Kind::crashed);
  EXPECT_EQ(crash.outcome.signal_name, "SIGSEGV");
  EXPECT_EQ(crash.received, "before");

  platform::IsolationLimits limits;
  limits.deadline_ms = 500;
  const ChildRun hang = isolate(
      [](const platform::IsolatedSend&) {
        for (;;) {
        }
        return 0;
      },
      limits);
  EXPECT_EQ(hang.outcome.kind, Kind::timed_out);
  EXPECT_GE(hang.seconds, 0.4);
  EXPECT_LT(hang.seconds, 10);
}

TEST(RunIsolated, TheWorkGetsTheStackItAsksFor) {
  // 200,000 levels of a kilobyte: far past the usual 8 MB stack.
  platform::IsolationLimits limits;
  limits.stack_bytes = std::size_t(1) << 30;
  const ChildRun deep =
      isolate([](const platform::IsolatedSend&) { return descend(200'000) + 3; }, limits);
  ASSERT_EQ(deep.outcome.kind, Kind::finished);
  EXPECT_EQ(deep.outcome.exit_code, 3);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(RunIsolated, TheMemoryLimitHolds) {
  platform::IsolationLimits limits;
  limits.memory_bytes = std::uint64_t(1) << 30;
  const ChildRun run = isolate(
      [](const platform::IsolatedSend&) {
        try {
          std::vector<char> lots(std::size_t(2) << 30, 'x');
          return lots.back() == 'x' ? 4 : 5;
        } catch (const std::bad_alloc&) {
          return 3;
        }
      },
      limits);
  ASSERT_EQ(run.outcome.kind, Kind::finished);
  EXPECT_EQ(run.outcome.exit_code, 3);
}
#endif

}  // namespace
