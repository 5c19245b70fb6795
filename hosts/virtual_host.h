// A host for routines run straight on the caller's thread (unit tests, the
// statistics tools, benchmarks): a virtual clock that jumps to every
// deadline, a display that always opens, a speaker log and the console
// text kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/time_of_day.h"
#include "hosts/headless.h"
#include "platform/host.h"

namespace korvo {

class VirtualHost : public Host {
public:
    uint64_t now = 0;
    uint32_t startHundredths = 0;
    std::vector<SpeakerEvent> speaker;
    std::string console;
    int idles = 0;

    uint64_t NowUs() override { return now; }
    void WaitUntil(uint64_t deadlineUs) override {
        if (deadlineUs > now) now = deadlineUs;
    }
    void Idle() override { ++idles; }
    void Poll() override {}
    bool OpenDisplay(std::string&) override { return true; }
    void CloseDisplay() override {}
    void Speaker(uint64_t tUs, unsigned hz) override { speaker.push_back({tUs, hz}); }
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) override {
        DosTimeOfDay(startHundredths, nowUs, h, m, s, hundredths);
    }
    void ConsoleWrite(const std::string& text) override { console += text; }
    uint64_t PollStandsForUs() override { return kIdleAfterUs / 16; }
};

}  // namespace korvo
