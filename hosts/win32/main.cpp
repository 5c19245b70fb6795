// Korvo for Windows: the window on the main thread, the game on its own.
#include <windows.h>

#include <string>
#include <thread>

#include "core/game.h"
#include "hosts/win32/bridge.h"
#include "hosts/win32/clock.h"
#include "hosts/win32/settings_dir.h"
#include "hosts/win32/sound.h"
#include "hosts/win32/win32_host.h"
#include "hosts/win32/window.h"

using namespace korvo::win32;

int main() {
    std::wstring exe = ExePath();
    const std::string exePath = Utf8(exe), settingsDir = Utf8(SettingsFolder(exe));

    WinClock clock;
    Bridge bridge;
    WinWindow window(bridge, clock);
    WinSound sound(clock);
    bool windowThread = window.Start(GetModuleHandleW(nullptr));
    WinHost host(bridge, window, sound, clock);
    korvo::PlatformReset(&host);

    int code = 1;
    std::thread game([&] {
        code = korvo::RunKorvo(exePath, settingsDir);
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
