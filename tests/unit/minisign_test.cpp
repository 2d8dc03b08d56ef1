/*
 * Checks verify_minisign against keys and signatures made with the minisign tool. The result is
 * std::nullopt when verification passes and the error text otherwise. Whole signature and key
 * files are base64-encoded before the call, and the helpers split a file into lines, decode one
 * base64 line, change its bytes and encode it again, so tampered and malformed inputs come from
 * the real fixtures. The fixtures are read from VB_FIXTURE_DIR once, when the test binary starts.
 */
#include "core/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base64_text.h"
#include "platform/file_io.h"

// Keys and signatures made with the minisign tool: `minisign -G -W`, then `minisign -S`
// (prehashed) and `minisign -S -l` (legacy), with `-t` for the trusted comments.
namespace {

// These texts are compared exactly, so they must match the verifier's wording letter for letter.
constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey =
    "The signature was created with a different key than the one provided";

// A file that cannot be read is reported and then read as "", so the cases run on and fail at
// their comparison.
std::string fixture(const std::string& name) {
  std::error_code ec;
  auto bytes = vb::platform::read_file(std::string(VB_FIXTURE_DIR) + "/" + name, ec);
  EXPECT_TRUE(bytes) << name << ": " << ec.message();
  return bytes.value_or("");
}

// Text after the last newline is dropped, so a file that lacks a final newline loses its last
// line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Every line gets the ending, the last included; splitting and then joining with "\r\n" gives a
// file with CR LF line ends.
std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// A minisign file with one base64 line's record changed.
std::string with_record(const std::string& file, std::size_t line,
                        const std::function<void(std::string&)>& change) {
  // at() throws for a missing line and value() throws for a line that is not base64, so a fixture
  // of unexpected form errors the test instead of passing silently.
  auto lines = split_lines(file);
  std::string bytes = vb::base64_decode(lines.at(line)).value();
  change(bytes);
  lines[line] = vb::base64_encode(bytes);
  return join_lines(lines);
}

std::string with_line(const std::string& file, std::size_t line, std::string text) {
  auto lines = split_lines(file);
  lines.at(line) = std::move(text);
  return join_lines(lines);
}

// Changes only the lowest bit of one byte; at() throws if the file is shorter than the offset.
std::string flipped(std::string bytes, std::size_t at) {
  bytes.at(at) = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

struct Case {
  const char* name;
  std::string signature_file;
  std::string key_file;
  std::string package;
  // The version the endpoint announced, compared with the version: field of the trusted comment.
  const char* offered;
  std::optional<std::string> expected;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Both files are base64-encoded whole, the form the verifier takes.
    EXPECT_EQ(vb::verify_minisign(c.package, vb::base64_encode(c.signature_file),
                                  vb::base64_encode(c.key_file), c.offered),
              c.expected)
        << c.name;
  }
}

const std::string kKey = fixture("update.pub");
const std::string kOtherKey = fixture("other.pub");
const std::string kPackage = fixture("package.bin");
const std::string kPrehashed = fixture("package.prehashed.minisig");
const std::string kLegacy = fixture("package.legacy.minisig");
const std::string kVersion020 = fixture("package.v020.minisig");
const std::string kVersionV020 = fixture("package.v-v020.minisig");

// The cases expect acceptance of both prehashed and legacy signatures and of CR LF line ends, and
// a version match that ignores a leading "v" on either side. A mismatch names the signed version
// as written in the comment and the announced one as given, so "0.2.0+1" does not match "0.2.0".
TEST(Minisign, SignaturesOfTheMinisignTool) {
  const std::string kSigned021 =
      "The update was signed for version 0.2.0 but the update endpoint announced version 0.2.1. "
      "The endpoint response may have been tampered with to force installing a different "
      "release.";
  run({
      {"prehashed (ED)", kPrehashed, kKey, kPackage, "0.2.0", std::nullopt},
      {"legacy (Ed)", kLegacy, kKey, kPackage, "0.2.0", std::nullopt},
      {"CR LF line ends", join_lines(split_lines(kPrehashed), "\r\n"), kKey, kPackage, "0.2.0",
       std::nullopt},
      {"version:0.2.0 for 0.2.0", kVersion020, kKey, kPackage, "0.2.0", std::nullopt},
      {"version:0.2.0 for v0.2.0", kVersion020, kKey, kPackage, "v0.2.0", std::nullopt},
      {"version:v0.2.0 for 0.2.0", kVersionV020, kKey, kPackage, "0.2.0", std::nullopt},
      {"version:0.2.0 for 0.2.1", kVersion020, kKey, kPackage, "0.2.1", kSigned021},
      {"version:0.2.0 for 0.2.0+1", kVersion020, kKey, kPackage, "0.2.0+1",
       "The update was signed for version 0.2.0 but the update endpoint announced version "
       "0.2.0+1. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"version:v0.2.0 for 0.2.1", kVersionV020, kKey, kPackage, "0.2.1",
       "The update was signed for version v0.2.0 but the update endpoint announced version "
       "0.2.1. The endpoint response may have been tampered with to force installing a "
       "different release."},
  });
}

TEST(Minisign, TamperingIsRefused) {
  run({
      {"another key's signature", fixture("package.other-key.minisig"), kKey, kPackage, "0.2.0",
       kDifferentKey},
      {"a wrong key", kPrehashed, kOtherKey, kPackage, "0.2.0", kDifferentKey},
      {"a wrong key under the right key id", kPrehashed,
       with_record(kKey, 1,
                   [](std::string& r) {
                     // Keeps the first ten bytes of this key's record and puts the other key's
                     // bytes from offset ten after them, so only the tail comes from the other
                     // key.
                     r.replace(10, 32, vb::base64_decode(split_lines(kOtherKey)[1])->substr(10));
                   }),
       kPackage, "0.2.0", kFailed},
      {"package byte flipped (ED)", kPrehashed, kKey, flipped(kPackage, 700), "0.2.0", kFailed},
      {"package byte flipped (Ed)", kLegacy, kKey, flipped(kPackage, 0), "0.2.0", kFailed},
      {"package cut short", kPrehashed, kKey, kPackage.substr(1), "0.2.0", kFailed},
      {"signature byte flipped",
       with_record(kPrehashed, 1, [](std::string& r) { r = flipped(r, 40); }), kKey, kPackage,
       "0.2.0", kFailed},
      {"legacy signature byte flipped",
       with_record(kLegacy, 1, [](std::string& r) { r = flipped(r, 73); }), kKey, kPackage, "0.2.0",
       kFailed},
      {"trusted comment changed",
       with_line(kVersion020, 2, flipped(split_lines(kVersion020)[2], 30)), kKey, kPackage, "0.2.0",
       kFailed},
      {"trusted comment names another version",
       with_line(kVersion020, 2, "trusted comment: timestamp:1700000000\tversion:0.2.1"), kKey,
       kPackage, "0.2.1", kFailed},
      {"global signature byte flipped",
       with_record(kPrehashed, 3, [](std::string& r) { r = flipped(r, 5); }), kKey, kPackage,
       "0.2.0", kFailed},
      {"algorithm flipped from ED to Ed",
       with_record(kPrehashed, 1, [](std::string& r) { r[1] = 'd'; }), kKey, kPackage, "0.2.0",
       kFailed},
  });
}

// The cases expect an unknown algorithm byte in the signature or key to give the unsupported text,
// while a wrong record length, a missing trusted comment prefix, a line that is not base64 or too
// few lines give the encoding text.
TEST(Minisign, MalformedTexts) {
  run({
      {"signature algorithm", with_record(kPrehashed, 1, [](std::string& r) { r[1] = 'X'; }), kKey,
       kPackage, "0.2.0", kUnsupported},
      {"key algorithm", kPrehashed, with_record(kKey, 1, [](std::string& r) { r[0] = 'R'; }),
       kPackage, "0.2.0", kUnsupported},
      {"short signature record", with_record(kPrehashed, 1, [](std::string& r) { r.pop_back(); }),
       kKey, kPackage, "0.2.0", kInvalidEncoding},
      {"short global signature", with_record(kPrehashed, 3, [](std::string& r) { r += 'x'; }), kKey,
       kPackage, "0.2.0", kInvalidEncoding},
      {"no trusted comment prefix", with_line(kPrehashed, 2, "comment: x"), kKey, kPackage, "0.2.0",
       kInvalidEncoding},
      {"signature line not base64", with_line(kPrehashed, 1, "RU!!"), kKey, kPackage, "0.2.0",
       kInvalidEncoding},
      {"two lines only", join_lines({split_lines(kPrehashed)[0], split_lines(kPrehashed)[1]}), kKey,
       kPackage, "0.2.0", kInvalidEncoding},
      {"key of one line", kPrehashed, split_lines(kKey)[0] + "\n", kPackage, "0.2.0",
       kInvalidEncoding},
      {"short key record", kPrehashed, with_record(kKey, 1, [](std::string& r) { r.pop_back(); }),
       kPackage, "0.2.0", kInvalidEncoding},
  });
}

// Here the texts are passed as they are, not base64-encoded again, so the outer decoding fails
// first and its own message comes back; the last case decodes but is refused with the longer
// message that quotes the signature.
TEST(Minisign, TextsThatAreNotBase64OrNotUtf8) {
  const std::string key = vb::base64_encode(kKey);
  const std::string signature = vb::base64_encode(kPrehashed);
  struct Case {
    std::string signature;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {"abc!", key, "Invalid symbol 33, offset 3."},
      {signature, "QUJD\n", "Invalid symbol 10, offset 4."},
      {"QUJDR", key, "Invalid input length."},
      {"QUI", key, "Invalid padding"},
      {"QUJ=", key, "Invalid last symbol 74, offset 2."},
      {"//4=", key,
       "The signature //4= could not be decoded, please check if it is a valid base64 string. "
       "The signature must be the contents of the `.sig` file produced by the application "
       "bundler, as a string."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::verify_minisign(kPackage, c.signature, c.key, "0.2.0"), c.expected)
        << c.signature;
  }
}

}  // namespace
