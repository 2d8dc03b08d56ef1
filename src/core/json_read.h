// Reading JSON texts whole: every byte of the text counts, up to its last.
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

// How deeply a JSON file that the program reads may nest objects and arrays; common JSON
// readers stop at the same depth.
inline constexpr std::size_t kJsonFileNesting = 128;

// Why `text` cannot be a JSON text although the JSON reader would take it, or empty: a
// byte-order mark at its start (the reader steps over one) or a NUL byte anywhere (the reader
// takes it for the end of the text and ignores what follows, where JSON allows the byte
// nowhere, not even inside a string).
std::string json_text_flaw(std::string_view text);

// The one JSON value that `text` holds, with only white space around it; nullopt when it
// holds anything else or nests objects and arrays more than `max_nesting` deep.
std::optional<nlohmann::json> parse_json_text(
    std::string_view text, std::size_t max_nesting = std::numeric_limits<std::size_t>::max());

}  // namespace vb
