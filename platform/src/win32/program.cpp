#include "platform/program.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace platform {

std::optional<std::string> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut: try again with more room.
    if (length < buffer.size()) {
      return utf16_to_utf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

bool standard_error_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace platform
