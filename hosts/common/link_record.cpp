#include "hosts/common/link_record.h"

#include "platform/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <windows.h>
#include <aclapi.h>

#include <vector>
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
// Programs of one user in one data folder, each with a link game kept.
constexpr int kSlots = 4;

const char kNotOwn[] = "Link: the kept link game is another user's file: dropped";
const char kNotPrivate[] = "Link: the kept link game could be read by others: dropped";
const char kUnreadable[] = "Link: the kept link game could not be read: dropped";
const char kNotAFile[] = "Link: the kept link game is not a plain file: dropped";

}  // namespace

LinkRecordFile::LinkRecordFile(std::string dataDir) : folder_(dataDir + "Korvo-Link") {}

LinkRecordFile::~LinkRecordFile() { Unlock(); }

std::string LinkRecordFile::SlotPath(int slot) const {
    return folder_ + kSep + "Korvo-Link-" + std::to_string(slot + 1) + ".rec";
}

#ifndef _WIN32

namespace {

// The folder is ours and private (made so, with any missing parents, where
// it is missing); false when it is another user's or something else.
bool OwnFolder(const std::string& folder, bool make) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (!make || errno != ENOENT) return false;
        for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
            mkdir(folder.substr(0, at).c_str(), 0700);
        return mkdir(folder.c_str(), 0700) == 0 && OwnFolder(folder, false);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

LinkRecordFile::Lock LinkRecordFile::TryLock(int slot) const {
    const std::string path = folder_ + "/Korvo-Link-" + std::to_string(slot + 1) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return kNoLock;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return kNoLock;
    }
    return fd;
}

void LinkRecordFile::Unlock() {
    if (lock_ != kNoLock) close(lock_);
    lock_ = kNoLock;
    slot_ = -1;
}

bool LinkRecordFile::Exists(int slot) const {
    struct stat st;
    return lstat(SlotPath(slot).c_str(), &st) == 0;
}

std::string LinkRecordFile::LoadSlot(int slot, bool folderOpen, std::string& refused) {
    const std::string path = SlotPath(slot);
    // Looked at before it is opened: another's file may not be readable.
    struct stat at;
    if (lstat(path.c_str(), &at) != 0 && errno == ENOENT) return {};
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    struct stat fs;
    if (fd < 0 ? lstat(path.c_str(), &fs) != 0 : fstat(fd, &fs) != 0) {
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
    unlink(path.c_str());
    return {};
}

std::string LinkRecordFile::Load(std::string& refused) {
    refused.clear();
    struct stat st;
    if (lstat(folder_.c_str(), &st) != 0) return {};
    // A folder others could enter is made private again, but what it holds
    // may have been read already.
    const bool folderOpen = (st.st_mode & 077) != 0;
    if (!OwnFolder(folder_, false)) {
        // Not ours to clear away either.
        refused = kNotOwn;
        return {};
    }
    // The newest record that no running program holds.
    int best = -1;
    Lock bestLock = kNoLock;
    struct timespec when {};
    for (int slot = 0; slot < kSlots; ++slot) {
        struct stat rs;
        if (lstat(SlotPath(slot).c_str(), &rs) != 0) continue;
        const Lock lock = slot == slot_ ? lock_ : TryLock(slot);
        if (lock == kNoLock) continue;
        const bool newer = best < 0 || rs.st_mtim.tv_sec > when.tv_sec ||
                           (rs.st_mtim.tv_sec == when.tv_sec && rs.st_mtim.tv_nsec > when.tv_nsec);
        const Lock dropped = newer ? bestLock : lock;
        if (dropped != kNoLock && dropped != lock_) close(dropped);
        if (newer) best = slot, bestLock = lock, when = rs.st_mtim;
    }
    if (best < 0) return {};
    if (best != slot_) Hold(best, bestLock);
    return LoadSlot(best, folderOpen, refused);
}

namespace {

// Anything but a private file of ours in a slot's place goes before a
// record is written: the new one never takes over another's mode, owner
// or link.
void ClearSlotFor(const std::string& path, bool writing) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 &&
        (!writing || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) || st.st_nlink != 1))
        unlink(path.c_str());
}

}  // namespace

#else

