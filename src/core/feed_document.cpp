/*
 * Reads the update feed body in stages. First a text check, then a SAX pass that rejects a member
 * given twice, then a DOM parse. Finally a reader fills FeedDocument from the parsed value. Any
 * stage that finds no JSON gives kNotJson. A wrong shape gives kInvalid with a message such as
 * "invalid type: integer `5`, expected a string" or "missing field `url`". In both the object and
 * the six-element array form, members go through one Members record so that both forms share the
 * same checks and messages.
 */
#include "core/feed_document.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/json_read.h"
#include "core/json_text.h"
#include "core/rfc3339.h"
#include "core/url_text.h"

namespace vb {

namespace {

using nlohmann::json;

// The array form must have exactly these six members in this order.
constexpr std::size_t kArrayMembers = 6;  // version, notes, pub_date, platforms, url, signature
// Position of `platforms` in the array form.
constexpr std::size_t kPlatformsIndex = 3;

// Walks the document once to find members given twice, which the DOM would silently
// collapse into the last one. Only members the updater reads count: the document's own
// (with `name` standing for `version`) and those of a platform entry.
class DuplicateFinder : public nlohmann::json_sax<json> {
 public:
  std::string duplicate;  // the first repeated member's name
  bool json_error = false;

  bool null() override { return value_done(); }
  bool boolean(bool) override { return value_done(); }
  bool number_integer(number_integer_t) override { return value_done(); }
  bool number_unsigned(number_unsigned_t) override { return value_done(); }
  bool number_float(number_float_t, const string_t&) override { return value_done(); }
  bool string(string_t&) override { return value_done(); }
  bool binary(binary_t&) override { return value_done(); }
  bool start_object(std::size_t) override {
    // Object frames keep keys and seen names, while array frames only count their elements.
    frames_.emplace_back().object = true;
    return true;
  }
  bool end_object() override {
    // Popping first lets value_done count the closed container as one element of its parent array.
    frames_.pop_back();
    return value_done();
  }
  bool start_array(std::size_t) override {
    frames_.emplace_back();
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return value_done();
  }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    frame.key = name;
    std::string member;
    // A size of 1 means a key of the top-level object. `name` is recorded as `version`, so
    // {"version":"1","name":"1"} reports `version` as the duplicate.
    if (frames_.size() == 1 && is_document_member(name)) {
      member = name == "name" ? "version" : name;
    } else if (frames_.size() == 3 && in_platforms_map() &&
               (name == "url" || name == "signature")) {
      member = name;
    }
    // `seen` belongs to each frame, so `url` in two different platform entries is not a duplicate.
    // Only the first repeat is kept.
    if (!member.empty() && !frame.seen.insert(member).second && duplicate.empty()) {
      duplicate = member;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    json_error = true;
    // Returning false stops the SAX parse.
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    std::set<std::string, std::less<>> seen;
    std::string key;        // objects: the member being read
    std::size_t index = 0;  // arrays: the element being read
  };
  std::vector<Frame> frames_;

  static bool is_document_member(std::string_view name) {
    for (const char* m :
         {"version", "name", "notes", "pub_date", "platforms", "url", "signature"}) {
      if (name == m) return true;
    }
    return false;
  }

  // frames_[0] is the document, frames_[1] the platforms map, frames_[2] one entry.
  bool in_platforms_map() const {
    const Frame& doc = frames_[0];
    // In the object form the document's current key must be "platforms"; in the array form it must
    // be the fourth element (index 3).
    const bool is_platforms = doc.object ? doc.key == "platforms" : doc.index == kPlatformsIndex;
    return is_platforms && frames_[1].object;
  }

