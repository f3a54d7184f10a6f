// The progress dialog of a press: shown once the press has taken a second,
// then updated at least every half second for as long as the press goes on,
// and asked whether the user cancelled. The press calls tick() often (per
// placement, body, mesh and array); only a tick that finds an update due
// calls the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "host/api/UserInterface.h"

namespace addin {

// Milliseconds from a fixed point; the platform's tick counter unless a test
// hands in its own.
using Clock = std::function<uint64_t()>;

// Thrown by tick() when the user cancelled; the press ends as after a
// failure, without a message box.
class PressCancelled : public std::runtime_error {
 public:
  PressCancelled() : std::runtime_error("cancelled") {}
};

class PressProgress {
 public:
  static constexpr uint64_t kShowAfterMs = 1000;
  // Updates come this often at most; with ticks no further apart than the
  // rest of half a second, they come at least every half second.
  static constexpr uint64_t kUpdateEveryMs = 250;

  // No dialog when the host offers none: the press then runs without one,
  // and cannot be cancelled.
  PressProgress(const host::Ptr<host::UserInterface>& userInterface, Clock clock,
                std::string title);
  ~PressProgress();
  PressProgress(const PressProgress&) = delete;
  PressProgress& operator=(const PressProgress&) = delete;

  uint64_t elapsedMilliseconds() const { return clock_() - start_; }
  // What the press is doing now, and how far it is (done of total; a total
  // of 0 shows no count).
  void setStep(std::string message, std::size_t total);
  void setDone(std::size_t done) { done_ = done; }
  void advance() { ++done_; }
  // Shows or updates the dialog when due; throws PressCancelled once the
  // user cancelled.
  void tick();
  // The same for code that must not be left by an exception (a wait inside
  // the live link): a cancel is kept for the next tick().
  void tickWithoutCancel();
  // Updates the dialog came with (one progress value each).
  std::size_t updates() const { return updates_; }

 private:
  std::string text() const;

  host::Ptr<host::ProgressDialog> dialog_;
  Clock clock_;
  std::string title_;
  std::string message_;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  uint64_t start_ = 0;
  uint64_t lastCheck_ = 0;
  std::string shownText_;
  std::size_t updates_ = 0;
  bool cancelled_ = false;
};

}  // namespace addin
