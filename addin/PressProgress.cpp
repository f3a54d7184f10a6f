/*
 * Drives the host's progress dialog from a clock the caller supplies. setStep, advance and setDone
 * only record the position. A tick reaches the host at most every kUpdateEveryMs: it first asks
 * about a cancel, and only after kShowAfterMs does it show or refresh the dialog. A cancel is
 * latched in cancelled_, so tick throws on that call and on every later one, while
 * tickWithoutCancel only records it.
 */
#include "addin/PressProgress.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "addin/PressReport.h"

namespace addin {
namespace {

// The dialog takes int values, so counts above INT_MAX are clamped to it.
int dialogValue(std::size_t value) {
  return static_cast<int>(std::min<std::size_t>(value, static_cast<std::size_t>(INT_MAX)));
}

}  // namespace

PressProgress::PressProgress(const host::Ptr<host::UserInterface>& userInterface, Clock clock,
                             std::string title)
    : dialog_(userInterface ? userInterface->createProgressDialog() : nullptr),
      clock_(std::move(clock)),
      title_(std::move(title)) {
  start_ = clock_();
  lastCheck_ = start_;
}

PressProgress::~PressProgress() {
  if (dialog_ && dialog_->isShowing()) dialog_->hide();
}

void PressProgress::setStep(std::string message, std::size_t total) {
  message_ = std::move(message);
  total_ = total;
  done_ = 0;
}

std::string PressProgress::text() const {
  if (total_ == 0) return message_;
  return message_ + " (" + groupedNumber(std::min(done_, total_)) + " of " + groupedNumber(total_) +
         ")";
}

void PressProgress::tick() {
  tickWithoutCancel();
  if (cancelled_) throw PressCancelled();
}

void PressProgress::tickWithoutCancel() {
  // Once cancelled, or with no dialog, no further host calls are made.
  if (!dialog_ || cancelled_) return;
  const uint64_t now = clock_();
  // The clock is unsigned, so differences of elapsed milliseconds stay correct even across the
  // counter wrapping.
  if (now - lastCheck_ < kUpdateEveryMs) return;
  lastCheck_ = now;
  if (dialog_->wasCancelled()) {
    cancelled_ = true;
    return;
  }
  if (now - start_ < kShowAfterMs) return;
  // The count is in the message; the bar runs over the same range.
  const int maximum = dialogValue(total_ == 0 ? 1 : total_);
  const int value = dialogValue(total_ == 0 ? 0 : std::min(done_, total_));
  std::string shown = text();
  if (!dialog_->isShowing()) {
    dialog_->show(title_, shown, 0, maximum, 0);
  } else {
    if (dialog_->maximumValue() != maximum) dialog_->setMaximumValue(maximum);
    if (shown != shownText_) dialog_->setMessage(shown);
  }
  shownText_ = std::move(shown);
  // Set at every update, changed or not: the host redraws and takes the
  // user's clicks meanwhile.
  dialog_->setProgressValue(value);
  ++updates_;
}

}  // namespace addin
