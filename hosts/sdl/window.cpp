#include "hosts/sdl/window.h"
#include "hosts/sdl/window_identity.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
#include <dlfcn.h>
#endif

#include "hosts/common/window_rules.h"
#include "hosts/sdl/window_place.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "platform/options.h"
#include "platform/palette.h"

namespace korvo::sdl {

namespace {

bool ByteLane(uint32_t mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

SDL_Rect Letterbox(int w, int h) {
    common::Area a = common::Letterbox(w, h);
    return SDL_Rect{a.x, a.y, a.w, a.h};
}

bool Set(const char* name) { return name && *name; }

// SDL's fullscreen asks the window manager for it. On a bare X server
// (no window manager: a kiosk, a test server) nobody answers, the window
// keeps its size and SDL draws as if it had grown. There the window is
// made to cover the display by hand. An X11 window manager announces
// itself on the root window (_NET_SUPPORTING_WM_CHECK names a window of its
// own that names itself the same way); a window manager that died leaves
// the root's entry behind, naming a window that is gone. Other systems
// always have one.
#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
bool queryFailed = false;
int OnQueryError(Display*, XErrorEvent*) {
    queryFailed = true;
    return 0;
}
#endif

bool HasWindowManager(SDL_Window* window) {
#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // libX11 is already loaded by SDL's X11 driver.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    using RootOf = Window (*)(Display*);
    using Sync = int (*)(Display*, Bool);
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using SetHandler = ErrorHandler (*)(ErrorHandler);
    auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto get = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
    auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    auto root = reinterpret_cast<RootOf>(dlsym(x11, "XDefaultRootWindow"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
    bool found = true;
    if (intern && get && release && root && sync && setHandler) {
        Display* d = info.info.x11.display;
        Atom check = intern(d, "_NET_SUPPORTING_WM_CHECK", True);
        found = false;
        if (check != None) {
            // The window the entry names: 0 when there is none.
            auto named = [&](Window w) -> Window {
                Atom type = None;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                constexpr Atom kWindowType = 33;  // XA_WINDOW
                Window to = 0;
                if (get(d, w, check, 0, 1, False, kWindowType, &type, &format, &n, &after, &data) == 0 && data &&
                    n == 1 && format == 32)
                    to = Window(*reinterpret_cast<unsigned long*>(data));
                if (data) release(data);
                return to;
            };
            // Asking a window that is gone is an X error: caught here, not
            // the end of the program.
            sync(d, False);
            queryFailed = false;
            ErrorHandler previous = setHandler(OnQueryError);
            const Window wm = named(root(d));
            found = wm != 0 && named(wm) == wm;
            sync(d, False);
            setHandler(previous);
            if (queryFailed) found = false;
        }
    }
    dlclose(x11);
    return found;
#else
    (void)window;
    return true;
#endif
}

#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
// SDL 2.26 wakes its event wait by sending a message to the game's window
// over a second X connection. When that message is still on its way as the
// window is destroyed at Exit, the server answers BadWindow on the second
// connection, and Xlib's default handler ends the program with status 1 as
// SDL closes it. That one error is harmless; every other goes on to the
// handler that was there before.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn previousXErrorHandler = nullptr;

int OnXError(Display* d, XErrorEvent* e) {
    constexpr unsigned char kSendEvent = 25;  // X_SendEvent
    if (e->request_code == kSendEvent && e->error_code == BadWindow) return 0;
    return previousXErrorHandler ? previousXErrorHandler(d, e) : 0;
}

// Before SDL's X11 driver starts: SDL keeps the handler it finds and puts it
// back when it closes its connections, so ours is the one that sees the
// error. libX11 stays loaded from here on, and with it the handler.
void GuardWakeUpErrors() {
    static bool done = false;
    if (done) return;
    done = true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11) return;
    using SetHandler = XErrorHandlerFn (*)(XErrorHandlerFn);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) previousXErrorHandler = set(OnXError);
}
#else
void GuardWakeUpErrors() {}
#endif

bool InvisibleDriver(const char* name) {
    return !name || !std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") || !std::strcmp(name, "evdev");
}

// SDL quietly falls back to drivers that show nothing. Unless the user
// chose a driver, offer it only the ones that can show a window (and no
// Wayland without a runtime directory, which only makes libwayland
// complain).
void OfferVisibleDrivers() {
    if (Set(SDL_GetHint(SDL_HINT_VIDEODRIVER))) return;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (InvisibleDriver(name)) continue;
        if (!std::strcmp(name, "wayland") && !Set(std::getenv("WAYLAND_DISPLAY")) &&
            !Set(std::getenv("XDG_RUNTIME_DIR")))
            continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    if (!list.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

std::string NoDisplayReason(const std::string& detail) {
    const char* x11 = std::getenv("DISPLAY");
    if (!Set(x11) && !Set(std::getenv("WAYLAND_DISPLAY"))) return "no display: DISPLAY is not set";
    if (Set(x11) && detail.empty()) return std::string("no display: cannot open display ") + x11;
    return "no display: " + (detail.empty() ? std::string("the window cannot be opened") : detail);
}

}  // namespace

SdlWindow::SdlWindow(const HostClock& clock) : clock_(clock) {
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
}

bool SdlWindow::Open(std::string& why) {
    if (videoUp_) return true;
    OfferVisibleDrivers();
    GuardWakeUpErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string err = SDL_GetError();
        // "x11 not available" and the like say no more than the default.
        why = NoDisplayReason(err.find("not available") != std::string::npos ? "" : err);
        return false;
    }
    // A driver chosen by hand may still be one that shows nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (InvisibleDriver(driver)) {
        why = NoDisplayReason(std::string("SDL's ") + (driver ? driver : "?") + " video driver shows nothing");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // On X11 the window surface is shared memory, no OpenGL needed; other
    // systems get SDL's own choice.
    if (!std::strcmp(driver, "x11")) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    const common::WindowPlace place = ChooseStartPlace(GetOption(common::WindowPlaceKey));
    const bool fullscreenNow = startFullscreen_ || (place.fullscreen && !stateChosen_);

    // Fullscreen from the start is set up while the window is still hidden
    // (asked of the window manager, or done by hand without one); F11 then
    // comes back to the remembered or the default size.
    fullscreen_ = false;
    window_ = SDL_CreateWindow("Korvo", place.x, place.y, place.w, place.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (place.maximised ? SDL_WINDOW_MAXIMIZED : 0) |
                                   (fullscreenNow ? SDL_WINDOW_HIDDEN : 0));
    if (!window_) {
        why = NoDisplayReason(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SetWindowIdentity(window_);
    SDL_SetWindowMinimumSize(window_, 160, 120);
    normal_ = place;
    NotePlace();
    if (fullscreenNow) {
        ToggleFullscreen();
        SDL_ShowWindow(window_);
    }
    placeKept_ = PlaceNow();
    SDL_ShowCursor(SDL_DISABLE);  // the game draws its own pointer

    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0) pacer_.SetRefreshHz(mode.refresh_rate);

    videoUp_ = true;
    surfaceStale_ = true;
    pacer_.Forget();
    if (!SetUpSurface()) {
        why = NoDisplayReason(SDL_GetError());
        Close();
        return false;
    }
    SDL_UpdateWindowSurface(window_);  // black until the first picture
    return true;
}

void SdlWindow::NotePlace() {
    if (!window_ || fullscreen_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)))
        return;
    SDL_GetWindowPosition(window_, &normal_.x, &normal_.y);
    SDL_GetWindowSize(window_, &normal_.w, &normal_.h);
}

std::string SdlWindow::PlaceNow() {
    NotePlace();
    common::WindowPlace p = normal_;
    p.maximised = !fullscreen_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED);
    p.fullscreen = fullscreen_;
    return common::PlaceText(p);
}

// Only a place the player changed is written: a game that was merely run
// leaves no options file behind.
void SdlWindow::KeepPlace() {
    if (!window_) return;
    const std::string text = PlaceNow();
    if (text != placeKept_) SetOption(common::WindowPlaceKey, text);
    placeKept_ = text;
}

void SdlWindow::Close() {
    KeepPlace();
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    surface_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoUp_ = false;
}

bool SdlWindow::SetUpSurface() {
    if (!window_) return false;
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return false;
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    const SDL_PixelFormat* f = ws->format;
    if (f->BytesPerPixel == 4 && ByteLane(f->Rmask) && ByteLane(f->Gmask) && ByteLane(f->Bmask)) {
        surface_ = ws;
    } else {
        // Unusual window format: scale into 32 bits and let SDL convert.
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, ws->w, ws->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!staging_) return false;
        surface_ = staging_;
    }
    uint32_t pal[16];
    for (int i = 0; i < 16; ++i)
        pal[i] = SDL_MapRGB(surface_->format, uint8_t(EgaPalette[i] >> 16), uint8_t(EgaPalette[i] >> 8),
                            uint8_t(EgaPalette[i]));
    dest_ = Letterbox(surface_->w, surface_->h);
    scaler_.Configure(dest_.w, dest_.h, pal);
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    if (staging_) SDL_BlitSurface(staging_, nullptr, ws, nullptr);
    surfaceStale_ = false;
    wholeWindow_ = true;
    return true;
}

