// Placeholders until the real routines land.
#include "menu/menu.h"
#include "core/game_state.h"
#include "platform/console.h"
namespace korvo {
// Menu commands, keys and highlighting do nothing here and MenuClick reports false; LoadSettings
// sets size 10 with sound on, and ExitProgram ends through Halt(0).
void RunCommand(uint8_t) {}
void KeyboardMenu() {}
void HighlightMenuItem(int, int) {}
void MenuKeys() {}
bool MenuClick() { return false; }
void ExitProgram() { Halt(0); }
void AskBoardSize() {}
void LoadSettings() { GameState.BoardSize = 10; GameState.SoundOn = true; }
void SaveSettings() {}
const char SettingsFileName[] = "Korvo.Cfg";
void ShowInfo() {}
}  // namespace korvo
