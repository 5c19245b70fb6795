// How the computer's fleet placement behaves over many times of day: for
// every board size, how many position draws a ship takes, how often a ship
// runs into the draw bound, whether a free position was left when it did,
// and how many times the fleet had to be placed again.
//
//   fleet_sim [fleets per size [board size]]   (default 100000, every size)
//
// Each fleet starts at its own time of day, spread evenly over 24 hours
// (1573040 fleets: every tick of the DOS clock); the clock is virtual, so a
// run is reproducible. The times of day that led into a dead end are listed
// after the table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "core/stats.h"
#include "hosts/virtual_host.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/host.h"

using namespace korvo;

namespace {

using SimHost = VirtualHost;

constexpr uint64_t kTicksPerDay = 1573040;

// What the game counts of its draws and restarts.
PlayStats play;

void StartAt(SimHost& host, uint64_t tick) {
    host.now = 0;
    host.startHundredths = uint32_t(tick * 54925 / 10000);
    PlatformReset(&host);
    InitShapeCatalogue();
}

void ClearGrid(int n) {
    for (int c = 0; c <= n + 1; ++c)
        for (int r = 0; r <= n + 1; ++r) GameState.EnemyGrid[c][r] = 0;
}

// Whether any position on the board is free for the shape as it now lies.
bool AnyFreePosition(uint8_t shape) {
    const ShipShape& s = GameState.ShapeCatalogue[shape];
    const int n = GameState.BoardSize;
    for (int column = 1; column <= n - s.Height + 1; ++column)
        for (int row = 1; row <= n - s.Width + 1; ++row)
            if (HiddenSpotFree(uint8_t(column), uint8_t(row), shape)) return true;
    return false;
}

int ExpectedSquares(int n) {
    int total = 0;
    for (int i = 1; i <= 8 && GameState.FleetTable[n][i]; ++i) {
        const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[n][i]];
        for (int r = 1; r <= s.Height; ++r)
            for (int c = 1; c <= s.Width; ++c) total += s.Cells[r][c];
    }
    return total;
}

struct SizeFigures {
    std::vector<unsigned long> draws;  // per ship that found a position
    unsigned long smallestBound = ~0ul;
    double closestToBound = 0;  // largest draws / own bound of a placed ship
    unsigned long triggered = 0;  // first attempts that ran into the bound
    unsigned long needless = 0;   // ... while a free position was left
    unsigned long restarts = 0;   // all restarts of the real routine
    unsigned long maxRestarts = 0;
    unsigned long wrongCount = 0;
};

unsigned long Percentile(const std::vector<unsigned long>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = size_t(p * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long fleets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    if (fleets == 0 || (argc > 2 && (only < 5 || only > 20))) {
        std::fprintf(stderr, "usage: fleet_sim [fleets per size [board size 5..20]]\n");
        return 2;
    }
    std::vector<std::pair<int, uint32_t>> deadEnds;  // size, time of day in hundredths
    SimHost host;
    ResetGameState();
    SetPlayStats(&play);
    InitFleetTable();
    InitShapeCatalogue();
    GameState.SoundOn = false;

    std::printf("%lu fleets per board size, times of day spread over 24 hours\n\n", fleets);
    std::printf("| Size | Ships | Mean draws | 99.99th pct | Max draws | Smallest bound |"
                " Max / own bound | Bound hit (first attempt) | Needless | Restarts | Max restarts |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool allGood = true;
    for (int n = only ? only : 5; n <= (only ? only : 20); ++n) {
        GameState.BoardSize = uint8_t(n);
        SizeFigures f;
        int ships = 0;
        while (ships < 8 && GameState.FleetTable[n][ships + 1]) ++ships;
        InitShapeCatalogue();
        const int expected = ExpectedSquares(n);
        f.draws.reserve(fleets * ships);
        for (unsigned long k = 0; k < fleets; ++k) {
            const uint64_t tick = k * kTicksPerDay / fleets;
            // One attempt ship by ship, to see each ship's draws and what the
            // board looked like when the bound was hit.
            StartAt(host, tick);
            ClearGrid(n);
            bool hit = false;
            for (int i = 1; i <= ships; ++i) {
                const uint8_t shape = GameState.FleetTable[n][i];
                PlaceComputerShip(shape);
                const ShipShape& s = GameState.ShapeCatalogue[shape];
                const unsigned long bound = PositionDrawLimit(s.Width, s.Height);
                f.smallestBound = std::min(f.smallestBound, bound);
                if (GameState.WorkCell.Column == NoSquare) {
                    hit = true;
                    if (AnyFreePosition(shape)) ++f.needless;
                    break;
                }
                f.draws.push_back(play.LastShipDraws);
                f.closestToBound = std::max(f.closestToBound, double(play.LastShipDraws) / double(bound));
            }
            if (hit) {
                ++f.triggered;
                deadEnds.push_back({n, host.startHundredths});
            }
            // The real routine from the same time of day, restarts and all.
            StartAt(host, tick);
            const unsigned long before = play.FleetRestarts;
            HideComputerFleet();
            const unsigned long r = play.FleetRestarts - before;
            f.restarts += r;
            f.maxRestarts = std::max(f.maxRestarts, r);
            if (GameState.TotalShipCells != expected) ++f.wrongCount;
        }
        std::sort(f.draws.begin(), f.draws.end());
        double sum = 0;
        for (unsigned long d : f.draws) sum += double(d);
        std::printf("| %d | %d | %.1f | %lu | %lu | %lu | %.4f | %lu (%.3f%%) | %lu | %lu | %lu |\n", n,
                    ships, f.draws.empty() ? 0.0 : sum / double(f.draws.size()),
                    Percentile(f.draws, 0.9999), f.draws.empty() ? 0ul : f.draws.back(),
                    f.smallestBound, f.closestToBound, f.triggered,
                    100.0 * double(f.triggered) / double(fleets), f.needless, f.restarts,
                    f.maxRestarts);
        std::fflush(stdout);
        if (f.needless || f.wrongCount) allGood = false;
        if (f.wrongCount) std::printf("  size %d: %lu fleets with a wrong square count\n", n, f.wrongCount);
    }
    if (!deadEnds.empty()) {
        std::printf("\nTimes of day that ran into the bound:\n");
        for (auto [n, cs] : deadEnds)
            std::printf("  size %d at %02u:%02u:%02u.%02u (%u hundredths)\n", n, cs / 360000, cs / 6000 % 60,
                        cs / 100 % 60, cs % 100, cs);
    }
    return allGood ? 0 : 1;
}
