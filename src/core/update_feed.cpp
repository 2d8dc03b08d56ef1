/*
 * Runs the update check: each configured endpoint, with its placeholders filled, is asked in turn
 * until one yields a valid feed document. That feed's version is compared with the running one,
 * and the package URL and signature come from the feed's top-level fields or from the first
 * platform key it lists. The HTTP call is handed in as a function, so every network outcome
 * arrives as an HttpResult.
 */
#include "core/update_feed.h"

#include <optional>

#include "core/feed_document.h"
#include "core/plain_text.h"
#include "core/semver.h"
#include "core/url_text.h"

namespace vb {

const char* const kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";

namespace {

CheckResult failed(std::string text) {
  CheckResult result;
  result.kind = CheckResult::kFailed;
  result.error = std::move(text);
  return result;
}

// Feed URLs may name the asking system; each placeholder also counts in its
// percent-encoded form, as a URL library may have written it.
std::string fill_placeholders(std::string url, const UpdaterConfig& config) {
  // Only the version is percent-encoded, and an empty bundle kind becomes unknown; with target
  // linux and arch x86_64, both "{{target}}-{{arch}}" and "%7B%7Btarget%7D%7D-{{arch}}" give
  // "linux-x86_64".
  const std::string version = percent_encode_version(config.running_version);
  const std::string kind = config.bundle_kind.empty() ? "unknown" : config.bundle_kind;
  const std::pair<std::string_view, const std::string&> values[] = {
      {"current_version", version},
      {"target", config.target},
      {"arch", config.arch},
      {"bundle_type", kind},
  };
  for (const auto& [name, value] : values) {
    const std::string name_text(name);
    replace_all(url, "{{" + name_text + "}}", value);
    replace_all(url, "%7B%7B" + name_text + "%7D%7D", value);
  }
  return url;
}

// Items are quoted without escaping: {"a", "b"} gives ["a", "b"].
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"' + items[i] + '"';
  }
  return out + "]";
}

}  // namespace

std::vector<std::string> platform_keys(const UpdaterConfig& config) {
  const std::string key = config.target + "-" + config.arch;
  // Target linux, arch x86_64 and kind deb give linux-x86_64-deb then linux-x86_64; with no kind
  // only linux-x86_64.
  if (config.bundle_kind.empty()) return {key};
  return {key + "-" + config.bundle_kind, key};
}

bool endpoint_is_secure(std::string_view url) {
  return url_scheme(url) == "https";
}

CheckResult check_for_update(const UpdaterConfig& config, const HttpGet& get) {
  if (config.endpoints.empty()) return failed("Updater does not have any endpoints set.");
  std::string version_error;
  const auto running = parse_semver(config.running_version, &version_error);
  if (!running) return failed(version_error);

  const HttpHeaders headers = {{"accept", "application/json"}};
  // Holds the most recent send or feed failure; a later non-2xx answer leaves it in place, so it
  // is still reported, while a valid feed clears it.
  std::optional<std::string> last_failure;
  std::optional<FeedDocument> feed;
  for (const std::string& endpoint : config.endpoints) {
    const std::string url = fill_placeholders(endpoint, config);
    // A URL that does not parse ends the whole check instead of moving on to the next endpoint.
    if (auto error = url_parse_error(url)) return failed(*error);

    HttpResult answer = get(url, headers);
    if (!answer.sent) {
      last_failure = std::move(answer.error);
      continue;
    }
    // Another endpoint may still answer; a plain refusal is not worth reporting.
    if (answer.status < 200 || answer.status > 299) continue;
    // A 204 answer means no update and ends the check at once.
    if (answer.status == 204) return CheckResult{};
    if (!answer.body_read) return failed(std::move(answer.error));

    FeedReadResult read = read_feed_document(answer.body);
    if (read.kind == FeedReadResult::kNotJson) return failed("error decoding response body");
    if (read.kind == FeedReadResult::kInvalid) {
      last_failure = std::move(read.error);
      continue;
    }
    last_failure.reset();
    feed = std::move(read.document);
    break;
  }
  if (last_failure) return failed(std::move(*last_failure));
  // Reached when every endpoint answered outside 2xx without any failure being recorded.
  if (!feed) return failed("Could not fetch a valid release JSON from the remote");

  // Equal or lower versions are never offered: no downgrades.
  if (compare_semver(feed->version, *running) <= 0) return CheckResult{};

  const std::vector<std::string> keys = platform_keys(config);
  for (const std::string& key : keys) {
    CheckResult result;
    result.kind = CheckResult::kOffered;
    result.update.version = semver_text(feed->version);
    // Without a platforms map the feed's own url and signature are offered on the first key,
    // whatever it is.
    if (!feed->platforms) {
      result.update.url = *feed->url;
      result.update.signature = *feed->signature;
      return result;
    }
    const auto entry = feed->platforms->find(key);
    if (entry == feed->platforms->end()) continue;
    result.update.url = entry->second.url;
    result.update.signature = entry->second.signature;
    return result;
  }
  return failed("None of the fallback platforms `" + quoted_list(keys) +
                "` were found in the response `platforms` object");
}

}  // namespace vb
