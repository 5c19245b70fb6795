// A host for routines run straight on the caller's thread (unit tests, the
// statistics tools, benchmarks): a virtual clock that jumps to every
// deadline, a display that always opens, a speaker log and the console
// text kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/headless.h"
#include "platform/host.h"

namespace korvo {

// The DOS time of day `nowUs` into a run that started at `startHundredths`:
// it moves on with the timer tick, about every 55 ms.
inline void DosTimeOfDay(uint32_t startHundredths, uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    uint64_t ticks = nowUs / 54925;
    uint64_t cs = (startHundredths + ticks * 54925 / 10000) % (24ull * 360000);
    h = int(cs / 360000);
    m = int(cs / 6000 % 60);
    s = int(cs / 100 % 60);
    hundredths = int(cs % 100);
}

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
};

}  // namespace korvo
