// Where and why reading a scene text stopped. The lexer throws it and the
// reader hands it to its caller, so it sits apart from both.
#pragma once

#include <string>

namespace livelink {

struct ReadError {
  int line = 0;  // 1-based line of the text where reading stopped
  std::string message;
};

}  // namespace livelink
