// Opening a file with its default program and showing it in the file manager.
#pragma once

#include <string>

namespace vb::platform {

// Both take the path exactly as the page gave it and never go through a shell.
void open_with_default_app(const std::string& path);
void show_in_file_manager(const std::string& path);

}  // namespace vb::platform
