// The opponents side by side: how many shots each needs to sink a whole
// fleet, at every board size, on the same fleets for all of them.
//
//   opponent_stats [--games N] [--size S] [--jobs J] [--csv FILE] [--best-up-to S]
//                  [--fleets F] [--unweighted]
//
// Players: two that live only here, random firing and a ship-by-ship
// probability-density player (each ship's places counted on their own,
// places through an unfinished hit counted many times over; it knows the
// fleet but not that ships never touch), then the game's own opponents
// (every row of battle/opponents.h), fired through the game's ComputerShot
// on the screen as in play.
// Fleets: laid out as the computer lays out its own; drawn uniformly among
// all legal layouts; and as a person might, along the edges and in corners.
// With --best-up-to 5 the best possible mean against uniform fleets at size
// 5 is sought by searching every way a game can go; each player's distance
// from it is shown.
//
// Each game starts at its own time of day on a virtual clock (sound off), so
// a run is reproducible. The sizes run in worker processes side by side.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "battle/battle.h"
#include "battle/strong.h"
#include "core/game.h"
#include "core/game_state.h"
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

using Grid = std::vector<uint8_t>;  // [c * 22 + r], 1 ship square
int At(int c, int r) { return c * 22 + r; }

const char* const SetNames[] = {"computer's own", "uniform", "edges and corners"};
// The two players of the tool's own, then every opponent of the game.
constexpr int OwnPlayers = 2, Sets = 3, Players = OwnPlayers + OpponentCount;
const char* PlayerName(int player) {
    static const char* const own[OwnPlayers] = {"Random", "Density"};
    return player < OwnPlayers ? own[player] : Opponents[player - OwnPlayers].ScoreName;
}

struct Place {
    std::vector<int> cells;  // At(c, r)
};

// Every place of every ship of the fleet at this size, in fleet order.
std::vector<std::vector<Place>> FleetPlaces(int n) {
    std::vector<std::vector<Place>> out;
    for (int i = 1; i <= 8 && GameState.FleetTable[n][i]; ++i) {
        std::vector<Place> places;
        for (const ShipTurn& t : ShapeTurns(GameState.FleetTable[n][i])) {
            int w = 0, h = 0;
            for (auto& p : t) w = std::max(w, p.first + 1), h = std::max(h, p.second + 1);
            for (int c = 1; c + w - 1 <= n; ++c)
                for (int r = 1; r + h - 1 <= n; ++r) {
                    Place pl;
                    for (auto& p : t) pl.cells.push_back(At(c + p.first, r + p.second));
                    places.push_back(pl);
                }
        }
        out.push_back(places);
    }
    return out;
}

bool Fits(const Grid& g, const Place& p) {
    for (int i : p.cells)
        for (int d : {-23, -22, -21, -1, 0, 1, 21, 22, 23})
            if (g[i + d]) return false;
    return true;
}

int EdgeSquares(int n, const Place& p) {
    int e = 0;
    for (int i : p.cells) {
        const int c = i / 22, r = i % 22;
        e += (c == 1 || c == n) + (r == 1 || r == n);  // a corner counts twice
    }
    return e;
}

// The machine as switched on at this time of day: the same clock and the
// same random numbers for every player.
void PowerOn(VirtualHost& host, uint32_t hundredths) {
    host.now = 0;
    host.startHundredths = hundredths;
    host.speaker.clear();
    PlatformReset(&host);
    InitGraph(EGA, EGAHi, "");
    MouseInit();
}

// The three kinds of fleet, the same for every player.
Grid MakeFleet(int set, int n, long g, VirtualHost& host, const std::vector<std::vector<Place>>& places) {
    Grid grid(22 * 22, 0);
    std::mt19937_64 rng(uint64_t(n) * 1000003u + uint64_t(g) * 7919u + uint64_t(set));
    if (set == 0) {
        PowerOn(host, uint32_t((uint64_t(g) * 7 + 3) * 24 * 360000 / 100003 % (24 * 360000)));
        InitShapeCatalogue();
        HideComputerFleet();
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r) grid[At(c, r)] = GameState.EnemyGrid[c][r] != 0;
        return grid;
    }
    for (;;) {
        std::fill(grid.begin(), grid.end(), 0);
        bool ok = true;
        for (const auto& ship : places) {
            if (set == 1) {
                // Every ship anywhere, the fleet taken only when none touch:
                // each legal layout equally likely.
                const Place& p = ship[rng() % ship.size()];
                if (!Fits(grid, p)) {
                    ok = false;
                    break;
                }
                for (int i : p.cells) grid[i] = 1;
            } else {
                std::vector<double> w;
                double total = 0;
                for (const Place& p : ship) {
                    const double x = Fits(grid, p) ? std::pow(6.0, EdgeSquares(n, p)) : 0.0;
                    w.push_back(x);
                    total += x;
                }
                if (total == 0) {
                    ok = false;
                    break;
                }
                double u = std::uniform_real_distribution<double>(0, total)(rng);
                size_t k = 0;
                while (k + 1 < w.size() && (u -= w[k]) >= 0) ++k;
                while (w[k] == 0) --k;
                for (int i : ship[k].cells) grid[i] = 1;
            }
        }
        if (ok) return grid;
    }
}

