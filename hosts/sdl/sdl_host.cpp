#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef __linux__
#include <dlfcn.h>
#include <sys/prctl.h>
#endif
#include <time.h>

#include "hosts/common/keymap.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/palette.h"

namespace korvo::sdl {

namespace {

// How long Idle sleeps at most when nothing arrives.
// Events wake the wait at once; the timeout is only a safety net.
constexpr int kIdleWaitMs = 500;
// The last stretch of a Delay is spun: even with the timer slack at its
// minimum a sleep ends some 10 to 30 us late. Short: a chain of Delays makes
// up a late end by itself, and spinning costs a core while the winner's
// text flashes.
constexpr uint64_t kSpinUs = 20;
// Playback runs this far behind the platform clock, so that a change is
// always in the queue before its moment is rendered, even when the platform
// clock lags the host clock a little.
constexpr uint64_t kMinAudioLatencyUs = 45000;
// Game queries between two button changes (see Offer).
constexpr int kPollsPerButton = 3;

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

bool ByteLane(uint32_t mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// The largest 4:3 area centred in W x H.
SDL_Rect Letterbox(int w, int h) {
    SDL_Rect r;
    if (int64_t(w) * 3 >= int64_t(h) * 4) {
        r.h = h;
        r.w = int(int64_t(h) * 4 / 3);
    } else {
        r.w = w;
        r.h = int(int64_t(w) * 3 / 4);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

bool Set(const char* name) { return name && *name; }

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

#ifdef __linux__
// ALSA prints its failures to stderr itself; without a sound card that is
// only noise on the game's console.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void SilenceAlsa() {
    using Setter = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) set(QuietAlsa);
}
#else
void SilenceAlsa() {}
#endif

// SDL's scan codes are the USB usage numbers the key map speaks.
static_assert(int(SDL_SCANCODE_A) == common::Key::A && int(SDL_SCANCODE_F1) == common::Key::F1 &&
              int(SDL_SCANCODE_KP_0) == common::Key::Kp0 &&
              int(SDL_SCANCODE_NONUSBACKSLASH) == common::Key::NonUsBackslash);

common::KeyPress ToKeyPress(const SDL_KeyboardEvent& k) {
    common::KeyPress p;
    p.key = uint16_t(k.keysym.scancode);
    const uint16_t mod = k.keysym.mod;
    if (mod & KMOD_SHIFT) p.mods |= common::Mod::Shift;
    if (mod & KMOD_CTRL) p.mods |= common::Mod::Ctrl;
    if (mod & KMOD_LALT) p.mods |= common::Mod::Alt;
    if ((mod & KMOD_RALT) || (mod & KMOD_MODE)) p.mods |= common::Mod::AltGr;
    if (mod & KMOD_NUM) p.mods |= common::Mod::NumLock;
    // Key codes below SDLK_SCANCODE_MASK are the characters the keys type.
    if (!(k.keysym.sym & SDLK_SCANCODE_MASK)) p.layoutChar = uint32_t(k.keysym.sym);
    p.repeat = k.repeat != 0;
    return p;
}

}  // namespace

SdlHost::SdlHost() {
    clockBase_ = MonotonicNs();
    wallBase_ = WallUs();
    const char* t = std::getenv("KORVO_TRACE");
    trace_ = t && *t;
#ifdef __linux__
    // Sleeps end close to when they were asked to; Delay relies on it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    SDL_SetMainReady();
    // Ctrl-C at the terminal belongs to the game's break handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A board game in a window: let the screen saver and the compositor be.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
    if (trace_) Trace("start wall=" + std::to_string(wallBase_));
}

SdlHost::~SdlHost() {
    FinishSound();
    CloseDisplay();
    SDL_Quit();
}

uint64_t SdlHost::NowUs() { return (MonotonicNs() - clockBase_) / 1000; }

uint64_t SdlHost::WallUs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000;
}

void SdlHost::Trace(const std::string& line) {
    std::fprintf(stderr, "korvo-trace %s\n", line.c_str());
    std::fflush(stderr);
}

// ---- display ----

bool SdlHost::OpenDisplay(std::string& why) {
    if (videoUp_) return true;
    OfferVisibleDrivers();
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

    // The largest whole multiple of 640 x 480 that leaves room for the
    // window's frame and the desktop's panels.
    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1024, 768};
    int scale = 1;
    while (640 * (scale + 1) <= usable.w - 32 && 480 * (scale + 1) <= usable.h - 64) ++scale;

