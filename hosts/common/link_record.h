// Where a desktop keeps a link game's record, so that a program killed in
// the middle of one and started again comes back into it. The record holds
// the session's secrets (its token, our fleet and salt), so it is a file
// that only its user may read, in a folder that only its user may enter,
// inside the data folder; a file found there that is not so is dropped
// unread. It is written whole and synced, as the scores are, and its
// contents are never logged.
//
// Two programs of one user may share the data folder (a host and a joiner
// on one machine): each keeps its record in a slot of its own, held by a
// lock while the program runs. A starting program takes only a record that
// no running program holds.
#pragma once
#include <string>

namespace korvo::common {

class LinkRecordFile {
public:
    // `dataDir` ends in a separator, or is empty (the current folder).
    explicit LinkRecordFile(std::string dataDir);
    ~LinkRecordFile();
    LinkRecordFile(const LinkRecordFile&) = delete;
    LinkRecordFile& operator=(const LinkRecordFile&) = delete;

    // The newest record that no running program holds, or empty; its slot
    // is this program's from now on. One that is there but is not the
    // user's own and private, or cannot be read, is removed where it may
    // be, and `refused` says so in the game's words (else it is left empty).
    std::string Load(std::string& refused);
    // In place of the one before; empty removes it. False when it could not
    // be written (the old one is then removed, never left behind stale).
    bool Store(const std::string& record);

    const std::string& Folder() const { return folder_; }
    // The file of slot `slot` (0, 1, ...).
    std::string SlotPath(int slot) const;

private:
    // A slot's lock, taken without waiting; kNoLock where a running program
    // holds it (or it cannot be had).
#ifdef _WIN32
    using Lock = void*;
    static constexpr Lock kNoLock = nullptr;
#else
    using Lock = int;
    static constexpr Lock kNoLock = -1;
#endif
    Lock TryLock(int slot) const;
    void Hold(int slot, Lock lock);
    void Unlock();
    bool Exists(int slot) const;
    std::string LoadSlot(int slot, bool folderOpen, std::string& refused);

    std::string folder_;
    int slot_ = -1;  // the slot this program holds, by lock_
    Lock lock_ = kNoLock;
};

// A desktop host's side of Host::KeptRecord: nothing kept until a data
// folder is given; what a refused file was is said once.
class KeptLinkRecord {
public:
    ~KeptLinkRecord();
    void KeepIn(const std::string& dataDir);
    std::string Load();
    void Store(const std::string& record);
    std::string TakeRefusal() {
        std::string r;
        r.swap(refused_);
        return r;
    }

private:
    LinkRecordFile* file_ = nullptr;
    std::string refused_;
};

}  // namespace korvo::common
