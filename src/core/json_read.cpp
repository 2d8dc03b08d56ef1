/*
 * Parses a JSON text whole without exceptions. It first rejects two flaws the nlohmann reader
 * would pass over, then lets a parse callback cap the nesting depth.
 */
#include "core/json_read.h"

namespace vb {

std::string json_text_flaw(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return "byte-order mark before the value";
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "NUL byte at offset " + std::to_string(nul);
  }
  return {};
}

std::optional<nlohmann::json> parse_json_text(std::string_view text, std::size_t max_nesting) {
  if (!json_text_flaw(text).empty()) return std::nullopt;
  // Once too deep, nothing more is kept, so a long run of brackets costs no memory.
  bool too_deep = false;
  // The depth given at a container's start counts the containers around it. With max_nesting 1,
  // "[]" opens at 0 and passes, while the inner "[" of "[[]]" opens at 1 and is refused.
  const auto watch_depth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= max_nesting) {
      too_deep = true;
    }
    return !too_deep;
  };
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), watch_depth,
                                             /*allow_exceptions=*/false);
  // A callback that returns false only discards that value, and parsing goes on, so the flag
  // decides rejection, not is_discarded alone.
  if (too_deep || doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace vb
