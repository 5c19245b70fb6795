// Korvo in a window.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/game.h"
#include "hosts/common/command_line.h"
#include "hosts/common/folders.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/window_identity.h"
#ifdef KORVO_WITH_LINK
#include "hosts/sdl/link_module.h"
#endif
#include "platform/console.h"
#include "platform/host.h"
#include "scores/scores.h"
#include "platform/options.h"

namespace {

// The running program's own file, where the settings file lives beside it.
std::string SelfPath(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    if (char* base = SDL_GetBasePath()) {
        std::string dir = base;
        SDL_free(base);
        std::string name = argv0 ? argv0 : "korvo";
        size_t slash = name.find_last_of('/');
        return dir + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return argv0 ? argv0 : "korvo";
}

}  // namespace

int main(int argc, char** argv) {
    const korvo::common::CommandLine cl = korvo::common::ParseCommandLine(argc, argv);
    korvo::common::Answer answer;
    if (korvo::common::AnswerCommandLine(cl, "korvo", answer)) {
        std::FILE* out = answer.mistake ? stderr : stdout;
        std::fputs(answer.text.c_str(), out);
        // Help or version that could not be written is a failure.
        return std::fflush(out) == 0 || answer.mistake ? answer.exitCode : 1;
    }
    std::string exe = SelfPath(argv[0]);
    const korvo::common::FolderFacts folders = korvo::common::GatherFolderFacts(korvo::ProgramDirFrom(exe));
    if (cl.action == korvo::common::CommandLine::Scores) {
        std::fputs(korvo::ScoresReportAt(korvo::common::ChooseSettingsDir(folders), korvo::common::ChooseDataDir(folders))
                       .c_str(),
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
#ifdef KORVO_WITH_LINK
    if (cl.action == korvo::common::CommandLine::List) {
        korvo::sdl::UseLinkModule([] {});
        std::string text;
        const int code = korvo::sdl::ListLocalGames(3.0, text);
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? code : 1;
    }
#endif
    korvo::sdl::NameTheApplication();
    korvo::sdl::SdlHost host;
    host.StartFullscreen(cl.fullscreen);
    host.StartStateChosen(cl.stateChosen);
    korvo::PlatformReset(&host);
#ifdef KORVO_WITH_LINK
    korvo::sdl::UseLinkModule([&host] { host.Wake(); });
#endif
    korvo::SetLinkStart(cl.link);
    // Ctrl-C at the terminal is the game's Ctrl-Break, which stops nothing.
    korvo::ClaimTerminalBreak(true);
    // The window's place is kept in the options beside the settings.
    const std::string settingsDir = korvo::common::ChooseSettingsDir(folders);
    korvo::SetOptionsDir(settingsDir);
    const std::string dataDir = korvo::common::ChooseDataDir(folders);
    host.KeepRecordsIn(dataDir);
    return korvo::RunKorvo(exe, settingsDir, dataDir);
}
