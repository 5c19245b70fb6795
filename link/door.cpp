/*
 * Keeps, for each address group, how many connections are in flight and how many wrong codes it
 * gave, in one map under one mutex. Each successful Enter needs one Leave; WaitMs tells when a
 * code may be heard, and Wrong lengthens that wait.
 */
#include "link/door.h"

#include <algorithm>

#include "link/protocol.h"

namespace korvo::link {

std::string Door::Group(std::string_view address) {
    std::string a(address);
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) return a.substr(7);
    if (a.find(':') == std::string::npos) return a;
    // The first four groups of the IPv6 address, "::" written out.
    std::string head = a.substr(0, a.find("::"));
    int groups = 0;
    size_t end = 0;
    // Running to i == head.size() counts the last group, which no colon ends. "a:b::1" has the
    // head "a:b", two groups, and becomes "a:b:0:0::/64".
    for (size_t i = 0; !head.empty() && i <= head.size() && groups < 4; ++i) {
        if (i == head.size() || head[i] == ':') {
            ++groups;
            end = i;
        }
    }
    std::string out = head.substr(0, end);
    for (; groups < 4; ++groups) out += out.empty() ? "0" : ":0";
    return out + "::/64";
}

bool Door::Knocks(std::string_view bytes) {
    Message m;
    return Decode(bytes, m) && (m.type == Type::Hello || m.type == Type::Resume);
}

bool Door::Enter(const std::string& group) {
    std::lock_guard<std::mutex> lock(mu_);
    Record& r = records_[group];
    if (r.inFlight >= kInFlightPerAddress) return false;
    ++r.inFlight;
    return true;
}

void Door::Leave(const std::string& group) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = records_.find(group);
    if (it == records_.end()) return;
    if (it->second.inFlight > 0) --it->second.inFlight;
    // A record with wrong codes stays, so hanging up doesn't reset the wait.
    if (it->second.inFlight == 0 && it->second.wrong == 0) records_.erase(it);
}

uint64_t Door::WaitMs(const std::string& group, uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = records_.find(group);
    if (it == records_.end() || it->second.wrong < kFreeGuesses) return 0;
    // Two wrong codes give 0 doublings and 1000 ms, five give 3 and 8000 ms. The cap of 20 keeps
    // the shift from overflowing.
    const unsigned doublings = std::min(it->second.wrong - kFreeGuesses, 20u);
    const uint64_t wait = std::min(kFirstWaitMs << doublings, kLongestWaitMs);
    const uint64_t due = it->second.lastWrong + wait;
    return due > nowMs ? due - nowMs : 0;
}

void Door::Wrong(const std::string& group, uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mu_);
    // Runs before the reference is taken, since it may erase this group's record.
    Forget(nowMs);
    Record& r = records_[group];
    ++r.wrong;
    r.lastWrong = nowMs;
}

// Records of addresses long quiet go, and the oldest when there are too
// many (the waits of those are lost; their connections in flight are not).
void Door::Forget(uint64_t nowMs) {
    // Wrong already holds mu_, which is not recursive, so no lock here.
    for (auto it = records_.begin(); it != records_.end();) {
        const bool stale = it->second.inFlight == 0 && nowMs - it->second.lastWrong > kForgetMs;
        it = stale ? records_.erase(it) : std::next(it);
    }
    while (records_.size() >= kMaxRecords) {
        auto oldest = records_.end();
        for (auto it = records_.begin(); it != records_.end(); ++it)
            if (it->second.inFlight == 0 && (oldest == records_.end() || it->second.lastWrong < oldest->second.lastWrong))
                oldest = it;
        // With connections in flight on every record none may go, so the map is let grow past the
        // limit.
        if (oldest == records_.end()) break;
        records_.erase(oldest);
    }
}

}  // namespace korvo::link
