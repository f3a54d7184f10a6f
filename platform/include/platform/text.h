// Text conversions at the operating-system boundary. Inside the system every
// text is UTF-8; Windows wants UTF-16 (never the system code page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Malformed UTF-8 (stray continuation bytes, overlong forms, surrogates, cut
// sequences) becomes U+FFFD, one per offending byte, so no input is refused.
std::u16string utf8_to_utf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);

// Outside text as it may be shown in a message on a terminal: control bytes
// (and DEL) become \xNN escapes, and a text longer than max_bytes is cut
// there (never inside a UTF-8 sequence) and ends with "... (N bytes in
// all)". keep_line_breaks leaves '\n' as it is, for messages of several
// lines.
std::string printable(std::string_view text, std::size_t max_bytes = 200,
                      bool keep_line_breaks = false);

}  // namespace platform
