// The options file's store. (Held in memory for now; the file itself is
// read and written with the settings' discipline.)
#include "platform/options.h"

#include <map>

namespace korvo {

const char OptionsFileName[] = "Korvo.Opt";

namespace {
std::string optionsDir;
std::map<std::string, std::string> values;
}  // namespace

void SetOptionsDir(const std::string& dir) {
    optionsDir = dir;
    values.clear();
}
const std::string& OptionsDir() { return optionsDir; }

std::string GetOption(const std::string& key, const std::string& fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

bool SetOption(const std::string& key, const std::string& value) {
    values[key] = value;
    return false;
}

void ReloadOptions() {}

}  // namespace korvo
