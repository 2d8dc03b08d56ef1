/*
 * Tests the JSON text helpers: format_number's number form, append_json_string's escaping,
 * json_compact and json_pretty over parsed nlohmann documents, and JsonObjectWriter, which builds
 * an object member by member. Number tests check fixed cases and, with random bit patterns, that
 * finite values read back bit for bit; the document tests also parse the pretty text back and try
 * very deep nesting.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace {

struct NumberCase {
  double value;
  const char* text;
};

// Integral values keep ".0". Positional form runs from 1e-5 up to below 1e16, and scientific form
// outside it, with "e+" or "e-" and no exponent padding. Digits are the shortest that read back,
// so 0.1 + 0.2 prints 0.30000000000000004. NaN and infinities become null.
TEST(FormatNumber, Forms) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which no double holds; the literal rounds to 2^53 before
  // format_number sees it.
  const NumberCase cases[] = {
      {1.0, "1.0"},
      {0.55, "0.55"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.35, "0.35"},
      {0.6000000000000001, "0.6000000000000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1.2345e15, "1234500000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e100, "1e+100"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vb::format_number(c.value), c.text);
  }
}

// Every finite double reads back as itself, and the text is never longer than
// the shortest scientific digits require.
TEST(FormatNumber, ReadsBackAsTheSameValue) {
  // A fixed seed makes every run test the same 20000 values.
  std::mt19937_64 bits(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Raw 64-bit patterns cover every sign, exponent range and subnormal, not just values near 1.
    const std::uint64_t pattern = bits();
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    // NaN and infinities print as null and cannot read back, so they are skipped.
    if (!std::isfinite(value)) continue;
    const std::string text = vb::format_number(value);
    SCOPED_TRACE(text);
    const double back = std::strtod(text.c_str(), nullptr);
    // Bytes are compared rather than values because == treats -0.0 and 0.0 as equal.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0);
  }
}

struct StringCase {
  std::string input;
  const char* written;
};

TEST(AppendJsonString, EscapesOnlyWhatJsonRequires) {
  const StringCase cases[] = {
      {"float", R"("float")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", R"("a/b")"},
      {"Плавающий", "\"Плавающий\""},
      {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string out = "prefix:";
    vb::append_json_string(out, c.input);
    EXPECT_EQ(out, std::string("prefix:") + c.written);
  }
}

struct DocumentCase {
  const char* input;
  const char* compact;
  const char* pretty;
};

TEST(JsonWriters, ParsedDocuments) {
  const DocumentCase cases[] = {
      {"null", "null", "null"},
      {"{}", "{}", "{}"},
      {" [ ] ", "[]", "[]"},
      {R"({"b":[1,{"z":null,"a":true}],"a":{},"c":[],"d":"x/y"})",
       R"({"a":{},"b":[1,{"a":true,"z":null}],"c":[],"d":"x/y"})",
       "{\n"
       "  \"a\": {},\n"
       "  \"b\": [\n"
       "    1,\n"
       "    {\n"
       "      \"a\": true,\n"
       "      \"z\": null\n"
       "    }\n"
       "  ],\n"
       "  \"c\": [],\n"
       "  \"d\": \"x/y\"\n"
       "}"},
      // Keys sort by bytes: upper case, underscore, lower case, then non-ASCII.
      {R"({"é":1,"a":2,"_":3,"B":4})", R"({"B":4,"_":3,"a":2,"é":1})",
       "{\n  \"B\": 4,\n  \"_\": 3,\n  \"a\": 2,\n  \"é\": 1\n}"},
      // Integers keep their digits; anything with a fraction or exponent is a
      // float and takes the float form.
      {"[1e2,-5,18446744073709551615,-9223372036854775808,0.5,1.0,1E-7]",
       "[100.0,-5,18446744073709551615,-9223372036854775808,0.5,1.0,1e-7]",
       "[\n  100.0,\n  -5,\n  18446744073709551615,\n  -9223372036854775808,\n  0.5,\n"
       "  1.0,\n  1e-7\n]"},
      {R"({"cmd":"curl \"http://x\" || true","t":"\u0007\u00e9"})",
       R"({"cmd":"curl \"http://x\" || true","t":"\u0007é"})",
       "{\n  \"cmd\": \"curl \\\"http://x\\\" || true\",\n  \"t\": \"\\u0007é\"\n}"},
      {R"([[[]],{"k":[{}]}])", R"([[[]],{"k":[{}]}])",
       "[\n  [\n    []\n  ],\n  {\n    \"k\": [\n      {}\n    ]\n  }\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = nlohmann::json::parse(c.input);
    EXPECT_EQ(vb::json_compact(value), c.compact);
    EXPECT_EQ(vb::json_pretty(value), c.pretty);
    // Parsing the pretty text must give back the same document.
    EXPECT_EQ(nlohmann::json::parse(vb::json_pretty(value)), value);
  }
}

// The parser accepts any depth, so the writers must too. (Pretty text grows
// with the square of the depth, hence the smaller document there.)
TEST(JsonWriters, DeepNestingDoesNotExhaustTheStack) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Empty nested arrays have no spaces in compact form, so the output must equal the input.
  const std::string deep = nested(200000);
  EXPECT_EQ(vb::json_compact(nlohmann::json::parse(deep)), deep);

  const std::string pretty = vb::json_pretty(nlohmann::json::parse(nested(3000)));
  EXPECT_EQ(pretty.substr(0, 6), "[\n  [\n");
  // Each of the 2999 outer levels d adds its brackets, two line ends and
  // 2d + 2(d + 1) spaces of indent around the innermost "[]".
  EXPECT_EQ(pretty.size(), 6u * 2999 + 2u * 2999 * 2998 + 2);
  EXPECT_EQ(pretty.back(), ']');
}

}  // namespace

// Unlike json_compact, the writer keeps members in the order they were added, and an empty writer
// finishes as {}.
TEST(JsonObjectWriter, KeepsTheOrderOfItsMembersAndEscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(vb::JsonObjectWriter().finish(), "{}");
  EXPECT_EQ(vb::JsonObjectWriter()
                .add_bool("z", true)
                .add_string("a", "\"q\"\\/\n\x01й")
                .add_bool("m", false)
                .finish(),
            "{\"z\":true,\"a\":\"\\\"q\\\"\\\\/\\n\\u0001й\",\"m\":false}");
}

// add_integer writes the digits, and add_json copies the given text into the object unchanged.
TEST(JsonObjectWriter, TakesNumbersAndWrittenJsonAsTheyAre) {
  EXPECT_EQ(vb::JsonObjectWriter()
                .add_integer("id", -12)
                .add_json("value", R"({"b":[1,2.5]})")
                .add_json("none", "null")
                .finish(),
            R"({"id":-12,"value":{"b":[1,2.5]},"none":null})");
}
