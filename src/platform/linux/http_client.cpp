#include "platform/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "core/app_config.h"

namespace vb::platform {
namespace {

struct Transfer {
  std::string body;
  bool headers_done = false;  // the final answer's header block has ended
};

size_t on_header(char* data, size_t size, size_t count, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const std::string_view line(data, size * count);
  // Every answer of a redirect chain (and an interim 100) starts with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers_done = false;
    t->body.clear();
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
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

}  // namespace

HttpResult http_get(const std::string& url, const HttpHeaders& headers) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = for_url("builder error", url);
    return result;
  }
  Transfer transfer;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  const std::string agent = std::string(kPackageName) + "/" + kVersion;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for lookups
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);

  if (code == CURLE_OK) {
    result.sent = true;
    result.status = status;
    result.body = std::move(transfer.body);
  } else if (code == CURLE_TOO_MANY_REDIRECTS) {
    result.error = for_url("error following redirect", url);
  } else if (transfer.headers_done && status != 0) {
    // The answer came, its body broke off.
    result.sent = true;
    result.status = status;
    result.body_read = false;
    result.error = for_url("request or response body error", url);
  } else {
    result.error = for_url("error sending request", url);
  }
  return result;
}

}  // namespace vb::platform
