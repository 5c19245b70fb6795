// The two-byte settings file beside the program: board size, sound switch.
//
// The file is never written in place. A new one is written beside it under a
// name of its own and renamed over the old, so a failed or interrupted write
// leaves the old file as it was. Whatever goes wrong, the game goes on with
// the values it holds; nothing is reported.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/game_state.h"
#include "menu/menu.h"
#include "platform/files.h"

namespace korvo {

const char SettingsFileName[] = "Korvo.Cfg";

namespace {

namespace fs = std::filesystem;

constexpr uint8_t DefaultBoardSize = 10;

std::string SettingsPath() { return GameState.ProgramDir + SettingsFileName; }

// What stands at the settings path. Links are not followed: the game reads
// and writes only the file of that name in its own directory.
enum class Entry { Missing, File, ReadOnlyFile, Other };

Entry Inspect(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(FilePath(path), ec);
    if (st.type() == fs::file_type::not_found) return Entry::Missing;
    if (ec || st.type() != fs::file_type::regular) return Entry::Other;
    // A file without write permission is read-only, as the DOS attribute
    // was, even for a user whom the system would let write it.
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((st.permissions() & writable) == fs::perms::none) return Entry::ReadOnlyFile;
    return Entry::File;
}

void UseDefaults() {
    GameState.BoardSize = DefaultBoardSize;
    GameState.SoundOn = true;
}

// A name beside the settings file that nothing else uses.
std::FILE* CreateTemporary(std::string& name) {
    static unsigned serial = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 50; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%llx-%u.tmp",
                      static_cast<unsigned long long>(stamp) & 0xFFFFFFFFull, ++serial);
        name = SettingsPath() + suffix;
        // "x": fails instead of opening anything that already has the name.
        if (std::FILE* f = OpenFile(name, "wbx")) return f;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(FilePath(name), ec))) return nullptr;  // cannot create here
    }
    return nullptr;
}

}  // namespace

void LoadSettings() {
    const std::string path = SettingsPath();
    std::FILE* f = nullptr;
    if (Inspect(path) == Entry::File) f = OpenFile(path, "r+b");
    if (!f) {
        // Missing, read-only, not a file at all: defaults, and a new file where
        // one may be made.
        UseDefaults();
        SaveSettings();
        return;
    }
    uint8_t bytes[2];
    const size_t got = std::fread(bytes, 1, 2, f);
    std::fclose(f);
    if (got < 2) {
        // Too short to hold the settings: as good as no file.
        UseDefaults();
        SaveSettings();
        return;
    }
    // The rest of the game needs 5..20; anything else stands for the default.
    GameState.BoardSize = bytes[0] >= 5 && bytes[0] <= 20 ? bytes[0] : DefaultBoardSize;
    GameState.SoundOn = bytes[1] > 0;
}

void SaveSettings() {
    const std::string path = SettingsPath();
    const Entry old = Inspect(path);
    // A read-only file, a directory or a link is the user's; leave it alone.
    if (old == Entry::ReadOnlyFile || old == Entry::Other) return;
    if (old == Entry::File) {
        // Only replace what could have been written in place.
        std::FILE* probe = OpenFile(path, "r+b");
        if (!probe) return;
        std::fclose(probe);
    }

    std::string temporary;
    std::FILE* f = CreateTemporary(temporary);
    if (!f) return;
    const uint8_t bytes[2] = {GameState.BoardSize, uint8_t(GameState.SoundOn ? 1 : 0)};
    bool ok = std::fwrite(bytes, 1, 2, f) == 2;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;

    std::error_code ec;
    if (ok && old == Entry::File) {
        // The new file keeps the old one's permissions.
        const fs::perms perms = fs::symlink_status(FilePath(path), ec).permissions();
        if (!ec) fs::permissions(FilePath(temporary), perms, ec);
        ec.clear();
    }
    if (ok) fs::rename(FilePath(temporary), FilePath(path), ec);
    if (!ok || ec) fs::remove(FilePath(temporary), ec);
}

}  // namespace korvo
