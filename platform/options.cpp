// The options file's store.
//
// The file is kept as the lines it was read as, so that comments, unknown
// keys and their order survive a change of one key. A file that is not
// what this store writes (a line without '=', control bytes, more than
// kLimit bytes) is damaged: the game plays with the defaults and the file
// stays as it is, until a choice is saved; then it is kept aside as
// "Korvo.Opt.bad" and a new file takes its place. A file that could not be
// read at all is never written over.
#include "platform/options.h"

#include <map>
#include <vector>

#include "platform/files.h"

namespace korvo {

const char OptionsFileName[] = "Korvo.Opt";

namespace {

const char kDamagedName[] = "Korvo.Opt.bad";
// Far more than the options will ever take; a larger file is not ours.
constexpr size_t kLimit = 64 * 1024;

enum class State { Unread, Missing, Good, Damaged, Unusable };

struct Store {
    std::string dir;
    State state = State::Unread;
    std::vector<std::string> lines;  // as read, line ends taken off
    std::map<std::string, std::string> values;
    // Choices this run could not write: they hold over what the file says.
    std::map<std::string, std::string> held;
};

Store store;

std::string Path() { return store.dir + OptionsFileName; }

bool KeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool ValidKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!KeyChar(c)) return false;
    return true;
}

// Any text but the bytes below a space (a tab aside).
bool ValidValue(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 && c != '\t') return false;
    return true;
}

// A line's key and value; false for a comment or a blank line.
bool Split(const std::string& line, std::string& key, std::string& value) {
    if (line.empty() || line[0] == '#') return false;
    const size_t eq = line.find('=');
    key = line.substr(0, eq);
    value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    return true;
}

// The file's lines and values; false when it is damaged.
bool Parse(const std::string& bytes, std::vector<std::string>& lines, std::map<std::string, std::string>& values) {
    // The mark some Windows editors put before UTF-8 text is not part of it.
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string key, value;
        if (Split(line, key, value)) {
            if (line.find('=') == std::string::npos || !ValidKey(key) || !ValidValue(value)) return false;
            values[key] = value;
        } else if (!ValidValue(line)) {
            return false;
        }
        lines.push_back(line);
    }
    return true;
}

void Load() {
    store.lines.clear();
    store.values.clear();
    const FileRead file = ReadPlayerFile(Path(), kLimit, false);
    switch (file.state) {
    case FileRead::Missing: store.state = State::Missing; return;
    case FileRead::Unusable: store.state = State::Unusable; return;
    case FileRead::Found: break;
    }
    if (file.whole && Parse(file.bytes, store.lines, store.values)) {
        store.state = State::Good;
        return;
    }
    store.state = State::Damaged;
    store.lines.clear();
    store.values.clear();
}

void LoadIfUnread() {
    if (store.state == State::Unread) Load();
}

// The lines with `key` set to `value`: in its old place, or at the end.
std::string WithKey(const std::string& key, const std::string& value) {
    std::string text;
    bool placed = false;
    for (const std::string& line : store.lines) {
        std::string k, v;
        if (Split(line, k, v) && k == key) {
            if (placed) continue;  // a repeated key goes
            placed = true;
            text += key + "=" + value + "\n";
        } else {
            text += line + "\n";
        }
    }
    if (!placed) text += key + "=" + value + "\n";
    return text;
}

}  // namespace

void SetOptionsDir(const std::string& dir) {
    store = Store();
    store.dir = dir;
}
const std::string& OptionsDir() { return store.dir; }

std::string GetOption(const std::string& key, const std::string& fallback) {
    if (auto it = store.held.find(key); it != store.held.end()) return it->second;
    LoadIfUnread();
    auto it = store.values.find(key);
    return it == store.values.end() ? fallback : it->second;
}

bool SetOption(const std::string& key, const std::string& value) {
    store.held[key] = value;
    if (!ValidKey(key) || !ValidValue(value)) return false;
    // What another copy of the game may have written meanwhile is kept.
    Load();
    bool written = false;
    switch (store.state) {
    case State::Unread:
    case State::Unusable: break;  // never over a file that could not be read
    case State::Missing:
    case State::Good: written = ReplacePlayerFile(Path(), WithKey(key, value)); break;
    case State::Damaged: written = ReplacePlayerFile(Path(), WithKey(key, value), kDamagedName); break;
    }
    if (!written) return false;
    store.held.erase(key);
    Load();
    return true;
}

void ReloadOptions() { store.state = State::Unread; }

}  // namespace korvo
