// The strong opponent: fleets drawn whole, consistent with what the board
// shows, and a shot at the square most of them put a ship on.
//
// Squares are bits of a 22 x 22 board (the ring around the board included),
// square (c, r) at r * 22 + c, so that one shift moves a whole board of
// squares by a ship square's offset. A ship's place is the top-left corner of
// its box (the anchor); a set of anchors is again a board of bits.
//
// Drawing a fleet: first every hit not yet covered, lowest square first,
// gets a ship through it (any ship left, any turn, any place that fits);
// then the ships left are placed, largest first, each anywhere it fits. At
// every step each fitting choice is equally likely, and the fleet is weighed
// by the number of choices it had at each step: so every fleet that agrees
// with the board counts alike, however crowded its draw was (a fleet that
// leaves little room would otherwise be drawn too seldom). A draw that finds
// no room is dropped.
#include "battle/strong.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/game_state.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace korvo {

namespace {

constexpr int Pitch = 22;
constexpr int Words = 8;  // 484 squares in 512 bits

struct Bits {
    uint64_t w[Words];
    bool Test(int i) const { return (w[i >> 6] >> (i & 63)) & 1; }
    void Set(int i) { w[i >> 6] |= uint64_t(1) << (i & 63); }
};

// Bit i of the result is bit i + s of b.
Bits Shifted(const Bits& b, int s) {
    Bits out{};
    if (s >= 0) {
        const int q = s >> 6, t = s & 63;
        for (int j = 0; j + q < Words; ++j) {
            uint64_t v = b.w[j + q] >> t;
            if (t && j + q + 1 < Words) v |= b.w[j + q + 1] << (64 - t);
            out.w[j] = v;
        }
    } else {
        const int q = (-s) >> 6, t = (-s) & 63;
        for (int j = q; j < Words; ++j) {
            uint64_t v = b.w[j - q] << t;
            if (t && j - q - 1 >= 0) v |= b.w[j - q - 1] >> (64 - t);
            out.w[j] = v;
        }
    }
    return out;
}

int Count(const Bits& b) {
    int n = 0;
    for (uint64_t v : b.w) n += __builtin_popcountll(v);
    return n;
}

// The index of the k-th set bit (k from 0).
int NthBit(const Bits& b, int k) {
    for (int j = 0; j < Words; ++j) {
        uint64_t v = b.w[j];
        const int n = __builtin_popcountll(v);
        if (k >= n) {
            k -= n;
            continue;
        }
        while (k--) v &= v - 1;
        return j * 64 + __builtin_ctzll(v);
    }
    return -1;
}

// One turn or mirror of a shape: its squares, its squares with their eight
// neighbours (halo), and those neighbours alone (ring), as offsets from the
// anchor.
struct Turn {
    int width, height;
    std::vector<int> cells, halo, ring;
};

struct Ship {
    int squares = 0;
    std::vector<Turn> turns;  // the distinct ones only
};

Ship ShipOf(int shape) {
    Ship ship;
    for (const ShipTurn& norm : ShapeTurns(shape)) {
        Turn turn{0, 0, {}, {}, {}};
        for (auto& p : norm) {
            turn.width = std::max(turn.width, p.first + 1);
            turn.height = std::max(turn.height, p.second + 1);
            turn.cells.push_back(p.second * Pitch + p.first);
        }
        for (auto& p : norm)
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int o = (p.second + dr) * Pitch + p.first + dc;
                    if (std::find(turn.halo.begin(), turn.halo.end(), o) == turn.halo.end()) turn.halo.push_back(o);
                }
        for (int o : turn.halo)
            if (std::find(turn.cells.begin(), turn.cells.end(), o) == turn.cells.end()) turn.ring.push_back(o);
        ship.squares = int(norm.size());
        ship.turns.push_back(std::move(turn));
    }
    return ship;
}

// Small and fast, and the same on every machine.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return unsigned((uint64_t(uint32_t(Next() >> 32)) * n) >> 32); }
};

// ---- the steps of a choice: what fits, draw, weigh, pick ----

// The board as the computer sees it: its hits and misses as bits, its open
// squares and its hits as lists, lowest square first.
struct Board {
    int n;
    Bits hits{}, misses{};
    std::vector<int> open, hitList;
};

Board ReadBoard(const SeaView& view) {
    Board b;
    b.n = std::clamp(view.Size, 1, 20);
    for (int r = 1; r <= b.n; ++r)
        for (int c = 1; c <= b.n; ++c) {
            const int i = r * Pitch + c;
            const uint8_t s = view.Square[c][r];
            if (s == SeaHit) {
                b.hits.Set(i);
                b.hitList.push_back(i);
            } else if (s == SeaMiss) {
                b.misses.Set(i);
            } else {
                b.open.push_back(i);
            }
        }
    return b;
}

