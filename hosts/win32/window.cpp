/*
 * Runs two windows on one thread: a message-only control window that carries out the game thread's
 * requests, and the visible one that shows the picture and collects input. Open and Close send to
 * the control window, so they block until Create or Destroy has run there; frame notices and the
 * end of the game are only posted. A frame notice leads to ShowFrame, which takes the frame from
 * the bridge, scales it into a bitmap of the client area's size and copies the changed parts.
 * Input goes the other way, from OnMessage into the bridge. Start has to succeed before Open can.
 */
#include "hosts/win32/window.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "hosts/common/keymap.h"
#include "hosts/win32/keys.h"
#include "hosts/common/letterbox.h"
#include "hosts/common/window_rules.h"
#include "hosts/common/window_place.h"
#include "hosts/win32/window_place.h"
#include "platform/options.h"
#include "platform/graph.h"
#include "platform/palette.h"

namespace korvo::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"KorvoWindow";
constexpr wchar_t kControlClass[] = L"KorvoControl";

// Requests of the game thread to the hidden control window.
constexpr UINT kMsgOpen = WM_APP + 1;
constexpr UINT kMsgClose = WM_APP + 2;
constexpr UINT kMsgEnded = WM_APP + 3;
// To the game window: a frame waits in the bridge.
constexpr UINT kMsgFrame = WM_APP + 4;

// Creation, the minimum size and both directions of the fullscreen switch share this value, so the
// bits removed for fullscreen are the ones put back.
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;

