// The local hook endpoint: HTTP on a port of 127.0.0.1, through which Claude Code's hooks
// and local scripts post notices to the beacon.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vb::platform {

// Thread body: serves the endpoint on 127.0.0.1:`port` on the calling thread for the life of the
// process, handing each notice's `notify` payload (JSON) to `emit_notify` on this thread. Returns
// at once, silently, when the port cannot be bound (another program holds it), and when
// the server itself fails.
void run_hook_server(std::uint16_t port, std::function<void(std::string payload)> emit_notify);

}  // namespace vb::platform
