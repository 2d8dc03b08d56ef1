#include "core/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/json_read.h"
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

// The JSON reader refuses two kinds of token wherever they stand, even inside a member that
// is skipped whatever its value: a number beyond the range of a double (1e400) and a \u
// escape of half a surrogate pair ("\ud800"). Before reading, each such token is replaced by
// a harmless one of the same kind and length, and remembered by its place among the text's
// string and number tokens, which the reader reports one by one in the same order; so a
// member that is read, not skipped, still fails on it.
struct RewrittenToken {
  std::size_t ordinal;   // among the string and number tokens, keys included
  std::string original;  // as written, for the error text
};

// The code unit of the \u escape whose reverse solidus is at `at`, or -1 when there is none.
long unicode_escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    unit =
        unit * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

bool is_high_surrogate(long unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Whether the reader takes the JSON number for an infinity: too large for a double. (Too
// small is out of range too, but reads as a zero.) from_chars reads the same form whatever
// the program's locale.
bool overflows_double(std::string_view number) {
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
      std::errc::result_out_of_range) {
    return false;
  }
  // The power of ten of the first significant digit decides which way it is out of range.
  std::size_t i = number.starts_with('-') ? 1 : 0;
  long long magnitude = 0;
  bool significant = false;
  for (; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i) {
    significant = significant || number[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i) {
      if (significant) break;
      if (number[i] != '0')
        significant = true;
      else
        --magnitude;
    }
  }
  while (i < number.size() && !(number[i] == 'e' || number[i] == 'E')) ++i;
  long long exponent = 0;
  if (i < number.size()) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    for (; i < number.size(); ++i)
      exponent = std::min(exponent * 10 + (number[i] - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// Rewrites `text` (of the same length as `original`) in place; see RewrittenToken.
std::vector<RewrittenToken> soften_tokens(std::string_view original, std::string& text) {
  std::vector<RewrittenToken> rewritten;
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      const std::size_t begin = i;
      bool changed = false;
      for (++i; i < text.size() && text[i] != '"';) {
        const long unit = unicode_escape_at(text, i);
        if (unit < 0) {
          i += text[i] == '\\' ? 2 : 1;  // other escapes are the reader's to check
          continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(unicode_escape_at(text, i + 6))) {
          i += 12;
          continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
          text.replace(i + 2, 4, "fffd");
          changed = true;
        }
        i += 6;
      }
      if (changed)
        rewritten.push_back({ordinal, std::string(original.substr(begin, i + 1 - begin))});
      ++ordinal;
      ++i;
    } else if (c == '-' || std::isdigit(c)) {
      std::size_t end = i;
      while (end < text.size() && std::strchr("+-.eE0123456789", text[end]) != nullptr) ++end;
      const std::string_view number = original.substr(i, end - i);
      if (is_json_number(number) && overflows_double(number)) {
        rewritten.push_back({ordinal, std::string(number)});
        text.replace(i, end - i, "0" + std::string(end - i - 1, ' '));
      }
      ++ordinal;
      i = end;
    } else {
      ++i;
    }
  }
  return rewritten;
}

// Reads the top level of a settings text as the reader reports it: keeps the members that
// name a setting (every element, in the array form) and skips every other member with its
// value, never building what the value holds.
class TopLevelReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TopLevelReader(const std::vector<RewrittenToken>& rewritten) : rewritten_(rewritten) {}

  nlohmann::json top;  // the top-level value, with only what is read
  std::string error;

  bool null() override { return place(nullptr); }
  bool boolean(bool value) override { return place(value); }
  bool number_integer(number_integer_t value) override { return token(value); }
  bool number_unsigned(number_unsigned_t value) override { return token(value); }
  bool number_float(number_float_t value, const string_t&) override { return token(value); }
  bool string(string_t& value) override { return token(std::move(value)); }
  bool binary(binary_t&) override { return true; }  // JSON texts hold none
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    const bool rewritten = take_token() != nullptr;  // a key is a string token too
    if (depth_ != 1) return true;
    member_.clear();
    if (rewritten || !is_member_name(name)) return true;
    // The reader keeps the last of repeated keys; a settings file that names a member twice
    // is ambiguous.
    if (!seen_.insert(name).second) return fail("duplicate field \"" + name + "\"");
    member_ = name;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // Counts one string or number token; its original text when it was rewritten.
  const std::string* take_token() {
    const std::string* original = nullptr;
    if (next_ < rewritten_.size() && rewritten_[next_].ordinal == ordinal_) {
      original = &rewritten_[next_++].original;
    }
    ++ordinal_;
    return original;
  }

  bool token(nlohmann::json value) {
    if (const std::string* original = take_token()) {
      // Only where the value would be read; a skipped one may hold anything.
      if (depth_ == 0) return fail("invalid value " + *original + ", expected struct Settings");
      if (depth_ == 1 && top.is_array()) {
        const std::size_t index = top.size();
        return fail("invalid value for \"" +
                    std::string(index < kMemberCount ? kMemberNames[index] : "element") +
                    "\": " + *original);
      }
      if (depth_ == 1 && !member_.empty()) {
        return fail("invalid value for \"" + member_ + "\": " + *original);
      }
      return true;
    }
    return place(std::move(value));
  }

  // A value standing at the current depth: the whole text, an element of the array form, or
  // the value of a member (kept only when it names a setting).
  bool place(nlohmann::json value) {
    if (depth_ == 0) {
      top = std::move(value);
    } else if (depth_ == 1 && top.is_array()) {
      top.push_back(std::move(value));
    } else if (depth_ == 1 && !member_.empty()) {
      top[member_] = std::move(value);
    }
    return true;
  }

  // A container is kept empty: for a member only its kind matters, and a wrong one is an
  // error of the record.
  bool open(nlohmann::json empty) {
    if (depth_ >= kJsonFileNesting) {
      return fail("nesting deeper than " + std::to_string(kJsonFileNesting) + " levels");
    }
    place(std::move(empty));
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  const std::vector<RewrittenToken>& rewritten_;
  std::size_t next_ = 0;     // the next entry of rewritten_
  std::size_t ordinal_ = 0;  // string and number tokens seen so far
  std::size_t depth_ = 0;    // open objects and arrays
  std::string member_;       // the setting whose value comes next at depth 1, or empty
  std::set<std::string, std::less<>> seen_;
};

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
  if (std::string flaw = json_text_flaw(text); !flaw.empty()) {
    return failure(flaw + ", expected struct Settings");
  }
  std::string readable(text);
  const std::vector<RewrittenToken> rewritten = soften_tokens(text, readable);
  TopLevelReader reader(rewritten);
  if (!nlohmann::json::sax_parse(readable, &reader, nlohmann::json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false)) {
    return failure(reader.error);
  }
  return settings_from_value(reader.top);
}

}  // namespace vb
