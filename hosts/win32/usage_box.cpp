/*
 * Splits the console text at its newlines and rewrites each indented option row as two lines and a
 * blank one; other lines pass through unchanged, and newlines piled up at the end shrink to one.
 */
#include "hosts/win32/usage_box.h"


namespace korvo::win32 {

std::string BoxLayout(const std::string& consoleText) {
    std::string out;
    for (size_t at = 0; at < consoleText.size();) {
        size_t end = consoleText.find('\n', at);
        if (end == std::string::npos) end = consoleText.size();
        const std::string line = consoleText.substr(at, end - at);
        at = end + 1;
        // "  --option   what it does": a column of options.
        size_t start = line.find_first_not_of(' ');
        size_t gap = start == std::string::npos ? std::string::npos : line.find("  ", start);
        // "  --x   does y" has its gap after "--x" and becomes "--x", then "    does y". An
        // unindented dash line stays whole.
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