bool SdlWindow::Present(uint64_t deadlineUs) {
    if (!window_ || DisplayBlanked()) return false;
    if (surfaceStale_ && !SetUpSurface()) return false;
    uint64_t t0 = clock_.NowUs();
    uint64_t gen = FrameGeneration();
    ComposeFrame(frame_.data());

    // Within a Delay, only a picture that can be sent before the deadline.
    if (deadlineUs) {
        int rows = ScreenHeight;
        if (scaler_.HasFrame() && !wholeWindow_) {
            rows = 0;
            const uint8_t* old = scaler_.LastFrame();
            for (int y = 0; y < ScreenHeight; ++y)
                if (std::memcmp(frame_.data() + y * ScreenWidth, old + y * ScreenWidth, ScreenWidth)) ++rows;
        }
        double pixels = double(rows) * dest_.h / ScreenHeight * dest_.w;
        uint64_t estimate = uint64_t(presentFixedUs_ + pixels * presentNsPerPixel_ / 1000.0);
        if (rows && !common::FramePacer::EndsInTime(t0, estimate, deadlineUs)) return false;
    }

    bool lock = SDL_MUSTLOCK(surface_);
    if (lock && SDL_LockSurface(surface_) != 0) return false;
    uint8_t* base = static_cast<uint8_t*>(surface_->pixels) + size_t(dest_.y) * surface_->pitch +
                    size_t(dest_.x) * 4;
    const std::vector<common::DirtyRect>& rects = scaler_.Update(frame_.data(), base, surface_->pitch, false);
    if (lock) SDL_UnlockSurface(surface_);
    pacer_.Composed(gen);

    long pixels = 0;
    if (!rects.empty() || wholeWindow_) {
        SDL_Surface* ws = staging_ ? SDL_GetWindowSurface(window_) : nullptr;
        if (wholeWindow_) {
            if (ws) SDL_BlitSurface(staging_, nullptr, ws, nullptr);
            SDL_UpdateWindowSurface(window_);
            pixels = long(surface_->w) * surface_->h;
        } else {
            sdlRects_.clear();
            for (const common::DirtyRect& r : rects) {
                SDL_Rect s{dest_.x + r.x, dest_.y + r.y, r.w, r.h};
                if (ws) {
                    SDL_Rect d = s;
                    SDL_BlitSurface(staging_, &s, ws, &d);
                }
                sdlRects_.push_back(s);
                pixels += long(r.w) * r.h;
            }
            SDL_UpdateWindowSurfaceRects(window_, sdlRects_.data(), int(sdlRects_.size()));
        }
        wholeWindow_ = false;
        uint64_t t1 = clock_.NowUs();
        pacer_.Presented(t1);
        // Learn what a present costs: a fixed part and a part per pixel.
        double cost = double(t1 - t0);
        if (pixels < 20000) {
            presentFixedUs_ = std::max(cost, presentFixedUs_ * 0.875);
        } else {
            double perPixel = std::max(0.0, cost - presentFixedUs_) * 1000.0 / double(pixels);
            presentNsPerPixel_ = std::max(perPixel, presentNsPerPixel_ * 0.875);
        }
        if (TraceOn()) {
            lastPresentWall_ = HostClock::WallUs();
            if (!firstPresentWall_) firstPresentWall_ = lastPresentWall_;
            Trace("present wall=" + std::to_string(lastPresentWall_) + " cost_us=" + std::to_string(t1 - t0) +
                  " pixels=" + std::to_string(pixels));
            // The key's answer: the first picture drawn after it arrived.
            if (keyArrivalUs_ && gen > keyArrivalGen_) {
                Trace("key-to-present us=" + std::to_string(t1 - keyArrivalUs_));
                keyArrivalUs_ = 0;
            }
        }
    }
    return true;
}

