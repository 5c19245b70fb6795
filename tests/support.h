// Small fixtures shared by the tests: a scratch folder with a settings file,
// and a game started on the headless host in it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game_state.h"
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

// Screen coordinates of the centre pixel of a square; side 1 left, 2 right.
int CentreX(int side, int column, int size);
int CentreY(int row, int size);
int CellPitch(int size);

// Places the whole fleet by keys: each ship moved down and right from
// (1, 1) to its own spot far from the others, then dropped with Enter.
// Leaves the game in the player's first shot entry.
void PlaceFleetByKeys(Headless& h);

}  // namespace korvo::test
