// What a user can change about the add-in without rebuilding it: a small text
// file of "name = value" lines, read again at every press so that a change
// needs no restart of the host.
//
// The file is LumiVex9Addin.settings in the user's LumiVex settings folder
// (platform::user_settings_file). The environment variable
// LUMIVEX_INSTANCES, when set to "on" or "off", overrides the file's
// "instances": that is how a host that starts the add-in for one job (the
// stand-in host behind lvlink --instances) hands the choice over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace addin {

inline constexpr const char* kSettingsFileName = "LumiVex9Addin.settings";
inline constexpr const char* kInstancesVariable = "LUMIVEX_INSTANCES";

struct AddinSettings {
  // A component placed more than once is written once as definitions, and
  // each placement refers to them; materials are written once per scene.
  bool instances = false;
  // Lines the reader did not understand, each with its number, for the user
  // to see; a bad line leaves its setting at the default.
  std::vector<std::string> problems;
};

// Reads settings from the text of a settings file. Blank lines and lines
// starting with '#' are skipped; names and values are trimmed; "on", "true",
// "yes" and "1" switch a setting on, "off", "false", "no" and "0" off.
AddinSettings parseAddinSettings(std::string_view text);

// The settings as they stand now: the file (missing or unreadable: the
// defaults), then the environment's override.
AddinSettings readAddinSettings();

}  // namespace addin
