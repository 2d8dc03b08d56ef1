// The updater's HTTP client, the real libcurl against small servers on 127.0.0.1 (see
// local_https.h): an HTTPS server with a certificate made here, a TCP server that answers a
// TLS greeting with garbage, one that never answers it, a plain HTTP server, and a closed
// port. The client runs in a
// child process that trusts the certificate.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <optional>
#include <string>

#include "local_https.h"

// libcurl as an older or differently built one would be, which refuses this option (none
// while it is CURLOPT_LASTENTRY); every other setting goes on to the real libcurl.
static CURLoption refused_option = CURLOPT_LASTENTRY;

CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto real = reinterpret_cast<Setopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  if (option == refused_option) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(curl, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(curl, option, va_arg(args, curl_off_t));
  } else {
    code = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

namespace {

using vb_test::ok;
using vb_test::redirect;
using vb_test::Reply;
using vb_test::Server;

// A silent host is given up on after this, not the program's minute.
constexpr std::chrono::seconds kTestStallLimit{1};

// http_get in a child process that trusts the test certificate, libcurl refusing `refused`.
// Nullopt when this machine allows no private mount namespace; a child that does not finish
// fails the test.
std::optional<vb::HttpResult> get_trusting(const vb_test::TestCertificate& certificate,
                                           const std::string& url,
                                           CURLoption refused = CURLOPT_LASTENTRY) {
  const vb_test::ChildRun run = vb_test::in_trusting_child(certificate.bundle, [&] {
    refused_option = refused;
    const vb::HttpResult r = vb::platform::http_get(url, {{"accept", "application/json"}},
                                                    "varrow-beacon/0.1.1", kTestStallLimit);
    return vb_test::pack(
        {r.sent ? "1" : "0", std::to_string(r.status), r.body_read ? "1" : "0", r.error, r.body});
  });
  if (!run.isolated) return std::nullopt;
  vb::HttpResult r;
  if (!run.finished) {
    ADD_FAILURE() << "the request to " << url << " never ended";
    r.error = "(never ended)";
    return r;
  }
  const std::vector<std::string> fields = vb_test::unpack(run.out);
  r.sent = fields.at(0) == "1";
  r.status = std::stol(fields.at(1));
  r.body_read = fields.at(2) == "1";
  r.error = fields.at(3);
  r.body = fields.at(4);
  return r;
}

class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificate_ = new vb_test::TestCertificate; }
  static void TearDownTestSuite() { delete certificate_; }

  static vb_test::TestCertificate* certificate_;
};

vb_test::TestCertificate* HttpClient::certificate_ = nullptr;

