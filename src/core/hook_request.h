// What the local hook endpoint answers and announces for one request, apart from HTTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vb {

// Only this many body bytes are read per request; the rest is discarded unseen.
inline constexpr std::size_t kHookBodyLimit = 16384;

// The `notify` event's payload.
struct NotifyEventPayload {
  std::string src;
  std::string title;
  std::string text;
};

// Compact JSON with the members in the order src, title, text.
std::string notify_payload_json(const NotifyEventPayload& payload);

struct HookAnswer {
  std::string body;                   // "ok", "varrow-beacon" or "not found"
  std::optional<std::string> notify;  // the `notify` payload as JSON, for /notify only
};

// Handles one request from its target exactly as sent in the request line and the body
// bytes received (only the first kHookBodyLimit of them count). The method and the headers
// play no part.
HookAnswer handle_hook_request(std::string_view target, std::string_view body);

// Whether a request may reach the endpoint, judged by its headers (name, value). Browsers
// send Origin with their cross-site requests, and a page that rebinds its own host name to
// 127.0.0.1 still sends that name as Host; a plain image or link of a page carries no Origin
// but does carry Sec-Fetch-Site (anything but "none", which only a user's own typing or
// bookmark gives) and usually a Referer. Local tools such as curl send none of these and no
// foreign Host. So: no Origin and no Referer header at all, every Sec-Fetch-Site header (if
// any) says "none", and every Host header (if any) names 127.0.0.1 or localhost, with or
// without `port`, the one the endpoint listens on.
bool hook_request_allowed(const std::vector<std::pair<std::string, std::string>>& headers,
                          std::uint16_t port);

}  // namespace vb