// ---- the players that live only here ----

// 0 open, 1 miss, 2 hit.
using Seen = std::vector<uint8_t>;

int RandomShot(const Seen& seen, int n, std::mt19937_64& rng) {
    std::vector<int> open;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r)
            if (!seen[At(c, r)]) open.push_back(At(c, r));
    return open[rng() % open.size()];
}

// Hits joined by their sides are one ship's; a ship whose hits have no side
// neighbour left to fire at is finished. 1: a hit of an unfinished ship,
// 2: of a finished one.
std::vector<uint8_t> HitShips(const Seen& seen, int n) {
    std::vector<uint8_t> mark(22 * 22, 0);
    const int side[4] = {-22, 22, -1, 1};
    auto onBoard = [n](int i) { return i / 22 >= 1 && i / 22 <= n && i % 22 >= 1 && i % 22 <= n; };
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            const int start = At(c, r);
            if (seen[start] != 2 || mark[start]) continue;
            std::vector<int> ship{start}, todo{start};
            mark[start] = 3;
            bool open = false;
            while (!todo.empty()) {
                const int i = todo.back();
                todo.pop_back();
                for (int d : side) {
                    const int j = i + d;
                    if (!onBoard(j)) continue;
                    if (!seen[j]) open = true;
                    if (seen[j] == 2 && !mark[j]) {
                        mark[j] = 3;
                        ship.push_back(j);
                        todo.push_back(j);
                    }
                }
            }
            for (int i : ship) mark[i] = open ? 1 : 2;
        }
    return mark;
}

int DensityShot(const Seen& seen, int n, const std::vector<std::vector<Place>>& places, std::mt19937_64& rng) {
    std::vector<double> score(22 * 22, 0.0);
    const std::vector<uint8_t> live = HitShips(seen, n);
    for (const auto& ship : places)
        for (const Place& p : ship) {
            int through = 0;
            bool ok = true;
            for (int i : p.cells) {
                if (seen[i] == 1 || live[i] == 2) ok = false;
                through += live[i] == 1;
            }
            if (!ok) continue;
            const double w = std::pow(50.0, through);
            for (int i : p.cells)
                if (!seen[i]) score[i] += w;
        }
    int best = -1, ties = 0;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            const int i = At(c, r);
            if (seen[i]) continue;
            if (best < 0 || score[i] > score[best]) {
                best = i;
                ties = 1;
            } else if (score[i] == score[best] && rng() % ++ties == 0) {
                best = i;
            }
        }
    return best;
}

// One game of a player against one fleet: the shots it took.
long Play(int player, int n, const Grid& fleet, long g, VirtualHost& host,
          const std::vector<std::vector<Place>>& places) {
    int ships = 0;
    for (uint8_t v : fleet) ships += v;
    if (player >= OwnPlayers) {
        PowerOn(host, uint32_t((uint64_t(g) * 24 * 360000 / 4099) % (24 * 360000)));
        SetUpGame();
        GameState.Opponent = uint8_t(player - OwnPlayers);
        for (int c = 1; c <= n; ++c)
            for (int r = 1; r <= n; ++r)
                if (fleet[At(c, r)]) PaintCell(1, c, r, ShipColour);
        GameState.TotalShipCells = uint8_t(ships);
        long shots = 0;
        while (GameState.ComputerHits < ships && shots < n * n) {
            ComputerShot();
            ++shots;
            host.speaker.clear();
        }
        return GameState.ComputerHits < ships ? -1 : shots;
    }
    std::mt19937_64 rng(uint64_t(g) * 31 + uint64_t(n));
    Seen seen(22 * 22, 0);
    long shots = 0;
    int hits = 0;
    while (hits < ships && shots < n * n) {
        const int i = player == 0 ? RandomShot(seen, n, rng) : DensityShot(seen, n, places, rng);
        seen[i] = fleet[i] ? 2 : 1;
        hits += fleet[i];
        ++shots;
    }
    return hits < ships ? -1 : shots;
}

