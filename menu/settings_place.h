// Which folder holds the settings file. The choice itself is a pure function
// of a few facts, so that every host can gather them its own way (or, like a
// browser or Windows, supply a folder of its own).
#pragma once
#include <string>

namespace korvo {

struct SettingsPlaceFacts {
    std::string ProgramDir;     // the program's folder, ending in '/' (empty: current folder)
    std::string InstallBinDir;  // where an installed copy lives; empty when unknown
    std::string ConfigHome;     // $XDG_CONFIG_HOME as found; empty when unset
    std::string Home;           // the user's home folder; empty when unknown
    bool ProgramDirWritable = false;
    bool FileBesideProgram = false;  // anything named Korvo.Cfg in the program's folder
};

// The folder of the settings file, ending in '/' (or empty: the current
// folder). Beside the program for a build folder or an unpacked copy;
// $XDG_CONFIG_HOME/korvo/ (~/.config/korvo/) for an installed copy or one
// whose folder the user may not write and that has no file beside it.
std::string ChooseSettingsDir(const SettingsPlaceFacts& facts);

// The facts on this machine for the running user. A null value is taken
// from the process's environment (installBinDir: the folder this build
// installs to).
SettingsPlaceFacts GatherSettingsPlaceFacts(const std::string& programDir, const char* configHome = nullptr,
                                            const char* home = nullptr, const char* installBinDir = nullptr);

}  // namespace korvo
