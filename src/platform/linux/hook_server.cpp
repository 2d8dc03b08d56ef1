#include "platform/hook_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hook_request.h"

namespace vb::platform {
namespace {

// A client that sends nothing for this long (in the middle of its headers or its body, or
// on an idle kept-alive connection) is dropped. Requests are served from one event loop,
// so a slow client never holds up another one meanwhile.
constexpr unsigned kReadTimeoutSeconds = 5;

struct Request {
  std::string target;  // as sent in the request line
  std::string body;    // the first kHookBodyLimit bytes
  bool started = false;
  bool allowed = true;
  bool handled = false;
};

struct Endpoint {
  std::uint16_t port;
  std::function<void(std::string)> emit_notify;
  std::string server_token = std::string("libmicrohttpd/") + MHD_get_version();
};

std::string http_date(std::time_t now) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

// Whether a TE header lists the chunked coding.
bool asks_for_chunked(const char* te) {
  if (te == nullptr) return false;
  std::string_view rest = te;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    item = item.substr(0, item.find(';'));
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    std::string lower(item);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "chunked") return true;
  }
  return false;
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
      key ? key : "", value ? value : "");
  return MHD_YES;
}

bool request_allowed(const Endpoint& endpoint, MHD_Connection* connection) {
  std::vector<std::pair<std::string, std::string>> headers;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &headers);
  return hook_request_allowed(headers, endpoint.port);
}

MHD_Result send_answer(const Endpoint& endpoint, MHD_Connection* connection, const char* version,
                       unsigned status, const std::string& body) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  // Added in the order they go out on the wire; the library adds Content-Length (or the
  // chunked coding) after them.
  MHD_add_response_header(response, "Server", endpoint.server_token.c_str());
  MHD_add_response_header(response, "Date", http_date(std::time(nullptr)).c_str());
  MHD_add_response_header(response, "Content-Type", "text/plain; charset=UTF-8");
  if (asks_for_chunked(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "TE"))) {
    MHD_add_response_header(response, "Transfer-Encoding", "chunked");
  }
  // The status line carries the request's own HTTP version.
  if (std::string_view(version) == MHD_HTTP_VERSION_1_0) {
    MHD_set_response_options(response, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
  }
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

// Handles a request whose body is complete (or as complete as it will get) and emits its
// notice; returns the answer's body.
std::string handle(const Endpoint& endpoint, Request& request) {
  request.handled = true;
  HookAnswer answer = handle_hook_request(request.target, request.body);
  if (answer.notify) endpoint.emit_notify(std::move(*answer.notify));
  return std::move(answer.body);
}

// One step of a request: the library calls this once when the headers are in, then once
// for each piece of the body, then once more when the body is complete.
MHD_Result serve(const Endpoint& endpoint, MHD_Connection* connection, const char* version,
                 const char* upload_data, size_t* upload_data_size, Request& request) {
  if (!request.started) {
    // Answering nothing yet lets the library send 100 Continue when the client asks.
    request.started = true;
    request.allowed = request_allowed(endpoint, connection);
    return MHD_YES;
  }
  if (*upload_data_size != 0) {
    // Only the first kHookBodyLimit bytes are kept; the rest is read and dropped so that
    // the connection stays usable.
    if (request.allowed && request.body.size() < kHookBodyLimit) {
      request.body.append(upload_data,
                          std::min(*upload_data_size, kHookBodyLimit - request.body.size()));
    }
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (!request.allowed) return send_answer(endpoint, connection, version, 403, "forbidden");
  return send_answer(endpoint, connection, version, 200, handle(endpoint, request));
}

// The library's callbacks are C: nothing may be thrown through them.

void* on_request_line(void*, const char* uri, MHD_Connection*) {
  try {
    auto request = std::make_unique<Request>();
    request->target = uri;
    return request.release();
  } catch (...) {
    return nullptr;
  }
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char*,
                      const char* version, const char* upload_data, size_t* upload_data_size,
                      void** req_cls) {
  if (*req_cls == nullptr) return MHD_NO;
  try {
    return serve(*static_cast<Endpoint*>(cls), connection, version, upload_data, upload_data_size,
                 *static_cast<Request*>(*req_cls));
  } catch (...) {
    return MHD_NO;
  }
}

void on_completed(void* cls, MHD_Connection*, void** req_cls, MHD_RequestTerminationCode code) {
  std::unique_ptr<Request> request(static_cast<Request*>(*req_cls));
  *req_cls = nullptr;
  if (!request) return;
  // A body that stopped coming (time-out, broken or closed connection) still counts with
  // what arrived; there is nobody left to answer.
  const bool body_cut = code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ||
                        code == MHD_REQUEST_TERMINATED_READ_ERROR ||
                        code == MHD_REQUEST_TERMINATED_CLIENT_ABORT;
  if (body_cut && request->started && request->allowed && !request->handled) {
    try {
      handle(*static_cast<Endpoint*>(cls), *request);
    } catch (...) {
    }
  }
}

}  // namespace

void run_hook_server(std::uint16_t port, std::function<void(std::string payload)> emit_notify) {
  Endpoint endpoint{port, std::move(emit_notify)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // No threads of the library's own: this thread runs its event loop, so every request is
  // handled (and every notice emitted) here, one after another. Without MHD_USE_ERROR_LOG
  // the library writes nothing to the standard error stream.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL, port, nullptr, nullptr, &on_request, &endpoint, MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<const sockaddr*>(&address), MHD_OPTION_CONNECTION_TIMEOUT,
      kReadTimeoutSeconds, MHD_OPTION_URI_LOG_CALLBACK, &on_request_line, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &on_completed, &endpoint, MHD_OPTION_END);
  if (daemon == nullptr) return;  // the port is taken or cannot be bound: no endpoint
  while (MHD_run_wait(daemon, -1) == MHD_YES) {
  }
  MHD_stop_daemon(daemon);
}

}  // namespace vb::platform