// ---- the best possible player, by searching every way a game can go ----

// The fewest misses to expect against the layouts in `s` (masks of ship
// squares, all equally likely), choosing every shot as well as can be.
struct Optimum {
    std::vector<uint64_t> layouts;
    // Layouts that differ only in where the one-square ship lies share a
    // group: told all but that ship, a player still misses (k - 1) / 2 times
    // on average among k such layouts. A floor for what a state can cost.
    std::vector<uint32_t> group;
    std::vector<int> groupCount;
    double Floor(const std::vector<uint32_t>& s) {
        if (group.empty() || s.empty()) return 0;
        double sum = 0;
        for (uint32_t i : s) sum += groupCount[group[i]]++;  // pairs within a group
        for (uint32_t i : s) groupCount[group[i]] = 0;
        return sum / double(s.size());
    }
    struct Key {
        uint64_t a, b;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return size_t(k.a ^ (k.b * 0x9E3779B97F4A7C15ull)); }
    };
    std::unordered_map<Key, double, KeyHash> memo;
    // The board's eight symmetries as permutations of the layouts: a set of
    // layouts and its mirror image need as many shots.
    std::vector<std::vector<uint32_t>> symmetry;
    long limit = 0;
    bool overflow = false;

    static uint64_t Mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double Misses(const std::vector<uint32_t>& s) {
        uint64_t any = 0, all = ~uint64_t(0);
        for (uint32_t i : s) any |= layouts[i], all &= layouts[i];
        const uint64_t unsure = any & ~all;
        if (!unsure || overflow) return 0;
        // The set of layouts left, by two independent hashes of its members.
        const bool keep = s.size() >= 6;
        Key key{0, 0};
        if (keep) {
            std::vector<uint32_t> image;
            bool first = true;
            for (const auto& perm : symmetry) {
                image.clear();
                for (uint32_t i : s) image.push_back(perm[i]);
                std::sort(image.begin(), image.end());
                Key k{image.size(), 0x12345};
                for (uint32_t i : image) k.a = Mix(k.a + i), k.b = Mix(k.b ^ (uint64_t(i) << 17));
                if (first || k.a < key.a || (k.a == key.a && k.b < key.b)) key = k;
                first = false;
            }
        }
        if (keep) {
            auto it = memo.find(key);
            if (it != memo.end()) return it->second;
        }
        // The likeliest ship squares first: the best answer is found early
        // and the shots that cannot beat it are passed over.
        std::vector<std::pair<int, int>> order;
        for (int b = 0; b < 64; ++b) {
            if (!((unsure >> b) & 1)) continue;
            int ships = 0;
            for (uint32_t i : s) ships += (layouts[i] >> b) & 1;
            order.push_back({-ships, b});
        }
        std::sort(order.begin(), order.end());
        double best = 1e9;
        std::vector<uint32_t> ship, water;
        for (auto [negShips, b] : order) {
            const double pw = double(s.size() + negShips) / double(s.size());
            // A shot that can miss costs at least its chance of missing.
            if (pw >= best) continue;
            ship.clear();
            water.clear();
            for (uint32_t i : s) ((layouts[i] >> b) & 1 ? ship : water).push_back(i);
            if (pw * (1 + Floor(water)) + (1 - pw) * Floor(ship) >= best) continue;
            const double v = pw * (1 + Misses(water)) + (1 - pw) * Misses(ship);
            best = std::min(best, v);
        }
        if (keep) {
            if (long(memo.size()) >= limit) overflow = true;
            memo.emplace(key, best);
        }
        return best;
    }
};

