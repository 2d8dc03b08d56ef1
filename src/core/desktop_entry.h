// The XDG autostart entry that starts the program with the user's session.
#pragma once

#include <string>
#include <string_view>

namespace vb {

// One argument of an Exec key, quoted by the Desktop Entry rules: always in double quotes,
// with ", `, $ and \ escaped by a backslash, and % doubled (field codes).
std::string desktop_exec_quote(std::string_view argument);

// The whole entry for a program at `executable`.
std::string autostart_entry_text(std::string_view name, std::string_view executable);

}  // namespace vb
