// Korvo for Windows: the window on the main thread, the game on its own.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/game.h"
#include "hosts/common/command_line.h"
#include "hosts/link/relay_link.h"
#include "platform/options.h"
#include "hosts/win32/bridge.h"
#include "hosts/win32/clock.h"
#include "hosts/win32/link_crypto.h"
#include "hosts/win32/settings_dir.h"
#include "scores/scores.h"
#include "hosts/win32/sound.h"
#include "hosts/win32/win32_host.h"
#include "hosts/win32/window.h"

using namespace korvo::win32;

namespace {

// Text for the player outside the window: to the standard stream where
// there is one (a console that redirected it, a script), else in a box,
// as `box` lays it out for the box's proportional font when it is given.
void Tell(const std::string& text, bool mistake, const std::string& box = {}) {
    HANDLE h = GetStdHandle(mistake ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) {
        std::FILE* f = mistake ? stderr : stdout;
        std::fputs(text.c_str(), f);
        std::fflush(f);
        return;
    }
    MessageBoxW(nullptr, Wide(box.empty() ? text : box).c_str(), L"Korvo",
                MB_OK | (mistake ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace

int main() {
    TraceInBinary();
    // The command line as the SDL window reads it (UTF-8).
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; wide && i < argc; ++i) args.push_back(Utf8(wide[i]));
    if (wide) LocalFree(wide);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const korvo::common::CommandLine cl = korvo::common::ParseCommandLine(int(args.size()), argv.data());
    korvo::common::Answer answer;
    if (korvo::common::AnswerCommandLine(cl, "korvo", answer)) {
        Tell(answer.text, answer.mistake, answer.box);
        return answer.exitCode;
    }
    if (cl.action == korvo::common::CommandLine::Scores) {
        const std::string dir = Utf8(SettingsFolder(ExePath()));
        Tell(korvo::ScoresReportAt(dir, dir), false);
        return 0;
    }

    if (cl.action == korvo::common::CommandLine::List) {
        korvo::net::DesktopNetwork network([] {});
        std::string text;
        const int code = korvo::net::ListLocalGames(network, 0, text);
        Tell(text, false);
        return code;
    }

    std::wstring exe = ExePath();
    const std::string exePath = Utf8(exe), settingsDir = Utf8(SettingsFolder(exe));
    // The window's place is kept beside the settings.
    korvo::SetOptionsDir(settingsDir);

    WinClock clock;
    Bridge bridge;
    WinWindow window(bridge, clock);
    WinSound sound(clock);
    window.StartFullscreen(cl.fullscreen);
    window.StartStateChosen(cl.stateChosen);
    bool windowThread = window.Start(GetModuleHandleW(nullptr));
    WinHost host(bridge, window, sound, clock);
    korvo::PlatformReset(&host);
    host.KeepRecordsIn(settingsDir);
    korvo::net::DesktopNetwork network([&bridge] { bridge.Nudge(); });
    korvo::SetLinkNetwork(&network);
    korvo::SetLinkCrypto(korvo::win32::BcryptLinkCrypto());
    korvo::SetLinkStart(cl.link);

    int code = 1;
    std::thread game([&] {
        // The scores live with the settings: beside the exe or in %APPDATA%\Korvo\.
        code = korvo::RunKorvo(exePath, settingsDir, settingsDir);
        window.GameEnded();
    });
    if (windowThread) window.Run();
    game.join();
    sound.Finish();

    // What a DOS program would have left on the screen.
    std::string text = host.ConsoleText();
    std::string shown;
    for (char c : text)
        if (c != '\a') shown += c;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    if (!shown.empty()) MessageBoxW(nullptr, Wide(shown).c_str(), L"Korvo", MB_OK | MB_ICONERROR);
    return code;
}
