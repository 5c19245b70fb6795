// A listening host's door: who may knock and how often. Strangers are held
// by address, never all at once, so that a friend with the right code walks
// in whatever strangers do: a few connections in flight per address; a
// first message that is no Hello or Resume turned away unread and not
// counted; and after an address's first wrong codes, each further one heard
// only after a wait that doubles, so that guessing the code from any one
// address takes years (docs/link-protocol.md, "Strangers at the door").
// Plain code on the caller's clock; one lock, since the transports that use
// it run on threads of their own.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace korvo::link {

class Door {
public:
    static constexpr unsigned kInFlightPerAddress = 4;  // connections not yet let in
    static constexpr unsigned kFreeGuesses = 2;         // wrong codes heard at once
    static constexpr uint64_t kFirstWaitMs = 1000;      // then 1 s, 2 s, 4 s ...
    static constexpr uint64_t kLongestWaitMs = 300000;  // ... up to 5 minutes
    static constexpr uint64_t kForgetMs = 3600000;      // an hour after its last wrong code
    static constexpr size_t kMaxRecords = 4096;

    // What an address counts as: IPv4 as it is (also when mapped into IPv6),
    // IPv6 by its first 64 bits (one network's share).
    static std::string Group(std::string_view address);
    // Bytes that may be a caller's first message: a Hello or a Resume.
    static bool Knocks(std::string_view bytes);

    // A new connection from the group: false when it has too many in flight.
    bool Enter(const std::string& group);
    // A connection from the group is let in or has gone.
    void Leave(const std::string& group);
    // How long until the group's next code may be heard (0: now).
    uint64_t WaitMs(const std::string& group, uint64_t nowMs);
    // The group gave a wrong code (or token).
    void Wrong(const std::string& group, uint64_t nowMs);

private:
    struct Record {
        unsigned inFlight = 0, wrong = 0;
        uint64_t lastWrong = 0;
    };
    void Forget(uint64_t nowMs);
    std::mutex mu_;
    std::map<std::string, Record> records_;
};

}  // namespace korvo::link
