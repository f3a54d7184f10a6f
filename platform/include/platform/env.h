// Environment variables of the process (inherited by processes it starts).
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> get_environment(const std::string& name);
bool set_environment(const std::string& name, const std::string& value);
bool unset_environment(const std::string& name);

// Where the user's LumiVex settings file of this name lives: POSIX
// $XDG_CONFIG_HOME/lumivex/name (~/.config when unset), Windows
// %APPDATA%\lumivex\name. Nothing when the environment names no such folder.
std::optional<std::string> user_settings_file(const std::string& name);

}  // namespace platform