// The best mean number of shots against uniform fleets, or 0 when the
// search would be too large.
double BestMean(int n, const std::vector<std::vector<Place>>& places, long stateLimit) {
    if (n * n > 64) return 0;
    Optimum opt;
    // Every legal layout, ship by ship.
    Grid grid(22 * 22, 0);
    auto bit = [n](int i) { return uint64_t(1) << ((i / 22 - 1) * n + (i % 22 - 1)); };
    const bool single = places[0][0].cells.size() == 1;
    uint64_t singleMask = 0;
    std::map<uint64_t, uint32_t> groups;
    std::function<void(size_t, uint64_t)> lay = [&](size_t k, uint64_t mask) {
        if (k == places.size()) {
            opt.layouts.push_back(mask);
            if (single) {
                auto g = groups.emplace(mask & ~singleMask, uint32_t(groups.size())).first;
                opt.group.push_back(g->second);
            }
            return;
        }
        for (const Place& p : places[k]) {
            if (!Fits(grid, p)) continue;
            uint64_t m = mask;
            for (int i : p.cells) grid[i] = 1, m |= bit(i);
            if (k == 0) singleMask = m;
            lay(k + 1, m);
            for (int i : p.cells) grid[i] = 0;
        }
    };
    lay(0, 0);
    opt.groupCount.assign(groups.size() + 1, 0);
    int squares = 0;
    for (const auto& ship : places) squares += int(ship[0].cells.size());
    opt.limit = stateLimit;
    {
        std::unordered_map<uint64_t, uint32_t> index;
        for (size_t i = 0; i < opt.layouts.size(); ++i) index[opt.layouts[i]] = uint32_t(i);
        for (int sym = 0; sym < 8; ++sym) {
            std::vector<uint32_t> perm;
            for (uint64_t m : opt.layouts) {
                uint64_t t = 0;
                for (int b = 0; b < n * n; ++b) {
                    if (!((m >> b) & 1)) continue;
                    int x = b / n, y = b % n;
                    if (sym & 1) x = n - 1 - x;
                    if (sym & 2) y = n - 1 - y;
                    if (sym & 4) std::swap(x, y);
                    t |= uint64_t(1) << (x * n + y);
                }
                perm.push_back(index.at(t));
            }
            opt.symmetry.push_back(perm);
        }
    }
    std::vector<uint32_t> all(opt.layouts.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
    const double misses = opt.Misses(all);
    return opt.overflow ? 0 : squares + misses;
}

// The largest size whose best mean is searched for (0: none; the search for
// size 5 runs long).
int bestUpTo = 0;

struct Result {
    int size, set, player;
    std::vector<long> shots;
};

std::string Summary(std::vector<long> v, double& mean) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (long x : v) sum += double(x);
    mean = v.empty() ? 0 : sum / double(v.size());
    if (v.empty()) return "";
    const double median = v.size() % 2 ? double(v[v.size() / 2]) : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
    const long p95 = v[std::min(v.size() - 1, size_t(std::ceil(0.95 * double(v.size()))) - 1)];
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.1f | %.1f | %ld | %ld", mean, median, p95, v.back());
    return buf;
}

// One size and kind of fleet, every player; the shots as lines
// "size set player shots...".
void RunSize(int n, int set, long games, const std::filesystem::path& dir, bool unweighted, FILE* out) {
    VirtualHost host;
    ResetGameState();
    PlatformReset(&host);
    GameState.ProgramDir = dir.string() + "/";
    InitFleetTable();
    InitShapeCatalogue();
    InitGraph(EGA, EGAHi, "");
    MouseInit();
    {
        std::ofstream cfg(dir / SettingsFileName, std::ios::binary | std::ios::trunc);
        const char bytes[2] = {char(n), 0};
        cfg.write(bytes, 2);
    }
    StrongGameBudget().Weighted = !unweighted;
    GameState.BoardSize = uint8_t(n);
    const auto places = FleetPlaces(n);
    std::vector<std::vector<long>> shots(Players);
    for (long g = 0; g < games; ++g) {
        GameState.BoardSize = uint8_t(n);
        const Grid fleet = MakeFleet(set, n, g, host, places);
        for (int p = 0; p < Players; ++p) shots[p].push_back(Play(p, n, fleet, g, host, places));
    }
    for (int p = 0; p < Players; ++p) {
        std::fprintf(out, "%d %d %d", n, set, p);
        for (long s : shots[p]) std::fprintf(out, " %ld", s);
        std::fprintf(out, "\n");
    }
    if (set == 1 && n <= bestUpTo) std::fprintf(out, "best %d %.6f\n", n, BestMean(n, places, 40000000));
    std::fflush(out);
}

}  // namespace

int Usage() {
    std::fprintf(stderr, "usage: opponent_stats [--games N] [--size 5..20] [--jobs J] [--csv FILE] [--best-up-to S]"
                         " [--fleets F] [--unweighted]\n");
    return 2;
}

