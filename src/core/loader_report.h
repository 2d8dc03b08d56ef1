// What the dynamic loader answers when asked whether a program can be loaded on this system,
// without running any of the program's code: `LOADER --verify PROGRAM`, and `LOADER PROGRAM`
// in trace mode with every relocation processed (LD_TRACE_LOADED_OBJECTS, LD_BIND_NOW and
// LD_WARN set, as `ldd -r` runs it), where LOADER is the program's own interpreter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

struct LoaderAnswers {
  int verify_status = 0;     // exit status of --verify; -1 when it did not end by itself
  int trace_status = 0;      // the same of the trace run
  std::string trace_output;  // the trace run's standard output: the libraries, found or not
  std::string trace_errors;  // and its standard error
};

// nullopt when the loader can load the program: it handles the file, every library the
// program needs is found, with every symbol version, and every symbol bound at load or on a
// first call is defined by one of them. Otherwise the failure's text, naming what is missing
// as the loader put it, each finding on its own, joined by "; ". `program` is the path the
// loader was given; the text names the program `shown_as` instead.
std::optional<std::string> loader_refusal(const LoaderAnswers& answers, std::string_view program,
                                          std::string_view shown_as);

// The failure's text when the loader gave no answer within `limit` (a needed library on a
// hung mount, a pipe in a library's place) and was ended.
std::string loader_silent_text(std::string_view shown_as, std::chrono::seconds limit);

}  // namespace vb
