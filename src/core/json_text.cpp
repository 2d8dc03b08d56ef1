/*
 * Writes JSON text by hand. append_json_string quotes strings, JsonObjectWriter appends members to
 * one growing string in call order, and format_number formats doubles. write walks a parsed value
 * with an explicit stack of frames, once compact and once pretty, with write_scalar handling every
 * leaf.
 */
#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

namespace vb {

void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void JsonObjectWriter::add_key(std::string_view key) {
  // out_ starts as "{", so a size above 1 means a member has already been written and a comma must
  // come first.
  if (out_.size() > 1) out_.push_back(',');
  append_json_string(out_, key);
  out_.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::add_string(std::string_view key, std::string_view utf8) {
  add_key(key);
  append_json_string(out_, utf8);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add_bool(std::string_view key, bool value) {
  add_key(key);
  out_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add_integer(std::string_view key, long long value) {
  add_key(key);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add_json(std::string_view key, std::string_view json) {
  add_key(key);
  out_ += json;
  return *this;
}

std::string JsonObjectWriter::finish() {
  out_.push_back('}');
  return std::move(out_);
}

std::string format_number(double value) {
  if (!std::isfinite(value)) return "null";

  std::string out;
  // signbit rather than value < 0, so -0.0 keeps its sign and is written "-0.0".
  if (std::signbit(value)) out.push_back('-');

  // The shortest round-trip digits come from to_chars in scientific form
  // ("d.ddde+XX"); the layout around them is ours.
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (result.ec != std::errc{}) return "null";  // cannot happen with this buffer
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  // Worked example for 1234.5: to_chars gives "1.2345e+03", digits becomes "12345", exp is 3 and n
  // is 5.
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int n = static_cast<int>(digits.size());

  // Three plain layouts. 100 has digits "1" and exp 2 with exp >= n-1, giving "1" + "00" + ".0" =
  // "100.0". 0.00125 has digits "125" and exp -3, giving "0." + "00" + "125". 1234.5 splits after
  // exp+1 = 4 digits into "1234.5". Zero comes from "0e+00" and gives "0.0".
  if (exp >= -5 && exp <= 15) {
    if (exp >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
  } else {
    // Scientific form drops the point for a single digit: 1e16 gives "1e+16", and 1.5e-7 gives
    // "1.5e-7".
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    out += std::to_string(std::abs(exp));
  }
  return out;
}

namespace {

// Integers keep their exact 64-bit value, signed or unsigned, and only floats go through
// format_number, so a float 1.0 stays "1.0" while an integer 1 stays "1".
void write_scalar(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case Type::number_float:
      out += format_number(value.get<double>());
      break;
    case Type::string:
      append_json_string(out, value.get_ref<const std::string&>());
      break;
    default:
      // null; binary and discarded values never come out of the parser
      out += "null";
  }
}

// Iterative, so that a deeply nested document (the parser accepts any depth)
// cannot exhaust the stack.
std::string write(const nlohmann::json& root, bool pretty) {
  // A frame is a container being written, the child it writes next, and whether no child has been
  // written yet, which decides the comma.
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;

  // Pretty mode puts a newline and two spaces per open level before each child and before each
  // closing bracket. Empty containers are written whole by begin_value, so they stay "{}" or "[]".
  const auto line_start = [&out, pretty](std::size_t level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(2 * level, ' ');
  };
  // Writes a scalar or an empty container whole; opens any other container.
  const auto begin_value = [&out, &stack](const nlohmann::json& value) {
    if (!value.is_structured()) {
      write_scalar(out, value);
    } else if (value.empty()) {
      out += value.is_object() ? "{}" : "[]";
    } else {
      out.push_back(value.is_object() ? '{' : '[');
      stack.push_back(Frame{&value, value.cbegin(), true});
    }
  };

  begin_value(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The closing bracket is indented to the parent's level, taken after the pop. Pretty {"a":[1]}
    // gives "{", then "\n  \"a\": [", then "\n    1", then "\n  ]", then "\n}".
    if (top.next == top.node->cend()) {
      const char close = top.node->is_object() ? '}' : ']';
      stack.pop_back();
      line_start(stack.size());
      out.push_back(close);
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    line_start(stack.size());
    // The iterator is advanced before begin_value, because begin_value may push a frame and leave
    // `top` dangling.
    const auto current = top.next++;
    if (top.node->is_object()) {
      append_json_string(out, current.key());
      out += pretty ? ": " : ":";
    }
    begin_value(*current);  // may grow the stack: `top` is not used after this
  }
  return out;
}

}  // namespace

std::string json_compact(const nlohmann::json& value) {
  return write(value, false);
}

std::string json_pretty(const nlohmann::json& value) {
  return write(value, true);
}

}  // namespace vb
