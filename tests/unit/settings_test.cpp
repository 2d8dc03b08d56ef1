/*
 * Checks the settings record: its defaults, the compact and file writings byte for byte, and two
 * readers. settings_from_text reads raw text, and settings_from_value reads a value made by
 * nlohmann::json. Every reading case runs through both, because they differ. The text reader
 * refuses a byte-order mark, a setting given twice, NUL bytes and nesting past 128 levels. It also
 * skips unknown members whose contents nlohmann's parser rejects outright. A last test checks that
 * AppState hands out copies.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/app_state.h"

namespace {

using namespace std::string_literals;
using vb::Settings;

// What settings_to_json gives for the defaults: the eight members in a fixed order, with no
// spaces.
constexpr const char* kDefaultLine =
    R"({"style":"float","color":"#C66B3D","magnet":true,"strength":0.55,"breathe":true,)"
    R"("notify_downloads":true,"notify_media":true,"autostart":true})";

// What settings_to_file_text gives for the defaults: the same members and order, two-space indent,
// a space after each colon and no trailing newline.
constexpr const char* kDefaultFile =
    "{\n"
    "  \"style\": \"float\",\n"
    "  \"color\": \"#C66B3D\",\n"
    "  \"magnet\": true,\n"
    "  \"strength\": 0.55,\n"
    "  \"breathe\": true,\n"
    "  \"notify_downloads\": true,\n"
    "  \"notify_media\": true,\n"
    "  \"autostart\": true\n"
    "}";

// Returns the defaults with one change applied; the captureless lambdas passed in convert to this
// function pointer.
Settings with(void (*change)(Settings&)) {
  Settings s = vb::default_settings();
  change(s);
  return s;
}

TEST(Settings, Defaults) {
  const Settings s = vb::default_settings();
  EXPECT_EQ(s.style, "float");
  EXPECT_EQ(s.color, "#C66B3D");
  EXPECT_TRUE(s.magnet);
  EXPECT_EQ(s.strength, 0.55);
  EXPECT_TRUE(s.breathe);
  EXPECT_TRUE(s.notify_downloads);
  EXPECT_TRUE(s.notify_media);
  EXPECT_TRUE(s.autostart);
}

TEST(Settings, DefaultWritingsByteForByte) {
  EXPECT_EQ(vb::settings_to_json(vb::default_settings()), kDefaultLine);
  EXPECT_EQ(vb::settings_to_file_text(vb::default_settings()), kDefaultFile);
}

struct WriteCase {
  const char* name;
  Settings settings;
  const char* compact;
};

// A whole strength keeps .0 so it still reads as a fraction, all digits of a double are kept,
// texts escape quote, backslash, newline and tab but leave slash and Cyrillic raw, and 1e-7 keeps
// its exponent form.
TEST(Settings, CompactWriting) {
  const WriteCase cases[] = {
      {"whole strength keeps .0", with([](Settings& s) { s.strength = 1; }),
       R"({"style":"float","color":"#C66B3D","magnet":true,"strength":1.0,"breathe":true,)"
       R"("notify_downloads":true,"notify_media":true,"autostart":true})"},
      {"all digits kept", with([](Settings& s) { s.strength = 0.6000000000000001; }),
       R"({"style":"float","color":"#C66B3D","magnet":true,"strength":0.6000000000000001,)"
       R"("breathe":true,"notify_downloads":true,"notify_media":true,"autostart":true})"},
      {"texts escaped, Cyrillic raw", with([](Settings& s) {
         s.style = "край\nline";
         s.color = "\"\\/\t";
         s.magnet = false;
         s.strength = 0.35;
         s.autostart = false;
       }),
       R"({"style":"край\nline","color":"\"\\/\t","magnet":false,"strength":0.35,)"
       R"("breathe":true,"notify_downloads":true,"notify_media":true,"autostart":false})"},
      {"flags off", with([](Settings& s) {
         s.breathe = false;
         s.notify_downloads = false;
         s.notify_media = false;
         s.strength = 1e-7;
       }),
       R"({"style":"float","color":"#C66B3D","magnet":true,"strength":1e-7,"breathe":false,)"
       R"("notify_downloads":false,"notify_media":false,"autostart":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vb::settings_to_json(c.settings), c.compact);
    // The file form holds the same record and reads back to it.
    const auto back = vb::settings_from_text(vb::settings_to_file_text(c.settings));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(*back.settings, c.settings);
  }
}

// Changed members appear in place, in the same order, and 0.1 is written with the short digits
// that read back to it.
TEST(Settings, FileFormOfAChangedRecord) {
  const Settings s = with([](Settings& s) {
    s.style = "edge";
    s.strength = 0.1;
    s.magnet = false;
  });
  EXPECT_EQ(vb::settings_to_file_text(s),
            "{\n  \"style\": \"edge\",\n  \"color\": \"#C66B3D\",\n  \"magnet\": false,\n"
            "  \"strength\": 0.1,\n  \"breathe\": true,\n  \"notify_downloads\": true,\n"
            "  \"notify_media\": true,\n  \"autostart\": true\n}");
}

// A case read through both readers: from the text, and from the value that
// the host's JSON parser makes of the same text (when it parses).
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<Settings> from_text;   // nullopt: error
  std::optional<Settings> from_value;  // nullopt: error (or the text does not parse)
  const char* error_mentions = "";     // a word the text reader's error names
};

// Each case gives the text reader's result and, where nlohmann parses the text, the value reader's
// result.
TEST(Settings, Reading) {
  const Settings d = vb::default_settings();
  const Settings edge = with([](Settings& s) { s.style = "edge"; });
  const Settings three = with([](Settings& s) {
    s.style = "edge";
    s.color = "#000000";
    s.magnet = false;
  });
  const Settings strength_one = with([](Settings& s) { s.strength = 1.0; });
  const Settings only_color = with([](Settings& s) { s.color = "#112233"; });
  const Settings second_wins = with([](Settings& s) { s.style = "b"; });
  const Settings black_quiet = with([](Settings& s) {
    s.color = "#000000";
    s.autostart = false;
  });
  const Settings black = with([](Settings& s) { s.color = "#000000"; });
  // nest(n, inner) wraps inner in n brackets on each side; inside {"x":…}, nest(127) makes 128
  // levels in all and nest(128) makes 129.
  const auto nest = [](int levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };

  // An empty object or array reads as the defaults, and omitted settings keep their defaults. An
  // array gives settings by position in member order, at most eight. A setting of the wrong kind
  // or null is refused with its name. A number beyond a double is refused with its text. A setting
  // twice is refused by the text reader, while the value reader takes the last. Repeated keys
  // inside an unknown member do not count. 2^64 reads as a double, and a number that only
  // underflows reads as 0.
  const ReadCase cases[] = {
      {"empty object", "{}", d, d},
      {"empty array", "[]", d, d},
      {"white space around", " \t\r\n{}\n\r\t ", d, d},
      {"whole file", kDefaultFile, d, d},
      {"unknown keys skipped whatever their value",
       R"({"x":{"deep":[1,2,{"a":null}]},"style":"edge","Style":5,"x":null})", edge, edge},
      {"only color: the rest defaults", R"({"color":"#112233"})", only_color, only_color},
      {"magnet as number", R"({"magnet":1})", std::nullopt, std::nullopt, "magnet"},
      {"strength as string", R"({"strength":"x"})", std::nullopt, std::nullopt, "strength"},
      {"strength null", R"({"strength":null})", std::nullopt, std::nullopt, "strength"},
      {"style null", R"({"style":null})", std::nullopt, std::nullopt, "style"},
      {"color as number", R"({"color":123})", std::nullopt, std::nullopt, "color"},
      {"autostart null", R"({"autostart":null})", std::nullopt, std::nullopt, "autostart"},
      {"whole strength", R"({"strength":1})", strength_one, strength_one},
      {"huge integer strength", R"({"strength":18446744073709551616})",
       with([](Settings& s) { s.strength = 18446744073709551616.0; }),
       with([](Settings& s) { s.strength = 18446744073709551616.0; })},
      {"strength out of double range", R"({"strength":1e400})", std::nullopt, std::nullopt,
       "1e400"},
      {"member twice", R"({"style":"a","style":"b"})", std::nullopt, second_wins, "style"},
      {"unknown key twice", R"({"zz":1,"style":"edge","zz":2})", edge, edge},
      {"nested repeated keys are not members", R"({"zz":{"style":1,"style":2}})", d, d},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt, d, "byte-order"},
      {"trailing characters", "{} x", std::nullopt, std::nullopt},
      {"second value", "{}{}", std::nullopt, std::nullopt},
      {"empty text", "", std::nullopt, std::nullopt},
      {"white space only", " \n", std::nullopt, std::nullopt},
      {"comment", "{} // note", std::nullopt, std::nullopt},
      {"string", R"("float")", std::nullopt, std::nullopt, "struct Settings"},
      {"number", "1", std::nullopt, std::nullopt, "struct Settings"},
      {"bool", "true", std::nullopt, std::nullopt, "struct Settings"},
      {"null", "null", std::nullopt, std::nullopt, "struct Settings"},
      {"three elements", R"(["edge","#000000",false])", three, three},
      {"eight elements", R"(["float","#C66B3D",true,0.55,true,true,true,true])", d, d},
      {"nine elements", R"(["float","#C66B3D",true,0.55,true,true,true,true,true])", std::nullopt,
       std::nullopt, "8"},
      {"array element of the wrong kind", R"(["edge",1])", std::nullopt, std::nullopt, "color"},
      // The reader alone would stop at a NUL byte and take what comes before it.
      {"NUL byte and more after the value", "{\"color\":\"#000000\",\"autostart\":false}\0junk"s,
       std::nullopt, black_quiet, "NUL"},
      {"NUL byte inside a text", "{\"style\":\"a\0b\"}"s, std::nullopt, std::nullopt, "NUL"},
      // What the reader refuses anywhere is skipped with a member that names no setting.
      {"unknown member: number beyond a double", R"({"x":1e400,"color":"#000000"})", black,
       std::nullopt},
      {"unknown member: negative number beyond a double",
       R"({"x":[-2.5E+999,{"y":1e400}],"color":"#000000"})", black, std::nullopt},
      {"unknown member: half a surrogate pair", R"({"x":"\ud800","color":"#000000"})", black,
       std::nullopt},
      {"unknown member: a low surrogate alone, then a pair",
       R"({"x":["a\uDC00b\ud83d\ude00"],"color":"#000000"})", black, std::nullopt},
      {"unknown key with half a surrogate pair", R"({"\ud800":1,"color":"#000000"})", black,
       std::nullopt},
      {"setting: half a surrogate pair", R"({"style":"\ud800"})", std::nullopt, std::nullopt,
       "style"},
      {"setting: a whole surrogate pair", R"({"style":"\ud83d\ude00"})",
       with([](Settings& s) { s.style = "\U0001F600"; }),
       with([](Settings& s) { s.style = "\U0001F600"; })},
      {"setting: negative number beyond a double", R"({"strength":-1e400})", std::nullopt,
       std::nullopt, "-1e400"},
      {"array element: number beyond a double", R"(["edge","#000000",true,1e400])", std::nullopt,
       std::nullopt, "strength"},
      {"whole text: number beyond a double", "1e400", std::nullopt, std::nullopt, "1e400"},
      {"beyond a double by its digits and exponent together", R"({"strength":1000.5e306})",
       std::nullopt, std::nullopt, "1000.5e306"},
      {"beyond a double after a fraction's zeros", R"({"strength":0.001e312})", std::nullopt,
       std::nullopt, "0.001e312"},
      {"small by its fraction's zeros", R"({"strength":0.0001e-320})",
       with([](Settings& s) { s.strength = 0.0; }), with([](Settings& s) { s.strength = 0.0; })},
      {"a number that only underflows", R"({"x":1e-400,"strength":1e-400})",
       with([](Settings& s) { s.strength = 0.0; }), with([](Settings& s) { s.strength = 0.0; })},
      {"nesting of 128 levels", R"({"x":)" + nest(127) + R"(,"color":"#000000"})", black, black},
      {"nesting of 129 levels", R"({"x":)" + nest(128) + R"(,"color":"#000000"})", std::nullopt,
       black, "nesting"},
      {"nesting of 129 levels in a setting", R"({"style":)" + nest(128, "1") + "}", std::nullopt,
       std::nullopt, "nesting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ok() must agree with having settings, and an error goes only with having none.
    const auto read = vb::settings_from_text(c.text);
    EXPECT_EQ(read.settings, c.from_text);
    if (c.from_text) {
      EXPECT_TRUE(read.ok());
      EXPECT_EQ(read.error, "");
    } else {
      EXPECT_FALSE(read.ok());
      EXPECT_NE(read.error, "");
      // The error must contain the case's word; a case that names none only requires some error.
      EXPECT_NE(read.error.find(c.error_mentions), std::string::npos) << read.error;
    }

    // The host's parser skips a byte-order mark, keeps the last of repeated
    // keys and rejects what is not JSON.
    const auto value = nlohmann::json::parse(c.text, nullptr, /*allow_exceptions=*/false);
    // A text nlohmann rejects has no value to read, so such cases must expect no value result; the
    // cases show it rejects trailing text, comments, numbers beyond a double and half surrogate
    // pairs.
    if (value.is_discarded()) {
      EXPECT_FALSE(c.from_value.has_value());
      continue;
    }
    const auto from_value = vb::settings_from_value(value);
    EXPECT_EQ(from_value.settings, c.from_value);
    // The value reader keeps the same rule: ok() exactly when the error is empty.
    EXPECT_EQ(from_value.ok(), from_value.error.empty());
  }
}

