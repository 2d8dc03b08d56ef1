/*
 * Lower-cases UTF-8 text with ICU's case map under the root locale, and hands the input back
 * unchanged whenever ICU cannot be opened or reports a failure.
 */
#include "core/unicode_case.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace vb {

std::string lower_case(std::string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  // The root locale: no Turkish or Lithuanian rules, whatever the user's locale says.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &err),
                                                           &ucasemap_close);
  if (U_FAILURE(err)) return std::string(text);
  // Sixteen spare bytes cover most growth; on overflow ICU reports the needed length n, the buffer
  // becomes n bytes and the second attempt fits, so the final fallback is reached only after two
  // overflows.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    err = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace vb
