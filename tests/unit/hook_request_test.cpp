/*
 * Table-driven tests of the hook endpoint. Each RequestCase gives a request target and body, and
 * expects handle_hook_request to return a given answer body and either no notification or a given
 * payload JSON. The expected payloads are built with notify_payload_json itself, so the
 * parameterized suites check which source, title and text are chosen. CompactInMemberOrder checks
 * the JSON form on its own. Further tests cover the 16 KiB body limit and hook_request_allowed,
 * which judges headers against the listening port.
 */
#include "core/hook_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

struct RequestCase {
  std::string target;
  std::string body;
  std::string answer;
  std::optional<std::string> notify;  // expected payload JSON, nullopt when nothing is sent
};

// gtest calls this to show a parameter in failure output; it prints only the target, so a failing
// case is named by its route rather than by its body.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.target;
}

class HookRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(HookRequest, AnswersAndNotifies) {
  const RequestCase& c = GetParam();
  // Only the target and the raw body reach the handler; headers are judged separately by
  // hook_request_allowed.
  const vb::HookAnswer answer = vb::handle_hook_request(c.target, c.body);
  EXPECT_EQ(answer.body, c.answer) << c.target;
  EXPECT_EQ(answer.notify, c.notify) << c.target << " body: " << c.body;
}

// A case differs from another only in the source, title and text passed here, since the expected
// JSON goes through the same writer as the handler's.
std::string payload(const char* src, const char* title, const std::string& text) {
  return vb::notify_payload_json({src, title, text});
}

const std::string kClaude = "/notify?src=claude";

// A JSON document followed by a NUL byte and more: not JSON, however the reader sees it.
const std::string kJsonNulJunk = "{\"message\":\"hi\"}\0junk"s;

// Path matching is exact and case-sensitive: a trailing slash, another case, an absolute-form
// target or a percent-encoded letter all miss /notify, and /ping answers alike whatever its query
// or body, sending nothing.
INSTANTIATE_TEST_SUITE_P(
    Routes, HookRequest,
    testing::Values(RequestCase{"/ping", "", "varrow-beacon", std::nullopt},
                    RequestCase{"/ping?x=1", "body", "varrow-beacon", std::nullopt},
                    RequestCase{"/", "", "not found", std::nullopt},
                    RequestCase{"/notify/", "", "not found", std::nullopt},
                    RequestCase{"/NOTIFY", "", "not found", std::nullopt},
                    RequestCase{"/Notify", "", "not found", std::nullopt},
                    RequestCase{"/favicon.ico", "", "not found", std::nullopt},
                    RequestCase{"http://127.0.0.1:47821/notify", "", "not found", std::nullopt},
                    RequestCase{"/%6Eotify", "", "not found", std::nullopt}));

// For src=claude, stop gives a fixed text whatever the body. notification takes a string "message"
// from a JSON body, kept even when empty, and falls back to a fixed text for an empty, non-JSON or
// non-string body. With no event the message is taken too, and an unknown or differently cased
// event gives empty text. A text parameter overrides all of these, and src=Claude is not matched,
// so it gets the generic title.
INSTANTIATE_TEST_SUITE_P(
    Claude, HookRequest,
    testing::Values(
        RequestCase{kClaude + "&event=stop", R"({"message":"anything"})", "ok",
                    payload("claude", "Claude Code", "Закончил задачу")},
        RequestCase{kClaude + "&event=notification", R"({"message":"Нужно разрешение"})", "ok",
                    payload("claude", "Claude Code", "Нужно разрешение")},
        RequestCase{kClaude + "&event=notification", R"({"message":""})", "ok",
                    payload("claude", "Claude Code", "")},
        RequestCase{kClaude + "&event=notification", "", "ok",
                    payload("claude", "Claude Code", "Ждёт твоего ответа")},
        RequestCase{kClaude + "&event=notification", "plain words", "ok",
                    payload("claude", "Claude Code", "Ждёт твоего ответа")},
        RequestCase{kClaude + "&event=notification", R"({"message":5})", "ok",
                    payload("claude", "Claude Code", "Ждёт твоего ответа")},
        RequestCase{kClaude, R"({"message":"m"})", "ok", payload("claude", "Claude Code", "m")},
        RequestCase{kClaude + "&event=notification", kJsonNulJunk, "ok",
                    payload("claude", "Claude Code", "Ждёт твоего ответа")},
        RequestCase{kClaude + "&event=other", "plain words", "ok",
                    payload("claude", "Claude Code", "")},
        RequestCase{kClaude + "&event=Stop", R"({"message":null})", "ok",
                    payload("claude", "Claude Code", "")},
        RequestCase{kClaude + "&event=stop&text=custom", "", "ok",
                    payload("claude", "Claude Code", "custom")},
        RequestCase{"/notify?src=Claude&event=stop", "", "ok",
                    payload("Claude", "Уведомление", "")}));

