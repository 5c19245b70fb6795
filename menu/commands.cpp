// The five menu commands and the three ways to reach them: function keys,
// clicks on the menu bar and the keyboard menu.
#include "core/game.h"
#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"

namespace korvo {

void RunCommand(uint8_t n) {
    Beep(300, 20);
    switch (n) {
    case 1:
        // A link game is given up only when the partner agrees.
        if (LinkGameOn())
            LinkAskNewGame();
        else
            GameState.NewGameRequested = true;
        break;
    case 2: {
        // The running game keeps its size; the next one loads it from the file.
        const uint8_t before = GameState.BoardSize;
        AskBoardSize();
        if (GameState.BoardSize != before) {
            SaveSettings();
            GameState.BoardSize = before;
            // A link game keeps the host's size; the new one waits for a
            // game against the computer.
            if (!LinkGameOn()) GameState.NewGameRequested = true;
        }
        break;
    }
    case 3: {
        GameState.SoundOn = !GameState.SoundOn;
        StatusLine(GameState.SoundOn ? "Sound ON" : "Sound OFF", 8);
        Beep(1000, 10);
        // A link game runs at the host's size; the file keeps the player's own.
        const uint8_t running = GameState.BoardSize;
        GameState.BoardSize = LinkOwnBoardSize(running);
        SaveSettings();
        GameState.BoardSize = running;
        Delay(200);
        StatusLine(GameState.StatusText, 0);
        Beep(100, 10);
        break;
    }
    case 4:
        ShowInfo();
        break;
    case 5:
        ExitProgram();
    default:
        break;
    }
}

void ExitProgram() {
    LinkExit();
    if (GameState.SavedImageSize != 0) {
        FreeMem(GameState.SavedImage, GameState.SavedImageSize);
        GameState.SavedImage = nullptr;
        GameState.SavedImageSize = 0;
    }
    // The window's close button may land here while the help window is open.
    ReleaseInfoImage();
    CloseGraph();
    RestoreBreakHook();
    Halt(0);
}

void HighlightMenuItem(int item, int colour) {
    if (item < 1 || item > 5) return;
    const int x0 = (item - 1) * 80;
    const char* label = MenuItems[item];
    HidePointer();
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetFillStyle(SolidFill, colour);
    Bar(x0 + 10, 16, x0 + TextWidth(label) + 50, TextHeight(label) + 21);
    SetColor(colour == 15 ? 0 : 15);
    OutTextXY(x0 + 30, 20, label);
    ShowPointer();
}

void KeyboardMenu() {
    Beep(300, 10);
    HidePointer();
    HighlightMenuItem(1, 9);
    ShowPointer();
    int k = 1;
    const TKeyFlags& keys = GameState.KeyFlags;
    do {
        ClearKeyFlags();
        if (PollKey()) {
            HidePointer();
            const bool moved = keys.Left || keys.Right;
            if (moved) HighlightMenuItem(k, 15);
            if (keys.Right) k = k == 5 ? 1 : k + 1;
            if (keys.Left) k = k == 1 ? 5 : k - 1;
            if (moved) HighlightMenuItem(k, 9);
            if (keys.Enter) RunCommand(uint8_t(k));
            ShowPointer();
        }
    } while (!keys.Esc && !GameState.NewGameRequested);
    HighlightMenuItem(k, 15);
}

void MenuKeys() {
    const TKeyFlags& keys = GameState.KeyFlags;
    if (keys.F1) RunCommand(1);
    if (keys.F2) RunCommand(2);
    if (keys.F3) RunCommand(3);
    if (keys.F4) RunCommand(4);
    if (keys.F5) RunCommand(5);
    if (keys.F7) OpponentCommand();
    if (keys.F8) ScoresCommand();
    if (keys.F9) LinkCommand();
    if (keys.F12) LinkSayCommand();
    if (keys.F10) KeyboardMenu();
}

bool MenuClick() {
    const int x = GameState.PressX, y = GameState.PressY;
    if (y < 20 || y > 30) return false;
    // A press in the band is used up even between the items.
    if (x >= 20 && x <= 80) RunCommand(1);
    else if (x >= 100 && x <= 160) RunCommand(2);
    else if (x >= 180 && x <= 240) RunCommand(3);
    else if (x >= 260 && x <= 320) RunCommand(4);
    else if (x >= 340 && x <= 400) RunCommand(5);
    else if (x >= 490 && x <= 590) KeyboardMenu();
    return true;
}

}  // namespace korvo
