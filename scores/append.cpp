// Appending whole lines to the score file: one write at the file's end,
// then synced. Many copies of the game may end games at the same moment;
// a single append each keeps every line whole, and a write cut short by a
// crash or a full disk can only damage the line being written.
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <windows.h>
#endif

#include "platform/files.h"
#include "scores/scores.h"

namespace korvo {

namespace {

void MakeParentFolders(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path parent = FilePath(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
}

}  // namespace

#ifndef _WIN32

bool AppendLinesSynced(const std::string& path, const std::string& text) {
    MakeParentFolders(path);
    // Never blocks: a FIFO put in the file's place is refused below.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char* p = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        const ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else {
            p += w;
            left -= size_t(w);
        }
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
}

#else

bool AppendLinesSynced(const std::string& path, const std::string& text) {
    MakeParentFolders(path);
    // FILE_APPEND_DATA alone: every write goes to the end, as one.
    HANDLE h = CreateFileW(FilePath(path).wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileType(h) == FILE_TYPE_DISK;
    DWORD written = 0;
    ok = ok && WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    ok = ok && FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

#endif

}  // namespace korvo
