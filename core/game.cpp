// Start-up, the endless game loop, the turn loop and the winner announcement.
#include "core/game.h"

#include <cstdlib>

#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "placement/placement.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/options.h"
#include "screen/screen.h"
#include "scores/scores.h"

namespace korvo {

namespace {

constexpr uint8_t FlashColours[5] = {0, 0, 8, 7, 8};  // [1..4]

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace

const char PlayerWinsText[] = "You Win !";
const char ComputerWinsText[] = "Computer Wins !";

void GraphicsAbort(const std::string& name, const std::string& separator) {
    ConsoleWrite("\n" + name + separator + GraphErrorMsg(GraphResult()) + "\n");
    Halt(1);
}

void RegisterLinkedDriver() {
    if (RegisterBGIdriver() < 0) GraphicsAbort("EGA-VGA", ": ");
}

void RegisterLinkedFont() {
    if (RegisterBGIfont() < 0) GraphicsAbort("Small", " font: ");
}

void BreakHandler() {
    // Clear the BIOS Ctrl-Break flag; nothing else reacts to the key.
    BiosBreakFlag() &= 0x0E;
}

// The flag makes a second call do nothing; without it SavedBreakVector would be overwritten with
// BreakHandler itself and RestoreBreakHook could no longer bring back the earlier vector.
void InstallBreakHook() {
    if (GameState.BreakHookInstalled) return;
    GameState.BreakHookInstalled = true;
    GameState.SavedBreakVector = GetIntVec(kBreakVector);
    SetIntVec(kBreakVector, BreakHandler);
}

void RestoreBreakHook() {
    if (!GameState.BreakHookInstalled) return;
    GameState.BreakHookInstalled = false;
    SetIntVec(kBreakVector, GameState.SavedBreakVector);
}

// Cuts characters off the end until a separator is last, and keeps that separator so a file name
// can be appended directly: "/games/korvo" gives "/games/". A path without a separator gives an
// empty string.
std::string ProgramDirFrom(const std::string& exePath) {
    std::string dir = exePath;
    while (!dir.empty() && dir.back() != kPathSeparator) dir.pop_back();
    return dir;
}

void StartGraphics() {
    InitGraph(EGA, EGAHi, "");
    // Kept in a local because reading GraphResult resets the BGI error code; a second call for the
    // message would report no error.
    int result = GraphResult();
    if (result != grOk) {
        ConsoleWrite("Graphics error:" + GraphErrorMsg(result) + "\a\n");
        // A program that could not start reports failure.
        Halt(1);
    }
}

void SetUpGame() {
    GameState.NewGameRequested = false;
    GameState.PlayerHits = 0;
    GameState.ComputerHits = 0;
    // Column 0 alone marks a slot as empty, so Row may keep its old value.
    for (int slot = 1; slot <= 9; ++slot) GameState.HitMemory[slot].Column = 0;
    InitShapeCatalogue();
    LoadSettings();
    ReloadOptions();
    GameState.Opponent = ChosenOpponent();
    LinkSetUpGame();
    // The score file names the computer's opponent by its score name.
    const bool named = !LinkGameOn() && GameState.Opponent != OriginalOpponent;
    SetOpponentName(named ? OpponentOf(GameState.Opponent).ScoreName : "");
    HidePointer();
    BuildScreen();
    ShowPointer();
    ScoresGameBegins();
    LinkScreenBuilt();
}

// Never returns; the program leaves it only through Halt. A NewGameRequested raised during
// placement or a turn skips what is left of the game except ScoresGameEnds, and SetUpGame clears
// it on the next round.
void GameLoop() {
    for (;;) {
        SetUpGame();
        if (!LinkResumed()) PlacePlayerFleet();
        GameState.SavedImageSize = 0;
        if (LinkGameOn())
            LinkAfterPlacement();
        else
            PlaceComputerFleet();
        GameState.TargetCursor = {1, 1};
        MoveTargetCursor(1, 1);
        if (!GameState.NewGameRequested) TurnLoop();
        ScoresGameEnds();
        if (!GameState.NewGameRequested) AnnounceWinner();
    }
}

void TurnLoop() {
    if (LinkGameOn()) return LinkTurnLoop();
    for (;;) {
        // A false result from ResolveShot keeps the turn with the player, who enters another shot
        // unless a new game was asked for.
        do {
            ShotEntry();
        } while (!ResolveShot() && !GameState.NewGameRequested);
        // The computer gets no answer to the winning hit, so both counts cannot reach the total in
        // the same turn.
        if (GameState.PlayerHits < GameState.TotalShipCells && !GameState.NewGameRequested)
            ComputerShot();
        // Comes before the exits so that the deciding turn is recorded too.
        ScoresTurnPlayed();
        if (GameState.PlayerHits == GameState.TotalShipCells) return;
        if (GameState.ComputerHits == GameState.TotalShipCells) return;
        if (GameState.NewGameRequested) return;
    }
}

void AnnounceWinner() {
    if (GameState.PlayerHits == GameState.TotalShipCells) GameState.StatusText = PlayerWinsText;
    if (GameState.ComputerHits == GameState.TotalShipCells) GameState.StatusText = ComputerWinsText;
    LinkWinnerText(GameState.StatusText);
    // One call with the game counted as undecided clears the bar once.
    ++GameState.TotalShipCells;
    // With 20 ship squares the total reads 21 during this call, so neither side's 20 hits match
    // it.
    StatusLine(GameState.StatusText, 0);
    --GameState.TotalShipCells;
    // Waits for the button to be released, or the click of the last shot would end the flashing at
    // once.
    while (MousePress() != 0) {
    }
    int i = 1;
    for (;;) {
        StatusLine(GameState.StatusText, FlashColours[i]);
        int j = 0;
        // Colours 1 to 3 stay for six steps of 40 ms, 240 ms each; colour 4 jumps from step 4 to 6
        // and stays 160 ms. A key or click cuts any of them short.
        do {
            Delay(40);
            ++j;
            if (j == 4 && i > 3) j = 6;
        } while (!KeyWaiting() && MousePress() == 0 && j != 6);
        ++i;
        if (i == 5) {
            i = 1;
            Beep(100, 20);
        }
        if (KeyWaiting() || MousePress() != 0) break;
    }
    // The input that stopped the flashing is used up here, so that WaitKeyOrClick below waits for
    // a new one.
    if (MousePress() != 0) {
        while (MousePress() != 0) {
        }
    } else {
        DiscardKey();
    }
    StatusLine(GameState.StatusText, 0);
    ShowNewBest();
    WaitKeyOrClick();
}

namespace {

// Also runs when start-up failed before graphics opened, hence the GraphOpen test.
void AfterRun() {
    SetCloseHook(nullptr);
    if (GraphOpen()) CloseGraph();
}

#ifndef __cpp_exceptions
// Without exceptions the run ends inside Halt: the game in the middle, the
// screen, then the host's own end.
RunEndHook runEnded = nullptr;
// Takes the same closing steps as RunKorvo's catch block and its end; abort is reached only if no
// hook is set or the hook returns.
[[noreturn]] void EndWithoutUnwinding(int code) {
    ScoresGameEnds();
    AfterRun();
    if (runEnded) runEnded(code);
    std::abort();
}
#endif

// The order matters: driver and font are registered before StartGraphics needs them, and
// ProgramDir is set before it serves as the fallback options folder.
void Run(const std::string& exePath, const std::string& settingsDir, const std::string& dataDir) {
    RegisterLinkedDriver();
    RegisterLinkedFont();
    InstallBreakHook();
    GameState.ProgramDir = ProgramDirFrom(exePath);
    GameState.SettingsDir = settingsDir;
    GameState.DataDir = dataDir;
    SetOptionsDir(settingsDir.empty() ? GameState.ProgramDir : settingsDir);
    InitFleetTable();
    StartGraphics();
    SetCloseHook(ExitProgram);
    MouseInit();
    GameLoop();
}

}  // namespace

#ifndef __cpp_exceptions
void SetRunEndHook(RunEndHook ended) { runEnded = ended; }
#endif

int RunKorvo(const std::string& exePath, const std::string& settingsDir, const std::string& dataDir) {
    // Every run starts from the program's start state, also the second run
    // in one process (tests): nothing of a run that ended halfway survives.
    ResetGameState();
    LinkReset();
    int code = 0;
#ifdef __cpp_exceptions
    try {
        Run(exePath, settingsDir, dataDir);
    } catch (const ProgramEnd& end) {
        code = end.code;
        // Exit in the middle of a game.
        ScoresGameEnds();
    }
#else
    // Set before Run, since start-up itself can already call Halt.
    SetHaltHook(EndWithoutUnwinding);
    Run(exePath, settingsDir, dataDir);
#endif
    AfterRun();
    return code;
}

}  // namespace korvo
