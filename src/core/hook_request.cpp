/*
 * Turns one request to the local hook endpoint into its answer, and screens requests by their
 * headers. handle_hook_request caps the body, treats non-UTF-8 as empty, and splits the target at
 * its first '?'. For /notify, build_notice takes src, event, title and text from the parsed query
 * and a `message` from a JSON body, and notify_payload_json writes the result in fixed member
 * order. hook_request_allowed works alone on the header list and never looks at the target or
 * body.
 */
#include "core/hook_request.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "core/app_config.h"
#include "core/form_urlencoded.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/utf8_text.h"

namespace vb {
namespace {

// The `message` string of a JSON object body, if there is one.
std::optional<std::string> body_message(std::string_view body_text) {
  // Any body that is not a JSON object with a string `message` gives nullopt, an empty body
  // included, so the caller falls back to its defaults.
  const std::optional<nlohmann::json> doc = parse_json_text(body_text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto it = doc->find("message");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

NotifyEventPayload build_notice(const std::map<std::string, std::string>& query,
                                std::string_view body_text) {
  auto member = [&](const char* name) -> std::optional<std::string> {
    const auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
  };
  NotifyEventPayload notice;
  notice.src = member("src").value_or("");
  const std::string event = member("event").value_or("");
  const std::optional<std::string> message = body_message(body_text);

  // For src=claude, "stop" ignores any body message and keeps its fixed text, "notification"
  // prefers the body message over its default, and other events take the message or nothing. For
  // any other src the text is the body message, or else the whole body trimmed: src=x with body
  // `hello ` gives "hello".
  if (notice.src == "claude") {
    notice.title = "Claude Code";
    if (event == "stop") {
      notice.text = "Закончил задачу";
    } else if (event == "notification") {
      notice.text = message.value_or("Ждёт твоего ответа");
    } else {
      notice.text = message.value_or("");
    }
  } else {
    notice.title = "Уведомление";
    notice.text = message ? *message : std::string(trim_unicode_space(body_text));
  }

  // Applied last, so a title or text key present in the query overrides every default and body
  // message, even with an empty value.
  if (auto title = member("title")) notice.title = std::move(*title);
  if (auto text = member("text")) notice.text = std::move(*text);
  return notice;
}

bool is_own_host(std::string_view host, std::uint16_t port) {
  const std::string port_suffix = ":" + std::to_string(port);
  if (host.size() > port_suffix.size() && host.ends_with(port_suffix)) {
    host.remove_suffix(port_suffix.size());
  }
  return host == "127.0.0.1" || equals_ignoring_case(host, "localhost");
}

}  // namespace

std::string notify_payload_json(const NotifyEventPayload& payload) {
  return JsonObjectWriter()
      .add_string("src", payload.src)
      .add_string("title", payload.title)
      .add_string("text", payload.text)
      .finish();
}

HookAnswer handle_hook_request(std::string_view target, std::string_view body) {
  body = body.substr(0, kHookBodyLimit);
  // A body that is not UTF-8 (also one whose last character the limit cut) counts as empty.
  const std::string_view body_text = is_valid_utf8(body) ? body : std::string_view{};

  // With no '?', find gives npos, so the path is the whole target and the query is empty. The path
  // is compared exactly, so "/notify/" is not found.
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);

  if (path == "/notify") {
    const NotifyEventPayload notice = build_notice(parse_form_urlencoded(query), body_text);
    return {"ok", notify_payload_json(notice)};
  }
  if (path == "/ping") return {kPackageName, std::nullopt};
  return {"not found", std::nullopt};
}

bool hook_request_allowed(const std::vector<std::pair<std::string, std::string>>& headers,
                          std::uint16_t port) {
  // Every header is checked, so a repeated header fails if any one copy fails, and an Origin or
  // Referer fails whatever its value.
  for (const auto& [name, value] : headers) {
    if (equals_ignoring_case(name, "Origin") || equals_ignoring_case(name, "Referer")) return false;
    if (equals_ignoring_case(name, "Sec-Fetch-Site") && value != "none") return false;
    if (equals_ignoring_case(name, "Host") && !is_own_host(value, port)) return false;
  }
  return true;
}

}  // namespace vb