TEST_F(HttpClient, FailuresCarryTheHttpLayersTexts) {
  const int nobody = vb_test::closed_port();
  // Plain HTTP would answer an offer; the client must never speak to it.
  Server plain([](int fd) {
    vb_test::request_target(
        [fd](char* buf, int size) { return static_cast<int>(read(fd, buf, size)); });
    const std::string answer = ok("{\"version\":\"9.9.9\"}").bytes;
    (void)!write(fd, answer.data(), answer.size());
  });
  // Answers the TLS greeting with what no TLS server says.
  Server garbage([](int fd) {
    char buf[512];
    (void)!read(fd, buf, sizeof buf);
    const std::string junk = "HTTP/1.1 400 Bad Request\r\n\r\nthis is no TLS\r\n";
    (void)!write(fd, junk.data(), junk.size());
  });
  // Accepts, takes the TLS greeting and never says a word back, until the client hangs up.
  Server mute([](int fd) {
    char buf[512];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  const std::string mute_base = "https://127.0.0.1:" + std::to_string(mute.port());
  const std::string plain_base = "http://127.0.0.1:" + std::to_string(plain.port());
  const std::string garbage_base = "https://127.0.0.1:" + std::to_string(garbage.port());
  const std::string nobody_base = "https://127.0.0.1:" + std::to_string(nobody);
  Server https(vb_test::https_serve(certificate_->server, [&](const std::string& target) -> Reply {
    if (target == "/feed") return ok("{\"version\":\"0.2.0\"}");
    if (target == "/hop") return redirect("/feed");
    if (target == "/missing") return {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"};
    if (target == "/cut") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", false};
    }
    if (target == "/hop-to-cut") return redirect("/cut");
    if (target == "/loop") return redirect("/loop");
    if (target == "/to-nobody") return redirect(nobody_base + "/latest.json");
    if (target == "/to-garbage") return redirect(garbage_base + "/latest.json");
    if (target == "/to-plain") return redirect(plain_base + "/latest.json");
    if (target == "/silent") return {"", true, true};
    if (target == "/stalled-body") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", true, true};
    }
    return {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"};
  }));
  const std::string base = "https://127.0.0.1:" + std::to_string(https.port());

  struct Case {
    const char* name;
    std::string url;
    bool sent;
    long status;
    bool body_read;
    std::string body;
    const char* error;  // the text before " for url (URL)"; "" for none
  };
  const Case cases[] = {
      {"an answer", base + "/feed", true, 200, true, "{\"version\":\"0.2.0\"}", ""},
      {"an answer after an https redirect", base + "/hop", true, 200, true,
       "{\"version\":\"0.2.0\"}", ""},
      {"a status outside 2xx is an answer", base + "/missing", true, 404, true, "gone", ""},
      {"a closed port", nobody_base + "/latest.json", false, 0, true, "", "error sending request"},
      {"a server that speaks no TLS", garbage_base + "/latest.json", false, 0, true, "",
       "error sending request"},
      {"plain http asked for", plain_base + "/pkg", false, 0, true, "", "error sending request"},
      {"a body cut short", base + "/cut", true, 200, false, "", "request or response body error"},
      {"a body cut short after a redirect", base + "/hop-to-cut", true, 200, false, "",
       "request or response body error"},
      {"too many redirects", base + "/loop", false, 0, true, "", "error following redirect"},
      {"a redirect to a closed port", base + "/to-nobody", false, 0, true, "",
       "error following redirect"},
      {"a redirect to a server that speaks no TLS", base + "/to-garbage", false, 0, true, "",
       "error following redirect"},
      {"a redirect to plain http", base + "/to-plain", false, 0, true, "",
       "error following redirect"},
      {"a host silent in the handshake", mute_base + "/latest.json", false, 0, true, "",
       "error sending request"},
      {"a host silent after the handshake", base + "/silent", false, 0, true, "",
       "error sending request"},
      {"a body that stops coming", base + "/stalled-body", true, 200, false, "",
       "request or response body error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get_trusting(*certificate_, c.url);
    if (!r) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_EQ(r->sent, c.sent);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body_read, c.body_read);
    if (c.body_read) {
      EXPECT_EQ(r->body, c.body);
    }
    EXPECT_EQ(r->error, *c.error ? std::string(c.error) + " for url (" + c.url + ")" : "");
  }
  EXPECT_EQ(plain.connections(), 0) << "plain http was spoken to";
}

TEST_F(HttpClient, ASafetySettingThatLibcurlRefusesSendsNothing) {
  Server https(
      vb_test::https_serve(certificate_->server, [](const std::string&) { return ok("{}"); }));
  const std::string url = "https://127.0.0.1:" + std::to_string(https.port()) + "/latest.json";
  for (const CURLoption refused : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR,
                                   CURLOPT_SSL_VERIFYPEER, CURLOPT_SSL_VERIFYHOST}) {
    SCOPED_TRACE(refused);
    const auto r = get_trusting(*certificate_, url, refused);
    if (!r) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_FALSE(r->sent);
    EXPECT_EQ(r->error, "builder error for url (" + url + ")");
  }
  EXPECT_EQ(https.connections(), 0) << "a request went out";
  // The same request with every setting taken is answered.
  const auto r = get_trusting(*certificate_, url);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(https.connections(), 1);
}

}  // namespace
