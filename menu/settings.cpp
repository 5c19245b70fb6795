// The two-byte settings file: board size, sound switch.
//
// Saving never leaves a half-written file and never stops the game. The new
// bytes go to a temporary file beside the old one, synced, with the old
// file's owner and mode, and are renamed over it. Where no such file can be
// made (a folder the player may not write, a file of another owner) but the
// file itself may be written, the two bytes are rewritten in place, as the
// game always did. Whatever goes wrong, the old file stays, nothing is
// reported, and the player's choice holds for the rest of the run.
//
// Only regular files are read or written. A link of the player's own is
// read through and its target saved; a link to nothing, a directory, a
// FIFO or a device in the file's place is left alone.
//
// (On Windows, for now, the new file is simply renamed over the old one.)
#include <string>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#else
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#endif

#include "core/game_state.h"
#include "menu/menu.h"
#include "platform/files.h"

namespace korvo {

const char SettingsFileName[] = "Korvo.Cfg";

namespace {

constexpr uint8_t DefaultBoardSize = 10;

std::string SettingsPath() {
    const std::string& dir = GameState.SettingsDir.empty() ? GameState.ProgramDir : GameState.SettingsDir;
    return dir + SettingsFileName;
}

#ifndef _WIN32

// What stands where the settings are: nothing yet, a regular file (at the
// path itself or at the end of the player's link), or something to leave alone.
enum class Kind { Missing, File, Other };

struct Place {
    Kind kind = Kind::Other;
    std::string path;  // the file itself, links followed
    struct stat st {};
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Place Find(const std::string& name) {
    Place p;
    p.path = name;
    for (int hops = 0; hops < 8; ++hops) {
        if (lstat(p.path.c_str(), &p.st) != 0) {
            // A link to nothing is not ours to fill.
            p.kind = hops == 0 ? Kind::Missing : Kind::Other;
            return p;
        }
        if (S_ISREG(p.st.st_mode)) {
            p.kind = Kind::File;
            return p;
        }
        if (!S_ISLNK(p.st.st_mode)) return p;
        // Only the player's own links (or the system's) are followed.
        if (p.st.st_uid != geteuid() && p.st.st_uid != 0) return p;
        char target[4096];
        const ssize_t n = readlink(p.path.c_str(), target, sizeof target - 1);
        if (n <= 0) return p;
        const std::string to(target, size_t(n));
        p.path = to.front() == '/' ? to : FolderOf(p.path) + to;
    }
    return p;
}

// A file without write permission is read-only, as the DOS attribute was,
// even for a user whom the system would let write it.
bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Opens the file found, provided it is still that file. Never blocks: a FIFO
// put in its place meanwhile is refused.
int OpenFound(const Place& p, int flags) {
    const int fd = open(p.path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != p.st.st_dev || st.st_ino != p.st.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAt(int fd, const uint8_t* bytes, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, bytes, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= size_t(w);
        at += w;
    }
    return true;
}

void SyncFolder(const std::string& dir) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The settings folder and any missing parents, private to the user.
bool MakeFolder(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = dir;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    parent = FolderOf(parent);
    if (!parent.empty() && parent != "/" && !MakeFolder(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Temporary files are named "<file>.<pid>-<n>.tmp".
std::string TemporaryName(const std::string& file, unsigned serial) {
    return file + "." + std::to_string(getpid()) + "-" + std::to_string(serial) + ".tmp";
}

// "<base>.<pid>-<n>.tmp": one of ours, made by process `pid`.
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

// Our temporary files that a run which ended before its rename left behind:
// the process is gone, or the file is older than any save takes.
void RemoveLeftovers(const std::string& dir, const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d)) {
        unsigned long pid = 0;
        if (!OurTemporary(e->d_name, base, pid)) continue;
        const std::string path = dir + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        const bool gone = pid == (unsigned long)getpid() || (kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (gone || now - st.st_mtime > 3600) unlink(path.c_str());
    }
    closedir(d);
}

// The two bytes in place, as the game always wrote them. On a failed write
// the old bytes go back.
bool RewriteInPlace(int fd, const uint8_t bytes[2]) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    uint8_t old[2];
    const ssize_t had = pread(fd, old, 2, 0);
    if (!WriteAt(fd, bytes, 2, 0)) {
        if (had > 0) WriteAt(fd, old, size_t(had), 0);
        [[maybe_unused]] const int cut = ftruncate(fd, st.st_size);
        return false;
    }
    // Bytes after the second are ignored on reading; a failed cut leaves them.
    if (st.st_size > 2) {
        [[maybe_unused]] const int cut = ftruncate(fd, 2);
    }
    return fsync(fd) == 0;
}

// Writes the settings; true when the file now holds them.
bool WriteSettingsFile() {
    const uint8_t bytes[2] = {GameState.BoardSize, uint8_t(GameState.SoundOn ? 1 : 0)};
    const Place p = Find(SettingsPath());
    if (p.kind == Kind::Other) return false;
    if (p.kind == Kind::File && ReadOnly(p.st)) return false;
    const std::string dir = FolderOf(p.path);

    // Only a file that could be written in place is replaced.
    int file = -1;
    if (p.kind == Kind::File) {
        file = OpenFound(p, O_RDWR);
        if (file < 0) return false;
    } else if (!MakeFolder(dir)) {
        return false;
    }
    RemoveLeftovers(dir, p.path);

    static unsigned serial = 0;
    std::string temporary;
    int tmp = -1;
    for (int attempt = 0; attempt < 20 && tmp < 0; ++attempt) {
        temporary = TemporaryName(p.path, ++serial);
        // A new file gets the mode a newly created file gets; a replacement is
        // private until it has the old file's owner and mode.
        tmp = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   p.kind == Kind::File ? 0600 : 0666);
        if (tmp < 0 && errno != EEXIST) break;
    }
    if (tmp >= 0 && p.kind == Kind::File) {
        struct stat now;
        bool same = fstat(tmp, &now) == 0;
        if (same && (now.st_uid != p.st.st_uid || now.st_gid != p.st.st_gid))
            same = fchown(tmp, p.st.st_uid, p.st.st_gid) == 0;
        // After the owner: a change of owner clears the set-id bits.
        same = same && fchmod(tmp, p.st.st_mode & 07777) == 0;
        if (!same) {
            // A file of ours must not take the place of someone else's.
            close(tmp);
            unlink(temporary.c_str());
            tmp = -1;
        }
    }
    if (tmp < 0) {
        // No stand-in possible: the old way, in place, where there is a file.
        const bool ok = file >= 0 && RewriteInPlace(file, bytes);
        if (file >= 0) close(file);
        return ok;
    }
    if (file >= 0) close(file);

    bool ok = WriteAt(tmp, bytes, 2, 0);
    ok = ok && fsync(tmp) == 0;
    ok = close(tmp) == 0 && ok;
    ok = ok && rename(temporary.c_str(), p.path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(dir);
    return true;
}

// Reads the first two bytes; -1 when there is no file that could be opened
// for reading and writing, else the number of bytes read.
int ReadSettingsFile(uint8_t bytes[2]) {
    const Place p = Find(SettingsPath());
    const int fd = p.kind == Kind::File && !ReadOnly(p.st) ? OpenFound(p, O_RDWR) : -1;
    if (fd < 0) return -1;
    ssize_t got;
    do {
        got = pread(fd, bytes, 2, 0);
    } while (got < 0 && errno == EINTR);
    close(fd);
    return got < 0 ? 0 : int(got);
}

#else

// Windows: the file under a name of its own, renamed over the old one.
int ReadSettingsFile(uint8_t bytes[2]) {
    std::FILE* f = OpenFile(SettingsPath(), "r+b");
    if (!f) return -1;
    const size_t got = std::fread(bytes, 1, 2, f);
    std::fclose(f);
    return int(got);
}

bool WriteSettingsFile() {
    namespace fs = std::filesystem;
    const std::string path = SettingsPath(), temporary = path + ".new.tmp";
    std::error_code ec;
    const fs::path file = FilePath(path), temp = FilePath(temporary);
    if (fs::exists(fs::symlink_status(file, ec)) && !fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    std::FILE* f = OpenFile(temporary, "wb");
    if (!f) return false;
    const uint8_t bytes[2] = {GameState.BoardSize, uint8_t(GameState.SoundOn ? 1 : 0)};
    bool ok = std::fwrite(bytes, 1, 2, f) == 2;
    ok = std::fflush(f) == 0 && ok;
    // On the disk before it takes the old file's place.
    ok = _commit(_fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) fs::rename(temp, file, ec);
    if (!ok || ec) fs::remove(temp, ec);
    return ok && !ec;
}

#endif

void UseDefaults() {
    GameState.BoardSize = DefaultBoardSize;
    GameState.SoundOn = true;
}

}  // namespace

void LoadSettings() {
    if (GameState.UnsavedSettings.Held) {
        // The player's choice, which the file could not take.
        GameState.BoardSize = GameState.UnsavedSettings.BoardSize;
        GameState.SoundOn = GameState.UnsavedSettings.SoundOn;
        return;
    }
    uint8_t bytes[2];
    const int got = ReadSettingsFile(bytes);
    if (got < 0) {
        // Missing, read-only, not a file at all: defaults, and a new file where
        // one may be made.
        UseDefaults();
        WriteSettingsFile();
        return;
    }
    if (got < 2) {
        // Too short to hold the settings: as good as no file.
        UseDefaults();
        WriteSettingsFile();
        return;
    }
    // The rest of the game needs 5..20; anything else stands for the default.
    GameState.BoardSize = bytes[0] >= 5 && bytes[0] <= 20 ? bytes[0] : DefaultBoardSize;
    GameState.SoundOn = bytes[1] > 0;
}

void SaveSettings() {
    const bool written = WriteSettingsFile();
    GameState.UnsavedSettings.Held = !written;
    GameState.UnsavedSettings.BoardSize = GameState.BoardSize;
    GameState.UnsavedSettings.SoundOn = GameState.SoundOn;
}

}  // namespace korvo
