// The program's one JSON writer: every JSON text that the native side writes
// (command answers, event payloads, the settings file, Claude Code's settings
// file) goes through these functions, so that strings and numbers always come
// out in the same form.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vb {

// Appends `utf8` as a quoted JSON string. Only what JSON requires is escaped:
// the quotation mark, the reverse solidus and the control characters below
// 0x20; everything else (solidus, non-ASCII) is copied as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view utf8);

// The shortest decimal text that reads back as the same double. Whole numbers
// keep a ".0" (1.0, 100.0); plain notation for decimal exponents -5..15,
// scientific with a signed exponent otherwise (1e+16, 1.5e-7); NaN and the
// infinities are written null.
std::string format_number(double value);

// A compact JSON object written member by member, in the order the members are added: the
// event payloads whose member order is part of their form (a parsed value would sort them).
class JsonObjectWriter {
 public:
  JsonObjectWriter& add_string(std::string_view key, std::string_view utf8);
  JsonObjectWriter& add_bool(std::string_view key, bool value);
  JsonObjectWriter& add_integer(std::string_view key, long long value);
  // A member whose value is a JSON text already written (an event payload, an answer).
  JsonObjectWriter& add_json(std::string_view key, std::string_view json);
  // The object's text, closed; the writer is spent.
  std::string finish();

 private:
  void add_key(std::string_view key);
  std::string out_ = "{";
};

// A parsed value written without any white space outside its strings.
std::string json_compact(const nlohmann::json& value);

// A parsed value pretty-printed: two-space indent, ": " after keys, one member
// or element per line, {} and [] when empty, no final line end. Object members
// come out in ascending byte order of their keys.
std::string json_pretty(const nlohmann::json& value);

}  // namespace vb
