/*
 * Reads both boards back from the screen and GameState and reports each broken rule as a line of
 * text. FindGroups splits marked squares into ships for the two fleet checks, which compare the
 * sorted group sizes with FleetSizes. CheckBattle joins the results of both and adds the shot
 * marks and hit counters, counted by CountBoard. CurrentPhase tells from the same state what the
 * game is waiting for. Nothing here changes the game, so the checks can run after any turn.
 */
#include "testsupport/checks.h"

#include <algorithm>
#include <functional>

#include "battle/battle.h"
#include "core/game.h"
#include "core/game_state.h"
#include "placement/placement.h"

namespace korvo {

namespace {

// Column numbers start at 1 here, as in FireAt, which types squares in the same form.
std::string Where(int c, int r) { return std::string(1, ColumnLetters[c]) + std::to_string(r); }

// Sizes of the 4-connected groups of marked squares, and whether any two
// groups touch (8-neighbourhood).
struct Groups {
    // Indexed by group number, in the order found, until a caller sorts it; after that the numbers
    // no longer match.
    std::vector<int> sizes;
    bool touching = false;
};

// Flood fill with a stack of its own. `marked` is asked only about squares 1 to n, so callers need
// not guard the edges.
Groups FindGroups(int n, const std::function<bool(int, int)>& marked) {
    // One extra square on every side stays -1, so the neighbour scan below can step off the board.
    // For n = 5 this is 7 x 7, and at(6, 6) is index 48, the last.
    std::vector<int> id((n + 2) * (n + 2), -1);
    auto at = [&](int c, int r) -> int& { return id[r * (n + 2) + c]; };
    Groups g;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            if (!marked(c, r) || at(c, r) >= 0) continue;
            int group = int(g.sizes.size());
            g.sizes.push_back(0);
            std::vector<std::pair<int, int>> stack{{c, r}};
            // Labelled when pushed, not when popped; otherwise a square reached from two sides
            // would be stacked and counted twice.
            at(c, r) = group;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                ++g.sizes[group];
                const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& e : d) {
                    int nx = x + e[0], ny = y + e[1];
                    if (nx < 1 || ny < 1 || nx > n || ny > n) continue;
                    if (marked(nx, ny) && at(nx, ny) < 0) {
                        at(nx, ny) = group;
                        stack.push_back({nx, ny});
                    }
                }
            }
        }
    // Needs every label in place, so it runs after the fill. Squares sharing a side are already
    // one group, so only corner contact shows here, such as (2, 2) with (3, 3). Ships lying side
    // by side merge instead, 2 and 3 squares into one group of 5, and the size comparison catches
    // them.
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            if (at(c, r) < 0) continue;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    int o = at(c + dx, r + dy);
                    if (o >= 0 && o != at(c, r)) g.touching = true;
                }
        }
    return g;
}

// Square counts of the fleet for board size n, in ascending order to match the callers' sorted
// groups. The fleet list ends at the first zero or after eight ships.
std::vector<int> FleetSizes(int n) {
    std::vector<int> sizes;
    for (int i = 1; i <= 8 && GameState.FleetTable[n][i]; ++i) {
        // Turns and mirrors never change how many squares a shape has.
        const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[n][i]];
        int count = 0;
        for (int r = 1; r <= s.Height; ++r)
            for (int c = 1; c <= s.Width; ++c) count += s.Cells[r][c] != 0;
        sizes.push_back(count);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

const char* PhaseName(Phase p) {
    switch (p) {
    case Phase::Placement: return "placement";
    case Phase::ShotEntry: return "shot entry";
    case Phase::Announcement: return "announcement";
    case Phase::InfoWindow: return "info window";
    default: return "other";
    }
}

Phase CurrentPhase(const Headless&) {
    // The Info window holds the screen under it exactly as long as it is open.
    if (GameState.InfoImageSize != 0) return Phase::InfoWindow;
    // The winner's texts and the placement prompt must match in full; the shot prompt is matched
    // by its beginning only, since the typed entry follows it.
    const std::string& s = GameState.StatusText;
    if (s == PlayerWinsText || s == ComputerWinsText) return Phase::Announcement;
    // Typing may erase the prompt's trailing blank, nothing more.
    if (s.compare(0, MinEntryLength, ShotPrompt, MinEntryLength) == 0) return Phase::ShotEntry;
    if (s == PlacePrompt) return Phase::Placement;
    return Phase::Other;
}

// Every square falls into exactly one count, so the five add up to n * n, 100 on a board of 10.
BoardCounts CountBoard(const Headless& h, int side) {
    BoardCounts b;
    int n = GameState.BoardSize;
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) switch (SquareState(h, side, c, r)) {
            case WaterColour: ++b.open; break;
            case ShipColour: ++b.ship; break;
            case HitColour: ++b.hit; break;
            case MissColour: ++b.miss; break;
            // Kept apart so that CheckBattle can report a colour that is no square state.
            default: ++b.other; break;
            }
    return b;
}

