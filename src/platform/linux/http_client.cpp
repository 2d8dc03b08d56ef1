#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/utf8_text.h"

namespace vb::platform {
namespace {

// What the header callback learns of the answers of one request, a redirect chain included.
struct Transfer {
  std::string body;
  long status = 0;             // of the answer whose headers are being read or were read last
  bool location = false;       // that answer names a Location
  bool headers_done = false;   // its header block has ended
  bool redirect_seen = false;  // some answer of the chain sent the client on elsewhere
};

// An answer that libcurl follows rather than hands over: a 3xx with a Location (a 304 is
// an answer of its own).
bool is_redirect(const Transfer& t) {
  return t.status >= 300 && t.status <= 399 && t.status != 304 && t.location;
}

size_t on_header(char* data, size_t size, size_t count, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const std::string_view line(data, size * count);
  // Every answer of a redirect chain (and an interim 100) starts with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    const std::size_t blank = line.find(' ');
    t->status =
        blank == std::string_view::npos ? 0 : std::strtol(line.data() + blank + 1, nullptr, 10);
    t->location = false;
    t->headers_done = false;
    t->body.clear();
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
    if (is_redirect(*t)) t->redirect_seen = true;
  } else if (constexpr std::string_view kLocation = "location:";
             equals_ignoring_case(line.substr(0, kLocation.size()), kLocation)) {
    t->location = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* p) {
  static_cast<Transfer*>(p)->body.append(data, size * count);
  return size * count;
}

std::string for_url(const char* what, const std::string& url) {
  return std::string(what) + " for url (" + url + ")";
}

// The settings that safety rests on. The feed and the packages are trusted for the
// certificate they come with: not one byte of them, nor of a hop on the way, may travel in
// the clear or come from a host that was not checked. A libcurl that refuses one of them (one
// older than 7.85 knows no protocol lists by name) must not be asked to send anything.
bool make_safe(CURL* curl) {
  return curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
}

}  // namespace

HttpResult http_get(const std::string& url, const HttpHeaders& headers,
                    const std::string& user_agent, std::chrono::seconds stall_limit) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResult result;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   curl_easy_cleanup);
  CURL* curl = handle.get();
  if (!curl || !make_safe(curl)) {
    result.error = for_url("builder error", url);
    return result;
  }
  Transfer transfer;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(
      list, curl_slist_free_all);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for lookups
  // A request may never end: a host that accepts and never completes the handshake, one
  // that falls silent later, a suspend, a network that changes under a laptop. Nothing
  // received for `stall_limit` ends it as a failure at any stage: the connect time-out covers
  // the connection and the TLS handshake (libcurl's default is 300 s), the speed limit the
  // transfer after it; the system's keep-alive probes notice a peer that has vanished.
  const long limit = std::max(1L, static_cast<long>(stall_limit.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limit);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);

  if (code == CURLE_OK) {
    result.sent = true;
    result.status = status;
    result.body = std::move(transfer.body);
  } else if (transfer.headers_done && transfer.status >= 200 && !is_redirect(transfer)) {
    // The final answer came; its body broke off.
    result.sent = true;
    result.status = transfer.status;
    result.body_read = false;
    result.error = for_url("request or response body error", url);
  } else if (code == CURLE_TOO_MANY_REDIRECTS || redirects > 0 || transfer.redirect_seen) {
    // An answer sent the client on, and the way it named could not be taken: a scheme other
    // than https, a target that cannot be reached, or a chain without end.
    result.error = for_url("error following redirect", url);
  } else {
    result.error = for_url("error sending request", url);
  }
  return result;
}

}  // namespace vb::platform
