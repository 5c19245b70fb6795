#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <vector>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvo {

std::filesystem::path FilePath(const std::string& utf8) {
    // char8_t text is UTF-8 wherever the path is stored in another form.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring name = FilePath(utf8).wstring();
    if (std::strchr(mode, 'x')) {
        // Windows' C library has no "x": the same from the open flags.
        int flags = _O_BINARY | _O_CREAT | _O_EXCL | (std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY);
        int fd = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
        if (fd < 0) return nullptr;
        std::FILE* f = _fdopen(fd, std::strchr(mode, '+') ? "w+b" : "wb");
        if (!f) _close(fd);
        return f;
    }
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(name.c_str(), wmode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

namespace {

// A file's old bytes are read back for an in-place rewrite only up to this;
// a larger file is not rewritten in place.
constexpr size_t kInPlaceLimit = size_t(1) << 24;
// A temporary file of ours older than this belongs to no save in progress.
constexpr time_t kLeftoverAgeS = 3600;

// Temporary files are named "<file>.<pid>-<n>.tmp".
std::string TemporaryName(const std::string& file, unsigned long pid, unsigned serial) {
    return file + "." + std::to_string(pid) + "-" + std::to_string(serial) + ".tmp";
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

// The name the old file is kept under: `wanted`, or "<wanted>-2", "-3"...
// the first that names nothing. Empty when every one is taken.
template <typename Exists>
std::string FreeName(const std::string& wanted, Exists exists) {
    for (int n = 1; n <= 99; ++n) {
        const std::string name = n == 1 ? wanted : wanted + "-" + std::to_string(n);
        if (!exists(name)) return name;
    }
    return {};
}

}  // namespace

#ifndef _WIN32

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What stands at a player's file's path.
enum class Kind { Missing, File, Other };

struct Place {
    Kind kind = Kind::Other;
    std::string path;  // the file itself, links followed
    struct stat st {};
};

Place Find(const std::string& name) {
    Place p;
    p.path = name;
    for (int hops = 0; hops < 8; ++hops) {
        if (lstat(p.path.c_str(), &p.st) != 0) {
            // A link to nothing is not ours to fill.
            p.kind = hops == 0 && (errno == ENOENT || errno == ENOTDIR) ? Kind::Missing : Kind::Other;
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

std::string BaseName(const std::string& path) { return path.substr(FolderOf(path).size()); }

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

bool WriteAt(int fd, const char* bytes, size_t n, off_t at) {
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

// Up to `limit` bytes from `at`; false on a read error.
bool ReadAt(int fd, std::string& out, size_t limit, off_t at) {
    out.clear();
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t got = pread(fd, buf, std::min(sizeof buf, limit - out.size()), at + off_t(out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        out.append(buf, size_t(got));
    }
    return true;
}

void SyncFolder(const std::string& dir) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The folder and any missing parents, private to the user.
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

// Our temporary files that a run which ended before its rename left behind:
// the process is gone, or the file is older than any save takes.
void RemoveLeftovers(const std::string& dir, const std::string& file) {
    const std::string base = BaseName(file);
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
        if (gone || now - st.st_mtime > kLeftoverAgeS) unlink(path.c_str());
    }
    closedir(d);
}

// The new bytes in place. On a failed write the old bytes go back.
bool RewriteInPlace(int fd, const std::string& bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0 || size_t(st.st_size) > kInPlaceLimit) return false;
    std::string old;
    if (!ReadAt(fd, old, size_t(st.st_size), 0)) return false;
    if (!WriteAt(fd, bytes.data(), bytes.size(), 0) ||
        (size_t(st.st_size) > bytes.size() && ftruncate(fd, off_t(bytes.size())) != 0)) {
        WriteAt(fd, old.data(), old.size(), 0);
        [[maybe_unused]] const int cut = ftruncate(fd, st.st_size);
        return false;
    }
    return fsync(fd) == 0;
}

// A file of ours beside `file`, private to the user until it has `like`'s
// owner and mode (or, with no `like`, those of a newly made file).
int MakeTemporary(const std::string& file, const struct stat* like, std::string& name, bool secret) {
    static unsigned serial = 0;
    int tmp = -1;
    for (int attempt = 0; attempt < 20 && tmp < 0; ++attempt) {
        name = TemporaryName(file, (unsigned long)getpid(), ++serial);
        tmp = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, like || secret ? 0600 : 0666);
        if (tmp < 0 && errno != EEXIST) break;
    }
    if (tmp < 0 || !like) return tmp;
    struct stat now;
    bool same = fstat(tmp, &now) == 0;
    if (same && (now.st_uid != like->st_uid || now.st_gid != like->st_gid))
        same = fchown(tmp, like->st_uid, like->st_gid) == 0;
    // After the owner: a change of owner clears the set-id bits.
    same = same && fchmod(tmp, like->st_mode & 07777) == 0;
    if (same) return tmp;
    // A file of ours must not take the place of someone else's.
    close(tmp);
    unlink(name.c_str());
    return -1;
}

}  // namespace

FileRead ReadPlayerFile(const std::string& path, size_t limit, bool writable) {
    FileRead r;
    const Place p = Find(path);
    if (p.kind == Kind::Missing) return r;
    r.state = FileRead::Unusable;
    if (p.kind != Kind::File || (writable && ReadOnly(p.st))) return r;
    const int fd = OpenFound(p, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) return r;
    std::string more;
    if (ReadAt(fd, r.bytes, limit, 0) && ReadAt(fd, more, 1, off_t(r.bytes.size()))) {
        r.state = FileRead::Found;
        r.whole = more.empty();
    } else {
        r.bytes.clear();
    }
    close(fd);
    return r;
}

bool ReplacePlayerFile(const std::string& path, const std::string& bytes, const std::string& keepOldAs, bool secret) {
    const Place p = Find(path);
    if (p.kind == Kind::Other) return false;
    if (p.kind == Kind::File && ReadOnly(p.st)) return false;
    const std::string dir = FolderOf(p.path);
    const bool keep = !keepOldAs.empty() && p.kind == Kind::File;

    // Only a file that could be written in place is replaced.
    int file = -1;
    if (p.kind == Kind::File) {
        file = OpenFound(p, O_RDWR);
        if (file < 0) return false;
    } else if (!MakeFolder(dir)) {
        return false;
    }
    RemoveLeftovers(dir, p.path);

    std::string temporary;
    const int tmp = MakeTemporary(p.path, p.kind == Kind::File ? &p.st : nullptr, temporary, secret);
    if (tmp < 0) {
        // No stand-in possible: in place, where there is a file and its old
        // bytes need not be kept.
        const bool ok = file >= 0 && !keep && RewriteInPlace(file, bytes);
        if (file >= 0) close(file);
        return ok;
    }
    if (file >= 0) close(file);

    bool ok = WriteAt(tmp, bytes.data(), bytes.size(), 0);
    ok = ok && fsync(tmp) == 0;
    ok = close(tmp) == 0 && ok;
    std::string kept;
    if (ok && keep) {
        // The old file under its new name too, before the new one takes the old name.
        kept = FreeName(FolderOf(p.path) + keepOldAs, [](const std::string& n) {
            struct stat st;
            return lstat(n.c_str(), &st) == 0;
        });
        ok = !kept.empty() && link(p.path.c_str(), kept.c_str()) == 0;
        if (!ok) kept.clear();
    }
    ok = ok && rename(temporary.c_str(), p.path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        if (!kept.empty()) unlink(kept.c_str());  // the old file is still in its place
        return false;
    }
    SyncFolder(dir);
    return true;
}

bool AppendRecord(const std::string& path, const std::string& line) {
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Place p = Find(path);
        if (p.kind == Kind::Other || (p.kind == Kind::File && ReadOnly(p.st))) return false;
        int fd;
        if (p.kind == Kind::File) {
            fd = OpenFound(p, O_RDWR | O_APPEND);
        } else {
            if (!MakeFolder(FolderOf(p.path))) return false;
            fd = open(p.path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            // Made by another process meanwhile: look again.
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) return false;
        // One appender at a time among ours, so that the look at the end
        // below never sees another's write half done. (Where there are no
        // locks, the single write still keeps the records apart.)
        flock(fd, LOCK_EX);
        struct stat st;
        bool ok = fstat(fd, &st) == 0;
        std::string record = line + "\n";
        char last = '\n';
        if (ok && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') record = "\n" + record;
        ssize_t w;
        do {
            w = ok ? write(fd, record.data(), record.size()) : -1;
        } while (w < 0 && errno == EINTR);
        if (w >= 0 && size_t(w) != record.size()) {
            // Cut short (a full disk): the piece goes again, unless another
            // record came after it.
            const off_t end = lseek(fd, 0, SEEK_CUR);
            struct stat now;
            if (end >= w && fstat(fd, &now) == 0 && now.st_size == end) {
                [[maybe_unused]] const int cut = ftruncate(fd, end - w);
            }
        }
        ok = ok && w == ssize_t(record.size()) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok && p.kind == Kind::Missing) SyncFolder(FolderOf(p.path));
        return ok;
    }
    return false;
}

#else

namespace {

std::wstring Wide(const std::string& utf8) { return FilePath(utf8).wstring(); }

std::string Narrow(const std::wstring& wide) {
    const std::u8string u8 = std::filesystem::path(wide).u8string();
    return std::string(u8.begin(), u8.end());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool NotThere() {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// What stands at a player's file's path, opened when it is a file: the
// handle, and the file's own path (links followed).
enum class Kind { Missing, File, Other };

struct Place {
    Kind kind = Kind::Other;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    DWORD attributes = 0;
    ~Place() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Opens the player's file for `access`. Never blocks on a pipe or a device:
// anything but a disk file is Other.
void Find(const std::wstring& name, DWORD access, Place& p) {
    p.path = name;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        p.kind = NotThere() ? Kind::Missing : Kind::Other;
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
    if ((access & GENERIC_WRITE) && (attributes & FILE_ATTRIBUTE_READONLY)) return;
    p.handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (p.handle == INVALID_HANDLE_VALUE) return;  // a link to nothing, a file of another
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(p.handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(p.handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ((access & GENERIC_WRITE) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)))
        return;
    p.attributes = info.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: the file it leads to is the one replaced.
        std::vector<wchar_t> buf(32768);
        const DWORD n = GetFinalPathNameByHandleW(p.handle, buf.data(), DWORD(buf.size()), VOLUME_NAME_DOS);
        if (n == 0 || n >= buf.size()) return;
        p.path.assign(buf.data(), n);
    }
    p.kind = Kind::File;
}

std::wstring WFolderOf(const std::wstring& path) {
    size_t i = path.size();
    while (i > 0 && path[i - 1] != L'\\' && path[i - 1] != L'/') --i;
    return path.substr(0, i);
}

bool MakeFolder(const std::wstring& dir) {
    if (dir.empty()) return true;
    std::wstring d = dir;
    while (d.size() > 1 && (d.back() == L'\\' || d.back() == L'/')) d.pop_back();
    const DWORD a = GetFileAttributesW(d.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (d.size() <= 3) return false;  // a drive that is not there
    const std::wstring parent = WFolderOf(d);
    if (!parent.empty() && !MakeFolder(parent)) return false;
    return CreateDirectoryW(d.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteAll(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD w = 0;
        const DWORD n = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(h, bytes.data() + done, n, &w, nullptr) || w == 0) return false;
        done += w;
    }
    return true;
}

bool ReadAll(HANDLE h, std::string& out, size_t limit) {
    out.clear();
    char buf[4096];
    while (out.size() < limit) {
        DWORD got = 0;
        if (!ReadFile(h, buf, DWORD(std::min(sizeof buf, limit - out.size())), &got, nullptr)) return false;
        if (got == 0) break;
        out.append(buf, got);
    }
    return true;
}

bool Rewind(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }

bool ProcessGone(unsigned long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

void RemoveLeftovers(const std::wstring& file) {
    const std::wstring dir = WFolderOf(file);
    const std::string base = Narrow(file.substr(dir.size()));
    WIN32_FIND_DATAW found;
    HANDLE f = FindFirstFileW((file + L".*.tmp").c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return;
    FILETIME nowFt;
    GetSystemTimeAsFileTime(&nowFt);
    auto seconds = [](const FILETIME& t) { return ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000u; };
    do {
        const std::string name = Narrow(found.cFileName);
        unsigned long pid = 0;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !OurTemporary(name, base, pid))
            continue;
        if (pid == GetCurrentProcessId() || ProcessGone(pid) ||
            seconds(nowFt) - seconds(found.ftLastWriteTime) > uint64_t(kLeftoverAgeS))
            DeleteFileW((dir + found.cFileName).c_str());
    } while (FindNextFileW(f, &found));
    FindClose(f);
}

HANDLE MakeTemporary(const std::wstring& file, std::wstring& name) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string n = TemporaryName("", GetCurrentProcessId(), ++serial);
        name = file + std::wstring(n.begin(), n.end());
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

bool RewriteInPlace(HANDLE h, const std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || uint64_t(size.QuadPart) > kInPlaceLimit) return false;
    std::string old;
    if (!Rewind(h) || !ReadAll(h, old, size_t(size.QuadPart))) return false;
    if (Rewind(h) && WriteAll(h, bytes) && SetEndOfFile(h)) return FlushFileBuffers(h) != 0;
    if (Rewind(h)) {
        WriteAll(h, old);
        SetEndOfFile(h);
    }
    return false;
}

}  // namespace

FileRead ReadPlayerFile(const std::string& path, size_t limit, bool writable) {
    FileRead r;
    Place p;
    Find(Wide(path), writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, p);
    if (p.kind == Kind::Missing) return r;
    r.state = FileRead::Unusable;
    if (p.kind != Kind::File) return r;
    std::string more;
    if (ReadAll(p.handle, r.bytes, limit) && ReadAll(p.handle, more, 1)) {
        r.state = FileRead::Found;
        r.whole = more.empty();
    } else {
        r.bytes.clear();
    }
    return r;
}

bool ReplacePlayerFile(const std::string& path, const std::string& bytes, const std::string& keepOldAs, bool) {
    Place p;
    Find(Wide(path), GENERIC_READ | GENERIC_WRITE, p);
    if (p.kind == Kind::Other) return false;
    if (p.kind == Kind::Missing && !MakeFolder(WFolderOf(p.path))) return false;
    const bool keep = !keepOldAs.empty() && p.kind == Kind::File;
    RemoveLeftovers(p.path);

    std::wstring temporary;
    HANDLE tmp = MakeTemporary(p.path, temporary);
    if (tmp == INVALID_HANDLE_VALUE) return p.kind == Kind::File && !keep && RewriteInPlace(p.handle, bytes);
    bool ok = WriteAll(tmp, bytes);
    // On the disk before it takes the old file's place.
    ok = FlushFileBuffers(tmp) && ok;
    ok = CloseHandle(tmp) && ok;
    if (ok && p.kind == Kind::File) {
        CloseHandle(p.handle);
        p.handle = INVALID_HANDLE_VALUE;
        std::wstring kept;
        if (keep) {
            const std::string k = FreeName(Narrow(WFolderOf(p.path)) + keepOldAs,
                                           [](const std::string& n) { return Exists(Wide(n)); });
            kept = Wide(k);
            ok = !k.empty();
        }
        // Takes the old file's attributes and security with its place; the
        // old file goes to `kept` when one is asked for.
        ok = ok && ReplaceFileW(p.path.c_str(), temporary.c_str(), keep ? kept.c_str() : nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (!ok && !keep) {
            // Not replaceable (another's file, a folder that refuses): in place.
            DeleteFileW(temporary.c_str());
            Place again;
            Find(p.path, GENERIC_READ | GENERIC_WRITE, again);
            return again.kind == Kind::File && RewriteInPlace(again.handle, bytes);
        }
    } else if (ok) {
        ok = MoveFileExW(temporary.c_str(), p.path.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}

bool AppendRecord(const std::string& path, const std::string& line) {
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ? !NotThere() : (attributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                                               FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    if (attributes == INVALID_FILE_ATTRIBUTES && !MakeFolder(WFolderOf(name))) return false;
    // Appending only: every write goes to the end, whoever else writes. A
    // file is made only where nothing stands (never through a link to nothing).
    HANDLE h = CreateFileW(name.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, attributes == INVALID_FILE_ATTRIBUTES ? OPEN_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileType(h) == FILE_TYPE_DISK;
    // One appender at a time among ours, as on the other systems.
    OVERLAPPED whole{};
    const bool locked = ok && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    std::string record = line + "\n";
    LARGE_INTEGER size{};
    if (ok && GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - 1;
        char last = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ReadFile(h, &last, 1, &got, nullptr) && got == 1 &&
            last != '\n')
            record = "\n" + record;
    }
    DWORD w = 0;
    ok = ok && WriteFile(h, record.data(), DWORD(record.size()), &w, nullptr) && w == record.size();
    ok = ok && FlushFileBuffers(h);
    if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    ok = CloseHandle(h) && ok;
    return ok;
}

#endif

}  // namespace korvo