// ": " and the system's text for the last error; empty when it has none.
std::string LastErrorText() {
    // Read first, as a later system call may overwrite it.
    DWORD code = GetLastError();
    if (code == 0) return "";
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. IGNORE_INSERTS is needed because no arguments are
    // supplied for placeholders in the text. On failure the pointer stays null and the number is
    // used, as in "error 5".
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = text ? Utf8(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    // The trimming turns "Access is denied.\r\n" into "Access is denied", so the result can follow
    // Create's own words.
    return ": " + s;
}

// GetKeyState answers for the message being handled, not for this instant, so a modifier matches
// its key press even when the queue lags. The top bit means held; the lowest is the toggle that
// OnKey reads for the lock keys.
bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

// Has to run on the window thread, since DestroyWindow works only on the thread that made the
// window.
WinWindow::~WinWindow() {
    Destroy();
    if (control_) DestroyWindow(control_);
}

bool WinWindow::Start(HINSTANCE instance) {
    instance_ = instance;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WinWindow::ControlProc;
    wc.hInstance = instance;
    wc.lpszClassName = kControlClass;
    if (!RegisterClassExW(&wc)) return false;

    WNDCLASSEXW gw{};
    gw.cbSize = sizeof gw;
    gw.lpfnWndProc = &WinWindow::WindowProc;
    gw.hInstance = instance;
    gw.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    gw.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    gw.hCursor = nullptr;  // set per message: none over the picture
    gw.hbrBackground = nullptr;
    gw.lpszClassName = kWindowClass;
    RegisterClassExW(&gw);  // a failure shows when the window is made

    // HWND_MESSAGE makes a window that is never shown and gets no broadcasts. The last argument
    // reaches WM_NCCREATE, where the window procedure stores it to find this object again.
    control_ = CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    return control_ != nullptr;
}

// GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
// TranslateMessage is what makes WM_CHAR out of key presses, and OnChar depends on it.
void WinWindow::Run() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// ---- requests from the game thread ----

bool WinWindow::Open(std::string& why) {
    if (!control_) {
        why = "the window system cannot be reached";
        return false;
    }
    // Returns only after Create has finished on the window thread, so the caller's string outlives
    // its use there. The window thread must be handling messages, or this waits on.
    return SendMessageW(control_, kMsgOpen, 0, reinterpret_cast<LPARAM>(&why)) != 0;
}

void WinWindow::Close() {
    if (control_) SendMessageW(control_, kMsgClose, 0, 0);
}

// PostQuitMessage acts on the calling thread's own queue, so the request goes through ControlProc
// to end the loop in Run.
void WinWindow::GameEnded() {
    if (control_)
        PostMessageW(control_, kMsgEnded, 0, 0);
    else
        PostQuitMessage(0);
}

// The handle is loaded once, so the test and the post concern the same window. False covers both
// no window and a failed post; WinHost::HandFrame then withdraws its notice.
bool WinWindow::NotifyFrame() {
    HWND h = hwnd_.load();
    return h && PostMessageW(h, kMsgFrame, 0, 0);
}

// Runs on the game thread, so it works from the bridge's copy of the geometry and not from box_,
// which Resize changes on the window thread.
void WinWindow::WarpPointer(int x, int y) {
    common::WindowGeometry box;
    // Only a pointer that is over the window belongs to the game.
    if (!bridge_.Placement(box)) return;
    HWND h = hwnd_.load();
    if (!h) return;
    int cx, cy;
    box.ScreenToWindow(x, y, cx, cy);
    POINT p{cx, cy};
    // SetCursorPos wants screen coordinates: client point (100, 50) in a client area starting at
    // (300, 200) becomes (400, 250).
    ClientToScreen(h, &p);
    SetCursorPos(p.x, p.y);
    if (TraceOn()) Trace("warp x=" + std::to_string(x) + " y=" + std::to_string(y));
}

LRESULT CALLBACK WinWindow::ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Null until WM_NCCREATE has stored it. Only the request messages use it, and they need
    // control_, which is set after creation. WM_NCCREATE itself goes on to DefWindowProcW, whose
    // answer lets creation continue.
    auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (msg) {
    case kMsgOpen:
        return self->Create(*reinterpret_cast<std::string*>(lp)) ? 1 : 0;
    case kMsgClose:
        self->Destroy();
        return 0;
    case kMsgEnded:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// ---- the window ----

bool WinWindow::Create(std::string& why) {
    // Opening an open window succeeds and changes nothing.
    if (hwnd_.load()) return true;
    // Read while the game thread waits for this window: the options are its.
    const StartPlace place = ChooseStartPlace(GetOption(common::WindowPlaceKey), kWindowedStyle);
    const RECT& f = place.frame;
    HWND hwnd = CreateWindowExW(0, kWindowClass, L"Korvo", kWindowedStyle, f.left, f.top, f.right - f.left,
                                f.bottom - f.top, nullptr, nullptr, instance_, this);
    if (!hwnd) {
        why = "the window cannot be opened" + LastErrorText();
        return false;
    }
    // Set before the window is shown: OnMessage ignores a WM_SIZE whose window is not yet the one
    // in hwnd_.
    hwnd_ = hwnd;
    if (HDC dc = GetDC(hwnd)) {
        pacer_.SetRefreshHz(GetDeviceCaps(dc, VREFRESH));
        ReleaseDC(hwnd, dc);
    }
    // SetWindowPlacement also shows the window, in the state the placement names, so only the
    // other branch needs ShowWindow.
    if (place.remembered)
        SetWindowPlacement(hwnd, &place.placement);
    else
        ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    // A remembered fullscreen counts only if the command line made no choice. The switch comes
    // after the placement, so that windowed_ records the place to return to.
    if (startFullscreen_ || (place.fullscreen && !windowChosen_)) ToggleFullscreen();
    RECT client;
    GetClientRect(hwnd, &client);
    Resize(client.right, client.bottom);
    // Taken after the switch to fullscreen, so that the start state itself does not count as a
    // change in KeepPlace.
    placeKept_ = PlaceNow(hwnd);
    // The system's pointer may be elsewhere from the start.
    if (!tracking_ && !bridge_.PointerInside()) bridge_.Push(Handover{Handover::PointerLeft, {}});
    if (TraceOn()) Trace("window shown wall=" + std::to_string(WinClock::WallUs()));
    return true;
}

void WinWindow::TraceGeometry() {
    HWND hwnd = hwnd_.load();
    RECT client;
    if (!TraceOn() || !hwnd || !GetClientRect(hwnd, &client)) return;
    // A client rectangle starts at 0,0, so its right and bottom are the width and height; the
    // position on the screen has to be asked for separately.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    Trace("window client x=" + std::to_string(origin.x) + " y=" + std::to_string(origin.y) +
          " w=" + std::to_string(client.right) + " h=" + std::to_string(client.bottom));
    // The whole window and its monitor's work area: whether it fits.
    RECT frame;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetWindowRect(hwnd, &frame) && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
        auto rect = [](const RECT& r) {
            return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                   std::to_string(r.bottom);
        };
        Trace("window frame " + rect(frame) + " work " + rect(mi.rcWork));
    }
}

