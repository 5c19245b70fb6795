// Small fixtures shared by the tests: a scratch folder with a settings file,
// and a game started on the headless host in it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/stats.h"
#include "hosts/headless.h"
#include "platform/console.h"

namespace korvo::test {

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return path + "/" + name; }
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Key bytes.
constexpr uint8_t kEnter = 13, kEsc = 27, kBackspace = 8;

// A program started on the headless host in its own folder, with the given
// settings already in "Korvo.Cfg" (size, sound). Start() has run: the game
// waits in the player's placement.
struct Game {
    TempDir dir;
    std::unique_ptr<Headless> host;
    explicit Game(int size = 10, bool sound = true, Headless::Options options = {});
    // Without writing a settings file first.
    Game(std::nullptr_t, Headless::Options options);
    Headless& operator*() { return *host; }
    Headless* operator->() { return host.get(); }
    std::vector<uint8_t> Settings() const { return ReadBytes(dir.File("Korvo.Cfg")); }
};

// ---- the geometry oracle ----
// The board geometry written out again from the game's rules (square size
// 20, 14 or 10; grids centred on x 160 and 480, y 170), not taken from
// screen/: the tests that check where the game draws and reads compare it
// with this, so a fault there cannot agree with itself. The only copy of
// the rule outside the game; everything else uses the game's own functions.
int CellPitch(int size);
// The left grid line of a board (side 1 left, 2 right) and the top one.
int GridLeft(int side, int size);
int GridTop(int size);
// Screen coordinates of the centre pixel of a square; side 1 left, 2 right.
int CentreX(int side, int column, int size);
int CentreY(int row, int size);

// Counts the computer's play into `stats` while it lives.
struct CountedPlay {
    PlayStats stats;
    CountedPlay() { SetPlayStats(&stats); }
    ~CountedPlay() { SetPlayStats(nullptr); }
    CountedPlay(const CountedPlay&) = delete;
    CountedPlay& operator=(const CountedPlay&) = delete;
};

// Places the whole fleet by keys: each ship moved down and right from
// (1, 1) to its own spot far from the others, then dropped with Enter.
// Leaves the game in the player's first shot entry.
void PlaceFleetByKeys(Headless& h);

// The status bar shows this text, drawn as StatusLine draws it (in colour 0).
bool BarShows(Headless& h, const std::string& text);

}  // namespace korvo::test
