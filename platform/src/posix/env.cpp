/*
 * Environment access through getenv, setenv and unsetenv, plus the per-user settings path built
 * from XDG_CONFIG_HOME or HOME.
 */
#include "platform/env.h"

#include <stdlib.h>

namespace platform {

std::optional<std::string> get_environment(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool set_environment(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_environment(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

std::optional<std::string> user_settings_file(const std::string& name) {
  // An empty variable counts as unset. Example: with only HOME=/home/u set, name "x" gives
  // "/home/u/.config/lumivex/x"; with neither set the result is empty.
  if (auto config = get_environment("XDG_CONFIG_HOME"); config && !config->empty()) {
    return *config + "/lumivex/" + name;
  }
  if (auto home = get_environment("HOME"); home && !home->empty()) {
    return *home + "/.config/lumivex/" + name;
  }
  return std::nullopt;
}

}  // namespace platform