// The place is read while the window still exists, and hwnd_ is cleared before DestroyWindow so
// that NotifyFrame stops posting to it. With nothing open each step finds its handle null. The
// last frame is kept, so a window opened again can show it at once.
void WinWindow::Destroy() {
    HWND h = hwnd_.load();
    if (h) KeepPlace(h);
    hwnd_ = nullptr;
    if (h) DestroyWindow(h);
    if (memDC_) {
        // A bitmap cannot be deleted while it is selected into a device context, so the original
        // one goes back in first.
        SelectObject(memDC_, oldBitmap_);
        DeleteDC(memDC_);
        memDC_ = nullptr;
    }
    if (dib_) DeleteObject(dib_);
    dib_ = nullptr;
    bits_ = nullptr;
    dibW_ = dibH_ = 0;
    bridge_.SetPlacement(common::WindowGeometry{}, false);
}

// Fits the picture to a new client area. The bitmap is replaced only when the size differs, but it
// is blanked and redrawn from the last frame each time. If no new bitmap can be made, the old one
// stays in use with its old size and layout.
void WinWindow::Resize(int w, int h) {
    HWND hwnd = hwnd_.load();
    if (!hwnd || w <= 0 || h <= 0) return;  // minimised
    if (w != dibW_ || h != dibH_) {
        if (!memDC_) {
            memDC_ = CreateCompatibleDC(nullptr);
            if (!memDC_) return;
        }
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;  // top row first
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The pixel memory belongs to the bitmap and goes with it; bits_ must not be freed or used
        // after dib_ is deleted.
        HBITMAP dib = CreateDIBSection(memDC_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dib) return;
        HGDIOBJ old = SelectObject(memDC_, dib);
        // The new bitmap is already selected, which frees the old one for deletion. Only the first
        // selection returns the context's original bitmap, the one Destroy needs.
        if (dib_) {
            DeleteObject(dib_);
        } else {
            oldBitmap_ = old;
        }
        dib_ = dib;
        bits_ = static_cast<uint8_t*>(bits);
        dibW_ = w;
        dibH_ = h;
    }
    // GDI may hold drawing calls back in a batch; they have to finish before the pixels are
    // written directly.
    GdiFlush();
    std::memset(bits_, 0, size_t(dibW_) * dibH_ * 4);  // black bars
    box_.picture = common::Letterbox(w, h);  // client pixels are the window's points
    const common::Area& a = box_.picture;
    // A DIB's 32-bit pixels are 0x00RRGGBB, as the palette is written.
    uint32_t pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = EgaPalette[i];
    scaler_.Configure(a.w, a.h, pal);
    // The target is the picture's top left pixel inside the bitmap. With dibW_ 1000 and the
    // picture at x 100, y 20 it lies 20 * 1000 * 4 + 100 * 4 = 80400 bytes in. The row step is the
    // full bitmap width, 4000 bytes, which skips the side bars.
    if (haveFrame_) scaler_.Update(frame_.data(), bits_ + size_t(a.y) * dibW_ * 4 + size_t(a.x) * 4, dibW_ * 4, true);
    InvalidateRect(hwnd, nullptr, FALSE);
    POINT p;
    RECT client;
    // WindowFromPoint rules out a pointer over another window lying on top, and PtInRect one over
    // the title bar or border. ScreenToClient converts p in place, so the order matters.
    bool inside = GetCursorPos(&p) && WindowFromPoint(p) == hwnd && ScreenToClient(hwnd, &p) &&
                  GetClientRect(hwnd, &client) && PtInRect(&client, p);
    bridge_.SetPlacement(box_, inside || tracking_);
    TraceGeometry();
}