    window_ = SDL_CreateWindow("Korvo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale,
                               480 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        why = NoDisplayReason(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 160, 120);
    SDL_ShowCursor(SDL_DISABLE);  // the game draws its own pointer

    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        frameIntervalUs_ = 1000000u / unsigned(mode.refresh_rate);

    videoUp_ = true;
    surfaceStale_ = true;
    presentedGen_ = ~uint64_t(0);
    if (!SetUpSurface()) {
        why = NoDisplayReason(SDL_GetError());
        CloseDisplay();
        return false;
    }
    SDL_UpdateWindowSurface(window_);  // black until the first picture
    if (audioState_ == AudioNone) {
        audioState_ = AudioOpening;
        audioOpener_ = std::thread([this] { OpenAudio(); });
    }
    return true;
}

void SdlHost::CloseDisplay() {
    JoinAudioOpener();  // SDL's subsystems are not counted thread-safely
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    surface_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoUp_ = false;
}

bool SdlHost::SetUpSurface() {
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

bool SdlHost::FrameWanted() const {
    if (!window_ || DisplayBlanked()) return false;
    return surfaceStale_ || wholeWindow_ || FrameGeneration() != presentedGen_;
}

bool SdlHost::Present(uint64_t deadlineUs) {
    if (!window_ || DisplayBlanked()) return false;
    if (surfaceStale_ && !SetUpSurface()) return false;
    uint64_t t0 = NowUs();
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
        if (rows && t0 + estimate + 200 > deadlineUs) return false;
    }

    bool lock = SDL_MUSTLOCK(surface_);
    if (lock && SDL_LockSurface(surface_) != 0) return false;
    uint8_t* base = static_cast<uint8_t*>(surface_->pixels) + size_t(dest_.y) * surface_->pitch +
                    size_t(dest_.x) * 4;
    const std::vector<common::DirtyRect>& rects = scaler_.Update(frame_.data(), base, surface_->pitch, false);
    if (lock) SDL_UnlockSurface(surface_);
    presentedGen_ = gen;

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
        uint64_t t1 = NowUs();
        lastPresentUs_ = t1;
        // Learn what a present costs: a fixed part and a part per pixel.
        double cost = double(t1 - t0);
        if (pixels < 20000) {
            presentFixedUs_ = std::max(cost, presentFixedUs_ * 0.875);
        } else {
            double perPixel = std::max(0.0, cost - presentFixedUs_) * 1000.0 / double(pixels);
            presentNsPerPixel_ = std::max(perPixel, presentNsPerPixel_ * 0.875);
        }
        if (trace_) {
            lastPresentWall_ = WallUs();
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

void SdlHost::ToggleFullscreen() {
    if (!window_) return;
    fullscreen_ = !fullscreen_;
    if (fullscreen_) {
        SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        // Without a window manager X never resized the window, but SDL
        // believes it did: tell both the size again.
        SDL_SetWindowSize(window_, windowedW_, windowedH_);
    }
    surfaceStale_ = true;
}

void SdlHost::Push(uint8_t ascii, uint8_t scan) {
    bool stored = PushKeystroke(ascii, scan);  // a full buffer drops it, as the BIOS did
    if (trace_)
        Trace("keystroke ascii=" + std::to_string(ascii) + " scan=" + std::to_string(scan) +
              (stored ? "" : " dropped"));
}

// Mouse positions come in window coordinates, the picture lives in the
// surface's pixels; on a HiDPI screen these differ.
bool SdlHost::Geometry(double& sx, double& sy, SDL_Rect& d) {
    if (!window_) return false;
    if (surfaceStale_) SetUpSurface();
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (surface_ && !surfaceStale_) {
        pw = surface_->w;
        ph = surface_->h;
        d = dest_;
    } else {
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        d = Letterbox(pw, ph);
    }
    sx = double(pw) / std::max(ww, 1);
    sy = double(ph) / std::max(wh, 1);
    return true;
}

void SdlHost::WindowToScreen(int wx, int wy, int& x, int& y) {
    double sx, sy;
    SDL_Rect d;
    x = y = 0;
    if (!Geometry(sx, sy, d)) return;
    double px = (wx + 0.5) * sx, py = (wy + 0.5) * sy;
    x = px < d.x ? 0 : std::min(int((px - d.x) * ScreenWidth / d.w), ScreenWidth - 1);
    y = py < d.y ? 0 : std::min(int((py - d.y) * ScreenHeight / d.h), ScreenHeight - 1);
}

void SdlHost::ScreenToWindow(int x, int y, int& wx, int& wy) {
    double sx, sy;
    SDL_Rect d;
    wx = wy = 0;
    if (!Geometry(sx, sy, d)) return;
    wx = int((d.x + (x + 0.5) * d.w / ScreenWidth) / sx);
    wy = int((d.y + (y + 0.5) * d.h / ScreenHeight) / sy);
    // The motion this warp causes must map back to the same pixel.
    int bx, by;
    WindowToScreen(wx, wy, bx, by);
    if (bx < x) ++wx;
    if (by < y) ++wy;
}

void SdlHost::PointerWarped(int x, int y) {
    // Only a pointer that is over the window belongs to the game.
    if (!window_ || SDL_GetMouseFocus() != window_) return;
    int wx, wy;
    ScreenToWindow(x, y, wx, wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
    if (trace_) Trace("warp x=" + std::to_string(x) + " y=" + std::to_string(y));
}

// ---- input ----

// The game sees the mouse buttons only when it asks (the driver's state at
// that moment). A press and its release handled in one go would vanish, so
// after a button change the next one waits until the game has asked a few
// times.
bool SdlHost::Offer(const SDL_Event& e) {
    bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
    if (button && pollsSinceButton_ < kPollsPerButton) {
        held_ = e;
        holding_ = true;
        return false;
    }
    Handle(e);
    return true;
}

void SdlHost::Pump() {
    if (holding_) {
        if (pollsSinceButton_ < kPollsPerButton) return;
        holding_ = false;
        Handle(held_);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (!Offer(e)) return;
}

void SdlHost::Handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        RequestClose();  // the Exit command's way out; unwinds from here
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            RequestClose();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            surfaceStale_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            if (window_ && !surfaceStale_) wholeWindow_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A button released elsewhere must not stay down for the game.
            for (int b = 0; b < 3; ++b) MouseButton(b, false);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        HandleKey(e.key);
        break;
    case SDL_TEXTINPUT:
        HandleText(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (window_ && e.motion.windowID == SDL_GetWindowID(window_)) {
            int x, y;
            WindowToScreen(e.motion.x, e.motion.y, x, y);
            MouseMoveTo(x, y);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!window_ || e.button.windowID != SDL_GetWindowID(window_)) break;
        int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                     : e.button.button == SDL_BUTTON_RIGHT  ? 1
                     : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        if (button < 0) break;
        int x, y;
        WindowToScreen(e.button.x, e.button.y, x, y);
        MouseMoveTo(x, y);
        MouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
        pollsSinceButton_ = 0;
        break;
    }
    default:
        break;
    }
}

void SdlHost::HandleKey(const SDL_KeyboardEvent& k) {
    if (trace_ && !keyArrivalUs_) {
        keyArrivalUs_ = NowUs();
        keyArrivalGen_ = FrameGeneration();
    }
    common::KeyDecision d = common::DecideKeyDown(ToKeyPress(k));
    swallowText_ = d.swallowText;
    textScan_ = common::PcScanCode(uint16_t(k.keysym.scancode));
    switch (d.kind) {
    case common::KeyDecision::Keystroke:
        Push(d.ascii, d.scan);
        break;
    case common::KeyDecision::ToggleFullscreen:
        if (!k.repeat) ToggleFullscreen();
        break;
    case common::KeyDecision::CtrlBreak:
        if (k.repeat) break;
        if (trace_) Trace("ctrl-break");
        RaiseCtrlBreak();
        break;
    case common::KeyDecision::Nothing:
        break;
    }
}

void SdlHost::HandleText(const char* s) {
    if (swallowText_) {
        swallowText_ = false;
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        uint32_t cp = *p++;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3Fu >> more;
        for (; more && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3F);
        uint8_t b = common::TextByte(cp);
        if (b) Push(b, cp < 128 ? textScan_ : 0);
        textScan_ = 0;
    }
}

void SdlHost::Poll() {
    // A loop asks several times in a row, and a Delay has just looked at
    // the queue: it is looked at again only after a few milliseconds.
    uint64_t now = NowUs();
    if (now - lastPumpUs_ >= 4000 || holding_) {
        lastPumpUs_ = now;
        Pump();
    }
    if (FrameWanted() && NowUs() >= NextPresentUs()) Present(0);
    if (pollsSinceButton_ < kPollsPerButton) ++pollsSinceButton_;
}

void SdlHost::Idle() {
    Pump();
    if (trace_ && !tracedIdle_ && !FrameWanted()) {
        tracedIdle_ = true;
        Trace("first-idle wall=" + std::to_string(WallUs()) +
              " first-present-wall=" + std::to_string(firstPresentWall_) +
              " last-present-wall=" + std::to_string(lastPresentWall_));
    }
    int waitMs = kIdleWaitMs;
    if (FrameWanted()) {
        uint64_t now = NowUs(), due = NextPresentUs();
        if (now >= due) {
            Present(0);
            return;
        }
        waitMs = int((due - now + 999) / 1000);
    }
    if (holding_) return;  // the game is about to ask for the buttons
    RestAudioWhenSilent();
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, waitMs) && Offer(e)) Pump();
    if (FrameWanted() && NowUs() >= NextPresentUs()) Present(0);
}

void SdlHost::SleepUntil(uint64_t us) {
    uint64_t ns = clockBase_ + us * 1000;
    timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void SdlHost::WaitUntil(uint64_t deadlineUs) {
    for (;;) {
        uint64_t now = NowUs();
        if (now >= deadlineUs) return;
        if (FrameWanted() && now >= NextPresentUs() && Present(deadlineUs)) continue;
        uint64_t left = deadlineUs - now;
        if (left > 3000) {
            // Most of the wait blocks on the event queue, which wakes for
            // input and the window at once; the last 2 ms are slept exactly.
            uint64_t until = deadlineUs - 2000;
            if (FrameWanted()) until = std::min(until, std::max(NextPresentUs(), now + 1000));
            int ms = int((until - now) / 1000);
            if (ms >= 1) {
                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, ms) && Offer(e)) Pump();
                lastPumpUs_ = NowUs();
                continue;
            }
        }
        if (left > kSpinUs) {
            SleepUntil(deadlineUs - kSpinUs);
            continue;
        }
        while (NowUs() < deadlineUs) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return;
    }
}

