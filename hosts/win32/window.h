// The Windows host's window: made, shown, sized and destroyed on the
// window thread, which does nothing but run its messages. Keys and the
// mouse go to the game thread through the bridge; frames come back through
// it and are scaled here ("sharp bilinear", hosts/common/scaler.h) into a
// DIB section, from which only the changed rectangles are copied to the
// window.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/keymap.h"
#include "hosts/common/frame_pacer.h"
#include "hosts/common/scaler.h"
#include "hosts/win32/bridge.h"
#include "hosts/win32/clock.h"

namespace korvo::win32 {

class WinWindow {
public:
    WinWindow(Bridge& bridge, const WinClock& clock) : bridge_(bridge), clock_(clock) {}
    ~WinWindow();
    WinWindow(const WinWindow&) = delete;
    WinWindow& operator=(const WinWindow&) = delete;

    // ---- window thread ----
    // Registers the window classes and makes the hidden window that takes
    // the game thread's requests.
    bool Start(HINSTANCE instance);
    // Runs the messages until the game has ended.
    void Run();
    // The window opens fullscreen (before Start).
    void StartFullscreen(bool on) { startFullscreen_ = on; }
    // The command line chose fullscreen or a window: the place the player
    // left it in decides the size and position only.
    void StartStateChosen(bool chosen) { windowChosen_ = chosen; }

    // ---- game thread (each waits for the window thread) ----
    bool Open(std::string& why);
    void Close();
    void GameEnded();
    // A new frame waits in the bridge.
    // False when no message could be posted.
    bool NotifyFrame();
    bool IsOpen() const { return hwnd_.load() != nullptr; }
    // The game moved the pointer: so does the system's, if it is over us.
    void WarpPointer(int x, int y);
    // When the game thread hands over the next frame; the window sets the
    // display's refresh rate, everything else is the game thread's.
    common::FramePacer& Pacer() { return pacer_; }
    const common::FramePacer& Pacer() const { return pacer_; }

private:
    static LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);

    bool Create(std::string& why);
    void Destroy();
    void Resize(int w, int h);
    void ShowFrame();
    void OnKey(WPARAM vk, LPARAM lp);
    void OnChar(wchar_t c);
    void OnButton(UINT msg, WPARAM wp, LPARAM lp);
    void ReleaseButtons();
    void ToggleFullscreen();
    void TraceGeometry();
    std::string PlaceNow(HWND hwnd);
    void KeepPlace(HWND hwnd);
    void PushKey(uint8_t ascii, uint8_t scan);

    Bridge& bridge_;
    const WinClock& clock_;
    HINSTANCE instance_ = nullptr;
    HWND control_ = nullptr;
    std::atomic<HWND> hwnd_{nullptr};
    common::FramePacer pacer_;

    // The picture: a DIB section of the client area's size.
    HDC memDC_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint8_t* bits_ = nullptr;
    int dibW_ = 0, dibH_ = 0;
    common::WindowGeometry box_;  // the picture in the client area
    common::SharpScaler scaler_;
    std::vector<uint8_t> frame_;
    bool haveFrame_ = false;
    bool firstPresent_ = true;

    bool fullscreen_ = false;
    bool startFullscreen_ = false;
    bool windowChosen_ = false;
    std::string placeKept_;  // the window's place as it opened or was last written
    WINDOWPLACEMENT windowed_{};
    bool tracking_ = false;  // asked to hear when the pointer leaves
    unsigned buttonsDown_ = 0;

    // Key presses and the characters they type, as on Linux.
    common::KeyTranslator keys_;
    wchar_t highSurrogate_ = 0;
};

}  // namespace korvo::win32
