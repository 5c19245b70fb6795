#include "hosts/win32/usage_box.h"

#include <sstream>

namespace korvo::win32 {

std::string BoxLayout(const std::string& consoleText) {
    std::istringstream in(consoleText);
    std::string line, out;
    while (std::getline(in, line)) {
        // "  --option   what it does": a column of options.
        size_t start = line.find_first_not_of(' ');
        size_t gap = start == std::string::npos ? std::string::npos : line.find("  ", start);
        if (start != 0 && start != std::string::npos && line[start] == '-' && gap != std::string::npos) {
            size_t what = line.find_first_not_of(' ', gap);
            out += line.substr(start, gap - start) + "\n";
            if (what != std::string::npos) out += "    " + line.substr(what) + "\n";
            out += "\n";
        } else {
            out += line + "\n";
        }
    }
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace korvo::win32