void WinWindow::ShowFrame() {
    HWND hwnd = hwnd_.load();
    if (!bridge_.TakeFrame(frame_) || !hwnd) return;
    haveFrame_ = true;
    // The frame is not lost without a bitmap: Resize draws it from frame_ once it has made one.
    if (!bits_) return;
    uint64_t t0 = clock_.NowUs();
    const common::Area& a = box_.picture;
    const std::vector<common::DirtyRect>& rects =
        scaler_.Update(frame_.data(), bits_ + size_t(a.y) * dibW_ * 4 + size_t(a.x) * 4, dibW_ * 4, false);
    if (rects.empty()) return;
    long pixels = 0;
    if (HDC dc = GetDC(hwnd)) {
        // Rectangles count from the picture's corner: one at x 8 in a picture at x 100 is copied
        // from 108 to 108, as bitmap and client area share coordinates.
        for (const common::DirtyRect& r : rects) {
            BitBlt(dc, a.x + r.x, a.y + r.y, r.w, r.h, memDC_, a.x + r.x, a.y + r.y, SRCCOPY);
            pixels += long(r.w) * r.h;
        }
        ReleaseDC(hwnd, dc);
    }
    if (TraceOn()) {
        uint64_t wall = WinClock::WallUs();
        if (firstPresent_) Trace("first-present wall=" + std::to_string(wall));
        Trace("present wall=" + std::to_string(wall) + " cost_us=" + std::to_string(clock_.NowUs() - t0) +
              " pixels=" + std::to_string(pixels));
    }
    firstPresent_ = false;
}

std::string WinWindow::PlaceNow(HWND hwnd) {
    WINDOWPLACEMENT wp = windowed_;
    wp.length = sizeof wp;
    // In fullscreen the placement saved on entering is described, not the monitor-wide one. If the
    // query fails, the kept text is returned and KeepPlace sees no change.
    if (!fullscreen_ && !GetWindowPlacement(hwnd, &wp)) return placeKept_;
    return DescribePlace(wp, fullscreen_);
}

// Only a place the player changed is written: a game that was merely run
// leaves no options file behind. Called while the game thread waits for
// the window (or has ended): the options are the game thread's.
void WinWindow::KeepPlace(HWND hwnd) {
    const std::string text = PlaceNow(hwnd);
    if (text != placeKept_) SetOption(common::WindowPlaceKey, text);
    placeKept_ = text;
}

void WinWindow::ToggleFullscreen() {
    HWND hwnd = hwnd_.load();
    if (!hwnd) return;
    if (!fullscreen_) {
        // Borderless over the whole monitor the window is on.
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        windowed_.length = sizeof windowed_;
        // Both queries come before any change, so a failure leaves the window as it was.
        if (!GetWindowPlacement(hwnd, &windowed_) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
            return;
        fullscreen_ = true;
        // Only the frame bits are exchanged; others, such as visibility, stay set.
        SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR(kWindowedStyle)) | WS_POPUP);
        // rcMonitor includes the taskbar's strip, unlike rcWork. SWP_FRAMECHANGED makes Windows
        // apply the new style to the frame, and the WM_SIZE that follows rebuilds the picture.
        SetWindowPos(hwnd, HWND_TOP, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                     mi.rcMonitor.bottom - mi.rcMonitor.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR(WS_POPUP)) | kWindowedStyle);
        SetWindowPlacement(hwnd, &windowed_);
        // Moves and sizes nothing; it is there for SWP_FRAMECHANGED, as the border and title bar
        // have just come back.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    if (TraceOn()) Trace(std::string("fullscreen ") + (fullscreen_ ? "on" : "off"));
}

// ---- input ----

void WinWindow::PushKey(uint8_t ascii, uint8_t scan) { bridge_.Push(Handover::Of(common::InputEvent::Key(ascii, scan))); }

