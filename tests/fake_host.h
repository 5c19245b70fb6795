// A bare host for unit tests that call routines directly on the test's own
// thread: a virtual clock that jumps, a speaker log, no input of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless.h"
#include "platform/console.h"
#include "platform/host.h"

namespace korvo::test {

class FakeHost : public Host {
public:
    uint64_t now = 0;
    std::vector<SpeakerEvent> speaker;
    std::string console;
    int idles = 0;

    FakeHost() {
        ResetGameState();
        PlatformReset(this);
    }
    uint64_t NowUs() override { return now; }
    void WaitUntil(uint64_t deadline) override {
        if (deadline > now) now = deadline;
    }
    void Idle() override { ++idles; }
    void Poll() override {}
    bool OpenDisplay(std::string&) override { return true; }
    void CloseDisplay() override {}
    void Speaker(uint64_t t, unsigned hz) override { speaker.push_back({t, hz}); }
    void TimeOfDay(uint64_t, int& h, int& m, int& s, int& hs) override { h = 12, m = s = hs = 0; }
    void ConsoleWrite(const std::string& text) override { console += text; }
};

}  // namespace korvo::test
