/*
 * Decodes and encodes standard padded base64 through libsodium. When libsodium refuses an input,
 * diagnose scans it again by hand to build a message that names the first bad symbol or the
 * problem with its shape. symbol_value supplies the alphabet, and symbol_at formats a byte
 * together with its offset. Each decode calls sodium_init first.
 */
#include "core/base64_text.h"

#include <sodium.h>

namespace vb {

namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The byte is printed as its unsigned decimal value, so '*' at index 0 gives "42, offset 0.".
std::string symbol_at(std::string_view text, std::size_t i) {
  return std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i) +
         ".";
}

// Why libsodium refused `text`: the first offending symbol, else the shape.
std::string diagnose(std::string_view text) {
  // Trailing '=' signs are split off first, so only the data part is checked against the alphabet;
  // an '=' inside the data counts as an invalid symbol.
  std::size_t data = text.size();
  while (data > 0 && text[data - 1] == '=') --data;
  for (std::size_t i = 0; i < data; ++i) {
    if (symbol_value(text[i]) < 0) return "Invalid symbol " + symbol_at(text, i);
  }
  const std::size_t padding = text.size() - data;
  // A single symbol left over in a group carries too few bits for a byte; for example, 5 data
  // symbols give 5 % 4 == 1.
  if (data % 4 == 1) return "Invalid input length.";
  // Padding is accepted only up to two signs and only when it completes a group of four, and
  // unpadded data must fill whole groups.
  if (padding > 2 || (padding > 0 && (data + padding) % 4 != 0) || (padding == 0 && data % 4)) {
    return "Invalid padding";
  }
  // The shape is valid here, so the last symbol's unused low bits are what libsodium rejected.
  if (data > 0) return "Invalid last symbol " + symbol_at(text, data - 1);
  return "Invalid input length.";
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text, std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "the cryptography library could not be initialised";
    return std::nullopt;
  }
  // Three bytes for every four symbols plus three spare is room enough for any input libsodium
  // accepts; the string is trimmed to the real length afterwards.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No end pointer: every character must be part of the encoding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    if (error) *error = diagnose(text);
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string base64_encode(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

}  // namespace vb
