// How well the computer shoots: for every board size, how many shots it
// needs to sink the whole fleet, and how often it fires beside a hit it
// already knows.
//
//   shot_stats [games per size [board size]]   (default 2000, every size)
//
// Each game starts at its own time of day, spread evenly over 24 hours, on
// a virtual clock with the sound off, so a run is reproducible. The player's
// fleet is laid out by the computer's own placement and painted onto the
// left board; then the computer's turn is called until the fleet is sunk.
// The player's shots are left out: they change nothing the computer sees.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "battle/battle.h"
#include "core/game.h"
#include "core/game_state.h"
#include "core/stats.h"
#include "hosts/virtual_host.h"
#include "input/input.h"
#include "menu/menu.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "screen/screen.h"

using namespace korvo;

namespace {

using SimHost = VirtualHost;

// What the game counts of its searches.
PlayStats play;

struct SizeStats {
    int size = 0;
    int ships = 0;  // ship squares
    long games = 0, unfinished = 0;
    long shots = 0, minShots = 1 << 30, maxShots = 0;
    long chase = 0, search = 0;
    long searchBeside = 0;  // search shots with a known hit among the 8 around
    long beside = 0;        // all shots with a known hit among the 8 around
    long searchTries = 0;   // counted tries of the random search
};

bool KnownHitAround(int c, int r) {
    const int n = GameState.BoardSize;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            if (!i && !j) continue;
            const int x = c + i, y = r + j;
            if (x >= 1 && y >= 1 && x <= n && y <= n && CellState(1, x, y) == HitColour) return true;
        }
    return false;
}

// One game: returns false when the computer did not sink the fleet within
// one shot per square (it never should).
bool PlayOne(SizeStats& st) {
    SetUpGame();
    // The player's fleet, laid out as the computer lays out its own.
    PlaceComputerFleet();
    const int n = GameState.BoardSize;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r)
            if (GameState.EnemyGrid[c][r]) PaintCell(1, c, r, ShipColour);
    st.ships = GameState.TotalShipCells;

    long shots = 0;
    while (GameState.ComputerHits < GameState.TotalShipCells && shots < n * n) {
        play.SearchCountedTries = 0;
        ComputerShot();
        ++shots;
        const bool searched = play.SearchCountedTries > 0;
        const bool beside = KnownHitAround(GameState.WorkCell.Column, GameState.WorkCell.Row);
        if (searched) {
            ++st.search;
            st.searchTries += long(play.SearchCountedTries);
            st.searchBeside += beside;
        } else {
            ++st.chase;
        }
        st.beside += beside;
    }
    ++st.games;
    if (GameState.ComputerHits < GameState.TotalShipCells) {
        ++st.unfinished;
        return false;
    }
    st.shots += shots;
    st.minShots = std::min(st.minShots, shots);
    st.maxShots = std::max(st.maxShots, shots);
    return true;
}

double Pct(long part, long whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    const long games = argc > 1 ? std::atol(argv[1]) : 2000;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    if (games < 1 || (only && (only < 5 || only > 20))) {
        std::fprintf(stderr, "usage: shot_stats [games per size [board size 5..20]]\n");
        return 2;
    }

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("korvo-shot-stats-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    SimHost host;
    ResetGameState();
    PlatformReset(&host);
    SetPlayStats(&play);
    GameState.ProgramDir = dir.string() + "/";
    InitFleetTable();
    InitGraph(EGA, EGAHi, "");
    MouseInit();

    std::vector<SizeStats> table;
    int code = 0;
    try {
        for (int size = 5; size <= 20; ++size) {
            if (only && size != only) continue;
            // The settings the game loads: this size, sound off.
            {
                std::ofstream cfg(dir / SettingsFileName, std::ios::binary | std::ios::trunc);
                const char bytes[2] = {char(size), 0};
                cfg.write(bytes, 2);
            }
            SizeStats st;
            st.size = size;
            for (long g = 0; g < games; ++g) {
                host.now = 0;
                host.startHundredths = uint32_t((uint64_t(g) * 24 * 360000) / uint64_t(games));
                PlayOne(st);
            }
            table.push_back(st);
        }
    } catch (const ProgramEnd& end) {
        std::fprintf(stderr, "the game ended the program with exit code %d\n", end.code);
        code = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (code) return code;

    std::printf("Computer's shots to sink the whole fleet, %ld games per board size\n\n", games);
    std::printf("| Size | Ship squares | Shots: mean | min | max | Random fire | Chase shots | Search shots |"
                " Tries per search | Search shots beside a hit | All shots beside a hit |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    long unfinished = 0;
    for (const SizeStats& s : table) {
        const long finished = s.games - s.unfinished;
        const long all = s.chase + s.search;
        const int squares = s.size * s.size;
        // Firing at random squares without repeats: the expected position of
        // the last of the ship squares among all squares.
        const double randomFire = double(s.ships) * (squares + 1) / (s.ships + 1);
        std::printf("| %d | %d | %.1f | %ld | %ld | %.1f | %.1f | %.1f | %.1f | %.2f %% | %.1f %% |\n", s.size,
                    s.ships, finished ? double(s.shots) / double(finished) : 0.0, s.minShots, s.maxShots,
                    randomFire, double(s.chase) / double(s.games), double(s.search) / double(s.games),
                    s.search ? double(s.searchTries) / double(s.search) : 0.0, Pct(s.searchBeside, s.search),
                    Pct(s.beside, all));
        unfinished += s.unfinished;
    }
    std::printf(
        "\nShots: computer turns from the first shot until every ship square of the player is hit.\n"
        "Random fire: the mean for a shooter that picks unshot squares at random, for comparison.\n"
        "Chase shots: fired at a side neighbour of a remembered hit; search shots: found by the\n"
        "random search. Tries per search: the search's tries that passed its hit test.\n"
        "Beside a hit: one of the 8 squares around the target (sides and corners) already showed\n"
        "a hit when the computer fired. A chase shot always is; a search shot can be only through\n"
        "the rule that takes any open square at the 251st counted try, and since ships never\n"
        "touch, such a square is always water.\n");
    if (unfinished) std::printf("\n%ld games did not end within one shot per square.\n", unfinished);
    return unfinished ? 1 : 0;
}