  bool value_done() {
    // Only array frames advance their index after each element.
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
};

// How a JSON value is named when it is not what was expected.
std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      // A non-integer number is written with format_number.
      return "floating point `" + format_number(v.get<double>()) + "`";
    case json::value_t::string: {
      std::string out = "string ";
      // A string is shown quoted and escaped as in JSON.
      append_json_string(out, v.get_ref<const std::string&>());
      return out;
    }
    case json::value_t::array:
      return "sequence";
    default:
      // Objects and any other type are reported as a map.
      return "map";
  }
}

std::string invalid_type(const json& v, const char* expected) {
  return "invalid type: " + unexpected(v) + ", expected " + expected;
}

std::string missing(const char* name) {
  return std::string("missing field `") + name + "`";
}

std::string invalid_length(std::size_t n, const char* expected) {
  return "invalid length " + std::to_string(n) + ", expected " + expected;
}

using Error = std::optional<std::string>;

Error read_string(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

Error read_url(const json& v, std::string& out) {
  if (auto e = read_string(v, out)) return e;
  // The message quotes the rejected value.
  if (auto e = url_parse_error(out)) return "invalid value: " + unexpected(v) + ", expected " + *e;
  return std::nullopt;
}

// Optional members: null counts as absent.
Error read_optional(const json* v, std::optional<std::string>& out,
                    Error (*read)(const json&, std::string&)) {
  // A missing or null member leaves `out` unset, not an empty string.
  if (!v || v->is_null()) return std::nullopt;
  std::string text;
  if (auto e = read(*v, text)) return e;
  out = std::move(text);
  return std::nullopt;
}

Error read_platform_entry(const json& v, PlatformEntry& out) {
  if (v.is_array()) {
    // The array form of an entry is exactly [url, signature].
    if (v.size() != 2) return invalid_length(v.size(), "a platform entry with 2 elements");
    if (auto e = read_url(v[0], out.url)) return e;
    return read_string(v[1], out.signature);
  }
  if (!v.is_object()) return invalid_type(v, "a platform entry");
  const auto url = v.find("url");
  const auto signature = v.find("signature");
  // Both given members are type-checked before absence is reported, so a bad `url` is named even
  // when `signature` is missing.
  if (url != v.end()) {
    if (auto e = read_url(*url, out.url)) return e;
  }
  if (signature != v.end()) {
    if (auto e = read_string(*signature, out.signature)) return e;
  }
  if (url == v.end()) return missing("url");
  if (signature == v.end()) return missing("signature");
  return std::nullopt;
}

Error read_platforms(const json* v, FeedDocument& doc) {
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) return invalid_type(*v, "a map");
  // An empty `platforms` map still selects the static form, so the top-level url and signature are
  // then not required.
  auto& platforms = doc.platforms.emplace();
  for (const auto& [key, value] : v->items()) {
    PlatformEntry entry;
    if (auto e = read_platform_entry(value, entry)) return e;
    platforms.emplace(key, std::move(entry));
  }
  return std::nullopt;
}

Error read_version(const json& v, SemVer& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  std::string error;
  auto parsed = parse_semver(v.get_ref<const std::string&>(), &error);
  // The text comes from parse_semver.
  if (!parsed) return error;
  out = std::move(*parsed);
  return std::nullopt;
}

// The members in document order of the array form; null for a member not given.
struct Members {
  const json* version = nullptr;
  const json* notes = nullptr;
  const json* pub_date = nullptr;
  const json* platforms = nullptr;
  const json* url = nullptr;
  const json* signature = nullptr;
};

Error read_members(const Members& m, FeedDocument& doc) {
  if (!m.version) return missing("version");
  if (auto e = read_version(*m.version, doc.version)) return e;
  if (auto e = read_optional(m.notes, doc.notes, read_string)) return e;
  if (auto e = read_optional(m.pub_date, doc.pub_date, read_string)) return e;
  if (auto e = read_platforms(m.platforms, doc)) return e;
  // With a platforms map the top-level pair serves nobody, so it is not read at all: a feed
  // that leaves stale or blank values there still works.
  if (!doc.platforms) {
    if (auto e = read_optional(m.url, doc.url, read_url)) return e;
    if (auto e = read_optional(m.signature, doc.signature, read_string)) return e;
  }

  // The date's format is checked only after every member has passed its type check, so a type
  // error is reported first.
  if (doc.pub_date) {
    if (auto e = rfc3339_error(*doc.pub_date)) return "invalid value for `pub_date`: " + *e;
  }
  if (!doc.platforms) {
    if (!doc.url) return "the `url` field was not set on the updater response";
    if (!doc.signature) return "the `signature` field was not set on the updater response";
  }
  return std::nullopt;
}

Error read_document(const json& value, FeedDocument& doc) {
  Members m;
  if (value.is_array()) {
    if (value.size() != kArrayMembers) {
      return invalid_length(value.size(), "a feed document with 6 elements");
    }
    // All six pointers are set, so a null in the array form is handled by read_optional as absent.
    m = {&value[0], &value[1], &value[2], &value[3], &value[4], &value[5]};
    // A null version in the array form is reported as a wrong type, not as missing.
    if (m.version->is_null()) return invalid_type(*m.version, "a string");
    return read_members(m, doc);
  }
  if (!value.is_object()) return invalid_type(value, "a feed document");
  const auto find = [&value](const char* name) -> const json* {
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  m.version = find("version");
  // `version` wins over `name`; giving both was already rejected as a duplicate.
  if (!m.version) m.version = find("name");
  m.notes = find("notes");
  m.pub_date = find("pub_date");
  m.platforms = find("platforms");
  m.url = find("url");
  m.signature = find("signature");
  return read_members(m, doc);
}

}  // namespace

FeedReadResult read_feed_document(std::string_view body) {
  FeedReadResult result;
  // An empty flaw text means the body passed the text check.
  if (!json_text_flaw(body).empty()) {
    result.kind = FeedReadResult::kNotJson;
    return result;
  }
  DuplicateFinder finder;
  if (!json::sax_parse(body, &finder) || finder.json_error) {
    result.kind = FeedReadResult::kNotJson;
    return result;
  }
  // The kind stays at its default kInvalid.
  if (!finder.duplicate.empty()) {
    result.error = "duplicate field `" + finder.duplicate + "`";
    return result;
  }
  // The second parse builds the DOM; the SAX pass built no values.
  const json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    result.kind = FeedReadResult::kNotJson;
    return result;
  }
  if (auto e = read_document(value, result.document)) {
    result.error = std::move(*e);
    return result;
  }
  result.kind = FeedReadResult::kOk;
  return result;
}

}  // namespace vb
