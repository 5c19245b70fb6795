#include "hosts/common/link_record.h"

#include "platform/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <windows.h>
#endif

namespace korvo::common {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A record is a few kilobytes; anything much larger is not one.
constexpr size_t kLimit = 1 << 18;

const char kNotOwn[] = "Link: the kept link game is another user's file: dropped";
const char kNotPrivate[] = "Link: the kept link game could be read by others: dropped";
const char kUnreadable[] = "Link: the kept link game could not be read: dropped";
const char kNotAFile[] = "Link: the kept link game is not a plain file: dropped";

}  // namespace

LinkRecordFile::LinkRecordFile(std::string dataDir)
    : folder_(dataDir + "Korvo-Link"), path_(folder_ + kSep + "Korvo-Link.rec") {}

#ifndef _WIN32

std::string LinkRecordFile::Load(std::string& refused) const {
    refused.clear();
    struct stat st;
    if (lstat(folder_.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        // Not ours to clear away either.
        refused = kNotOwn;
        return {};
    }
    const bool folderOpen = (st.st_mode & 077) != 0;
    // Looked at before it is opened: another's file may not be readable.
    struct stat at;
    if (lstat(path_.c_str(), &at) != 0 && errno == ENOENT) return {};
    const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    struct stat fs;
    if (fd < 0 ? lstat(path_.c_str(), &fs) != 0 : fstat(fd, &fs) != 0) {
        refused = kUnreadable;
    } else if (!S_ISREG(fs.st_mode)) {
        refused = kNotAFile;
    } else if (fs.st_uid != geteuid()) {
        refused = kNotOwn;
    } else if ((fs.st_mode & 077) || folderOpen || fs.st_nlink != 1) {
        // Its secrets may have been read, or may be read through another name.
        refused = kNotPrivate;
    } else if (fd < 0 || size_t(fs.st_size) > kLimit) {
        refused = kUnreadable;
    } else {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + size_t(n) > kLimit) {
                refused = kUnreadable;
                break;
            }
            if (n == 0) break;
            bytes.append(buf, size_t(n));
        }
    }
    if (fd >= 0) close(fd);
    if (refused.empty()) return bytes;
    unlink(path_.c_str());
    if (folderOpen) chmod(folder_.c_str(), 0700);
    return {};
}

bool LinkRecordFile::Store(const std::string& record) const {
    struct stat st;
    const bool folderThere = lstat(folder_.c_str(), &st) == 0;
    if (folderThere && (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())) return false;
    if (folderThere && (st.st_mode & 077) && chmod(folder_.c_str(), 0700) != 0) return false;
    // Anything but a private file of ours in its place goes first: the new
    // record never takes over another's mode, owner or link.
    if (lstat(path_.c_str(), &st) == 0 &&
        (record.empty() || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) || st.st_nlink != 1))
        unlink(path_.c_str());
    if (record.empty()) return lstat(path_.c_str(), &st) != 0;
    // A missing folder is made private to the user, the file readable by it alone.
    if (ReplacePlayerFile(path_, record, {}, true)) return true;
    unlink(path_.c_str());
    return false;
}

#else

std::string LinkRecordFile::Load(std::string& refused) const {
    refused.clear();
    const FileRead r = ReadPlayerFile(path_, kLimit, false);
    if (r.state == FileRead::Missing) return {};
    if (r.state == FileRead::Found && r.whole) return r.bytes;
    refused = kUnreadable;
    DeleteFileW(FilePath(path_).wstring().c_str());
    return {};
}

bool LinkRecordFile::Store(const std::string& record) const {
    const std::wstring path = FilePath(path_).wstring();
    if (record.empty()) return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                               GetLastError() == ERROR_PATH_NOT_FOUND;
    if (ReplacePlayerFile(path_, record, {}, true)) return true;
    DeleteFileW(path.c_str());
    return false;
}

#endif

}  // namespace korvo::common
