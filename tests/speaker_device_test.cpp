// The sound device's state machine (hosts/common/speaker_device.*) on a
// virtual clock: a device that is slow to open, opens fast, fails, a tone
// that comes while it closes, the program ending while it plays. The synth
// is the real one; the device takes a 10 ms buffer every 10 ms while open and
// plays it after the sound server's own queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/speaker.h"
#include "hosts/common/speaker_device.h"

namespace korvo::test {
namespace {

using common::SpeakerDevice;

constexpr int kRate = 48000;
constexpr uint64_t kStepUs = 10000;
constexpr int kStepSamples = int(kRate * kStepUs / 1000000);

struct Tone {
    uint64_t atMs, lengthMs;
    unsigned hz;
};

// What the device did, in clock milliseconds.
struct Step {
    std::string what;  // "open", "fail", "rest", "stop"
    uint64_t ms;
};

struct World : common::SpeakerDriver {
    // The device.
    uint64_t openTakesUs = 0;
    bool openFails = false;
    uint64_t failUntilUs = 0;  // fails before this clock time (a headset plugged in later)
    uint64_t retryUs = 0;
    uint64_t serverQueueUs = 20000;
    // The game.
    std::vector<Tone> tones;
    std::function<void(World&)> whileClosing;

    uint64_t nowUs = 0;
    common::SpeakerSynth synth;
    SpeakerDevice device{*this, synth};
    std::vector<Step> steps;
    bool open = false;
    // Every sample the speakers played: its play time and whether it was loud.
    std::vector<std::pair<uint64_t, bool>> heard;
    std::vector<std::pair<uint64_t, bool>> inQueue;  // handed to the server, not yet played
    size_t nextChange = 0;
    std::vector<std::pair<uint64_t, unsigned>> changes;

    void Note(const char* what) { steps.push_back({what, nowUs / 1000}); }

    bool Open(int& rate, uint64_t& bufferUs) override {
        for (uint64_t t = 0; t < openTakesUs; t += kStepUs) Advance();
        if (openFails || nowUs < failUntilUs) {
            Note("fail");
            return false;
        }
        Note("open");
        rate = kRate;
        bufferUs = kStepUs;
        open = true;
        return true;
    }
    void Close() override {
        Note(device.Now() == SpeakerDevice::Up && !exiting ? "rest" : "stop");
        if (whileClosing) whileClosing(*this);
        open = false;
        inQueue.clear();  // a closed device plays no more
    }
    uint64_t QueuedSamples() override { return inQueue.size(); }
    uint64_t RetryAfterUs() const override { return retryUs; }

    // The game hands over what is due, as its thread would meanwhile.
    void Game() {
        for (; nextChange < changes.size() && changes[nextChange].first <= nowUs; ++nextChange)
            device.Tone(nowUs, changes[nextChange].first, changes[nextChange].second);
    }
    void Advance() {
        nowUs += kStepUs;
        Game();
        Play();
    }
    // The server plays what is due; an open device takes its next buffer.
    void Play() {
        size_t n = 0;
        while (n < inQueue.size() && inQueue[n].first <= nowUs) heard.push_back(inQueue[n++]);
        inQueue.erase(inQueue.begin(), inQueue.begin() + long(n));
        if (!open) return;
        int16_t buf[kStepSamples];
        synth.Render(buf, kStepSamples, nowUs);
        for (int i = 0; i < kStepSamples; ++i)
            inQueue.push_back({nowUs + serverQueueUs + uint64_t(i) * 1000000u / kRate, buf[i] != 0});
    }

    bool exiting = false;
    // The host's sound owner: a turn every step, until `endMs`; then, with
    // `exit`, the program ends there and waits for the last cue.
    void Run(uint64_t endMs, bool exit) {
        for (const Tone& t : tones) {
            changes.push_back({t.atMs * 1000, t.hz});
            changes.push_back({(t.atMs + t.lengthMs) * 1000, 0});
        }
        device.Begin();
        Game();
        while (nowUs < endMs * 1000) {
            device.Turn(nowUs);
            Advance();
        }
        if (!exit) return;
        exiting = true;
        while (device.ExitWaits(nowUs)) {
            device.Turn(nowUs);
            Advance();
        }
        device.Stop();
        if (steps.empty() || steps.back().what != "stop") Note("stop");
    }

