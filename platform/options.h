// The options file: the choices beyond the original's (the opponent, the
// player's name, link play, the window's place), kept apart from Korvo.Cfg
// so that the two-byte settings file stays as the original reads it.
//
// Text, one "key=value" a line ('#' starts a comment). It lives in the
// settings file's folder and is written as the player's files are
// (platform/files.h): nothing is lost on any failure, and a choice that
// could not be written holds for the rest of the run. Unknown keys and
// comments are kept as they were read, so that a newer version's choices
// survive an older one. A damaged file gives the defaults and is kept aside
// as "Korvo.Opt.bad" when a choice is next saved; one that cannot be read
// is never written over.
#pragma once
#include <string>

namespace korvo {

extern const char OptionsFileName[];  // "Korvo.Opt"

// The folder of the options file, ending in a separator (empty: the current
// folder). Set once before the options are read; the game sets it at
// start-up from the settings file's folder, a host may set it earlier.
void SetOptionsDir(const std::string& dir);
const std::string& OptionsDir();

// The value of `key`, or `fallback` when the file has none. The file is
// read at the first call after SetOptionsDir and again after ReloadOptions.
std::string GetOption(const std::string& key, const std::string& fallback = {});
// Sets `key` and writes the file at once. False when it could not be
// written (or `key` is not letters, digits and "_-.", or `value` holds a
// control byte); the value holds in this run all the same.
bool SetOption(const std::string& key, const std::string& value);
// Reads the file again at the next GetOption (the game does so at each
// game, as it does with the settings).
void ReloadOptions();

}  // namespace korvo
