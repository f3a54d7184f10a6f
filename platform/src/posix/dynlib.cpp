#include "platform/dynlib.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform {

namespace {
// Process-wide, not thread_local: this code is linked into modules that are
// unloaded again, and an unloaded module must leave no thread storage behind.
std::mutex last_error_mutex;
std::string last_error;
}  // namespace

LibraryHandle load_library(const std::string& utf8_path) {
  void* library = ::dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    const std::lock_guard<std::mutex> lock(last_error_mutex);
    last_error = reason ? reason : "unknown reason";
  }
  return library;
}

std::string last_library_error() {
  const std::lock_guard<std::mutex> lock(last_error_mutex);
  return last_error;
}

void* library_symbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void release_library(LibraryHandle library) {
  if (library) ::dlclose(library);
}

}  // namespace platform
