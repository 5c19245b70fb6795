// The two-byte settings file: board size, sound switch.
//
// Saving never leaves a half-written file and never stops the game (the
// player's files' discipline, platform/files.h): whatever goes wrong, the
// old file stays, nothing is reported, and the player's choice holds for
// the rest of the run. As the game always did, it opens the file for
// reading and writing, so a file that may not be written is as no file.
#include <string>

#include "core/game_state.h"
#include "menu/menu.h"
#include "platform/files.h"

namespace korvo {

const char SettingsFileName[] = "Korvo.Cfg";

namespace {

constexpr uint8_t DefaultBoardSize = 10;

std::string SettingsPath() {
    const std::string& dir = GameState.SettingsDir.empty() ? GameState.ProgramDir : GameState.SettingsDir;
    return dir + SettingsFileName;
}

// Writes the settings; true when the file now holds them.
bool WriteSettingsFile() {
    const char bytes[2] = {char(GameState.BoardSize), char(GameState.SoundOn ? 1 : 0)};
    return ReplacePlayerFile(SettingsPath(), std::string(bytes, 2));
}

void UseDefaults() {
    GameState.BoardSize = DefaultBoardSize;
    GameState.SoundOn = true;
}

}  // namespace

void LoadSettings() {
    if (GameState.UnsavedSettings.Held) {
        // The player's choice, which the file could not take.
        GameState.BoardSize = GameState.UnsavedSettings.BoardSize;
        GameState.SoundOn = GameState.UnsavedSettings.SoundOn;
        return;
    }
    const FileRead file = ReadPlayerFile(SettingsPath(), 2, true);
    if (file.state != FileRead::Found) {
        // Missing, read-only, not a file at all: defaults, and a new file where
        // one may be made.
        UseDefaults();
        WriteSettingsFile();
        return;
    }
    const std::string& bytes = file.bytes;
    if (bytes.size() < 2) {
        // Too short to hold the settings: as good as no file.
        UseDefaults();
        WriteSettingsFile();
        return;
    }
    // The rest of the game needs 5..20; anything else stands for the default.
    const uint8_t size = uint8_t(bytes[0]), sound = uint8_t(bytes[1]);
    GameState.BoardSize = size >= 5 && size <= 20 ? size : DefaultBoardSize;
    GameState.SoundOn = sound > 0;
}

void SaveSettings() {
    const bool written = WriteSettingsFile();
    GameState.UnsavedSettings.Held = !written;
    GameState.UnsavedSettings.BoardSize = GameState.BoardSize;
    GameState.UnsavedSettings.SoundOn = GameState.SoundOn;
}

}  // namespace korvo