// The fleet's ships, largest first: the ships with the least room are placed
// while there is most.
std::vector<Ship> FleetShips(const SeaView& view) {
    std::vector<Ship> fleet;
    for (int i = 0; view.Fleet && i < 8 && view.Fleet[i]; ++i) {
        const int shape = view.Fleet[i];
        if (shape < 1 || shape > 15) continue;
        Ship ship = ShipOf(shape);
        if (ship.squares) fleet.push_back(std::move(ship));
    }
    std::stable_sort(fleet.begin(), fleet.end(), [](const Ship& a, const Ship& b) { return a.squares > b.squares; });
    return fleet;
}

// What fits: the anchors where each turn of each ship may lie whatever the
// other ships do ([ship][turn]): on the board, on no miss, and with no hit
// beside it that it does not cover (that hit's ship would touch it).
using Fits = std::vector<std::vector<Bits>>;

Fits WhatFits(const Board& b, const std::vector<Ship>& fleet) {
    Fits fits(fleet.size());
    for (size_t s = 0; s < fleet.size(); ++s)
        for (const Turn& t : fleet[s].turns) {
            Bits ok{};
            for (int r = 1; r + t.height - 1 <= b.n; ++r)
                for (int c = 1; c + t.width - 1 <= b.n; ++c) ok.Set(r * Pitch + c);
            for (int o : t.cells) {
                const Bits m = Shifted(b.misses, o);
                for (int j = 0; j < Words; ++j) ok.w[j] &= ~m.w[j];
            }
            for (int o : t.ring) {
                const Bits h = Shifted(b.hits, o);
                for (int j = 0; j < Words; ++j) ok.w[j] &= ~h.w[j];
            }
            fits[s].push_back(ok);
        }
    return fits;
}

// One drawn fleet: its ship squares and the log of its weight.
struct Draw {
    std::vector<int> layout;
    double logWeight = 0;
    // Room for the work of a draw, kept from one to the next.
    struct Option {
        int ship, turn, anchor;
    };
    std::vector<Option> options;
    std::vector<Bits> room;
    Draw() {
        layout.reserve(64);
        options.reserve(512);
        room.resize(8);
    }
};

// Draws a whole fleet that agrees with the board: a ship through every hit
// not yet covered, then the ships left anywhere they fit, each choice among
// those that fit equally likely. Weighted, its weight is the product of the
// numbers of choices. False when a step found no room (the draw is dropped).
bool DrawFleet(const Board& b, const std::vector<Ship>& fleet, const Fits& fits, bool weighted, Rng& rng,
               Draw& d) {
    const int ships = int(fleet.size());
    Bits taken{};    // the ships placed and their neighbours
    Bits covered{};  // hits with a ship on them
    bool used[8] = {};
    d.logWeight = 0;
    d.layout.clear();
    auto place = [&](int s, const Turn& t, int anchor) {
        for (int o : t.halo) taken.Set(anchor + o);
        for (int o : t.cells) {
            covered.Set(anchor + o);
            d.layout.push_back(anchor + o);
        }
        used[s] = true;
    };
    for (int h : b.hitList) {
        if (covered.Test(h)) continue;
        d.options.clear();
        for (int s = 0; s < ships; ++s) {
            if (used[s]) continue;
            for (int ti = 0; ti < int(fleet[s].turns.size()); ++ti) {
                const Turn& t = fleet[s].turns[ti];
                for (int o : t.cells) {
                    const int a = h - o;
                    if (a < 0 || !fits[s][ti].Test(a)) continue;
                    bool free = true;
                    for (int p : t.cells) free = free && !taken.Test(a + p);
                    if (free) d.options.push_back({s, ti, a});
                }
            }
        }
        if (d.options.empty()) return false;
        const Draw::Option& pick = d.options[rng.Below(unsigned(d.options.size()))];
        if (weighted) d.logWeight += std::log(double(d.options.size()));
        place(pick.ship, fleet[pick.ship].turns[pick.turn], pick.anchor);
    }
    for (int s = 0; s < ships; ++s) {
        if (used[s]) continue;
        const int turns = int(fleet[s].turns.size());
        int total = 0;
        for (int ti = 0; ti < turns; ++ti) {
            Bits ok = fits[s][ti];
            for (int o : fleet[s].turns[ti].cells) {
                const Bits t = Shifted(taken, o);
                for (int j = 0; j < Words; ++j) ok.w[j] &= ~t.w[j];
            }
            d.room[ti] = ok;
            total += Count(ok);
        }
        if (!total) return false;
        int k = int(rng.Below(unsigned(total)));
        int ti = 0;
        for (; ti < turns; ++ti) {
            const int c = Count(d.room[ti]);
            if (k < c) break;
            k -= c;
        }
        if (weighted) d.logWeight += std::log(double(total));
        place(s, fleet[s].turns[ti], NthBit(d.room[ti], k));
    }
    return true;
}

