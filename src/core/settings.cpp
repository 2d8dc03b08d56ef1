#include "core/settings.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>

#include "core/json_text.h"

namespace vb {

namespace {

constexpr std::size_t kMemberCount = 8;
constexpr std::array<const char*, kMemberCount> kMemberNames = {
    "style",        "color",    "magnet", "strength", "breathe", "notify_downloads",
    "notify_media", "autostart"};

bool is_member_name(std::string_view key) {
  for (const char* name : kMemberNames) {
    if (key == name) return true;
  }
  return false;
}

std::string kind_error(std::size_t index, const nlohmann::json& value, const char* expected) {
  return std::string("invalid type for \"") + kMemberNames[index] + "\": " + value.type_name() +
         ", expected " + expected;
}

// Stores `value` into the member at `index` (in declaration order) when it is
// of the member's JSON kind; otherwise returns the error text.
std::optional<std::string> read_member(Settings& out, std::size_t index,
                                       const nlohmann::json& value) {
  const auto text = [&](std::string& member) -> std::optional<std::string> {
    if (!value.is_string()) return kind_error(index, value, "a string");
    member = value.get<std::string>();
    return std::nullopt;
  };
  const auto flag = [&](bool& member) -> std::optional<std::string> {
    if (!value.is_boolean()) return kind_error(index, value, "a boolean");
    member = value.get<bool>();
    return std::nullopt;
  };
  switch (index) {
    case 0:
      return text(out.style);
    case 1:
      return text(out.color);
    case 2:
      return flag(out.magnet);
    case 3: {
      if (!value.is_number()) return kind_error(index, value, "a number");
      const double number = value.get<double>();
      if (!std::isfinite(number)) {
        return std::string("number out of range for \"strength\"");
      }
      out.strength = number;
      return std::nullopt;
    }
    case 4:
      return flag(out.breathe);
    case 5:
      return flag(out.notify_downloads);
    case 6:
      return flag(out.notify_media);
    default:
      return flag(out.autostart);
  }
}

SettingsResult failure(std::string error) {
  return SettingsResult{std::nullopt, std::move(error)};
}

std::array<std::string, kMemberCount> member_values(const Settings& s) {
  const auto text = [](const std::string& value) {
    std::string out;
    append_json_string(out, value);
    return out;
  };
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  return {text(s.style),        text(s.color),
          flag(s.magnet),       format_number(s.strength),
          flag(s.breathe),      flag(s.notify_downloads),
          flag(s.notify_media), flag(s.autostart)};
}

std::string write_settings(const Settings& settings, bool pretty) {
  const auto values = member_values(settings);
  std::string out = "{";
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    if (i > 0) out.push_back(',');
    if (pretty) out += "\n  ";
    append_json_string(out, kMemberNames[i]);
    out += pretty ? ": " : ":";
    out += values[i];
  }
  if (pretty) out.push_back('\n');
  out.push_back('}');
  return out;
}

}  // namespace

Settings default_settings() {
  return Settings{};
}

std::string settings_to_json(const Settings& settings) {
  return write_settings(settings, false);
}

std::string settings_to_file_text(const Settings& settings) {
  return write_settings(settings, true);
}

SettingsResult settings_from_value(const nlohmann::json& value) {
  Settings settings = default_settings();
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < kMemberCount; ++i) {
        if (key != kMemberNames[i]) continue;
        if (auto error = read_member(settings, i, member)) return failure(std::move(*error));
      }
    }
    return SettingsResult{settings, {}};
  }
  if (value.is_array()) {
    if (value.size() > kMemberCount) {
      return failure("invalid length " + std::to_string(value.size()) +
                     ", expected struct Settings with at most 8 elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto error = read_member(settings, i, value[i])) return failure(std::move(*error));
    }
    return SettingsResult{settings, {}};
  }
  return failure(std::string("invalid type: ") + value.type_name() + ", expected struct Settings");
}

SettingsResult settings_from_text(std::string_view text) {
  // The JSON parser would skip a byte-order mark silently; a settings file
  // must not start with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return failure("byte-order mark before the value, expected struct Settings");
  }

  // The parser keeps the last of repeated keys; a settings file that names a
  // member twice is ambiguous and rejected. Keys of the top-level object are
  // the ones at depth 1.
  std::set<std::string, std::less<>> seen;
  std::string duplicate;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event,
                              nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && duplicate.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_member_name(key) && !seen.insert(key).second) duplicate = key;
    }
    return true;
  };

  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/true,
                                  /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return failure(e.what());
  }
  if (!duplicate.empty()) return failure("duplicate field \"" + duplicate + "\"");
  return settings_from_value(value);
}

}  // namespace vb