std::vector<std::string> CheckPlayerFleet(const Headless& h) {
    std::vector<std::string> bad;
    int n = GameState.BoardSize;
    Groups g = FindGroups(n, [&](int c, int r) {
        // Hit squares still belong to their ship. Without them a ship of three hit in the middle
        // would read as two ships of one.
        int s = SquareState(h, 1, c, r);
        return s == ShipColour || s == HitColour;
    });
    if (g.touching) bad.push_back("two of the player's ships touch");
    std::sort(g.sizes.begin(), g.sizes.end());
    if (g.sizes != FleetSizes(n)) bad.push_back("the player's ships are not the fleet's shapes");
    return bad;
}

std::vector<std::string> CheckEnemyGrid() {
    std::vector<std::string> bad;
    int n = GameState.BoardSize;
    // Each i tests one square on each of the four sides, corners included, so the same message can
    // appear more than once.
    for (int i = 0; i <= n + 1; ++i)
        if (GameState.EnemyGrid[i][0] || GameState.EnemyGrid[i][n + 1] || GameState.EnemyGrid[0][i] ||
            GameState.EnemyGrid[n + 1][i])
            bad.push_back("the ring around the hidden board is not water");
    Groups g = FindGroups(n, [&](int c, int r) { return GameState.EnemyGrid[c][r] != 0; });
    if (g.touching) bad.push_back("two of the computer's ships touch");
    std::sort(g.sizes.begin(), g.sizes.end());
    if (g.sizes != FleetSizes(n)) bad.push_back("the computer's ships are not the fleet's shapes");
    // CheckBattle takes PlayerHits equal to TotalShipCells as the player's win, so the stored
    // total has to agree with the grid itself.
    int total = 0;
    for (int s : g.sizes) total += s;
    if (total != GameState.TotalShipCells) bad.push_back("TotalShipCells differs from the hidden fleet");
    return bad;
}

// Expects both fleets placed and the last player shot already answered, as FireAt leaves the game;
// halfway through a turn the shot counts would differ.
std::vector<std::string> CheckBattle(const Headless& h) {
    std::vector<std::string> bad = CheckEnemyGrid();
    for (const std::string& s : CheckPlayerFleet(h)) bad.push_back(s);
    int n = GameState.BoardSize;
    BoardCounts left = CountBoard(h, 1), right = CountBoard(h, 2);
    if (left.other) bad.push_back("a square of the left board has an unknown colour");
    if (right.other) bad.push_back("a square of the right board has an unknown colour");
    if (right.ship) bad.push_back("a ship of the computer shows on the right board");
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) {
            // Only squares already shot at are compared with the hidden grid. Open water above a
            // ship is no error, since the player has not found it yet.
            int s = SquareState(h, 2, c, r);
            if (s == HitColour && !GameState.EnemyGrid[c][r]) bad.push_back("hit mark on water at " + Where(c, r));
            if (s == MissColour && GameState.EnemyGrid[c][r]) bad.push_back("miss mark on a ship at " + Where(c, r));
        }
    if (GameState.PlayerHits != right.hit) bad.push_back("PlayerHits differs from the hits on the right board");
    if (GameState.ComputerHits != left.hit) bad.push_back("ComputerHits differs from the hits on the left board");
    // One computer shot follows every player shot unless the player's shot won;
    // a second shot at a known square would leave the left board behind.
    bool playerWon = GameDecided() && GameState.PlayerHits == GameState.TotalShipCells;
    // After 12 player shots the left board shows 12 marks, or 11 if the twelfth won. A win by the
    // computer needs no correction, because its winning shot is itself the answer.
    int expectedLeft = right.known() - (playerWon ? 1 : 0);
    if (left.known() != expectedLeft)
        bad.push_back("the computer fired " + std::to_string(left.known()) + " times for " +
                      std::to_string(right.known()) + " player shots");
    if (right.known() > n * n) bad.push_back("more player shots than squares");
    return bad;
}

}  // namespace korvo
