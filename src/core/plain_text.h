// Plain text taken apart and edited as bytes: its lines, and a piece replaced wherever it
// stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vb {

// The lines of `text`, empty ones included; a line break may be LF or CR LF.
std::vector<std::string_view> lines_of(std::string_view text);

// Replaces every `from` in `text` by `to`, left to right, never inside what was put in.
// `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace vb