void WinWindow::OnKey(WPARAM vk, LPARAM lp) {
    uint8_t scan = uint8_t((lp >> 16) & 0xFF);
    bool extended = (lp >> 24) & 1;
    if (scan == 0) {
        // Some keys arrive without their scan code; ask the layout for it.
        UINT sc = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC_EX);
        scan = uint8_t(sc & 0xFF);
        // The prefix is in the high byte: 0xE04D gives scan 0x4D, extended, while 0xE11D gives
        // 0x1D, not extended.
        extended = (sc & 0xFF00) == 0xE000;
    }
    common::KeyPress p;
    p.key = UsageFromScan(scan, extended, unsigned(vk));
    if (Down(VK_SHIFT)) p.mods |= common::Mod::Shift;
    if (Down(VK_CONTROL)) p.mods |= common::Mod::Ctrl;
    if (Down(VK_LMENU)) p.mods |= common::Mod::Alt;
    if (Down(VK_RMENU)) p.mods |= common::Mod::AltGr;  // AltGr on the layouts that have one
    if (GetKeyState(VK_NUMLOCK) & 1) p.mods |= common::Mod::NumLock;
    if (GetKeyState(VK_CAPITAL) & 1) p.mods |= common::Mod::CapsLock;
    // The layout's character for the key, without modifiers; dead keys
    // have the top bit set.
    UINT ch = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
    // Letters come back as capitals: 'A', 0x41, becomes 'a', 0x61. Shift and Caps Lock travel in
    // mods instead.
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    p.layoutChar = ch;
    // Bit 30 says the key was already down before this message, which means auto-repeat.
    p.repeat = (lp >> 30) & 1;

    if (TraceOn())
        Trace("key vk=" + std::to_string(vk) + " scan=" + std::to_string(scan) + (extended ? " extended" : "") +
              " usage=" + std::to_string(p.key) + " char=" + std::to_string(p.layoutChar));
    // Only a Keystroke enters the bridge from here. Typed text arrives separately as WM_CHAR and
    // passes through the same keys_ in OnChar.
    common::KeyDecision d = keys_.KeyDown(p);
    switch (d.kind) {
    case common::KeyDecision::Keystroke:
        PushKey(d.ascii, d.scan);
        break;
    case common::KeyDecision::ToggleFullscreen:
        ToggleFullscreen();
        break;
    case common::KeyDecision::CtrlBreak:
        bridge_.Push(Handover{Handover::CtrlBreak, {}});
        break;
    case common::KeyDecision::Nothing:
        break;
    }
}

// Characters beyond U+FFFF come as two messages. The high half is held until the low half arrives;
// a low half with no high one before it is dropped.
void WinWindow::OnChar(wchar_t c) {
    if (c >= 0xD800 && c < 0xDC00) {
        highSurrogate_ = c;
        return;
    }
    uint32_t cp = c;
    if (c >= 0xDC00 && c < 0xE000) {
        if (!highSurrogate_) return;
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        cp = 0x10000u + ((uint32_t(highSurrogate_) - 0xD800u) << 10) + (uint32_t(c) - 0xDC00u);
    }
    std::wstring units(1, c);
    if (cp >= 0x10000) units.insert(units.begin(), highSurrogate_);
    // Cleared after any finished character, so a high half left alone cannot join a later low one.
    highSurrogate_ = 0;
    if (TraceOn()) Trace("text U+" + std::to_string(cp));
    for (const common::Keystroke& k : keys_.Text(Utf8(units))) PushKey(k.ascii, k.scan);
}

void WinWindow::OnButton(UINT msg, WPARAM, LPARAM lp) {
    int button = 0;
    bool down = false;
    switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: button = 0; down = true; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: button = 1; down = true; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button = 2; down = true; break;
    case WM_LBUTTONUP: button = 0; break;
    case WM_RBUTTONUP: button = 1; break;
    case WM_MBUTTONUP: button = 2; break;
    default: return;
    }
    HWND hwnd = hwnd_.load();
    // A button held over the window stays ours when the pointer leaves it.
    if (down) {
        // One bit per button: left 1, right 2, middle 4. With left and right held the value is 3;
        // letting go of left leaves 2, and the capture stays until that is gone too.
        buttonsDown_ |= 1u << button;
        SetCapture(hwnd);
    } else {
        // The bit goes before ReleaseCapture, which sends WM_CAPTURECHANGED at once.
        // ReleaseButtons then finds nothing held and reports no lost focus for an ordinary
        // release.
        buttonsDown_ &= ~(1u << button);
        if (!buttonsDown_ && GetCapture() == hwnd) ReleaseCapture();
    }
    int x, y;
    // These macros keep the sign. Under capture the pointer may be left of the client area, and -5
    // would read as 65531 through LOWORD.
    box_.WindowToScreen(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), x, y);
    bridge_.Push(Handover::Of(common::InputEvent::Press(button, down, x, y)));
}

// Losing the capture and losing the focus often come together; clearing the mask makes the second
// call do nothing.
void WinWindow::ReleaseButtons() {
    // The game thread lets go of the buttons it holds (common::LetGoOfButtons).
    if (buttonsDown_) bridge_.Push(Handover{Handover::FocusLost, {}});
    buttonsDown_ = 0;
}

