// Menu bar and commands, board size dialog, settings file, Info window.
#pragma once
#include <cstdint>

namespace korvo {

void RunCommand(uint8_t n);
void KeyboardMenu();
void HighlightMenuItem(int item, int colour);
void MenuKeys();
// True when (PressX, PressY) lies on the menu bar (then it has been handled).
bool MenuClick();
// The Exit command after its beep; also the window's close button.
[[noreturn]] void ExitProgram();

void AskBoardSize();

// The commands beyond the original's five, on keys it ignored: F7 the
// choice of opponent, F8 the scores, F9 link play. Each is modal and
// leaves no trace on the screen.
void OpponentCommand();
// The opponent chosen for the next game (the options file's "opponent").
uint8_t ChosenOpponent();
extern const char OpponentOption[];
void ScoresCommand();
void LinkCommand();
// F12 in a link game: a line for the partner ("Say: "); F12 again there,
// the lines said.
void LinkSayCommand();

void LoadSettings();
void SaveSettings();
extern const char SettingsFileName[];

void ShowInfo();
// Where the Info window lies, its outer frame, both end points included;
// the Scores window opens in the same place.
inline constexpr int InfoLeft = 100, InfoTop = 50, InfoRight = 540, InfoBottom = 310;
// The Info window's light grey window with its title band, which the
// Scores window shares.
void DrawInfoFrame();
// Clears the window's text area to light grey; the frame and the title stay.
void ClearInfoText();
// Takes a block and saves the screen under the Info window in it; puts that
// screen back (the block stays held).
void SaveUnderInfo();
void PutBackUnderInfo();
// Gives back the block that holds the screen under the Info window, if one
// is held (the program may end while the window is open).
void ReleaseInfoImage();

}  // namespace korvo
