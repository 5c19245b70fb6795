// Files named by UTF-8 paths, and what the player's files' code shares on
// every system. The system's own calls are in files_posix.cpp and
// files_win32.cpp, each built only for its own kind of system.
#include "platform/files.h"

#include <cstdlib>

#include "platform/files_shared.h"

namespace korvo {

std::filesystem::path FilePath(const std::string& utf8) {
    // char8_t text is UTF-8 wherever the path is stored in another form.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TemporaryName(const std::string& file, unsigned long pid, unsigned serial) {
    return file + "." + std::to_string(pid) + "-" + std::to_string(serial) + ".tmp";
}

bool OurTemporary(const std::string& name, const std::string& base, unsigned long& pid) {
    const std::string head = base + ".", tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) return false;
    if (middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos)
        return false;
    pid = std::strtoul(middle.c_str(), nullptr, 10);
    return true;
}

}  // namespace korvo
