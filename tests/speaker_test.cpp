// The speaker synth as the sound device drives it: timestamped changes in,
// samples out, at 48 kHz in 10 ms buffers, with late and stalled devices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/common/speaker.h"

namespace korvo::test {
namespace {

using common::SpeakerSynth;

constexpr int kRate = 48000;
constexpr uint64_t kLatencyUs = 45000;
constexpr uint64_t kBufferUs = 10000;

// A device that asks for a buffer every 10 ms of clock time and remembers,
// for every sample, the clock time at which it was handed over.
struct Device {
    SpeakerSynth synth;
    std::vector<int16_t> out;
    std::vector<double> handedUs;

    Device() { synth.Start(kRate, kLatencyUs); }

    // Buffers from clock time `fromUs` up to `toUs`.
    void Play(uint64_t fromUs, uint64_t toUs) {
        const int n = int(kRate * kBufferUs / 1000000);
        std::vector<int16_t> buf(static_cast<size_t>(n));
        for (uint64_t now = fromUs; now < toUs; now += kBufferUs) {
            synth.Render(buf.data(), n, now);
            for (int i = 0; i < n; ++i) {
                out.push_back(buf[size_t(i)]);
                handedUs.push_back(double(now) + i * 1e6 / kRate);
            }
        }
    }
};

struct Tone {
    double startUs, endUs, hz;  // platform time (hand-over time less the latency)
};

// Stretches of sound, split by at least 1 ms of silence; the pitch from
// the sign changes.
std::vector<Tone> Tones(const Device& d) {
    std::vector<Tone> tones;
    const size_t gap = kRate / 1000;
    size_t i = 0;
    while (i < d.out.size()) {
        if (d.out[i] == 0) {
            ++i;
            continue;
        }
        size_t first = i, last = i, quiet = 0;
        int changes = 0, sign = d.out[i] > 0 ? 1 : -1;
        size_t firstChange = 0, lastChange = 0;
        for (; i < d.out.size() && quiet < gap; ++i) {
            if (d.out[i] == 0) {
                ++quiet;
                continue;
            }
            quiet = 0;
            last = i;
            int s = d.out[i] > 0 ? 1 : -1;
            if (s != sign) {
                if (changes == 0) firstChange = i;
                lastChange = i;
                ++changes;
                sign = s;
            }
        }
        double hz = changes >= 2 ? (changes - 1) / 2.0 / (double(lastChange - firstChange) / kRate) : 0;
        tones.push_back({d.handedUs[first] - kLatencyUs, d.handedUs[last] + 1e6 / kRate - kLatencyUs, hz});
    }
    return tones;
}

struct ToneCase {
    const char* name;
    unsigned hz;
    uint64_t ms;
};

class ToneTable : public ::testing::TestWithParam<ToneCase> {};

// The game's beeps come out at their time, pitch and length, a fixed latency
// after the Sound call (the stop rings out over a 0.5 ms ramp).
TEST_P(ToneTable, ToneSoundsAtItsTimeForItsLength) {
    const ToneCase& c = GetParam();
    Device d;
    const uint64_t t = 200000;
    d.synth.Change(t, c.hz);
    d.synth.Change(t + c.ms * 1000, 0);
    d.Play(150000, 400000);
    std::vector<Tone> tones = Tones(d);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].startUs, double(t), 100);
    EXPECT_NEAR(tones[0].endUs - tones[0].startUs, c.ms * 1000.0 + 500, 150);
    EXPECT_NEAR(tones[0].hz, double(c.hz), c.hz * 0.03);
    EXPECT_EQ(d.synth.LastStartLatencyUs() / 1000, kLatencyUs / 1000);
}

INSTANTIATE_TEST_SUITE_P(Beeps, ToneTable,
                         ::testing::Values(ToneCase{"click", 1000, 5}, ToneCase{"prompt", 100, 10},
                                           ToneCase{"refusal", 500, 20}, ToneCase{"command", 300, 20}),
                         [](const ::testing::TestParamInfo<ToneCase>& i) { return std::string(i.param.name); });

