// The one host file that reaches the game: the program's start, the same
// for every host.
#include "hosts/common/korvo_main.h"

#include <cstdio>

#include "core/game.h"
#include "hosts/common/command_line.h"
#include "hosts/common/folders.h"
#include "link/link_game.h"
#include "menu/menu.h"
#include "platform/options.h"
#include "scores/scores.h"

namespace korvo::common {

namespace {

bool TellOnStreams(const std::string& text, bool mistake, const std::string&) {
    std::FILE* out = mistake ? stderr : stdout;
    std::fputs(text.c_str(), out);
    return std::fflush(out) == 0;
}

}  // namespace

std::string SettingsFileName() { return korvo::SettingsFileName; }
std::string ScoresFileName() { return korvo::ScoresFileName; }
bool LinkGameUnderway() { return korvo::LinkGameUnderway(); }
void AskLinkStart(const LinkStart& start) { korvo::AskLinkStart(start); }

int KorvoMain(Host& host, const HostServices& s, int argc, const char* const* argv) {
    const auto tell = [&s](const std::string& text, bool mistake, const std::string& box = {}) {
        return s.tell ? s.tell(text, mistake, box) : TellOnStreams(text, mistake, box);
    };
    const CommandLine cl = ParseCommandLine(argc, argv);
    Answer answer;
    if (AnswerCommandLine(cl, s.program, answer))
        // Help or version that could not be written is a failure.
        return tell(answer.text, answer.mistake, answer.box) || answer.mistake ? answer.exitCode : 1;
    if (cl.action == CommandLine::List && s.listGames) {
        std::string text;
        const int code = s.listGames(text);
        return tell(text, false) ? code : 1;
    }

    std::string settingsDir, dataDir;
    if (s.folders) {
        s.folders(settingsDir, dataDir);
    } else {
        const FolderFacts facts = GatherFolderFacts(ProgramDirFrom(s.programPath));
        settingsDir = ChooseSettingsDir(facts);
        dataDir = ChooseDataDir(facts);
    }
    if (cl.action == CommandLine::Scores) return tell(ScoresReportAt(settingsDir, dataDir), false) ? 0 : 1;

    // The window's place is kept in the options beside the settings, read
    // when the window opens.
    SetOptionsDir(settingsDir);
    if (s.start) s.start(StartChoices{cl.fullscreen, cl.stateChosen, settingsDir, dataDir});

    PlatformReset(&host);
    if (LinkNetwork* network = s.network ? s.network(s.wake) : nullptr) SetLinkNetwork(network);
    if (s.crypto) SetLinkCrypto(s.crypto);
    SetLinkStart(cl.link.mode != LinkStart::None ? cl.link : s.link);
    SetScoresStoredHook(s.scoresStored);
    SetScoresKept(s.scoresKept);
#ifndef __cpp_exceptions
    if (s.ended) SetRunEndHook(s.ended);
#endif
    // Ctrl-C at the terminal is the game's Ctrl-Break, which stops nothing.
    if (s.terminalBreak) ClaimTerminalBreak(true);

    const std::string programPath = s.programPath;
    const auto game = [&] { return RunKorvo(programPath, settingsDir, dataDir); };
    const int code = s.run ? s.run(game) : game();
    if (s.finish) s.finish(code);
    return code;
}

}  // namespace korvo::common
