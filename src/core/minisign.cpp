/*
 * Checks a downloaded package against a minisign public key and signature, each given as the
 * base64 of a whole file. verify_minisign decodes the key file and reads its second line as the
 * key record. It then decodes the signature file and reads the signature record from its second
 * line, the trusted comment from its third and the global signature from its fourth. The package
 * signature is verified with libsodium, then the global signature over the signature plus the
 * trusted comment, and last the trusted comment's version field. The first step that fails returns
 * its text, and nullopt means every step passed.
 */
#include "core/minisign.h"

#include <sodium.h>

#include <vector>

#include "core/base64_text.h"
#include "core/plain_text.h"
#include "core/semver.h"
#include "core/utf8_text.h"

namespace vb {

namespace {

// 42 is 2 algorithm bytes, 8 key id bytes and 32 public key bytes; 74 is the same 10 leading bytes
// followed by a 64-byte signature.
constexpr std::size_t kKeyRecord = 42;        // algorithm, key id, Ed25519 public key
constexpr std::size_t kSignatureRecord = 74;  // algorithm, key id, Ed25519 signature
constexpr std::size_t kAlgorithm = 2;
constexpr std::size_t kKeyId = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kVerificationFailed = "The signature verification failed";

using Error = std::optional<std::string>;

std::string undecodable(std::string_view text) {
  return "The signature " + std::string(text) +
         " could not be decoded, please check if it is a valid base64 string. The signature "
         "must be the contents of the `.sig` file produced by the application bundler, as a "
         "string.";
}

// A base64 line of a minisign file decoded to exactly `size` bytes.
std::optional<std::string> record(const std::vector<std::string_view>& lines, std::size_t index,
                                  std::size_t size) {
  // A line index past the end counts as a bad record, the same as a line of the wrong size.
  if (index >= lines.size()) return std::nullopt;
  std::string_view line = lines[index];
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // Trailing spaces and tabs are trimmed before decoding, and the exact size check then rejects
  // valid base64 of the wrong kind of record.
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

bool supported(std::string_view record) {
  const std::string_view algorithm = record.substr(0, kAlgorithm);
  // Only the first two bytes are read; callers pass only records whose size was already checked,
  // so those bytes exist.
  return algorithm == "Ed" || algorithm == "ED";
}

// The whole file behind a base64 text, which must be UTF-8.
Error decode_file(std::string_view base64, std::string& file) {
  std::string error;
  auto bytes = base64_decode(base64, &error);
  if (!bytes) return error;
  // Bytes that decode but are not UTF-8 get the longer text that quotes the input; base64 errors
  // keep the decoder's own text.
  if (!is_valid_utf8(*bytes)) return undecodable(base64);
  file = std::move(*bytes);
  return std::nullopt;
}

const unsigned char* bytes_of(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

std::string_view strip_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

// Takes the first tab-separated field that starts with "version:", so
// "timestamp:1\tversion:v1.2.0" yields "v1.2.0"; if no field matches, the loop stops after the
// last field.
Error check_signed_version(std::string_view trusted_comment, std::string_view offered) {
  std::optional<std::string_view> signed_version;
  while (true) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  // A signed version is not required.
  if (!signed_version) return std::nullopt;

  const auto a = parse_semver(strip_v(*signed_version));
  const auto b = parse_semver(strip_v(offered));
  // Versions compare as semver when both parse, and otherwise as texts with leading v's removed,
  // so "v1.2.0" and "1.2.0" match either way.
  const bool same = (a && b) ? *a == *b : strip_v(*signed_version) == strip_v(offered);
  if (same) return std::nullopt;
  return "The update was signed for version " + std::string(*signed_version) +
         " but the update endpoint announced version " + std::string(offered) +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

}  // namespace

std::optional<std::string> verify_minisign(std::string_view package,
                                           std::string_view signature_base64,
                                           std::string_view public_key_base64,
                                           std::string_view offered_version) {
  // sodium_init returns a negative value only when libsodium cannot start, and repeated calls on
  // later verifications are allowed.
  if (sodium_init() < 0) return kVerificationFailed;

  std::string key_file;
  if (auto e = decode_file(public_key_base64, key_file)) return e;
  // The first line of the key file is never read; the key record must be the second line.
  const auto key = record(lines_of(key_file), 1, kKeyRecord);
  if (!key) return kInvalidEncoding;
  if (!supported(*key)) return kUnsupportedAlgorithm;

  std::string signature_file;
  if (auto e = decode_file(signature_base64, signature_file)) return e;
  const auto lines = lines_of(signature_file);
  const auto signature = record(lines, 1, kSignatureRecord);
  // The trusted comment must be on the third line, and encoding faults in either file are reported
  // before any algorithm check.
  if (!signature || lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix)) {
    return kInvalidEncoding;
  }
  const auto global_signature = record(lines, 3, crypto_sign_BYTES);
  if (!global_signature) return kInvalidEncoding;
  if (!supported(*signature)) return kUnsupportedAlgorithm;

  // Compares the 8 key id bytes that follow the 2 algorithm bytes in each record.
  if (key->compare(kAlgorithm, kKeyId, *signature, kAlgorithm, kKeyId) != 0) return kDifferentKey;

  const std::string_view public_key = std::string_view(*key).substr(kAlgorithm + kKeyId);
  const std::string_view signature_bytes = std::string_view(*signature).substr(kAlgorithm + kKeyId);
  std::string_view signed_bytes = package;
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // For "ED", signed_bytes points into `hash`, which stays alive until this function returns; for
  // "Ed", the package bytes are verified directly.
  if (signature->starts_with("ED")) {
    // The prehashed form signs the package's BLAKE2b-512 hash.
    crypto_generichash(hash, sizeof hash, bytes_of(package), package.size(), nullptr, 0);
    signed_bytes = std::string_view(reinterpret_cast<const char*>(hash), sizeof hash);
  }
  if (crypto_sign_verify_detached(bytes_of(signature_bytes), bytes_of(signed_bytes),
                                  signed_bytes.size(), bytes_of(public_key)) != 0) {
    return kVerificationFailed;
  }
  // The global signature covers the signature and the trusted comment together.
  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  // The message is the 64 signature bytes without the algorithm and key id, followed by the
  // trusted comment without its prefix.
  std::string global_message(signature_bytes);
  global_message += trusted_comment;
  if (crypto_sign_verify_detached(bytes_of(*global_signature), bytes_of(global_message),
                                  global_message.size(), bytes_of(public_key)) != 0) {
    return kVerificationFailed;
  }
  // Runs only after both signatures pass, so the version compared has been signed by the key's
  // holder.
  return check_signed_version(trusted_comment, offered_version);
}

}  // namespace vb
