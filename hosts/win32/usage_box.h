// The usage for a message box. Its font is proportional, so the console's
// columns would not line up there and its long lines would wrap: each
// option goes on a line of its own, its meaning on the next.
#pragma once
#include <string>

namespace korvo::win32 {

std::string BoxLayout(const std::string& consoleText);

}  // namespace korvo::win32
