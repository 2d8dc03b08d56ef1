// One GET as the updater's HTTP layer reports it, and the request handed to the pure update
// flows, so that they never make a request themselves.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vb {

struct HttpResult {
  bool sent = false;  // false: the request could not be sent; `error` has the HTTP layer's text
  long status = 0;
  std::string body;
  bool body_read = true;  // false: the body could not be read; `error` has the HTTP layer's text
  std::string error;
};
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpGet = std::function<HttpResult(const std::string& url, const HttpHeaders& headers)>;

}  // namespace vb