    // Loud stretches as the speakers played them: start and length in ms.
    std::vector<std::pair<uint64_t, uint64_t>> Bursts() const {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        uint64_t from = 0, last = 0;
        bool in = false;
        for (const auto& [t, loud] : heard) {
            if (loud && in && t - last > 2000) {
                out.push_back({from / 1000, (last - from) / 1000});
                in = false;
            }
            if (loud && !in) {
                in = true;
                from = t;
            }
            if (loud) last = t;
        }
        if (in) out.push_back({from / 1000, (last - from) / 1000});
        return out;
    }
};

// An expected step or burst, somewhere in [fromMs, toMs].
struct Window {
    std::string what;
    uint64_t fromMs, toMs;
    uint64_t lengthMs = 0;  // bursts: how long it sounds (2 ms either way)
};

struct DeviceCase {
    const char* what;
    std::function<void(World&)> setUp;
    uint64_t runMs;
    bool exit;
    std::vector<Window> steps;   // open / fail / rest / stop in order
    std::vector<Window> bursts;  // "tone" windows in order
};

void Expect(const DeviceCase& c, const World& w) {
    std::string seen;
    for (const Step& s : w.steps) seen += s.what + "@" + std::to_string(s.ms) + " ";
    ASSERT_EQ(w.steps.size(), c.steps.size()) << c.what << ": " << seen;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(w.steps[i].what, c.steps[i].what) << c.what << ": " << seen;
        EXPECT_GE(w.steps[i].ms, c.steps[i].fromMs) << c.what << " step " << i << ": " << seen;
        EXPECT_LE(w.steps[i].ms, c.steps[i].toMs) << c.what << " step " << i << ": " << seen;
    }
    const auto bursts = w.Bursts();
    std::string heard;
    for (const auto& [from, len] : bursts) heard += std::to_string(from) + "+" + std::to_string(len) + " ";
    ASSERT_EQ(bursts.size(), c.bursts.size()) << c.what << ": heard " << heard;
    for (size_t i = 0; i < c.bursts.size(); ++i) {
        EXPECT_GE(bursts[i].first, c.bursts[i].fromMs) << c.what << ": heard " << heard;
        EXPECT_LE(bursts[i].first, c.bursts[i].toMs) << c.what << ": heard " << heard;
        EXPECT_NEAR(double(bursts[i].second), double(c.bursts[i].lengthMs), 2.0) << c.what << ": heard " << heard;
    }
}

// Where a tone at `atMs` is heard: the lead behind the clock (two 10 ms
// buffers and 15 ms, at least 45 ms) and the server's queue.
constexpr uint64_t kLeadMs = 45, kQueueMs = 20;
constexpr uint64_t Heard(uint64_t atMs) { return atMs + kLeadMs + kQueueMs; }
// A rest comes a second of rendered silence after the tone ends.
// (10 ms either way: the device's steps, the synth following the clock.)
constexpr uint64_t RestAfter(uint64_t endMs) { return endMs + kLeadMs + 1000 - 10; }

TEST(SpeakerDevice, TransitionsOfTheDeviceAsATable) {
    const DeviceCase cases[] = {
        {"opens fast, rests after a second of silence, opens again for the next tone",
         [](World& w) { w.tones = {{100, 5, 1000}, {3000, 50, 440}}; },
         5000, false,
         {{"open", 0, 0}, {"rest", RestAfter(105), RestAfter(105) + 30}, {"open", 3000, 3010},
          {"rest", RestAfter(3050), RestAfter(3050) + 30}},
         {{"tone", Heard(100), Heard(100) + 1, 5}, {"tone", Heard(3000), Heard(3000) + 1, 50}}},
        {"slow to open: the tone that came meanwhile is heard whole, late",
         [](World& w) {
             w.openTakesUs = 300000;
             w.tones = {{50, 10, 1000}};
         },
         2000, false,
         {{"open", 300, 300}, {"rest", 1300, 1400}},
         {{"tone", 300 + kQueueMs, 300 + kQueueMs + 20, 10}}},
        {"fails: silent, and never tried again",
         [](World& w) {
             w.openFails = true;
             w.tones = {{100, 5, 1000}, {4000, 5, 1000}};
         },
         5000, true, {{"fail", 0, 0}, {"stop", 5000, 5000}}, {}},
        {"fails, and a host that tries again finds the device a tone later",
         [](World& w) {
             w.failUntilUs = 2000000;
             w.retryUs = 3000000;
             w.tones = {{100, 5, 1000}, {2500, 5, 1000}, {3500, 5, 1000}};
         },
         4000, false, {{"fail", 0, 0}, {"open", 3500, 3510}}, {{"tone", Heard(3500), Heard(3500) + 10, 5}}},
        {"a tone while the device closes opens it again at once and is heard",
         [](World& w) {
             w.tones = {{100, 5, 1000}};
             w.whileClosing = [](World& v) {
                 if (v.steps.size() > 2) return;
                 v.device.Tone(v.nowUs, v.nowUs, 1000);
                 v.device.Tone(v.nowUs, v.nowUs + 5000, 0);
             };
         },
         3500, false,
         {{"open", 0, 0}, {"rest", RestAfter(105), RestAfter(105) + 30},
          {"open", RestAfter(105), RestAfter(105) + 40}, {"rest", RestAfter(RestAfter(105)), RestAfter(RestAfter(105)) + 80}},
         {{"tone", Heard(100), Heard(100) + 1, 5}, {"tone", RestAfter(105), RestAfter(105) + 200, 5}}},
        {"exit while playing: the last cue is heard to its end through a deep server queue",
         [](World& w) {
             w.serverQueueUs = 150000;
             w.tones = {{100, 350, 440}};
         },
         110, true,
         {{"open", 0, 0}, {"stop", 450 + kLeadMs + 150, 110 + 400 + 500}},
         {{"tone", 100 + kLeadMs + 150, 100 + kLeadMs + 151, 350}}},
        {"exit just after a key wakes the resting device: it opens for the click",
         [](World& w) {
             w.openTakesUs = 100000;
             w.tones = {{100, 5, 1000}, {2000, 5, 1000}};
         },
         2001, true,
         {{"open", 100, 100}, {"rest", RestAfter(105), RestAfter(105) + 50}, {"open", 2100, 2110},
          {"stop", 2100 + kQueueMs, 2000 + 400 + 500}},
         {{"tone", Heard(100), Heard(100) + 1, 5}, {"tone", 2100 + kQueueMs, 2100 + kQueueMs + 20, 5}}},
        {"exit while the device rests: at once",
         [](World& w) { w.tones = {{100, 5, 1000}}; },
         3000, true,
         {{"open", 0, 0}, {"rest", RestAfter(105), RestAfter(105) + 30}, {"stop", 3000, 3000}},
         {{"tone", Heard(100), Heard(100) + 1, 5}}},
    };
    for (const DeviceCase& c : cases) {
        World w;
        c.setUp(w);
        w.Run(c.runMs, c.exit);
        Expect(c, w);
    }
}

}  // namespace
}  // namespace korvo::test