// Otherwise the body is trimmed and used whole unless it is a JSON object with a string "message".
// A leading BOM, an array, a non-string message or bytes after a NUL keep the raw body, and
// invalid UTF-8 gives empty text. Query values are URL-decoded ('+' to space), override the body,
// may set an empty title, and the last repeated key wins.
INSTANTIATE_TEST_SUITE_P(
    Generic, HookRequest,
    testing::Values(RequestCase{"/notify", "  Hello \n", "ok", payload("", "Уведомление", "Hello")},
                    RequestCase{"/notify", R"( {"message": 5} )", "ok",
                                payload("", "Уведомление", R"({"message": 5})")},
                    RequestCase{"/notify", R"({"message":"from json"})", "ok",
                                payload("", "Уведомление", "from json")},
                    RequestCase{"/notify", R"([{"message":"x"}])", "ok",
                                payload("", "Уведомление", R"([{"message":"x"}])")},
                    RequestCase{"/notify", "\xEF\xBB\xBF{\"message\":\"x\"}", "ok",
                                payload("", "Уведомление", "\xEF\xBB\xBF{\"message\":\"x\"}")},
                    RequestCase{"/notify", "bad \xFF bytes", "ok", payload("", "Уведомление", "")},
                    RequestCase{"/notify", kJsonNulJunk, "ok",
                                payload("", "Уведомление", kJsonNulJunk)},
                    RequestCase{"/notify?src=ci&title=Build+done&text=OK%21", "ignored", "ok",
                                payload("ci", "Build done", "OK!")},
                    RequestCase{"/notify?title=&text=a&text=b", "body", "ok", payload("", "", "b")},
                    RequestCase{"/notify?", "", "ok", payload("", "Уведомление", "")},
                    // Control characters and quotes reach the page escaped, never as markup.
                    RequestCase{"/notify?text=%22%3Cb%3E%0A", "", "ok",
                                payload("", "Уведомление", "\"<b>\n")}));

TEST(HookRequestBody, OnlyTheFirst16KiBCount) {
  // A space and 19999 letters: only the first 16384 bytes count, and trimming the space leaves
  // 16383 letters.
  const std::string long_body = " " + std::string(19999, 'a');
  const vb::HookAnswer answer = vb::handle_hook_request("/notify", long_body);
  EXPECT_EQ(answer.notify, payload("", "Уведомление", std::string(16383, 'a')));

  // A JSON document cut by the limit is no JSON; a character cut by it makes the body empty.
  const std::string json = R"({"message":")" + std::string(20000, 'x') + R"("})";
  // The closing quote and brace fall past the limit, so the body is no JSON and the notification
  // event gets its fallback text.
  EXPECT_EQ(vb::handle_hook_request(kClaude + "&event=notification", json).notify,
            payload("claude", "Claude Code", "Ждёт твоего ответа"));
  // 16383 ASCII bytes and a two-byte letter make 16385; the 16384-byte limit keeps only the
  // letter's first byte, which is invalid UTF-8 and so yields empty text.
  const std::string cut = std::string(16383, 'a') + "ё";
  EXPECT_EQ(vb::handle_hook_request("/notify", cut).notify, payload("", "Уведомление", ""));
}

// Members come as src, title, text with no spaces; quote and backslash are escaped, a tab becomes
// \t and '/' stays.
TEST(HookRequestPayload, CompactInMemberOrder) {
  EXPECT_EQ(vb::notify_payload_json({"claude", "Claude Code", "a\"b\\c\td/"}),
            R"({"src":"claude","title":"Claude Code","text":"a\"b\\c\td/"})");
}

TEST(HookRequestAllowed, ByOriginHostRefererAndFetchSite) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    bool allowed;
    std::uint16_t port = 47821;  // the one the endpoint listens on
  };
  const Case cases[] = {
      {{}, true},
      {{{"Host", "127.0.0.1:47821"}, {"User-Agent", "curl/7.88.1"}}, true},
      {{{"Host", "127.0.0.1"}}, true},
      {{{"host", "localhost:47821"}}, true},
      {{{"Host", "LocalHost"}}, true},
      {{{"Host", "127.0.0.1:47821"}, {"Origin", "https://example.com"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"origin", "null"}}, false},
      {{{"Host", "evil.example:47821"}}, false},
      {{{"Host", "localhost.evil.example"}}, false},
      {{{"Host", "127.0.0.1:8080"}}, false},
      {{{"Host", "127.0.0.2:47821"}}, false},
      {{{"Host", ""}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Host", "evil.example"}}, false},
      // A page's image or link: no Origin, but the browser's fetch metadata and a Referer.
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"sec-fetch-site", "same-site"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", ""}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "None"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "none"}}, true},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Site", "cross-site"}},
       false},
      {{{"Host", "127.0.0.1:47821"}, {"Referer", "https://evil.example/"}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"referer", ""}}, false},
      {{{"Host", "127.0.0.1:47821"}, {"Sec-Fetch-Site", "none"}, {"Referer", "http://x/"}}, false},
      // An endpoint on another port knows its own port, not the usual one.
      {{{"Host", "127.0.0.1:8080"}}, true, 8080},
      {{{"Host", "localhost:8080"}}, true, 8080},
      {{{"Host", "127.0.0.1"}}, true, 8080},
      {{{"Host", "127.0.0.1:47821"}}, false, 8080},
      {{{"Host", "localhost:47821"}}, false, 8080},
  };
  for (const Case& c : cases) {
    std::string shown = "port " + std::to_string(c.port) + ": ";
    // The cases carry no names, so the headers themselves identify a failing row.
    for (const auto& [name, value] : c.headers) shown += name + ": " + value + "; ";
    EXPECT_EQ(vb::hook_request_allowed(c.headers, c.port), c.allowed) << shown;
  }
}

}  // namespace