int main(int argc, char** argv) {
    long games = 2000;
    int only = 0, jobs = int(sysconf(_SC_NPROCESSORS_ONLN));
    std::string csv;
    bool unweighted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--games" && i + 1 < argc) games = std::atol(argv[++i]);
        else if (a == "--size" && i + 1 < argc) only = std::atoi(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc) jobs = std::atoi(argv[++i]);
        else if (a == "--csv" && i + 1 < argc) csv = argv[++i];
        else if (a == "--unweighted") unweighted = true;
        else if (a == "--best-up-to" && i + 1 < argc) bestUpTo = std::atoi(argv[++i]);
        else if (a == "--fleets" && i + 1 < argc) StrongGameBudget().Fleets = std::atoi(argv[++i]), StrongGameBudget().Tries = 4 * StrongGameBudget().Fleets;
        else {
            return Usage();
        }
    }
    if (games < 1 || (only && (only < 5 || only > 20)) || jobs < 1) {
        return Usage();
    }
    namespace fs = std::filesystem;

    // Larger boards take longer: start them first.
    std::vector<std::pair<int, int>> jobsToRun;  // (size, set)
    for (int n = 20; n >= 5; --n)
        for (int set = 0; set < Sets; ++set)
            if (!only || n == only) jobsToRun.push_back({n, set});
    std::vector<Result> results;
    std::map<int, double> best;
    std::vector<std::pair<pid_t, std::pair<int, fs::path>>> running;
    size_t next = 0;
    int failed = 0;
    auto collect = [&](pid_t pid, int status) {
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->first != pid) continue;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
            std::ifstream in(it->second.second / "out.txt");
            std::string word;
            while (in >> word) {
                if (word == "best") {
                    int n;
                    double v;
                    in >> n >> v;
                    best[n] = v;
                    continue;
                }
                Result r;
                r.size = std::stoi(word);
                in >> r.set >> r.player;
                for (long g = 0; g < games; ++g) {
                    long s;
                    in >> s;
                    r.shots.push_back(s);
                }
                results.push_back(r);
            }
            std::error_code ec;
            fs::remove_all(it->second.second, ec);
            running.erase(it);
            return;
        }
    };
    while (next < jobsToRun.size() || !running.empty()) {
        if (next < jobsToRun.size() && int(running.size()) < jobs) {
            const auto [n, set] = jobsToRun[next++];
            const fs::path dir = fs::temp_directory_path() / ("korvo-opponent-stats-" + std::to_string(::getpid()) +
                                                              "-" + std::to_string(n) + "-" + std::to_string(set));
            fs::create_directories(dir);
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                FILE* out = std::fopen((dir / "out.txt").c_str(), "w");
                int code = 1;
                if (out) {
                    try {
                        RunSize(n, set, games, dir, unweighted, out);
                        code = 0;
                    } catch (const ProgramEnd& end) {
                        std::fprintf(stderr, "size %d: the game ended with exit code %d\n", n, end.code);
                    }
                    std::fclose(out);
                }
                _exit(code);
            }
            running.push_back({pid, {n, dir}});
            continue;
        }
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) break;
        collect(pid, status);
    }

    std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
        return std::tie(a.set, a.size, a.player) < std::tie(b.set, b.size, b.player);
    });
    long unfinished = 0;
    FILE* table = csv.empty() ? nullptr : std::fopen(csv.c_str(), "w");
    if (table) std::fprintf(table, "fleets,size,player,games,mean,median,p95,worst\n");
    std::printf("Shots to sink the whole fleet, %ld games per board size and kind of fleet\n", games);
    for (int set = 0; set < Sets; ++set) {
        std::printf("\nFleets: %s\n\n| Size | Player | Games | Mean | Median | 95th pct | Worst | Mean vs best |\n"
                    "|---|---|---|---|---|---|---|---|\n",
                    SetNames[set]);
        for (const Result& r : results) {
            if (r.set != set) continue;
            std::vector<long> done;
            for (long s : r.shots)
                if (s >= 0) done.push_back(s);
            unfinished += long(r.shots.size() - done.size());
            double mean = 0;
            const std::string sum = Summary(done, mean);
            const double b = set == 1 && best.count(r.size) ? best[r.size] : 0;
            char vs[32] = "";
            if (b > 0) std::snprintf(vs, sizeof vs, "+%.1f %%", 100.0 * (mean / b - 1));
            std::printf("| %d | %s | %zu | %s | %s |\n", r.size, PlayerName(r.player), done.size(), sum.c_str(), vs);
            if (table) {
                std::string s = sum;
                for (char& ch : s)
                    if (ch == '|') ch = ',';
                s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
                std::fprintf(table, "%d,%d,%s,%zu,%s\n", set, r.size, PlayerName(r.player), done.size(), s.c_str());
            }
        }
    }
    for (auto& [n, v] : best)
        if (v > 0) {
            std::printf("\nBest possible mean at size %d against uniform fleets: %.3f shots\n", n, v);
            if (table) std::fprintf(table, "1,%d,Best,0,%.3f,,,\n", n, v);
        }
    if (table) std::fclose(table);
    if (unfinished) std::printf("\n%ld games did not end within one shot per square.\n", unfinished);
    if (failed) std::printf("\n%d sizes failed.\n", failed);
    return unfinished || failed ? 1 : 0;
}
