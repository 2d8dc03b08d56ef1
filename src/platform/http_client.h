// The updater's HTTP client: one GET, the whole body kept in memory.
#pragma once

#include <string>

#include "core/http_result.h"

namespace vb::platform {

// Sends GET `url` with `headers` and `user_agent` over https only, following
// redirects to https only, checking certificates and host names, with no time-out of its
// own. Failures carry the HTTP layer's texts, each followed by " for url (URL)" with the URL
// asked for: "error sending request" when no answer came, "error following redirect" when
// an answer sent the request on and the way could not be taken (another scheme, a target
// out of reach, too many hops), "request or response body error" when the final answer's
// body broke off.
HttpResult http_get(const std::string& url, const HttpHeaders& headers,
                    const std::string& user_agent);

}  // namespace vb::platform