// Changes that pile up while no buffer is asked for are bounded; the oldest
// go and the newest state is what sounds.
TEST(SpeakerSynth, PendingChangesAreBoundedAndTheNewestStateWins) {
    Device d;
    d.Play(0, 10000);
    // The device stops asking (unplugged) while the game plays on.
    const size_t total = SpeakerSynth::kMaxPending + 500;
    for (size_t i = 0; i < total; ++i) d.synth.Change(10000 + i * 10, i + 1 == total ? 1000 : 200 + unsigned(i % 300));
    EXPECT_EQ(d.synth.Pending(), SpeakerSynth::kMaxPending);
    // It comes back long after: only the last state sounds, from then on.
    d.Play(400000, 500000);
    EXPECT_EQ(d.synth.Pending(), 0u);
    std::vector<Tone> tones = Tones(d);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].startUs, 400000 - double(kLatencyUs), 100);
    EXPECT_NEAR(tones[0].hz, 1000, 30);
}

// A device that stalls for a second (a sound server starting slowly): what
// it missed is dropped, not played late, and a click after the stall sounds
// at its own time, not pushed back by the stale ones.
TEST(SpeakerSynth, StaleChangesAreDroppedAndLaterOnesKeepTheirTime) {
    Device d;
    d.Play(0, 100000);
    d.synth.Change(150000, 1000);  // missed: the device stalls from 100 ms to 1.2 s
    d.synth.Change(155000, 0);
    d.synth.Change(500000, 500);
    d.synth.Change(520000, 0);
    d.synth.Change(1300000, 1000);  // after the stall
    d.synth.Change(1305000, 0);
    d.Play(1200000, 1500000);
    std::vector<Tone> tones = Tones(d);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].startUs, 1300000, 100);
    EXPECT_NEAR(tones[0].hz, 1000, 30);
}

// A device that comes a little late (a hiccup) delays the tone being played
// rather than cutting it, and is back on time after the next silence.
TEST(SpeakerSynth, AHiccupDelaysTheToneAndTheNextSilenceCatchesUp) {
    Device d;
    d.Play(0, 100000);
    // A 40 ms tone that the device reaches 30 ms late.
    d.synth.Change(100000, 300);
    d.synth.Change(140000, 0);
    d.synth.Change(400000, 1000);
    d.synth.Change(405000, 0);
    d.Play(175000, 600000);
    std::vector<Tone> tones = Tones(d);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_NEAR(tones[0].endUs - tones[0].startUs, 40500, 300);  // whole
    EXPECT_NEAR(tones[1].startUs, 400000, 100);                  // on time
}

// A device that has just been opened starts the change that woke it even
// though the opening took longer than the latency; what is older than the
// catch-up bound is dropped.
TEST(SpeakerSynth, AFreshDeviceCatchesUpWithTheChangeThatWokeIt) {
    Device d;
    d.synth.Change(100000, 1000);
    d.synth.Change(105000, 0);
    d.Play(250000, 400000);  // the device's first buffer, 105 ms after its moment
    std::vector<Tone> tones = Tones(d);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].endUs - tones[0].startUs, 5500, 150);
    EXPECT_NEAR(double(d.synth.LastCatchUpUs()), 250000 - 45000 - 100000, 100);

    Device late;
    late.synth.Change(100000, 1000);
    late.synth.Change(105000, 0);
    late.Play(100000 + SpeakerSynth::kMaxCatchUpUs + kLatencyUs + 20000, 1500000);
    EXPECT_TRUE(Tones(late).empty());
}

// "Everything rendered" holds only once every change has been played and
// the asked-for silence has followed, counted in samples the device took: a
// stalled device never rests with its cue unplayed, however long the clock
// runs.
TEST(SpeakerSynth, RenderedMeansPlayedAndFollowedBySilence) {
    Device d;
    EXPECT_FALSE(d.synth.Rendered(0));
    d.Play(0, 50000);
    EXPECT_TRUE(d.synth.Rendered(0));
    d.synth.Change(100000, 1000);
    d.synth.Change(105000, 0);
    EXPECT_FALSE(d.synth.Rendered(0));  // handed over, not yet taken
    d.Play(50000, 120000);              // taken, not yet played through
    EXPECT_FALSE(d.synth.Rendered(0));
    d.Play(120000, 200000);
    EXPECT_TRUE(d.synth.Rendered(0));
    EXPECT_FALSE(d.synth.Rendered(kRate / 2));
    d.Play(200000, 800000);
    EXPECT_TRUE(d.synth.Rendered(kRate / 2));
    // Restarted for a device opened again: the timeline starts afresh.
    d.synth.Restart();
    d.synth.Change(2000000, 1000);
    d.synth.Change(2005000, 0);
    EXPECT_FALSE(d.synth.Rendered(0));
    d.Play(2050000, 2200000);
    EXPECT_TRUE(d.synth.Rendered(0));
    EXPECT_EQ(Tones(d).size(), 2u);
}

}  // namespace
}  // namespace korvo::test
