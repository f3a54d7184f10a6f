/*
 * Loads an add-in's shared library, resolves its attach, run and stop entry points, and calls them
 * through the module. run hands the application to attach (null when the handle is empty) before
 * running with the context. The library is released when the module is destroyed.
 */
#include "host/sim/AddinModule.h"

#include "platform/dynlib.h"

namespace host::sim {

std::unique_ptr<AddinModule> AddinModule::load(const std::string& utf8_path, std::string& error) {
  void* library = platform::load_library(utf8_path);
  if (!library) {
    error = "cannot load add-in module \"" + utf8_path + "\": " + platform::last_library_error();
    return nullptr;
  }
  auto attach =
      reinterpret_cast<ModuleAttach>(platform::library_symbol(library, hostAttachEntryName));
  auto run = reinterpret_cast<ModuleEntry>(platform::library_symbol(library, runEntryName));
  auto stop = reinterpret_cast<ModuleEntry>(platform::library_symbol(library, stopEntryName));
  // All three entry points are required: if any is missing the library is released at once, and
  // the message names the first missing one in the order run, stop, attach.
  if (!attach || !run || !stop) {
    platform::release_library(library);
    error = "add-in module \"" + utf8_path + "\" does not export " +
            (!run    ? runEntryName
             : !stop ? stopEntryName
                     : hostAttachEntryName);
    return nullptr;
  }
  return std::unique_ptr<AddinModule>(new AddinModule(library, attach, run, stop));
}

AddinModule::AddinModule(void* library, ModuleAttach attach, ModuleEntry run, ModuleEntry stop)
    : library_(library), attach_(attach), run_(run), stop_(stop) {}

AddinModule::~AddinModule() { platform::release_library(library_); }

bool AddinModule::run(const Ptr<Application>& application, const std::string& context) {
  // An empty application handle is passed as a null pointer, not as a pointer to the empty handle.
  attach_(application ? &application : nullptr);
  return run_(context.c_str());
}

bool AddinModule::stop(const std::string& context) { return stop_(context.c_str()); }

std::string moduleFileName(const std::string& name) { return name + LV_MODULE_SUFFIX; }

}  // namespace host::sim
