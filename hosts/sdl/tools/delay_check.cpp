// Delay accuracy on the real clock, through the window host exactly as the
// game uses it: the platform's Delay and Sound over SdlHost::WaitUntil, with
// the window open and pictures being presented in between.
//
//   korvo_delay_check        prints the figures; exit code 1 when a total
//                            is off by more than 1 %
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/sdl/sdl_host.h"
#include "platform/console.h"
#include "platform/graph.h"

using namespace korvo;

namespace {

struct Figure {
    const char* name;
    double expectMs, gotMs, worstStepUs;
};

// A small change on the screen, like a pointer moving.
void Scribble(int i) {
    SetFillStyle(SolidFill, (i & 1) ? 9 : 12);
    int x = 20 + (i * 7) % 560, y = 40 + (i * 3) % 260;
    Bar(x, y, x + 15, y + 15);
}

}  // namespace

int main() {
    sdl::SdlHost host;
    PlatformReset(&host);
    InitGraph(EGA, EGAHi, "");
    bool window = GraphResult() == grOk;
    if (!window) std::printf("(no window: %s; measuring without presents)\n", GraphErrorMsg(grNotDetected).c_str());
    if (window) {
        SetFillStyle(SolidFill, 15);
        Bar(0, 0, 639, 349);
    }
    std::vector<Figure> figures;

    // Each figure starts the way the game's waits do: after the game has been
    // polling for input for a while.
    auto run = [&](const char* name, double expectMs, auto body) {
        uint64_t until = host.NowUs() + 100000;
        while (host.NowUs() < until) KeyWaiting();
        std::vector<uint64_t> marks;
        marks.reserve(2000);
        uint64_t t0 = host.NowUs();
        marks.push_back(t0);
        body(marks);
        uint64_t t1 = host.NowUs();
        double worst = 0;
        for (size_t i = 1; i < marks.size(); ++i) {
            double step = double(marks[i] - marks[i - 1]);
            worst = std::max(worst, step);
        }
        figures.push_back({name, expectMs, (t1 - t0) / 1000.0, worst});
    };

    run("1000 x Delay(1)", 1000, [&](std::vector<uint64_t>& m) {
        for (int i = 0; i < 1000; ++i) {
            Delay(1);
            m.push_back(host.NowUs());
        }
    });
    run("1000 x Delay(1), screen changing", 1000, [&](std::vector<uint64_t>& m) {
        for (int i = 0; i < 1000; ++i) {
            if (window) Scribble(i);
            if (window && i % 250 == 100) ClearDevice(i & 1 ? 7 : 15);  // a whole new picture now and then
            Delay(1);
            m.push_back(host.NowUs());
        }
    });
    // The hit cue: 381 rising steps, 300 alternations of 20 and 80 Hz, then
    // 100 ms of the last tone.
    run("hit cue 981 x 1 ms + 100 ms", 1081, [&](std::vector<uint64_t>& m) {
        for (unsigned f = 20; f <= 400; ++f) {
            Sound(f);
            Delay(1);
            m.push_back(host.NowUs());
        }
        for (int i = 0; i < 300; ++i) {
            Sound(20);
            Delay(1);
            m.push_back(host.NowUs());
            Sound(80);
            Delay(1);
            m.push_back(host.NowUs());
        }
        Delay(100);
        NoSound();
    });

    bool ok = true;
    std::printf("%-36s %10s %10s %8s %14s\n", "wait", "expected", "measured", "error", "longest step");
    for (const Figure& f : figures) {
        double err = (f.gotMs - f.expectMs) / f.expectMs * 100.0;
        bool good = std::fabs(err) <= 1.0;
        ok = ok && good;
        std::printf("%-36s %8.1f ms %8.2f ms %+7.2f%% %11.0f us %s\n", f.name, f.expectMs, f.gotMs, err,
                    f.worstStepUs, good ? "" : "  OUT OF 1%");
    }
    if (window) CloseGraph();
    return ok ? 0 : 1;
}
