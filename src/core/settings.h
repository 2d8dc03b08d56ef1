// The user's settings record, its two JSON writings (compact for the pages,
// pretty for settings.json) and its reader.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

// Members in the order of their JSON keys and of the reader's array form. The
// native side gives meaning only to notify_downloads and autostart; the rest
// belongs to the pages and is stored unchecked.
struct Settings {
  std::string style = "float";
  std::string color = "#C66B3D";
  bool magnet = true;
  double strength = 0.55;
  bool breathe = true;
  bool notify_downloads = true;
  bool notify_media = true;
  bool autostart = true;

  bool operator==(const Settings&) const = default;
};

// Either a record or the reader's error text (which names the offending key or
// what was expected; no user sees it).
struct SettingsResult {
  std::optional<Settings> settings;
  std::string error;

  bool ok() const { return settings.has_value(); }
};

Settings default_settings();

// One line, no white space outside the texts: the answer of get_settings and
// the payload of the `settings` event.
std::string settings_to_json(const Settings& settings);

// The content of settings.json: two-space indent, no line end after the brace.
std::string settings_to_file_text(const Settings& settings);

// A settings file larger than this is not read: the record takes a few hundred bytes, and a
// huge file (or a device behind the name) would hold up the start.
inline constexpr std::size_t kSettingsFileLimit = 1 << 20;

// Reads the whole text of a settings file. Stricter than the value reader: a
// member key given twice, a byte-order mark, a NUL byte, nesting deeper than
// kJsonFileNesting or anything but white space after the value is an error. A
// member that names no setting is skipped whatever it holds (a number too large
// for a double, half a surrogate pair).
SettingsResult settings_from_text(std::string_view text);

// Reads an already-parsed value (an object or an array in member order).
// Members it does not give take their defaults; unknown keys are skipped.
SettingsResult settings_from_value(const nlohmann::json& value);

}  // namespace vb
