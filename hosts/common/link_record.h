// Where a desktop keeps a link game's record, so that a program killed in
// the middle of one and started again comes back into it. The record holds
// the session's secrets (its token, our fleet and salt), so it is one file
// that only its user may read, in a folder that only its user may enter,
// inside the data folder; a file found there that is not so is dropped
// unread. It is written whole and synced, as the scores are, and its
// contents are never logged.
#pragma once
#include <string>

namespace korvo::common {

class LinkRecordFile {
public:
    // `dataDir` ends in a separator, or is empty (the current folder).
    explicit LinkRecordFile(std::string dataDir);

    // The record, or empty. One that is there but is not the user's own and
    // private, or cannot be read, is removed where it may be, and `refused`
    // says so in the game's words (else it is left empty).
    std::string Load(std::string& refused) const;
    // In place of the one before; empty removes it. False when it could not
    // be written (the old one is then removed, never left behind stale).
    bool Store(const std::string& record) const;

    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }

private:
    std::string folder_, path_;
};

// A desktop host's side of Host::KeptRecord: nothing kept until a data
// folder is given; what a refused file was is said once.
class KeptLinkRecord {
public:
    void KeepIn(const std::string& dataDir) { file_ = LinkRecordFile(dataDir), on_ = true; }
    std::string Load() {
        return on_ ? file_.Load(refused_) : std::string();
    }
    void Store(const std::string& record) {
        if (on_) file_.Store(record);
    }
    std::string TakeRefusal() {
        std::string r;
        r.swap(refused_);
        return r;
    }

private:
    LinkRecordFile file_{""};
    bool on_ = false;
    std::string refused_;
};

}  // namespace korvo::common
