#include "hosts/common/folders.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "hosts/common/korvo_main.h"

#ifndef KORVO_INSTALL_BINDIR
#define KORVO_INSTALL_BINDIR ""
#endif

namespace korvo::common {

namespace {

namespace fs = std::filesystem;

bool Absolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// The same folder, spelt with or without a final slash or doubled slashes.
bool SameFolder(const std::string& a, const std::string& b) {
    auto norm = [](const std::string& p) {
        std::string s = fs::path(p).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    return norm(a) == norm(b);
}

}  // namespace

std::string ChooseSettingsDir(const FolderFacts& f) {
    const bool installed = Absolute(f.InstallBinDir) && Absolute(f.ProgramDir) &&
                           SameFolder(f.ProgramDir, f.InstallBinDir);
    if (!installed && (f.ProgramDirWritable || f.FileBesideProgram)) return f.ProgramDir;
    // A relative $XDG_CONFIG_HOME is to be ignored, as an unset one.
    if (Absolute(f.ConfigHome)) return WithSlash(f.ConfigHome) + "korvo/";
    if (Absolute(f.Home)) return WithSlash(f.Home) + ".config/korvo/";
    // Nowhere else to go: the program's folder, where saving may well fail.
    return f.ProgramDir;
}

std::string ChooseDataDir(const FolderFacts& f) {
    const std::string settings = ChooseSettingsDir(f);
    if (settings == f.ProgramDir) return settings;
    // As for the configuration: a relative $XDG_DATA_HOME counts as unset.
    if (Absolute(f.DataHome)) return WithSlash(f.DataHome) + "korvo/";
    if (Absolute(f.Home)) return WithSlash(f.Home) + ".local/share/korvo/";
    return settings;
}

FolderFacts GatherFolderFacts(const std::string& programDir, const char* configHome, const char* home,
                              const char* installBinDir, const char* dataHome) {
    FolderFacts f;
    f.ProgramDir = programDir;
    const std::string dir = programDir.empty() ? "." : programDir;
#ifndef _WIN32
    f.ProgramDirWritable = faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
    struct stat st;
    f.FileBesideProgram = lstat((programDir + SettingsFileName()).c_str(), &st) == 0;
#else
    // A Windows host chooses its own folder; this is only a rough guess.
    std::error_code probe;
    f.ProgramDirWritable = (fs::status(dir, probe).permissions() & fs::perms::owner_write) != fs::perms::none;
    f.FileBesideProgram = fs::exists(fs::symlink_status(programDir + SettingsFileName(), probe));
#endif

    if (!configHome) configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome) f.ConfigHome = configHome;
    if (!dataHome) dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome) f.DataHome = dataHome;
    if (home) {
        f.Home = home;
    } else {
        if (const char* env = std::getenv("HOME")) f.Home = env;
#ifndef _WIN32
        if (!Absolute(f.Home))
            if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) f.Home = pw->pw_dir;
#endif
    }

    // Compared with the program's folder as the system reports it: links resolved.
    if (!installBinDir) installBinDir = KORVO_INSTALL_BINDIR;
    if (*installBinDir) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(installBinDir, ec);
        f.InstallBinDir = ec ? std::string(installBinDir) : canonical.string();
    }
    return f;
}

}  // namespace korvo::common
