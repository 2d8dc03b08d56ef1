// The update feed's document (latest.json) as the updater reads it: an object, or an
// array of its six members in order, in the static form (a `platforms` map) or the
// dynamic form (`url` and `signature` at the top level).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/semver.h"

namespace vb {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct FeedDocument {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present: the static form. Absent: `url` and `signature` are both set.
  std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct FeedReadResult {
  enum Kind { kOk, kNotJson, kInvalid } kind = kInvalid;
  FeedDocument document;  // kOk
  std::string error;      // kInvalid: the reader's text
};

// Reads a feed answer's body. kNotJson when the body is not JSON at all; kInvalid with
// the text when it is JSON of the wrong shape.
FeedReadResult read_feed_document(std::string_view body);

}  // namespace vb
