// In-process figures: the screen build, the Info window's save and restore,
// the computer's turn and a whole game on the virtual clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "battle/battle.h"
#include "core/game_state.h"
#include "hosts/headless.h"
#include "hosts/virtual_host.h"
#include "input/input.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"
#include "testsupport/player.h"

using namespace korvo;

namespace {

// Runs routines on the benchmark's own thread; delays take no time.
class BenchHost : public VirtualHost {
public:
    BenchHost() {
        startHundredths = 12 * 360000;
        ResetGameState();
        PlatformReset(this);
        InitFleetTable();
        InitShapeCatalogue();
        InitGraph(EGA, EGAHi, "");
        GameState.SoundOn = false;
    }
};

void BM_BuildScreen(benchmark::State& state) {
    BenchHost host;
    GameState.BoardSize = uint8_t(state.range(0));
    for (auto _ : state) BuildScreen();
}
BENCHMARK(BM_BuildScreen)->Arg(5)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_InfoWindowSaveRestore(benchmark::State& state) {
    BenchHost host;
    GameState.BoardSize = 10;
    BuildScreen();
    for (auto _ : state) {
        unsigned n = ImageSize(100, 50, 540, 310);
        void* block = GetMem(n);
        GetImage(100, 50, 540, 310, block);
        PutImage(100, 50, block, CopyPut);
        FreeMem(block, n);
    }
}
BENCHMARK(BM_InfoWindowSaveRestore)->Unit(benchmark::kMicrosecond);

// A size-20 board with the player's fleet painted where the computer's own
// placement would put it.
void NewPlayerBoard() {
    GameState.BoardSize = 20;
    GameState.PlayerHits = GameState.ComputerHits = 0;
    for (int slot = 1; slot <= 9; ++slot) GameState.HitMemory[slot].Column = 0;
    BuildScreen();
    HideComputerFleet();  // without the settings load: the size stays 20
    for (int c = 1; c <= 20; ++c)
        for (int r = 1; r <= 20; ++r)
            if (GameState.EnemyGrid[c][r]) PaintCell(1, c, r, 9);
}

void BM_ComputerTurnSize20(benchmark::State& state) {
    BenchHost host;
    MouseInit();
    double worst = 0;
    NewPlayerBoard();
    for (auto _ : state) {
        if (GameState.ComputerHits == GameState.TotalShipCells) {
            state.PauseTiming();
            host.now += 1000000;  // a new time of day for a new fleet
            NewPlayerBoard();
            state.ResumeTiming();
        }
        auto t0 = std::chrono::steady_clock::now();
        ComputerShot();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (us > worst) worst = us;
    }
    state.counters["worst_us"] = worst;
}
BENCHMARK(BM_ComputerTurnSize20)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_WholeGameSize20(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "korvo-bench").string();
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir + "/Korvo.Cfg", std::ios::binary);
        f << char(20) << char(0);
    }
    Headless::Options o;
    o.dir = dir;
    Headless h(o);
    h.Start();
    long games = 0;
    uint64_t gameCpu = 0;
    for (auto _ : state) {
        uint64_t cpu0 = h.GameThreadCpuUs();
        PlaceFleet(h);
        PlayToEnd(h, true, Aim::Sweep);
        gameCpu += h.GameThreadCpuUs() - cpu0;
        state.PauseTiming();
        h.Key(13);
        h.Key(13);
        h.RunUntilIdle();
        ++games;
        state.ResumeTiming();
    }
    // The game's own work; the process figure adds the scripted player and
    // the hand-overs between the two threads.
    state.counters["game_thread_ms"] = games ? gameCpu / 1000.0 / games : 0;
    h.ExtKey(Scan::F5);
    h.RunUntilIdle();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeGameSize20)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
