// All shared state of the game: one set of process-wide variables that every
// routine reads and writes directly. Single thread; no locks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

struct ShipShape {
    uint8_t Width;
    uint8_t Height;
    uint8_t Cells[4][4];  // [row 1..3][column 1..3]; index 0 unused
};

// Square states: the colour of a square's centre pixel, which is where the
// player's board and both sides' shots are kept.
constexpr uint8_t WaterColour = 7;  // not yet fired at
constexpr uint8_t ShipColour = 9;   // a ship square of the player, not yet hit
constexpr uint8_t HitColour = 12;
constexpr uint8_t MissColour = 1;   // the colour of the miss cross
// WorkCell's column and row when there is no square.
constexpr uint8_t NoSquare = 21;

struct CellPos {
    uint8_t Column;
    uint8_t Row;
};

struct HitSlot {
    uint8_t Column;  // 0 = empty slot
    uint8_t Row;
};

struct TKeyFlags {
    bool Up, Down, Left, Right;
    bool F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F12;
    bool Backspace, Enter, Esc, Space, Printable;
};

struct TGameState {
    uint8_t BoardSize;
    uint8_t CellSize;
    int16_t BoardOriginX, BoardOriginY;
    uint8_t TotalShipCells;
    uint8_t PlayerHits;
    uint8_t ComputerHits;
    bool NewGameRequested;
    bool SoundOn;
    std::string StatusText;
    CellPos TargetCursor;
    CellPos WorkCell;
    void* SavedImage;
    uint16_t SavedImageSize;
    // The screen under the Info window while it is open.
    void* InfoImage;
    unsigned InfoImageSize;
    std::string ProgramDir;
    // The settings file's folder, ending in a separator; empty: ProgramDir.
    std::string SettingsDir;
    // The score file's folder, ending in a separator; empty: SettingsDir.
    std::string DataDir;
    // The player's last choice of size and sound while it could not be
    // written: it holds for the rest of the run.
    struct {
        bool Held;
        uint8_t BoardSize;
        bool SoundOn;
    } UnsavedSettings;
    // The game being played, for the score file (scores/).
    struct {
        bool Open;  // begun and not yet recorded
        int64_t StartUtc;
        std::string Opponent;
        int Shots, OpponentShots;  // as the boards showed after the last turn
        int NewBest;               // a new best win's shots to speak of; 0: none
    } ScoreGame;
    std::string OpponentName;                // who plays the computer's side; empty: "Original"
    std::vector<std::string> UnsavedScores;  // games the score file could not take
    TKeyFlags KeyFlags;
    uint8_t LastKey;
    int16_t PressX, PressY;
    int16_t SavedPointerX, SavedPointerY;

    ShipShape ShapeCatalogue[16];   // [1..15]
    uint8_t FleetTable[21][9];      // [board size 5..20][position 1..8]
    uint8_t EnemyGrid[22][22];      // [column 0..21][row 0..21]
    HitSlot HitMemory[10];          // [1..9]
    uint16_t HitMemoryCount;
    // Who shoots for the computer in the running game (0 the original's
    // chase and search); chosen with F7, fixed when a game starts.
    uint8_t Opponent;

    // Ctrl-Break hook (start-up).
    bool BreakHookInstalled;
    void (*SavedBreakVector)();
};

extern TGameState GameState;

// "ABCDEFGHIJKLMNOPRSTU": [1..20], index 0 unused. No Q.
extern const char ColumnLetters[22];

// Program start: every variable 0, false or empty. RunKorvo starts with it;
// tests that call the game's routines without a run call it themselves.
void ResetGameState();

void InitShapeCatalogue();
void InitFleetTable();

}  // namespace korvo
