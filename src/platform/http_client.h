// The updater's HTTP client: one GET, the whole body kept in memory.
#pragma once

#include <chrono>
#include <string>

#include "core/http_result.h"

namespace vb::platform {

// How long a request may receive nothing before it ends as a failure, whether connecting,
// in the TLS handshake or in the transfer (under a byte a second): a host that never answers
// or went silent, a suspend or a network that changed under the request would otherwise hold
// it for minutes or for ever.
inline constexpr std::chrono::seconds kStallLimit{60};

// Sends GET `url` with `headers` and `user_agent` over https only, following
// redirects to https only, checking certificates and host names, with TCP keep-alive on and
// no time-out of its own beyond `stall_limit` (at least a second) without a byte. Failures carry
// the HTTP layer's texts, each followed by " for url (URL)" with the URL asked for: "builder error"
// when libcurl refuses a setting that safety rests on (https only, the certificate and host
// checks; nothing is sent then), "error sending request" when no answer came (a host silent
// in or after the handshake too), "error following redirect" when an answer sent the request on and
// the way could not be taken (another scheme, a target out of reach, too many hops), "request
// or response body error" when the final answer's body broke off or stopped coming.
HttpResult http_get(const std::string& url, const HttpHeaders& headers,
                    const std::string& user_agent, std::chrono::seconds stall_limit = kStallLimit);

}  // namespace vb::platform
