/*
 * Finds an embedded asset by exact path, with any query or fragment cut off, and
 * Brotli-decompresses it in 64 KiB steps. The content type comes from the same cut path.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include "core/content_type.h"

namespace vb::platform {

std::optional<Asset> load_asset(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  for (const PackedAsset& a : packed_assets()) {
    if (path != a.path) continue;
    std::string out;
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t avail_in = a.size;
    const uint8_t* next_in = a.data;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most one buffer, and the loop goes on while the decoder asks for more
    // room. Truncated or corrupt data ends it with another result, which gives nullopt.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      uint8_t buf[65536];
      size_t avail_out = sizeof buf;
      uint8_t* next_out = buf;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return Asset{std::move(out), std::string(content_type_for(path))};
  }
  return std::nullopt;
}

}  // namespace vb::platform
