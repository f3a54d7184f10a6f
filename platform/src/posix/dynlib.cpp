#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

namespace {
thread_local std::string last_error;
}

LibraryHandle load_library(const std::string& utf8_path) {
  void* library = ::dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    last_error = reason ? reason : "unknown reason";
  }
  return library;
}

std::string last_library_error() { return last_error; }

void* library_symbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void release_library(LibraryHandle library) {
  if (library) ::dlclose(library);
}

}  // namespace platform