// ---- time of day ----

void SdlHost::TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    uint64_t wall = wallBase_ + nowUs;
    time_t secs = time_t(wall / 1000000u);
    tm local{};
    localtime_r(&secs, &local);
    h = local.tm_hour;
    m = local.tm_min;
    s = local.tm_sec;
    hundredths = int(wall % 1000000u / 10000u);
}

// ---- speaker ----

void SdlHost::OpenAudio() {
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (trace_) Trace(std::string("audio none: ") + SDL_GetError());
        audioState_ = AudioFailed;
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 10 ms buffers: drivers that pace themselves in whole milliseconds
    // (SDL's disk writer) then keep to the clock.
    want.samples = 480;
    want.callback = &SdlHost::AudioCallback;
    want.userdata = this;
    audioDev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                        SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!audioDev_) {
        // No sound card: the game plays silently.
        if (trace_) Trace(std::string("audio none: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioState_ = AudioFailed;
        return;
    }
    audioChannels_ = std::max<int>(1, have.channels);
    mono_.assign(std::max<int>(have.samples, 256), 0);
    uint64_t bufferUs = uint64_t(have.samples) * 1000000u / uint64_t(std::max(have.freq, 1));
    synth_.Start(have.freq, std::max<uint64_t>(kMinAudioLatencyUs, 2 * bufferUs + 15000));
    if (trace_)
        Trace(std::string("audio driver=") + SDL_GetCurrentAudioDriver() + " rate=" + std::to_string(have.freq) +
              " format=s16 channels=" + std::to_string(have.channels) + " samples=" + std::to_string(have.samples));
    audioState_ = AudioUp;
    SDL_PauseAudioDevice(audioDev_, 0);
}

bool SdlHost::AudioFormat(int& rate, int& channels) {
    JoinAudioOpener();
    if (audioState_ != AudioUp) return false;
    rate = synth_.Rate();
    channels = audioChannels_;
    return true;
}

void SdlHost::JoinAudioOpener() {
    if (audioOpener_.joinable()) audioOpener_.join();
}

void SdlHost::AudioCallback(void* self, Uint8* stream, int len) {
    auto* host = static_cast<SdlHost*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    int channels = host->audioChannels_;
    int frames = len / int(sizeof(int16_t)) / channels;
    uint64_t now = host->NowUs();
    int chunk = int(host->mono_.size());
    for (int done = 0; done < frames;) {
        int n = std::min(chunk, frames - done);
        // Each chunk is stamped with the clock time of its place in the buffer.
        uint64_t at = now + uint64_t(done) * 1000000u / uint64_t(host->synth_.Rate());
        host->synth_.Render(host->mono_.data(), n, at);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) out[(done + i) * channels + c] = host->mono_[i];
        done += n;
    }
}