void SdlWindow::ToggleFullscreen() {
    if (!window_) return;
    fullscreen_ = !fullscreen_;
    if (fullscreen_) {
        SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        byHand_ = !HasWindowManager(window_);
        SDL_Rect b{0, 0, 0, 0};
        int display = SDL_GetWindowDisplayIndex(window_);
        if (byHand_ && SDL_GetDisplayBounds(display < 0 ? 0 : display, &b) == 0 && b.w > 0 && b.h > 0) {
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, b.x, b.y);
            SDL_SetWindowSize(window_, b.w, b.h);
            SDL_RaiseWindow(window_);
        } else {
            byHand_ = false;
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    } else if (byHand_) {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowedW_, windowedH_);
        SDL_SetWindowPosition(window_, windowedX_, windowedY_);
        byHand_ = false;
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        // A window manager that went away meanwhile never resized the
        // window, but SDL believes it did: tell both the size again.
        SDL_SetWindowSize(window_, windowedW_, windowedH_);
    }
    surfaceStale_ = true;
}

// Mouse positions come in window coordinates, the picture lives in the
// surface's pixels; on a HiDPI screen these differ.
bool SdlWindow::Geometry(common::WindowGeometry& g) {
    if (!window_) return false;
    if (surfaceStale_) SetUpSurface();
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_Rect d;
    if (surface_ && !surfaceStale_) {
        pw = surface_->w;
        ph = surface_->h;
        d = dest_;
    } else {
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        d = Letterbox(pw, ph);
    }
    g.picture = {d.x, d.y, d.w, d.h};
    g.scaleX = double(pw) / std::max(ww, 1);
    g.scaleY = double(ph) / std::max(wh, 1);
    return true;
}

void SdlWindow::WindowToScreen(int wx, int wy, int& x, int& y) {
    common::WindowGeometry g;
    x = y = 0;
    if (Geometry(g)) g.WindowToScreen(wx, wy, x, y);
}

void SdlWindow::ScreenToWindow(int x, int y, int& wx, int& wy) {
    common::WindowGeometry g;
    wx = wy = 0;
    if (Geometry(g)) g.ScreenToWindow(x, y, wx, wy);
}

void SdlWindow::WarpPointer(int x, int y) {
    // Only a pointer that is over the window belongs to the game.
    if (!window_ || SDL_GetMouseFocus() != window_) return;
    int wx, wy;
    ScreenToWindow(x, y, wx, wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
    if (TraceOn()) Trace("warp x=" + std::to_string(x) + " y=" + std::to_string(y));
}

void SdlWindow::NoteKeyArrival() {
    if (keyArrivalUs_) return;
    keyArrivalUs_ = clock_.NowUs();
    keyArrivalGen_ = FrameGeneration();
}

}  // namespace korvo::sdl
