// Whether a program can be loaded on this system, asked of its own dynamic loader before the
// program takes the running one's place.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vb::platform {

// How long the loader may take over its answer: it reads a few files and binds symbols, a
// tenth of a second for this program; a needed library on a hung mount, or a pipe in its
// place, would hold it for ever.
inline constexpr std::chrono::seconds kLoaderLimit{30};

// Runs the interpreter that `program` (the bytes of the file at `path`) names, as argument
// vectors, so that none of the program's own code runs: with --verify (in an empty
// environment), then on the program in trace mode with every relocation processed, in
// `environment` (as execve takes it: the program will start with it, so its LD_LIBRARY_PATH
// and LD_PRELOAD count) with the trace variables set. nullopt when everything it needs
// resolves, or when it names no interpreter (a static program needs none). Otherwise the
// failure's text (core/loader_report.h), naming the program `shown_as`; an interpreter that
// is not there gives the system's text, as the start of the program would. Both runs
// together may take `limit`: then the loader is killed and reaped, and that is the failure.
std::optional<std::string> check_loadable(const std::filesystem::path& path,
                                          std::string_view program, std::string_view shown_as,
                                          const char* const* environment,
                                          std::chrono::seconds limit = kLoaderLimit);

}  // namespace vb::platform
