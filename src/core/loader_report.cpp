#include "core/loader_report.h"

#include <vector>

#include "core/plain_text.h"

namespace vb {
namespace {

constexpr std::string_view kLoadError = "error while loading shared libraries: ";
constexpr std::string_view kNotFound = " => not found";
constexpr std::string_view kUndefined = "undefined symbol: ";

// The lines of the loader's output with something in them, without the blanks around.
std::vector<std::string_view> filled_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : lines_of(text)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    lines.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return lines;
}

// `text` with `program` named `shown_as` instead.
std::string shown(std::string_view text, std::string_view program, std::string_view shown_as) {
  std::string out(text);
  if (!program.empty()) replace_all(out, program, shown_as);
  return out;
}

// A line of the loader's standard error that says something cannot be found: a library it
// could not load ("PROGRAM: error while loading shared libraries: LIB: cannot open shared
// object file: ..."), a symbol version ("PROGRAM: LIB: version `V' not found (required by
// X)") or a symbol that no library defines ("undefined symbol: NAME\t(OBJECT)", of the trace
// run with relocations). The leading program name and the first line's preamble go: what is
// left starts with what is missing. Other lines (notices about preloaded objects, say) are
// not refusals.
std::optional<std::string_view> missing_in_error_line(std::string_view line,
                                                      std::string_view program) {
  if (line.size() > program.size() + 2 && line.substr(0, program.size()) == program &&
      line.substr(program.size(), 2) == ": ") {
    line.remove_prefix(program.size() + 2);
  }
  if (line.substr(0, kLoadError.size()) == kLoadError) return line.substr(kLoadError.size());
  if (line.substr(0, kUndefined.size()) == kUndefined) return line;
  if (line.find("version `") != std::string_view::npos &&
      line.find("' not found") != std::string_view::npos) {
    return line;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> loader_refusal(const LoaderAnswers& answers, std::string_view program,
                                          std::string_view shown_as) {
  std::vector<std::string> missing;
  // The trace form lists a library it cannot find as "LIB => not found" and goes on.
  for (const std::string_view line : filled_lines(answers.trace_output)) {
    if (line.size() > kNotFound.size() &&
        line.substr(line.size() - kNotFound.size()) == kNotFound) {
      missing.emplace_back(line);
    }
  }
  for (const std::string_view line : filled_lines(answers.trace_errors)) {
    if (const auto what = missing_in_error_line(line, program)) {
      std::string text = shown(*what, program, shown_as);
      replace_all(text, "\t", " ");  // the loader's tab before an undefined symbol's object
      missing.push_back(std::move(text));
    }
  }
  if (missing.empty()) {
    if (answers.verify_status == 0 && answers.trace_status == 0) return std::nullopt;
    // Refused for a reason the loader did not put in a form known here: its own words.
    const int status = answers.verify_status != 0 ? answers.verify_status : answers.trace_status;
    std::string text = "the dynamic loader cannot load " + std::string(shown_as) +
                       " (exit status " + std::to_string(status) + ")";
    const char* separator = ": ";
    for (const std::string_view line : filled_lines(answers.trace_errors)) {
      text.append(separator).append(shown(line, program, shown_as));
      separator = "; ";
    }
    return text;
  }
  std::string text;
  for (const std::string& what : missing) {
    if (!text.empty()) text += "; ";
    text += what;
  }
  return text;
}

std::string loader_silent_text(std::string_view shown_as, std::chrono::seconds limit) {
  return "the dynamic loader did not answer within " + std::to_string(limit.count()) +
         " s whether it can load " + std::string(shown_as);
}

}  // namespace vb
