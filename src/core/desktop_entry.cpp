/*
 * Builds the text of an XDG autostart entry. The executable path is quoted in two passes: first by
 * the Exec key's argument rules, then by the entry file's string escapes, which double each
 * backslash.
 */
#include "core/desktop_entry.h"

namespace vb {

std::string desktop_exec_quote(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  // The entry file's own escapes apply to the value before the Exec rules do.
  std::string escaped;
  // For example, a $ in the path becomes \$ after the first pass and \\$ in the file.
  for (char c : out) {
    if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string autostart_entry_text(std::string_view name, std::string_view executable) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += name;
  text += "\nExec=" + desktop_exec_quote(executable);
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

}  // namespace vb
