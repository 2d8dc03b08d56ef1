/*
 * Decides whether a name fits a template, comparing every character but the last six exactly and
 * accepting only ASCII letters or digits in those six.
 */
#include "core/name_template.h"

namespace vb {

bool fills_name_template(std::string_view name, std::string_view name_template) {
  constexpr std::size_t kRandom = 6;
  // Example: for "tmp.XXXXXX", fixed is 4, so "tmp.a1B2c3" matches; the template's own last six
  // characters are never looked at.
  if (name_template.size() < kRandom || name.size() != name_template.size()) return false;
  const std::size_t fixed = name_template.size() - kRandom;
  if (name.substr(0, fixed) != name_template.substr(0, fixed)) return false;
  for (char c : name.substr(fixed)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

}  // namespace vb
