// Whether a program can be loaded on this system, asked of its own dynamic loader before the
// program takes the running one's place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vb::platform {

// Runs the interpreter that `program` (the bytes of the file at `path`) names with --verify
// and with --list, as argument vectors with an empty environment, so that no LD_* variable of
// the user's changes the answer; none of the program's own code runs. nullopt when everything
// it needs resolves, or when it names no interpreter (a static program needs none). Otherwise
// the failure's text (core/loader_report.h), naming the program `shown_as`; an interpreter
// that is not there gives the system's text, as the start of the program would.
std::optional<std::string> check_loadable(const std::filesystem::path& path,
                                          std::string_view program, std::string_view shown_as);

}  // namespace vb::platform
