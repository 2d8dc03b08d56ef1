// The updater's HTTP client: one GET, the whole body kept in memory.
#pragma once

#include <string>

#include "core/update_feed.h"

namespace vb::platform {

// Sends GET `url` with `headers` (and the updater's user-agent), following redirects,
// checking certificates and host names, with no time-out of its own. Failures carry the
// HTTP layer's texts: "error sending request for url (URL)" when no answer came,
// "error following redirect for url (URL)" and "request or response body error for url
// (URL)" when the body broke off.
HttpResult http_get(const std::string& url, const HttpHeaders& headers);

}  // namespace vb::platform
