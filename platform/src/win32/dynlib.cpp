#include "platform/dynlib.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/text.h"

namespace platform {

namespace {

// Process-wide, not thread_local: this code is linked into modules that are
// unloaded again, and an unloaded module must leave no thread storage behind.
std::mutex last_error_mutex;
std::string last_error;

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text) {
    message = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text) ::LocalFree(text);
  return (message.empty() ? "error" : message) + " (code " + std::to_string(code) + ")";
}

// LoadLibraryW appends a relative path to every folder of the DLL search
// path, the program's own folder first, so ".\\x.dll" could load the x.dll
// beside the program. A relative path here means the current folder, as on
// POSIX, so it is made absolute first. A bare name keeps the usual search.
std::wstring absolute_path(const std::wstring& path) {
  if (path.find_first_of(L"\\/") == std::wstring::npos) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return path;
  full.resize(written);
  return full;
}

}  // namespace

LibraryHandle load_library(const std::string& utf8_path) {
  const std::u16string u = utf8_to_utf16(utf8_path);
  const std::wstring path = absolute_path(std::wstring(u.begin(), u.end()));
  // No "cannot load" dialog box for a file that is not a library of ours.
  DWORD previous = 0;
  const BOOL quiet =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE module = ::LoadLibraryW(path.c_str());
  if (!module) {
    std::string reason = system_message(::GetLastError());
    const std::lock_guard<std::mutex> lock(last_error_mutex);
    last_error = std::move(reason);
  }
  if (quiet) ::SetThreadErrorMode(previous, nullptr);
  return reinterpret_cast<LibraryHandle>(module);
}

std::string last_library_error() {
  const std::lock_guard<std::mutex> lock(last_error_mutex);
  return last_error;
}

void* library_symbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void release_library(LibraryHandle library) {
  if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
