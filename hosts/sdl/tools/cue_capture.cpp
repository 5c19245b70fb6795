// The speaker cues as they come out of the sound device, measured from the
// samples: run with SDL's disk audio driver, e.g.
//
//   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=cues.raw korvo_cue_capture cues.raw
//
// It plays the key click, then the hit cue, each after some silence, closes
// the device, reads the samples back and prints what it heard. Exit code 1
// when the click is not 1000 Hz for 5 ms or the hit cue is not 1081 ms long
// to within 2 % (ending in 100 ms of 80 Hz).
//
// With a sound server the samples come from a recording of its sink
// instead:
//
//   korvo_cue_capture --play                     plays the two cues
//   korvo_cue_capture --rests N                  N clicks, each after the
//                                                device has rested (the
//                                                host's trace has the
//                                                latencies)
//   korvo_cue_capture --check FILE RATE CH       the click and hit cue in a
//                                                raw s16 recording
//   korvo_cue_capture --clicks N FILE RATE CH [MS]
//                                                exactly N key clicks in it
//                                                (after the last MS of quiet)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// Runs of steady pitch: zero crossings grouped while the half-periods
// agree within 8 %; each run as (frequency, duration in ms).
struct Run {
    double hz, ms, atMs;
};
std::vector<Run> SteadyRuns(const std::vector<int16_t>& s, int rate) {
    std::vector<Run> runs;
    const double maxGap = rate / 40.0;
    int n = 0, ps = 0;
    double first = 0, last = 0, ref = 0, lx = 0, li = -1e9, pv = 0;
    bool have = false;
    auto flush = [&] {
        if (n >= 3) {
            double half = (last - first) / n;
            runs.push_back({rate / (2 * half), (n + 1) * half / rate * 1000, first * 1000 / rate});
        }
        n = 0;
    };
    for (long i = 0; i < long(s.size()); ++i) {
        int v = s[i];
        if (v <= 300 && v >= -300) continue;
        int sg = v > 0 ? 1 : -1;
        if (ps != 0 && sg != ps && i - li < maxGap) {
            double x = li + pv / (pv - v) * (i - li);
            if (have) {
                double h = x - lx;
                if (n == 0) {
                    first = lx, last = x, n = 1, ref = h;
                } else if (h > ref * 0.92 && h < ref * 1.08) {
                    last = x, ++n;
                } else {
                    flush();
                    first = lx, last = x, n = 1, ref = h;
                }
            }
            lx = x;
            have = true;
        } else if (i - li >= maxGap) {
            flush();
            have = false;
        }
        ps = sg;
        pv = v;
        li = double(i);
    }
    flush();
    return runs;
}

std::vector<int16_t> ReadMono(const char* path, int channels) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> mono(bytes.size() / 2 / size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = int16_t(uint8_t(bytes[2 * i * channels]) | uint8_t(bytes[2 * i * channels + 1]) << 8);
    return mono;
}

// The click and then the hit cue, as the only sounds of the recording.
// `clickSlackMs`: how far the click's length may be off; a recording
// through a sound server, which resamples, rings a little at the edges.
int CheckCues(const std::vector<int16_t>& mono, int rate, int channels, double clickSlackMs) {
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
    bool ok = std::fabs(clickHz - 1000) < 30 && std::fabs(clickMs - 5) < clickSlackMs && std::fabs(hitMs - 1081) < 21.6 &&
              std::fabs(tailHz - 80) < 8;
    std::printf("%s\n", ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}

// Exactly `want` key clicks (1000 Hz for 5 ms) among whatever else sounds;
// with `afterQuietMs`, only those after the last quiet stretch that long.
int CheckClicks(const std::vector<int16_t>& mono, int rate, int want, double afterQuietMs) {
    int clicks = 0;
    size_t from = 0;
    if (afterQuietMs > 0) {
        const long quiet = long(afterQuietMs * rate / 1000);
        long lastLoud = -1;
        for (long i = 0; i < long(mono.size()); ++i) {
            if (std::abs(int(mono[i])) < 200) continue;
            if (lastLoud >= 0 && i - lastLoud > quiet) from = size_t(i);
            lastLoud = i;
        }
        std::printf("counting from %.1f ms\n", from * 1000.0 / rate);
    }
    std::vector<int16_t> part(mono.begin() + long(from), mono.end());
    for (const Run& r : SteadyRuns(part, rate)) {
        bool click = r.hz >= 970 && r.hz <= 1030 && r.ms >= 4.0 && r.ms <= 6.5;
        if (click) ++clicks;
        if (r.hz >= 900 && r.hz <= 1100) std::printf("%s %.0f Hz for %.2f ms at %.1f ms\n", click ? "click" : "other", r.hz, r.ms, r.atMs);
    }
    std::printf("%d key clicks of 1000 Hz for 5 ms (want %d): %s\n", clicks, want, clicks == want ? "ok" : "FAIL");
    return clicks == want ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--check") == 0)
        return CheckCues(ReadMono(argv[2], std::atoi(argv[4])), std::atoi(argv[3]), std::atoi(argv[4]), 1.0);
    if (argc >= 6 && std::strcmp(argv[1], "--clicks") == 0)
        return CheckClicks(ReadMono(argv[3], std::atoi(argv[5])), std::atoi(argv[4]), std::atoi(argv[2]),
                           argc >= 7 ? std::atof(argv[6]) : 0);
    const bool play = argc >= 2 && std::strcmp(argv[1], "--play") == 0;
    const int rests = argc >= 3 && std::strcmp(argv[1], "--rests") == 0 ? std::atoi(argv[2]) : -1;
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
    if (rests >= 0) {
        // Clicks while the device is open, then each after a rest.
        Delay(300);
        for (int i = 0; i < 3; ++i) {
            Beep(1000, 5);
            Delay(200);
        }
        for (int i = 0; i < rests; ++i) {
            Delay(1800);
            Beep(1000, 5);
            Delay(200);
            Beep(1000, 5);
        }
        Delay(300);
        host.FinishSound();
        CloseGraph();
        return 0;
    }
    Delay(300);
    Beep(1000, 5);
    Delay(500);
    HitSound();
    Delay(500);
    host.FinishSound();
    CloseGraph();
    if (play) return 0;
    return CheckCues(ReadMono(argv[1], channels), rate, channels, 0.6);
}
