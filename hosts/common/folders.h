// Which folders hold the player's files: the settings (and the options
// beside them) and the game's data (the scores). The choice itself is a pure
// function of a few facts, so that every host can gather them its own way
// (or, like a browser or Windows, supply folders of its own).
#pragma once
#include <string>

namespace korvo::common {

struct FolderFacts {
    std::string ProgramDir;     // the program's folder, ending in '/' (empty: current folder)
    std::string InstallBinDir;  // where an installed copy lives; empty when unknown
    std::string ConfigHome;     // $XDG_CONFIG_HOME as found; empty when unset
    std::string Home;           // the user's home folder; empty when unknown
    bool ProgramDirWritable = false;
    bool FileBesideProgram = false;  // anything named Korvo.Cfg in the program's folder
    std::string DataHome;       // $XDG_DATA_HOME as found; empty when unset
};

// The folder of the settings file, ending in '/' (or empty: the current
// folder). Beside the program for a build folder or an unpacked copy;
// $XDG_CONFIG_HOME/korvo/ (~/.config/korvo/) for an installed copy or one
// whose folder the user may not write and that has no file beside it.
std::string ChooseSettingsDir(const FolderFacts& facts);

// The folder of the game's data, ending in '/' (or empty: the current
// folder). Beside the settings for a copy that keeps them beside itself;
// otherwise $XDG_DATA_HOME/korvo/ (~/.local/share/korvo/).
std::string ChooseDataDir(const FolderFacts& facts);

// The facts on this machine for the running user. A null value is taken
// from the process's environment (installBinDir: the folder this build
// installs to).
FolderFacts GatherFolderFacts(const std::string& programDir, const char* configHome = nullptr,
                              const char* home = nullptr, const char* installBinDir = nullptr,
                              const char* dataHome = nullptr);

}  // namespace korvo::common