// Weigh: per square, the weight of the drawn fleets with a ship on it, scaled
// by exp(-top) (top: the largest log weight yet) so that it stays in range.
struct Tally {
    std::vector<double> weight = std::vector<double>(Pitch * Pitch, 0.0);
    double top = -1e300;

    void Add(const Draw& d, const std::vector<int>& open) {
        if (d.logWeight > top) {
            const double scale = top < -1e299 ? 0.0 : std::exp(top - d.logWeight);
            for (int i : open) weight[i] *= scale;
            top = d.logWeight;
        }
        const double w = std::exp(d.logWeight - top);
        for (int i : d.layout) weight[i] += w;
    }

    // When no fleet found room within the tries: each ship's places counted
    // on their own instead.
    void AddPlacesAlone(const std::vector<Ship>& fleet, const Fits& fits) {
        for (size_t s = 0; s < fleet.size(); ++s)
            for (size_t ti = 0; ti < fleet[s].turns.size(); ++ti) {
                const Bits& ok = fits[s][ti];
                for (int a = 0; a < Pitch * Pitch; ++a)
                    if (ok.Test(a))
                        for (int o : fleet[s].turns[ti].cells) weight[a + o] += 1.0;
            }
    }
};

// Pick: the heaviest open square; a tie goes to one of them at random.
int Heaviest(const Board& b, const std::vector<double>& weight, Rng& rng) {
    int best = b.open[0], ties = 0;
    double bestWeight = -1;
    for (int i : b.open) {
        if (b.hits.Test(i)) continue;
        const double w = weight[i];
        if (w > bestWeight) {
            bestWeight = w;
            best = i;
            ties = 1;
        } else if (w == bestWeight && rng.Below(unsigned(++ties)) == 0) {
            best = i;
        }
    }
    return best;
}

int lastFleets = 0;

}  // namespace

std::vector<ShipTurn> ShapeTurns(int shape) {
    // The catalogue's record is one of the shape's eight turns and mirrors,
    // whichever the placements left it in; all eight follow from any one.
    const ShipShape& record = GameState.ShapeCatalogue[shape];
    ShipTurn sq;
    for (int r = 1; r <= record.Height && r <= 3; ++r)
        for (int c = 1; c <= record.Width && c <= 3; ++c)
            if (record.Cells[r][c]) sq.push_back({c - 1, r - 1});
    std::vector<ShipTurn> turns;
    if (sq.empty()) return turns;
    for (int m = 0; m < 2; ++m) {
        for (int t = 0; t < 4; ++t) {
            int minC = 99, minR = 99;
            for (auto& p : sq) {
                minC = std::min(minC, p.first);
                minR = std::min(minR, p.second);
            }
            ShipTurn norm;
            for (auto& p : sq) norm.push_back({p.first - minC, p.second - minR});
            std::sort(norm.begin(), norm.end());
            if (std::find(turns.begin(), turns.end(), norm) == turns.end()) turns.push_back(norm);
            for (auto& p : sq) p = {-p.second, p.first};  // a quarter turn
        }
        for (auto& p : sq) p.first = -p.first;  // the mirror
    }
    return turns;
}

int StrongLastFleets() { return lastFleets; }

StrongBudget& StrongGameBudget() {
    static StrongBudget budget;
    return budget;
}

SeaTarget StrongChoice(const SeaView& view, uint64_t seed, const StrongBudget& budget) {
    Rng rng{seed};
    lastFleets = 0;
    const Board board = ReadBoard(view);
    if (board.open.empty()) return {0, 0};
    const std::vector<Ship> fleet = FleetShips(view);
    const Fits fits = WhatFits(board, fleet);
    Tally tally;
    Draw draw;
    for (int tries = 0; tries < budget.Tries && lastFleets < budget.Fleets; ++tries) {
        if (!DrawFleet(board, fleet, fits, budget.Weighted, rng, draw)) continue;
        ++lastFleets;
        tally.Add(draw, board.open);
    }
    if (!lastFleets) tally.AddPlacesAlone(fleet, fits);
    const int best = Heaviest(board, tally.weight, rng);
    return {uint8_t(best % Pitch), uint8_t(best / Pitch)};
}

void StrongTarget() {
    Randomize();
    SeaView view;
    view.Size = GameState.BoardSize;
    view.Fleet = &GameState.FleetTable[view.Size][1];
    for (int c = 1; c <= view.Size; ++c)
        for (int r = 1; r <= view.Size; ++r) {
            const uint8_t s = CellState(1, c, r);
            // Water and an unhit ship look alike to the computer.
            view.Square[c][r] = s == HitColour ? SeaHit : (s == WaterColour || s == ShipColour) ? SeaOpen : SeaMiss;
        }
    const uint64_t seed = (uint64_t(Random(65536)) << 16) | Random(65536);
    const SeaTarget t = StrongChoice(view, seed, StrongGameBudget());
    GameState.WorkCell = {t.Column, t.Row};
}

}  // namespace korvo
