// The strong opponent's turn at size 20, the largest board and fleet: its
// thinking must not be felt behind the "Wait..." (worst turn under 50 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "battle/battle.h"
#include "battle/strong.h"
#include "core/game_state.h"
#include "hosts/virtual_host.h"
#include "input/input.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"

using namespace korvo;

namespace {

// This thread's own CPU time: a turn's cost without the time other
// programs had the core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The player's fleet where the computer's own placement would put it, on a
// fresh size-20 board, the strong opponent shooting.
void StrongBoard() {
    GameState.BoardSize = 20;
    GameState.Opponent = StrongOpponent;
    GameState.PlayerHits = GameState.ComputerHits = 0;
    InitShapeCatalogue();
    BuildScreen();
    HideComputerFleet();
    for (int c = 1; c <= 20; ++c)
        for (int r = 1; r <= 20; ++r)
            if (GameState.EnemyGrid[c][r]) PaintCell(1, c, r, ShipColour);
}

void BM_StrongTurnSize20(benchmark::State& state) {
    VirtualHost host;
    host.startHundredths = 9 * 360000;
    ResetGameState();
    PlatformReset(&host);
    InitFleetTable();
    InitGraph(EGA, EGAHi, "");
    MouseInit();
    GameState.SoundOn = false;
    StrongBoard();
    double worst = 0, total = 0, worstCpu = 0;
    long turns = 0, fleets = 0;
    for (auto _ : state) {
        if (GameState.ComputerHits == GameState.TotalShipCells) {
            state.PauseTiming();
            host.now += 1000000;
            StrongBoard();
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuMs();
        ComputerShot();
        worstCpu = std::max(worstCpu, ThreadCpuMs() - c0);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        total += ms;
        ++turns;
        fleets += StrongLastFleets();
        host.speaker.clear();
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_cpu_ms"] = worstCpu;
    state.counters["mean_ms"] = turns ? total / double(turns) : 0;
    state.counters["fleets_per_turn"] = turns ? double(fleets) / double(turns) : 0;
}
BENCHMARK(BM_StrongTurnSize20)->Unit(benchmark::kMillisecond)->Iterations(1500);

}  // namespace