// Neither reader takes infinity from text, but a value built in code can hold it, so the value
// reader must check that strength is finite itself.
TEST(Settings, ValueReaderRejectsNonFiniteStrength) {
  nlohmann::json value = {{"strength", std::numeric_limits<double>::infinity()}};
  const auto read = vb::settings_from_value(value);
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.error.find("strength"), std::string::npos);
}

// A damaged file may nest without limit; reading it must neither exhaust the stack nor
// build what it holds (20 MB of brackets once took 1.5 GB). Common JSON readers stop at 128
// levels, and so does this one, also inside a member it would skip.
TEST(Settings, DeeplyNestedTextReadsWithoutCrashing) {
  // 200000 brackets each way; the bare text must fail, and so must the same depth in a skipped
  // member, with a nesting error.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(vb::settings_from_text(deep).ok());
  const auto skipped = vb::settings_from_text(R"({"x":)" + deep + R"(,"style":"edge"})");
  EXPECT_FALSE(skipped.ok());
  EXPECT_NE(skipped.error.find("nesting"), std::string::npos) << skipped.error;
  // 20 << 20 is 20971520 opening brackets and no closers; the error must name nesting, not the
  // unclosed end.
  const auto unclosed = vb::settings_from_text(std::string(20 << 20, '['));
  EXPECT_NE(unclosed.error.find("nesting"), std::string::npos) << unclosed.error;
}

// get returns a copy, so changing it leaves the stored record alone, and replace swaps in a whole
// record.
TEST(AppState, CopiesInAndOut) {
  vb::AppState state(with([](Settings& s) { s.style = "edge"; }));
  Settings copy = state.get();
  EXPECT_EQ(copy.style, "edge");
  copy.style = "changed";
  EXPECT_EQ(state.get().style, "edge");

  state.replace(vb::default_settings());
  EXPECT_EQ(state.get(), vb::default_settings());
}

}  // namespace
