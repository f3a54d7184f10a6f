/*
 * Turns the text of a settings file into AddinSettings and lays the environment's override on top.
 * parseAddinSettings walks the text one line at a time, trims each line and splits it at its first
 * '=', and knows only the name "instances". readAddinSettings feeds it the user's file, then lets
 * a recognised LUMIVEX_INSTANCES value replace whatever the file chose.
 */
#include "addin/AddinSettings.h"

#include <optional>

#include "platform/checked_file.h"
#include "platform/env.h"

namespace addin {
namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  // '\n' is not counted as blank because lines are already split on it; '\r' is, so a file with
  // CRLF line ends parses the same as one with LF ends.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<bool> switchValue(std::string_view value) {
  for (std::string_view on : {"on", "true", "yes", "1"}) {
    if (value == on) return true;
  }
  for (std::string_view off : {"off", "false", "no", "0"}) {
    if (value == off) return false;
  }
  return std::nullopt;
}

}  // namespace

AddinSettings parseAddinSettings(std::string_view text) {
  AddinSettings settings;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // When the last line has no newline, end is npos and the rest of the text is consumed, which
    // ends the loop; with a final newline the text is left empty, so "a\nb" and "a\nb\n" both give
    // two lines.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines are counted too, so the number in a problem is the line's number in
    // the file.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    const std::string_view name = trimmed(line.substr(0, equals));
    // A line without '=' gets an empty value, so a bare "instances" is reported as not taking on
    // or off.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(equals + 1));
    const auto where = "line " + std::to_string(number) + ": ";
    if (name != "instances") {
      settings.problems.push_back(where + "unknown setting \"" + std::string(name) + "\"");
      continue;
    }
    // If "instances" appears more than once, the last recognised value wins.
    if (auto on = switchValue(value)) {
      settings.instances = *on;
    } else {
      settings.problems.push_back(where + "\"instances\" takes on or off, not \"" +
                                  std::string(value) + "\"");
    }
  }
  return settings;
}

AddinSettings readAddinSettings() {
  AddinSettings settings;
  if (auto path = platform::user_settings_file(kSettingsFileName)) {
    if (auto text = platform::read_regular_file(*path, kMaxSettingsBytes)) {
      settings = parseAddinSettings(*text);
    }
  }
  // An empty variable counts as unset; an unrecognised value is ignored without a problem and
  // leaves the file's choice in place.
  if (auto value = platform::get_environment(kInstancesVariable); value && !value->empty()) {
    if (auto on = switchValue(trimmed(*value))) settings.instances = *on;
  }
  return settings;
}

}  // namespace addin
