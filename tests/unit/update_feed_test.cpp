/*
 * Tests the update check. Given an updater configuration and an HTTP getter, check_for_update
 * builds each endpoint URL, asks it for JSON, reads the feed document in its object or six-element
 * array form, compares the offered version with the running one and picks a platform entry by key.
 * FakeFeed hands out prepared HttpResults in request order and records each URL and header set, so
 * tests can check both the outcome and what was asked. Table rows go through run, which checks the
 * result kind and then either the offered version, url and signature or the exact failure text.
 * Endpoint placeholders, configuration failures, platform key lists and the https test are covered
 * separately.
 */
#include "core/update_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_config.h"
#include "core/build_config.h"

namespace {

using vb::CheckResult;
using vb::HttpResult;

// The first endpoint of every config built below; further endpoints get mirror URLs numbered from
// 1.
constexpr const char* kFeedUrl = "https://updates.example/latest.json";

// Models a response that arrived: sent is set and body_read keeps its default, which unread below
// clears to model a body that did not come through.
HttpResult answer(long status, std::string body = {}) {
  HttpResult r;
  r.sent = true;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Models a request that got no response: sent keeps its default and only the error text is set,
// and that text is what the check reports when nothing later succeeds.
HttpResult unsent(std::string error) {
  HttpResult r;
  r.error = std::move(error);
  return r;
}

// Status 200 arrived but the body was not read; the cases expect the check to report this error
// rather than to parse the empty body.
HttpResult unread(std::string error) {
  HttpResult r = answer(200);
  r.body_read = false;
  r.error = std::move(error);
  return r;
}

// Builds a config for a running 0.1.1 on x86_64. A non-empty kind adds a kind-specific platform
// key, and endpoints sets how many URLs the check may walk; for example, 2 gives kFeedUrl and then
// mirror1.
vb::UpdaterConfig config(std::string kind = "", int endpoints = 1) {
  vb::UpdaterConfig c;
  for (int i = 0; i < endpoints; ++i) {
    c.endpoints.push_back(i == 0 ? kFeedUrl
                                 : "https://mirror" + std::to_string(i) + ".example/latest.json");
  }
  c.running_version = "0.1.1";
  c.arch = "x86_64";
  c.bundle_kind = std::move(kind);
  return c;
}

// Answers the requests in order and records what was asked.
struct FakeFeed {
  FakeFeed() = default;
  // Answers are used by position: the nth request gets answers[n-1], whatever URL it asked for.
  explicit FakeFeed(std::vector<HttpResult> a) : answers(std::move(a)) {}

  // Rows of a table use the single-request form, and the several-endpoint rows give one answer per
  // endpoint in the order they are tried.
  std::vector<HttpResult> answers;
  std::vector<std::string> urls;
  std::vector<vb::HttpHeaders> headers;

  // The getter captures this, so the FakeFeed must outlive every call to it; run and the single
  // tests keep it alive for the whole check.
  vb::HttpGet get() {
    return [this](const std::string& url, const vb::HttpHeaders& h) {
      urls.push_back(url);
      headers.push_back(h);
      // A request beyond the prepared answers gets an unsent result, so a row with too few answers
      // shows up as an error text instead of an out-of-range read.
      if (urls.size() > answers.size()) return unsent("no answer prepared");
      return answers[urls.size() - 1];
    };
  }
};

// The smallest feed offering 0.2.0 with one linux-x86_64 entry; it is reused wherever a good
// document is needed.
const char* const kPlain =
    R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})";

// One table row. url and signature default to empty and are compared only when the expected result
// is kOffered.
struct Case {
  const char* name;
  std::vector<HttpResult> answers;
  std::string kind;  // the build's installer kind
  CheckResult::Kind result;
  std::string text;  // kOffered: the version; kFailed: the failure
  std::string url = {};
  std::string signature = {};
};

