// Korvo for Windows: the window on the main thread, the game on its own.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/korvo_main.h"
#include "hosts/link/relay_link.h"
#include "hosts/win32/bridge.h"
#include "hosts/win32/clock.h"
#include "hosts/win32/link_crypto.h"
#include "hosts/win32/settings_dir.h"
#include "hosts/win32/sound.h"
#include "hosts/win32/win32_host.h"
#include "hosts/win32/window.h"

using namespace korvo::win32;

namespace {

// Text for the player outside the window: to the standard stream where
// there is one (a console that redirected it, a script), else in a box,
// as `box` lays it out for the box's proportional font when it is given.
bool Tell(const std::string& text, bool mistake, const std::string& box) {
    HANDLE h = GetStdHandle(mistake ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) {
        std::FILE* f = mistake ? stderr : stdout;
        std::fputs(text.c_str(), f);
        std::fflush(f);
        return true;
    }
    MessageBoxW(nullptr, Wide(box.empty() ? text : box).c_str(), L"Korvo",
                MB_OK | (mistake ? MB_ICONERROR : MB_ICONINFORMATION));
    return true;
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

    WinClock clock;
    Bridge bridge;
    WinWindow window(bridge, clock);
    WinSound sound(clock);
    WinHost host(bridge, window, sound, clock);
    bool windowThread = false;

    korvo::common::HostServices services;
    const std::wstring exe = ExePath();
    services.programPath = Utf8(exe);
    // The scores live with the settings: beside the exe or in %APPDATA%\Korvo\.
    services.folders = [&exe](std::string& settingsDir, std::string& dataDir) {
        settingsDir = dataDir = Utf8(SettingsFolder(exe));
    };
    services.tell = Tell;
    services.wake = [&bridge] { bridge.Nudge(); };
    std::unique_ptr<korvo::net::DesktopNetwork> network;
    services.network = [&network](const korvo::LinkWake& wake) {
        network = std::make_unique<korvo::net::DesktopNetwork>(wake);
        return network.get();
    };
    services.listGames = [](std::string& text) {
        korvo::net::DesktopNetwork network([] {});
        return korvo::net::ListLocalGames(network, 0, text);
    };
    services.crypto = BcryptLinkCrypto();
    services.start = [&](const korvo::common::StartChoices& c) {
        window.StartFullscreen(c.fullscreen);
        window.StartStateChosen(c.stateChosen);
        windowThread = window.Start(GetModuleHandleW(nullptr));
        host.KeepRecordsIn(c.settingsDir);
    };
    // Windows' own loop while the window is moved or sized must never stop
    // the game: the window keeps this thread, the game gets one beside it.
    services.run = [&](const std::function<int()>& game) {
        int code = 1;
        std::thread gameThread([&] {
            code = game();
            window.GameEnded();
        });
        if (windowThread) window.Run();
        gameThread.join();
        return code;
    };
    services.finish = [&](int) {
        sound.Finish();
        // What a DOS program would have left on the screen.
        std::string shown;
        for (char c : host.ConsoleText())
            if (c != '\a') shown += c;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        if (!shown.empty()) MessageBoxW(nullptr, Wide(shown).c_str(), L"Korvo", MB_OK | MB_ICONERROR);
    };
    return korvo::common::KorvoMain(host, services, int(args.size()), argv.data());
}