namespace {

std::wstring Wide(const std::string& path) { return FilePath(path).wstring(); }

bool OwnedByUs(const std::string& path);

// The user's own folders are private to it already: only the owner is looked at.
bool OwnFolder(const std::string& folder, bool make) {
    if (GetFileAttributesW(Wide(folder).c_str()) == INVALID_FILE_ATTRIBUTES)
        return make && CreateDirectoryW(Wide(folder).c_str(), nullptr);
    return OwnedByUs(folder);
}

void ClearSlotFor(const std::string& path, bool writing) {
    if (!writing) DeleteFileW(Wide(path).c_str());
}

// The file's owner is the user this program runs as.
bool OwnedByUs(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool same = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD n = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        std::vector<BYTE> user(n ? n : 1);
        if (GetTokenInformation(token, TokenUser, user.data(), n, &n))
            same = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
        // Made by this user as an administrator: the owner its files get.
        DWORD m = 0;
        GetTokenInformation(token, TokenOwner, nullptr, 0, &m);
        std::vector<BYTE> made(m ? m : 1);
        if (!same && GetTokenInformation(token, TokenOwner, made.data(), m, &m))
            same = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(made.data())->Owner);
        CloseHandle(token);
    }
    LocalFree(sd);
    return same;
}

}  // namespace

LinkRecordFile::Lock LinkRecordFile::TryLock(int slot) const {
    const std::wstring path = Wide(folder_ + "\\Korvo-Link-" + std::to_string(slot + 1) + ".lock");
    // Open and shared with nobody: no other program opens it while this one runs.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? kNoLock : h;
}

void LinkRecordFile::Unlock() {
    if (lock_ != kNoLock) CloseHandle(lock_);
    lock_ = kNoLock;
    slot_ = -1;
}

bool LinkRecordFile::Exists(int slot) const {
    return GetFileAttributesW(Wide(SlotPath(slot)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string LinkRecordFile::LoadSlot(int slot, bool, std::string& refused) {
    const std::string path = SlotPath(slot);
    const FileRead r = ReadPlayerFile(path, kLimit, false);
    if (r.state == FileRead::Missing) return {};
    const bool own = OwnedByUs(path);
    if (r.state == FileRead::Found && r.whole && own) return r.bytes;
    refused = own ? kUnreadable : kNotOwn;
    DeleteFileW(Wide(path).c_str());
    return {};
}

std::string LinkRecordFile::Load(std::string& refused) {
    refused.clear();
    if (GetFileAttributesW(Wide(folder_).c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    if (!OwnFolder(folder_, false)) {
        refused = kNotOwn;
        return {};
    }
    int best = -1;
    Lock bestLock = kNoLock;
    FILETIME when{};
    for (int slot = 0; slot < kSlots; ++slot) {
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExW(Wide(SlotPath(slot)).c_str(), GetFileExInfoStandard, &a)) continue;
        const Lock lock = slot == slot_ ? lock_ : TryLock(slot);
        if (lock == kNoLock) continue;
        const bool newer = best < 0 || CompareFileTime(&a.ftLastWriteTime, &when) > 0;
        const Lock dropped = newer ? bestLock : lock;
        if (dropped != kNoLock && dropped != lock_) CloseHandle(dropped);
        if (newer) best = slot, bestLock = lock, when = a.ftLastWriteTime;
    }
    if (best < 0) return {};
    if (best != slot_) Hold(best, bestLock);
    return LoadSlot(best, false, refused);
}

#endif

void LinkRecordFile::Hold(int slot, Lock lock) {
    Unlock();
    slot_ = slot;
    lock_ = lock;
}

bool LinkRecordFile::Store(const std::string& record) {
    if (slot_ < 0 && record.empty()) return true;
    if (!OwnFolder(folder_, !record.empty())) return false;
    // A slot of our own: one that no program holds and that keeps no record
    // waiting for its program to come back; else any that no program holds.
    for (int pass = 0; pass < 2 && slot_ < 0; ++pass)
        for (int slot = 0; slot < kSlots && slot_ < 0; ++slot)
            if (pass == 1 || !Exists(slot))
                if (const Lock lock = TryLock(slot); lock != kNoLock) Hold(slot, lock);
    if (slot_ < 0) return false;
    const std::string path = SlotPath(slot_);
    ClearSlotFor(path, !record.empty());
    if (record.empty()) return !Exists(slot_);
    // A new file readable by the user alone.
    if (ReplacePlayerFile(path, record, {}, true)) return true;
    ClearSlotFor(path, false);
    return false;
}

KeptLinkRecord::~KeptLinkRecord() { delete file_; }

void KeptLinkRecord::KeepIn(const std::string& dataDir) {
    delete file_;
    file_ = new LinkRecordFile(dataDir);
}

std::string KeptLinkRecord::Load() { return file_ ? file_->Load(refused_) : std::string(); }

void KeptLinkRecord::Store(const std::string& record) {
    if (file_) file_->Store(record);
}

}  // namespace korvo::common
