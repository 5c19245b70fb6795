// The player's files on Windows: the wide calls (names in any script),
// disk files only, and ReplaceFileW, which keeps the old file's attributes
// and security.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/files_shared.h"

namespace korvo {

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

}  // namespace korvo
