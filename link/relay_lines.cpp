/*
 * Turns the short text lines between a player's client and the relay into structs and back, and
 * keeps one client's place in that exchange. Each direction has its own Write and Read pair; both
 * Reads cut the line with Split and then demand an exact word count. Client sends FirstLine once,
 * then passes each incoming line to Hear, which checks it against the mode and the flags
 * announced_, matched_ and paired_ before turning it into a link event. A line that comes out of
 * place yields an empty Step and changes nothing.
 */
#include "link/relay_lines.h"

#include <vector>

#include "link/protocol.h"

namespace korvo::link::relay {

namespace {

// Words split at single or repeated blanks; false past `most` words.
bool Split(std::string_view line, std::vector<std::string>& words, size_t most) {
    words.clear();
    // Checked before any word is copied; a line of exactly kMaxLine characters still passes.
    if (line.size() > kMaxLine) return false;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        // Trailing blanks leave j equal to i, so they add no empty word.
        if (j > i) words.emplace_back(line.substr(i, j - i));
        if (words.size() > most) return false;
        i = j;
    }
    return !words.empty();
}

// Digits only, no sign. Nine at most keeps the result at or below 999999999, which a 32-bit
// unsigned holds. "12" goes 1, then 1 * 10 + 2 = 12.
bool Count(const std::string& s, unsigned& n) {
    if (s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + unsigned(c - '0');
    }
    return true;
}

}  // namespace

std::string Write(const Ask& a) {
    switch (a.kind) {
    case Ask::Host: return "HOST";
    case Ask::HostOpen: return "HOST OPEN";
    case Ask::Rehost: return "REHOST " + a.code + " " + a.key;
    case Ask::Join: return "JOIN " + a.code;
    case Ask::Anyone: return "ANYONE";
    }
    return "";
}

bool Read(std::string_view line, Ask& a) {
    std::vector<std::string> w;
    if (!Split(line, w, 3)) return false;
    // Cleared so that no code or key from an earlier line survives; a line Split rejects leaves
    // `a` untouched.
    a = Ask{};
    if (w[0] == "HOST" && w.size() == 1) a.kind = Ask::Host;
    else if (w[0] == "HOST" && w.size() == 2 && w[1] == "OPEN") a.kind = Ask::HostOpen;
    else if (w[0] == "ANYONE" && w.size() == 1) a.kind = Ask::Anyone;
    else if (w[0] == "JOIN" && w.size() == 2) a.kind = Ask::Join, a.code = w[1];
    else if (w[0] == "REHOST" && w.size() == 3) a.kind = Ask::Rehost, a.code = w[1], a.key = w[2];
    else return false;
    return true;
}

std::string Write(const Word& w) {
    switch (w.kind) {
    case Word::Room: return "ROOM " + w.code + " " + w.key;
    case Word::Match: return "MATCH " + w.code;
    case Word::Paired: return "PAIRED";
    case Word::PartnerLeft: return "PARTNER-LEFT";
    case Word::NoRoom: return "NOROOM";
    case Word::Full: return "FULL";
    case Word::Limit: return "LIMIT";
    case Word::Waiting: return "WAITING " + std::to_string(w.count);
    }
    return "";
}

bool Read(std::string_view line, Word& out) {
    std::vector<std::string> w;
    if (!Split(line, w, 3)) return false;
    out = Word{};
    const size_t n = w.size();
    if (w[0] == "ROOM" && n == 3) out.kind = Word::Room, out.code = w[1], out.key = w[2];
    else if (w[0] == "MATCH" && n == 2) out.kind = Word::Match, out.code = w[1];
    else if (w[0] == "PAIRED" && n == 1) out.kind = Word::Paired;
    else if (w[0] == "PARTNER-LEFT" && n == 1) out.kind = Word::PartnerLeft;
    else if (w[0] == "NOROOM" && n == 1) out.kind = Word::NoRoom;
    else if (w[0] == "FULL" && n == 1) out.kind = Word::Full;
    else if (w[0] == "LIMIT" && n == 1) out.kind = Word::Limit;
    else if (w[0] == "WAITING" && n == 2 && Count(w[1], out.count)) out.kind = Word::Waiting;
    else return false;
    return true;
}

Client::Client(Mode mode, std::string code, std::string key)
    : mode_(mode), code_(std::move(code)), key_(std::move(key)) {}

// Code and key are filled in for every mode; Write spells out only those the kind carries.
std::string Client::FirstLine() const {
    Ask a;
    a.code = code_;
    a.key = key_;
    switch (mode_) {
    case Mode::Host: a.kind = Ask::Host; break;
    case Mode::HostOpen: a.kind = Ask::HostOpen; break;
    case Mode::Rehost: a.kind = Ask::Rehost; break;
    case Mode::Join: a.kind = Ask::Join; break;
    case Mode::Anyone: a.kind = Ask::Anyone; break;
    }
    return Write(a);
}

Client::Step Client::Hear(std::string_view line, const std::string& relayName) {
    Step s;
    Word w;
    // A line this program does not know (a later relay's) is passed over.
    if (!Read(line, w)) return s;
    // Once matched, an Anyone client is a joiner, so a later ROOM can't replace the code it was
    // given.
    const bool opens = mode_ == Mode::Host || mode_ == Mode::HostOpen || (mode_ == Mode::Anyone && !matched_);
    switch (w.kind) {
    case Word::Room:
        if (!opens || announced_) break;
        announced_ = true;
        code_ = w.code;
        s.event = LinkEvent::Listening;
        // Session cuts this at the first blank: the code before it, the key after it.
        s.data = w.code + " " + w.key;
        s.text = relayName;
        break;
    case Word::Match:
        // Taken only while no room of our own is announced: MATCH and ROOM exclude each other,
        // whichever comes first.
        if (mode_ != Mode::Anyone || matched_ || announced_ || !CodeAcceptable(w.code)) break;
        matched_ = true;
        code_ = w.code;
        s.event = LinkEvent::Matched;
        s.data = w.code;
        break;
    case Word::Waiting:
        // Once paired, the number of other open rooms no longer matters.
        if (paired_) break;
        s.event = LinkEvent::Waiting;
        s.data = std::to_string(w.count);
        break;
    case Word::Paired:
        if (paired_) break;
        paired_ = true;
        s.event = LinkEvent::Connected;
        break;
    case Word::PartnerLeft:
        // Before the pair: the partner has not come back yet; after it: the
        // partner's side dropped.
        if (!paired_) break;
        s = {LinkEvent::Closed, {}, "The partner's link to the relay is broken", true};
        break;
    // Gone ends the session in any phase, whereas Failed, used for the next two, lets a session
    // that has lost its link try again.
    case Word::NoRoom: s = {LinkEvent::Gone, {}, "no game with that code at the relay", true}; break;
    case Word::Full: s = {LinkEvent::Failed, {}, "that game at the relay has its two players", true}; break;
    case Word::Limit: s = {LinkEvent::Failed, {}, "the relay turns away this address for now", true}; break;
    }
    return s;
}

}  // namespace korvo::link::relay