// Each row gets its own FakeFeed, so answers and recorded requests never carry over between rows.
// The endpoints count applies to every row of one call.
void run(const std::vector<Case>& cases, int endpoints = 1) {
  for (const Case& c : cases) {
    FakeFeed feed(c.answers);
    const CheckResult r = vb::check_for_update(config(c.kind, endpoints), feed.get());
    // Streaming r.error beside the row name shows what the check actually said when the kind
    // differs.
    EXPECT_EQ(r.kind, c.result) << c.name << " / " << r.error;
    if (c.result == CheckResult::kOffered) {
      EXPECT_EQ(r.update.version, c.text) << c.name;
      EXPECT_EQ(r.update.url, c.url) << c.name;
      EXPECT_EQ(r.update.signature, c.signature) << c.name;
    }
    if (c.result == CheckResult::kFailed) {
      EXPECT_EQ(r.error, c.text) << c.name;
    }
  }
}

// Status handling: 204 means no update without reading a body, a status outside 2xx fails with the
// generic remote text even when the body holds a good feed (500), and any other 2xx such as 203 is
// parsed. The body must be exactly one JSON document: HTML, an empty body, a leading byte-order
// mark or bytes after a NUL following the document all fail with the decoding text.
TEST(UpdateCheck, AnswersOfTheFeed) {
  run({
      {"204", {answer(204)}, "", CheckResult::kNoUpdate, ""},
      {"404 only",
       {answer(404)},
       "",
       CheckResult::kFailed,
       "Could not fetch a valid release JSON from the remote"},
      {"500 only",
       {answer(500, kPlain)},
       "",
       CheckResult::kFailed,
       "Could not fetch a valid release JSON from the remote"},
      {"unsent",
       {unsent("error sending request for url (https://updates.example/latest.json)")},
       "",
       CheckResult::kFailed,
       "error sending request for url (https://updates.example/latest.json)"},
      {"not JSON",
       {answer(200, "<html>hi</html>")},
       "",
       CheckResult::kFailed,
       "error decoding response body"},
      {"empty body", {answer(200, "")}, "", CheckResult::kFailed, "error decoding response body"},
      {"byte-order mark",
       {answer(200, std::string("\xEF\xBB\xBF") + kPlain)},
       "",
       CheckResult::kFailed,
       "error decoding response body"},
      {"NUL byte and more after the document",
       {answer(200, std::string(kPlain) + std::string("\0junk", 5))},
       "",
       CheckResult::kFailed,
       "error decoding response body"},
      {"body not read",
       {unread("request or response body error")},
       "",
       CheckResult::kFailed,
       "request or response body error"},
      {"any 2xx",
       {answer(203, kPlain)},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
  });
}

// The array form must have exactly six elements, read by position: version, notes, pub_date,
// platforms, then the top-level url and signature, so five elements fail with a length text. name
// may stand in for version, but name together with version counts as a duplicate version. Each
// known field may appear once, even inside a platform entry, while unknown members may repeat. A
// null member counts as absent. A pub_date must be a valid timestamp; a leap second with a
// fraction and an offset is accepted, but an impossible day is rejected. Without platforms, the
// top-level url and signature must both be set, and url is reported first. A non-null platforms
// makes the check ignore the top-level pair, however malformed. A null platforms leaves it to be
// read, so an empty url fails.
TEST(UpdateCheck, FeedDocumentForms) {
  run({
      {"object",
       {answer(200, kPlain)},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"array of six",
       {answer(
           200,
           R"(["0.2.0",null,null,{"linux-x86_64":["https://dl.example/b","c2lnYg=="]},null,null])")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/b",
       "c2lnYg=="},
      {"array dynamic",
       {answer(200,
               R"(["v0.3.0","notes","2026-01-31T10:00:00Z",null,"https://dl.example/d","s"])")},
       "",
       CheckResult::kOffered,
       "0.3.0",
       "https://dl.example/d",
       "s"},
      {"array of five",
       {answer(200, R"(["0.2.0",null,null,null,"https://dl.example/d"])")},
       "",
       CheckResult::kFailed,
       "invalid length 5, expected a feed document with 6 elements"},
      {"name for version",
       {answer(
           200,
           R"({"name":"0.2.0","platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"name and version",
       {answer(
           200,
           R"({"version":"0.2.0","name":"0.2.0","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "duplicate field `version`"},
      {"version twice",
       {answer(
           200,
           R"({"version":"0.2.0","version":"0.3.0","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "duplicate field `version`"},
      {"platforms twice",
       {answer(200, R"({"version":"0.2.0","platforms":null,"platforms":{}})")},
       "",
       CheckResult::kFailed,
       "duplicate field `platforms`"},
      {"url twice in an entry",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a.example/","url":"https://b.example/","signature":"s"}}})")},
       "",
       CheckResult::kFailed,
       "duplicate field `url`"},
      {"url twice in an entry of the array form",
       {answer(
           200,
           R"(["0.2.0",null,null,{"linux-x86_64":{"signature":"s","url":"https://a.example/","url":"https://b.example/"}},null,null])")},
       "",
       CheckResult::kFailed,
       "duplicate field `url`"},
      {"unknown members may repeat",
       {answer(
           200,
           R"({"x":1,"x":{"url":1,"url":2},"version":"0.2.0","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "s"},
      {"nulls are absent",
       {answer(
           200,
           R"({"version":"0.2.0","notes":null,"pub_date":null,"platforms":null,"url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "s"},
      {"pub_date good",
       {answer(
           200,
           R"({"version":"0.2.0","pub_date":"2026-02-28T23:59:60.25+05:30","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "s"},
      {"pub_date bad",
       {answer(
           200,
           R"({"version":"0.2.0","pub_date":"yesterday","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {"pub_date day out of range",
       {answer(
           200,
           R"({"version":"0.2.0","pub_date":"2026-02-29T10:00:00Z","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "invalid value for `pub_date`: the 'day' component is out of range"},
      {"dynamic without url",
       {answer(200, R"({"version":"0.2.0","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "the `url` field was not set on the updater response"},
      {"dynamic without either",
       {answer(200, R"({"version":"0.2.0"})")},
       "",
       CheckResult::kFailed,
       "the `url` field was not set on the updater response"},
      {"dynamic without signature",
       {answer(200, R"({"version":"0.2.0","url":"https://dl.example/a","signature":null})")},
       "",
       CheckResult::kFailed,
       "the `signature` field was not set on the updater response"},
      {"dynamic serves every key",
       {answer(200, R"({"version":"0.2.0","url":"https://dl.example/a","signature":"s"})")},
       "deb",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "s"},
      {"platforms win over top-level url",
       {answer(
           200,
           R"({"version":"0.2.0","url":"https://dl.example/top","signature":"top","platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      // Beside platforms the top-level pair is not read at all, whatever it holds.
      {"platforms beside a blank url",
       {answer(
           200,
           R"({"version":"0.2.0","url":"","platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"platforms beside a number url",
       {answer(
           200,
           R"({"version":"0.2.0","url":5,"platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"platforms beside a list signature",
       {answer(
           200,
           R"({"version":"0.2.0","signature":[],"platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"c2ln"}}})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"array form: platforms beside a blank url and a map signature",
       {answer(200,
               R"(["0.2.0",null,null,{"linux-x86_64":["https://dl.example/a","c2ln"]},"",{}])")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"platforms null: the top-level url is read",
       {answer(200, R"({"version":"0.2.0","platforms":null,"url":"","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "invalid value: string \"\", expected relative URL without a base"},
  });
}

// Each failure text comes straight from the reader that rejected the value: a missing or wrongly
// typed field, a version that is not a full three-part version, a document that is neither object
// nor array, a platforms that is not a map, an entry without signature, or an array entry whose
// length is not 2. URL failures quote the offending string and then the URL parser's own phrase
// after "expected", as in "dl/a" with relative URL without a base.
TEST(UpdateCheck, WrongShapesGiveTheReadersTexts) {
  run({
      {"no version",
       {answer(200, R"({"url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "missing field `version`"},
      {"version null",
       {answer(200, R"({"version":null})")},
       "",
       CheckResult::kFailed,
       "invalid type: null, expected a string"},
      {"version a number",
       {answer(200, R"({"version":2})")},
       "",
       CheckResult::kFailed,
       "invalid type: integer `2`, expected a string"},
      {"version not semver",
       {answer(200, R"({"version":"2.0"})")},
       "",
       CheckResult::kFailed,
       "unexpected end of input while parsing minor version number"},
      {"document a string",
       {answer(200, R"("0.2.0")")},
       "",
       CheckResult::kFailed,
       R"(invalid type: string "0.2.0", expected a feed document)"},
      {"notes a boolean",
       {answer(200,
               R"({"version":"0.2.0","notes":true,"url":"https://a.example/","signature":"s"})")},
       "",
       CheckResult::kFailed,
       "invalid type: boolean `true`, expected a string"},
      {"platforms a list",
       {answer(200, R"({"version":"0.2.0","platforms":[]})")},
       "",
       CheckResult::kFailed,
       "invalid type: sequence, expected a map"},
      {"entry without signature",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://dl.example/a"}}})")},
       "",
       CheckResult::kFailed,
       "missing field `signature`"},
      {"entry url not a URL",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"dl/a","signature":"s"}}})")},
       "",
       CheckResult::kFailed,
       R"(invalid value: string "dl/a", expected relative URL without a base)"},
      {"entry url without host",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://:443/a","signature":"s"}}})")},
       "",
       CheckResult::kFailed,
       R"(invalid value: string "https://:443/a", expected empty host)"},
      {"entry url with a bad port",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a.example:99999/","signature":"s"}}})")},
       "",
       CheckResult::kFailed,
       R"(invalid value: string "https://a.example:99999/", expected invalid port number)"},
      {"entry of three",
       {answer(200,
               R"({"version":"0.2.0","platforms":{"linux-x86_64":["https://a.example/","s",1]}})")},
       "",
       CheckResult::kFailed,
       "invalid length 3, expected a platform entry with 2 elements"},
  });
}

// An equal, older or older pre-release version gives kNoUpdate before platforms is consulted, so
// an empty map is never an error there. A leading v is accepted and dropped from the offered
// version. A newer pre-release is offered, and so is 0.1.1+7 against 0.1.1, with its build
// metadata kept. With kind deb the keys tried are linux-x86_64-deb and then linux-x86_64, and the
// first present wins. Without a kind only the plain key is tried. Keys are compared
// case-sensitively, and when none match the failure lists the keys that were tried.
TEST(UpdateCheck, VersionsAndPlatformKeys) {
  // Holds only a windows key, so no key of these configs can match.
  const char* const kOtherOnly =
      R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://dl.example/w","signature":"w"}}})";
  // Offers both the plain and the deb key with different signatures, so the returned signature
  // shows which key was chosen.
  const char* const kBoth =
      R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://dl.example/a","signature":"a"},)"
      R"("linux-x86_64-deb":{"url":"https://dl.example/deb","signature":"d"}}})";
  run({
      {"equal version, no look at platforms",
       {answer(200, R"({"version":"0.1.1","platforms":{}})")},
       "",
       CheckResult::kNoUpdate,
       ""},
      {"equal version with a v",
       {answer(200, R"({"version":"v0.1.1","platforms":{}})")},
       "",
       CheckResult::kNoUpdate,
       ""},
      {"older",
       {answer(200, R"({"version":"0.1.0","platforms":{}})")},
       "",
       CheckResult::kNoUpdate,
       ""},
      {"older pre-release",
       {answer(200, R"({"version":"0.1.1-beta.1","platforms":{}})")},
       "",
       CheckResult::kNoUpdate,
       ""},
      {"newer pre-release",
       {answer(200, R"({"version":"0.1.2-beta.1","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.1.2-beta.1",
       "https://dl.example/a",
       "s"},
      {"build metadata alone",
       {answer(200, R"({"version":"0.1.1+7","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.1.1+7",
       "https://dl.example/a",
       "s"},
      {"leading v written back",
       {answer(200, R"({"version":"v0.2.0","url":"https://dl.example/a","signature":"s"})")},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "s"},
      {"fallback text",
       {answer(200, kOtherOnly)},
       "",
       CheckResult::kFailed,
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"fallback text with a kind",
       {answer(200, kOtherOnly)},
       "deb",
       CheckResult::kFailed,
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
      {"kind key preferred",
       {answer(200, kBoth)},
       "deb",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/deb",
       "d"},
      {"plain key when the kind's is missing",
       {answer(200, kPlain)},
       "deb",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "c2ln"},
      {"no kind: the kind key is not used",
       {answer(200, kBoth)},
       "",
       CheckResult::kOffered,
       "0.2.0",
       "https://dl.example/a",
       "a"},
      {"keys are case-sensitive",
       {answer(
           200,
           R"({"version":"0.2.0","platforms":{"Linux-x86_64":{"url":"https://dl.example/a","signature":"s"}}})")},
       "",
       CheckResult::kFailed,
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
  });
}

// With two endpoints they are tried in order. 204 ends the walk at once. A status outside 2xx, or
// a document that parses but lacks what an offer needs, moves on to the next endpoint. A good
// document or a body that is not JSON stops the walk. When every endpoint fails, the result keeps
// the last failure that had its own text, so a later 404 does not replace an earlier send error.
TEST(UpdateCheck, SeveralEndpoints) {
  // Parses as JSON but has neither url nor signature, so it fails after decoding, and unlike a
  // decoding failure the walk goes on to the next endpoint.
  const HttpResult bad_doc = answer(200, R"({"version":"0.2.0"})");
  run(
      {
          {"204 ends at once", {answer(204), answer(200, kPlain)}, "", CheckResult::kNoUpdate, ""},
          {"404 then a feed",
           {answer(404), answer(200, kPlain)},
           "",
           CheckResult::kOffered,
           "0.2.0",
           "https://dl.example/a",
           "c2ln"},
          {"unsent then 404: the failure is remembered",
           {unsent("error one"), answer(404)},
           "",
           CheckResult::kFailed,
           "error one"},
          {"two unsent: the last failure",
           {unsent("error one"), unsent("error two")},
           "",
           CheckResult::kFailed,
           "error two"},
          {"a bad document then a good one",
           {bad_doc, answer(200, kPlain)},
           "",
           CheckResult::kOffered,
           "0.2.0",
           "https://dl.example/a",
           "c2ln"},
          {"a good document stops the walk",
           {answer(200, kPlain), unsent("never asked")},
           "",
           CheckResult::kOffered,
           "0.2.0",
           "https://dl.example/a",
           "c2ln"},
          {"not JSON ends at once",
           {answer(200, "nope"), answer(200, kPlain)},
           "",
           CheckResult::kFailed,
           "error decoding response body"},
      },
      2);
}

// Endpoints are asked in config order, and each request carries only an accept header for JSON;
// 404 on the first makes the check ask the second.
TEST(UpdateCheck, RequestsTheFeedAsJson) {
  FakeFeed feed({answer(404), answer(204)});
  vb::check_for_update(config("", 2), feed.get());
  // ASSERT stops the test here so the index reads below stay in range.
  ASSERT_EQ(feed.urls.size(), 2u);
  EXPECT_EQ(feed.urls[0], kFeedUrl);
  EXPECT_EQ(feed.urls[1], "https://mirror1.example/latest.json");
  for (const auto& h : feed.headers) {
    EXPECT_EQ(h, (vb::HttpHeaders{{"accept", "application/json"}}));
  }
}

// The placeholders target, arch, bundle_type and current_version are replaced in both their plain
// and percent-encoded brace forms. The version is percent-encoded, so 0.1.1+b becomes 0.1.1%2Bb.
// target becomes linux here even though config never sets it.
TEST(UpdateCheck, EndpointPlaceholders) {
  vb::UpdaterConfig c = config("deb");
  c.running_version = "0.1.1+b";
  c.endpoints = {
      "https://u.example/{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D?v={{current_version}}"};
  FakeFeed feed({answer(204)});
  vb::check_for_update(c, feed.get());
  ASSERT_EQ(feed.urls.size(), 1u);
  EXPECT_EQ(feed.urls[0], "https://u.example/linux/x86_64/deb?v=0.1.1%2Bb");

  // With no bundle kind the bundle_type placeholder becomes the word unknown rather than an empty
  // segment.
  c.bundle_kind.clear();
  c.endpoints = {"https://u.example/{{bundle_type}}"};
  FakeFeed unknown({answer(204)});
  vb::check_for_update(c, unknown.get());
  EXPECT_EQ(unknown.urls.at(0), "https://u.example/unknown");
}

// An empty endpoint list and a relative endpoint both fail before any request is made; the error
// is read straight from the returned result.
TEST(UpdateCheck, ConfigurationFailures) {
  FakeFeed feed;
  vb::UpdaterConfig none = config();
  none.endpoints.clear();
  EXPECT_EQ(vb::check_for_update(none, feed.get()).error,
            "Updater does not have any endpoints set.");

  vb::UpdaterConfig relative = config();
  relative.endpoints = {"latest.json"};
  EXPECT_EQ(vb::check_for_update(relative, feed.get()).error, "relative URL without a base");
  // One FakeFeed served both calls, so its empty url list proves neither call made a request.
  EXPECT_TRUE(feed.urls.empty());
}

// Keys take the form linux-<arch>; a bundle kind adds linux-<arch>-<kind> in front as the
// preferred key.
TEST(UpdateCheck, PlatformKeys) {
  EXPECT_EQ(vb::platform_keys(config()), (std::vector<std::string>{"linux-x86_64"}));
  EXPECT_EQ(vb::platform_keys(config("deb")),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  vb::UpdaterConfig arm = config();
  arm.arch = "aarch64";
  EXPECT_EQ(vb::platform_keys(arm), (std::vector<std::string>{"linux-aarch64"}));
}

// Uses the build's own target, arch and bundle kind, so the expected keys depend on the machine
// that compiles the test. The plain key is always last, and a non-empty kind puts its key first.
TEST(UpdateCheck, ThisBuildsKeys) {
  vb::UpdaterConfig c;
  c.target = vb::kTarget;
  c.arch = vb::kArch;
  c.bundle_kind = vb::build::kBundleKind;
#if defined(__x86_64__)
  // Only x86_64 and aarch64 get a spelled-out expectation; any other architecture builds the plain
  // key from kArch itself.
  const std::string plain = "linux-x86_64";
#elif defined(__aarch64__)
  const std::string plain = "linux-aarch64";
#else
  const std::string plain = std::string("linux-") + vb::kArch;
#endif
  const std::vector<std::string> keys = vb::platform_keys(c);
  EXPECT_EQ(keys.back(), plain);
  if (c.bundle_kind.empty()) {
    EXPECT_EQ(keys.size(), 1u);
  } else {
    EXPECT_EQ(keys.front(), plain + "-" + c.bundle_kind);
  }
}

// Only an https scheme counts, compared without regard to case; plain http, another scheme and an
// address without a scheme are all refused.
TEST(UpdateCheck, OnlyHttpsEndpointsAreSecure) {
  EXPECT_TRUE(vb::endpoint_is_secure("https://beacon.quillet.app/latest.json"));
  EXPECT_TRUE(vb::endpoint_is_secure("HTTPS://beacon.quillet.app/latest.json"));
  EXPECT_FALSE(vb::endpoint_is_secure("http://beacon.quillet.app/latest.json"));
  EXPECT_FALSE(vb::endpoint_is_secure("ftp://beacon.quillet.app/latest.json"));
  EXPECT_FALSE(vb::endpoint_is_secure("beacon.quillet.app/latest.json"));
  // The exact text reported for an endpoint that fails this test.
  EXPECT_STREQ(vb::kInsecureEndpointText,
               "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
