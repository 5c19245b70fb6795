// Start-up, the endless game loop, the turn loop and the winner announcement.
#pragma once
#include <string>

namespace korvo {

// The whole program: start-up, then games until Exit. Returns the exit code.
// `exePath` is the running program's own file; `settingsDir` the folder of
// the settings file and the options (empty: beside the program); `dataDir`
// the folder of the scores (empty: the settings folder). The host has put the
// machine into its power-on state (PlatformReset) first; the game's own
// state is reset here.
int RunKorvo(const std::string& exePath, const std::string& settingsDir = {}, const std::string& dataDir = {});
#ifndef __cpp_exceptions
// Built without C++ exceptions (the browser's edition) the program's end
// cannot unwind to RunKorvo, which then never returns: the run is ended
// inside Halt and `ended` called with the exit code. It must not return.
using RunEndHook = void (*)(int code);
void SetRunEndHook(RunEndHook ended);
#endif

void RegisterLinkedDriver();
void RegisterLinkedFont();
[[noreturn]] void GraphicsAbort(const std::string& name, const std::string& separator);
void InstallBreakHook();
void RestoreBreakHook();
void BreakHandler();
void StartGraphics();
std::string ProgramDirFrom(const std::string& exePath);
// The start of every game: counters, hit memory, shapes, settings, screen.
void SetUpGame();
void GameLoop();
void TurnLoop();
void AnnounceWinner();
// What AnnounceWinner flashes in the status line.
extern const char PlayerWinsText[];
extern const char ComputerWinsText[];

}  // namespace korvo
