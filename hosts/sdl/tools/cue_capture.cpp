// The speaker cues as they come out of the sound device, measured from the
// samples: run with SDL's disk audio driver, e.g.
//
//   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=cues.raw korvo_cue_capture cues.raw
//
// It plays the key click, then the hit cue, each after some silence, closes
// the device, reads the samples back and prints what it heard. Exit code 1
// when the click is not 1000 Hz for 5 ms or the hit cue is not 1081 ms long
// to within 2 % (ending in 100 ms of 80 Hz).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/game_state.h"
#include "hosts/sdl/sdl_host.h"
#include "input/input.h"
#include "platform/console.h"
#include "platform/graph.h"

using namespace korvo;

namespace {

struct Span {
    double startMs, endMs;
};

// Stretches of sound: samples above the noise floor, split by gaps of more
// than `gapMs` of quiet.
std::vector<Span> Sounding(const std::vector<int16_t>& s, int rate, double gapMs) {
    std::vector<Span> spans;
    const long gap = long(gapMs * rate / 1000);
    long first = -1, last = -1;
    for (long i = 0; i < long(s.size()); ++i) {
        if (std::abs(int(s[i])) < 200) continue;
        if (first >= 0 && i - last > gap) {
            spans.push_back({first * 1000.0 / rate, (last + 1) * 1000.0 / rate});
            first = -1;
        }
        if (first < 0) first = i;
        last = i;
    }
    if (first >= 0) spans.push_back({first * 1000.0 / rate, (last + 1) * 1000.0 / rate});
    return spans;
}

// Frequency from the spacing of the sign changes between two times.
double Pitch(const std::vector<int16_t>& s, int rate, double fromMs, double toMs) {
    long a = long(fromMs * rate / 1000), b = long(toMs * rate / 1000);
    long first = -1, last = -1;
    int crossings = 0, prev = 0;
    for (long i = a; i < b && i < long(s.size()); ++i) {
        int v = s[i] > 200 ? 1 : s[i] < -200 ? -1 : 0;
        if (v && prev && v != prev) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
        if (v) prev = v;
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / 2.0 / (double(last - first) / rate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvo_cue_capture FILE (the disk driver's SDL_DISKAUDIOFILE)\n");
        return 2;
    }
    sdl::SdlHost host;
    PlatformReset(&host);
    InitGraph(EGA, EGAHi, "");
    if (GraphResult() != grOk) {
        std::fprintf(stderr, "no window: %s\n", GraphErrorMsg(grNotDetected).c_str());
        return 2;
    }
    int rate = 0, channels = 0;
    if (!host.AudioFormat(rate, channels)) {
        std::fprintf(stderr, "no sound device opened\n");
        return 2;
    }
    GameState.SoundOn = true;
    Delay(300);
    Beep(1000, 5);
    Delay(500);
    HitSound();
    Delay(500);
    host.FinishSound();
    CloseGraph();

    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> mono(bytes.size() / 2 / size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = int16_t(uint8_t(bytes[2 * i * channels]) | uint8_t(bytes[2 * i * channels + 1]) << 8);
    // The hit cue starts at 20 Hz, whose half-periods are 25 ms long: a gap
    // of 60 ms still keeps it in one piece.
    std::vector<Span> spans = Sounding(mono, rate, 60);
    std::printf("format %d Hz, %d channel(s), %zu samples\n", rate, channels, mono.size());
    for (const Span& s : spans) std::printf("sound from %.2f ms to %.2f ms (%.2f ms)\n", s.startMs, s.endMs, s.endMs - s.startMs);
    if (spans.size() != 2) {
        std::printf("FAIL: expected two sounds, the click and the hit cue\n");
        return 1;
    }
    const Span click = spans[0], hit = spans[1];
    const double clickMs = click.endMs - click.startMs, clickHz = Pitch(mono, rate, click.startMs, click.endMs);
    const double hitMs = hit.endMs - hit.startMs;
    const double tailHz = Pitch(mono, rate, hit.endMs - 100, hit.endMs);
    // A square wave is loud from its first sample; the hit cue's first
    // half-period of 20 Hz still counts from where the tone starts.
    std::printf("click: %.0f Hz for %.2f ms (want 1000 Hz for 5 ms)\n", clickHz, clickMs);
    std::printf("hit cue: %.2f ms (want 1081 ms, %+.2f %%), last 100 ms at %.0f Hz (want 80 Hz)\n", hitMs,
                (hitMs - 1081) / 10.81, tailHz);
    bool ok = std::fabs(clickHz - 1000) < 30 && std::fabs(clickMs - 5) < 0.6 && std::fabs(hitMs - 1081) < 21.6 &&
              std::fabs(tailHz - 80) < 8;
    std::printf("%s\n", ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}
