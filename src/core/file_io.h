// Whole-file reads and crash-safe whole-file writes on paths the caller hands in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vb {

// The file's bytes, or nullopt with `ec` set (a missing file gives no_such_file_or_directory).
std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& ec);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a crash leaves either the old file or the new one, never a half-written one.
std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The operating system's text for an I/O error: its message, then " (os error N)".
std::string os_error_text(const std::error_code& ec);

}  // namespace vb
