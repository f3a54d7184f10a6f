#include "platform/isolated.h"

namespace platform {

// Windows has no copy of a running process to hand work to.
IsolatedOutcome run_isolated(const std::function<int(const IsolatedSend&)>&, const IsolationLimits&,
                             const std::function<void(std::string_view)>&) {
  IsolatedOutcome outcome;
  outcome.kind = IsolatedOutcome::Kind::not_available;
  return outcome;
}

}  // namespace platform
