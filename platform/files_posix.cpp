// The player's files on POSIX systems (and in the browser's file system):
// links followed only where they are the player's own, files opened without
// following or blocking, and replaced by a synced temporary file renamed over.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/files.h"
#include "platform/files_shared.h"

namespace korvo {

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

}  // namespace korvo
