// Standard base64 (with padding) through libsodium, with a text that says what is wrong
// when the input does not decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

// The decoded bytes, or nullopt with the decoder's text in *error ("Invalid symbol 45,
// offset 3.", "Invalid input length.", "Invalid padding", "Invalid last symbol ...").
std::optional<std::string> base64_decode(std::string_view text, std::string* error = nullptr);

std::string base64_encode(std::string_view bytes);

}  // namespace vb