void SdlHost::Speaker(uint64_t tUs, unsigned hz) {
    // While the device is still opening, changes queue up and play late.
    int state = audioState_;
    if (state != AudioUp && state != AudioOpening) return;
    soundUsed_ = true;
    if (audioPaused_ && state == AudioUp) {
        SDL_PauseAudioDevice(audioDev_, 0);
        audioPaused_ = false;
    }
    lastHz_ = hz;
    synth_.Change(tUs, hz);
}

void SdlHost::RestAudioWhenSilent() {
    // A running device renders silence all the time; while the game waits
    // for input and the last tone is long played, let it rest.
    if (audioPaused_ || audioState_ != AudioUp || lastHz_ != 0) return;
    if (NowUs() < synth_.DrainedByUs() + 1000000) return;
    SDL_PauseAudioDevice(audioDev_, 1);
    audioPaused_ = true;
}

void SdlHost::FinishSound() {
    JoinAudioOpener();
    if (audioState_ != AudioUp) return;
    if (soundUsed_) {
        // Let the last cue (the Exit command's beep) be heard.
        uint64_t until = std::min(synth_.DrainedByUs(), NowUs() + 300000);
        while (NowUs() < until) SDL_Delay(5);
    }
    SDL_CloseAudioDevice(audioDev_);
    audioDev_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioState_ = AudioNone;
}

}  // namespace korvo::sdl