LRESULT CALLBACK WinWindow::WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, when there is no object
    // to hand them to.
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    return self->OnMessage(h, msg, wp, lp);
}

// A case that returns has dealt with the message; one that breaks leaves it to DefWindowProcW at
// the end.
LRESULT WinWindow::OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case kMsgFrame:
        ShowFrame();
        return 0;
    case WM_SIZE:
        if (h == hwnd_.load()) Resize(LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_MOVE:
        TraceGeometry();
        return 0;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        // Windows runs a loop of its own while the window is moved or sized;
        // the game, on its own thread, goes on.
        if (TraceOn())
            Trace(std::string("sizemove ") + (msg == WM_ENTERSIZEMOVE ? "enter" : "exit") +
                  " wall=" + std::to_string(WinClock::WallUs()));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers it all, bars included
    // The bitmap already holds the scaled picture, so uncovering the window needs nothing from the
    // game thread. BeginPaint also marks the area as painted; without it WM_PAINT would keep
    // coming.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        const RECT& r = ps.rcPaint;
        if (memDC_ && bits_)
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memDC_, r.left, r.top, SRCCOPY);
        else
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(h, &ps);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // The limit is for the client area, and the frame is added around it. With borders of 8
        // and a top of 31 the rectangle becomes -8, -31, 168, 128, so the window is at least 176
        // by 159.
        RECT r{0, 0, 160, 120};
        AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        mm->ptMinTrackSize.x = r.right - r.left;
        mm->ptMinTrackSize.y = r.bottom - r.top;
        return 0;
    }
    case 0x02E0: {  // WM_DPICHANGED: the size Windows suggests for the new monitor
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        // In fullscreen the suggested size is passed over, as the window is to go on covering the
        // monitor.
        if (!fullscreen_)
            SetWindowPos(h, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE: {
        // The Exit command's way out; the game takes it at its next look.
        bridge_.Push(Handover{Handover::Close, {}});
        // Not passed on, because DefWindowProcW would destroy the window while the game still
        // runs.
        return 0;
    }
    case WM_SETCURSOR:
        // Over the border and title bar the default handling goes on to show the usual arrows.
        if (LOWORD(lp) == HTCLIENT) {
            SetCursor(nullptr);  // the game draws its own pointer
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE: {
        int x, y;
        box_.WindowToScreen(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), x, y);
        bridge_.Push(Handover::Of(common::InputEvent::MoveTo(x, y)));
        // The request to hear of leaving is good for one WM_MOUSELEAVE, which clears tracking_, so
        // the first move after it asks again. If the request fails, the next move retries.
        if (!tracking_) {
            TRACKMOUSEEVENT t{};
            t.cbSize = sizeof t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = h;
            tracking_ = TrackMouseEvent(&t) != 0;
            bridge_.SetPointerInside(true);
            // The game's pointer comes back where the system's now is.
            bridge_.Push(Handover{Handover::PointerBack, {}});
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        tracking_ = false;
        bridge_.SetPointerInside(false);
        bridge_.Push(Handover{Handover::PointerLeft, {}});
        return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
        OnButton(msg, wp, lp);
        return 0;
    case WM_CAPTURECHANGED:
        // lp is the window that gains the capture. Pressing a second button sets it to h again,
        // which is no loss.
        if (reinterpret_cast<HWND>(lp) != h) ReleaseButtons();
        return 0;
    case WM_KILLFOCUS:
        ReleaseButtons();
        return 0;
    // Alt+F4 goes on to DefWindowProcW, which turns it into WM_CLOSE, so it ends in the same
    // handover as the close button.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window, as everywhere on Windows.
        if (msg == WM_SYSKEYDOWN && wp == VK_F4 && Down(VK_MENU) && !Down(VK_CONTROL) && !Down(VK_SHIFT))
            break;
        OnKey(wp, lp);
        return 0;  // F10 and Alt never reach the system menu
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        OnChar(wchar_t(wp));
        return 0;  // no beep for Alt+letter
    // The accent alone is no input; the composed character follows as WM_CHAR.
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
        return 0;
    case WM_MENUCHAR:
        return MAKELRESULT(0, MNC_CLOSE);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wp itself, so they are masked off before comparing.
        // SC_KEYMENU is the menu being opened from the keyboard.
        if ((wp & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace korvo::win32
