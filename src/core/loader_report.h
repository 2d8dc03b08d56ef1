// What the dynamic loader answers when asked whether a program can be loaded on this system,
// without running any of the program's code: `LOADER --verify PROGRAM` and
// `LOADER --list PROGRAM` (what ldd runs), where LOADER is the program's own interpreter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

struct LoaderAnswers {
  int verify_status = 0;    // exit status of --verify; -1 when it did not end by itself
  int list_status = 0;      // the same of --list
  std::string list_output;  // --list's standard output
  std::string list_errors;  // and its standard error
};

// nullopt when the loader can load the program: it handles the file, and every library the
// program needs, with every symbol version, is found. Otherwise the failure's text, naming what
// is missing as the loader put it, each finding on its own, joined by "; ". `program` is the
// path the loader was given; the text names the program `shown_as` instead.
std::optional<std::string> loader_refusal(const LoaderAnswers& answers, std::string_view program,
                                          std::string_view shown_as);

}  // namespace vb
