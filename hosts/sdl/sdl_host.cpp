#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "hosts/common/keymap.h"
#include "platform/host.h"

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
// Game queries between two button changes (see Offer).
constexpr int kPollsPerButton = 3;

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
    if (TraceOn()) Trace("start wall=" + std::to_string(clock_.WallAtStartUs()));
}

SdlHost::~SdlHost() {
    sound_.Finish();
    CloseDisplay();
    SDL_Quit();
}

bool SdlHost::OpenDisplay(std::string& why) {
    if (!window_.Open(why)) return false;
    sound_.Start();
    return true;
}

void SdlHost::CloseDisplay() {
    sound_.JoinOpener();  // SDL's subsystems are not counted thread-safely
    window_.Close();
}

void SdlHost::Push(uint8_t ascii, uint8_t scan) {
    bool stored = PushKeystroke(ascii, scan);  // a full buffer drops it, as the BIOS did
    if (TraceOn())
        Trace("keystroke ascii=" + std::to_string(ascii) + " scan=" + std::to_string(scan) +
              (stored ? "" : " dropped"));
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
            window_.Resized();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            window_.Exposed();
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
        if (window_.Owns(e.motion.windowID)) {
            int x, y;
            window_.WindowToScreen(e.motion.x, e.motion.y, x, y);
            MouseMoveTo(x, y);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!window_.Owns(e.button.windowID)) break;
        int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                     : e.button.button == SDL_BUTTON_RIGHT  ? 1
                     : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        if (button < 0) break;
        int x, y;
        window_.WindowToScreen(e.button.x, e.button.y, x, y);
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
    if (TraceOn()) window_.NoteKeyArrival();
    common::KeyDecision d = common::DecideKeyDown(ToKeyPress(k));
    swallowText_ = d.swallowText;
    textScan_ = common::PcScanCode(uint16_t(k.keysym.scancode));
    switch (d.kind) {
    case common::KeyDecision::Keystroke:
        Push(d.ascii, d.scan);
        break;
    case common::KeyDecision::ToggleFullscreen:
        if (!k.repeat) window_.ToggleFullscreen();
        break;
    case common::KeyDecision::CtrlBreak:
        if (k.repeat) break;
        if (TraceOn()) Trace("ctrl-break");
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
    if (window_.FrameWanted() && NowUs() >= window_.NextPresentUs()) window_.Present(0);
    if (pollsSinceButton_ < kPollsPerButton) ++pollsSinceButton_;
}

void SdlHost::Idle() {
    Pump();
    if (TraceOn() && !tracedIdle_ && !window_.FrameWanted()) {
        tracedIdle_ = true;
        Trace("first-idle wall=" + std::to_string(HostClock::WallUs()) +
              " first-present-wall=" + std::to_string(window_.FirstPresentWall()) +
              " last-present-wall=" + std::to_string(window_.LastPresentWall()));
    }
    int waitMs = kIdleWaitMs;
    if (window_.FrameWanted()) {
        uint64_t now = NowUs(), due = window_.NextPresentUs();
        if (now >= due) {
            window_.Present(0);
            return;
        }
        waitMs = int((due - now + 999) / 1000);
    }
    if (holding_) return;  // the game is about to ask for the buttons
    sound_.RestWhenSilent();
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, waitMs) && Offer(e)) Pump();
    if (window_.FrameWanted() && NowUs() >= window_.NextPresentUs()) window_.Present(0);
}

void SdlHost::WaitUntil(uint64_t deadlineUs) {
    for (;;) {
        uint64_t now = NowUs();
        if (now >= deadlineUs) return;
        if (window_.FrameWanted() && now >= window_.NextPresentUs() && window_.Present(deadlineUs)) continue;
        uint64_t left = deadlineUs - now;
        if (left > 3000) {
            // Most of the wait blocks on the event queue, which wakes for
            // input and the window at once; the last 2 ms are slept exactly.
            uint64_t until = deadlineUs - 2000;
            if (window_.FrameWanted()) until = std::min(until, std::max(window_.NextPresentUs(), now + 1000));
            int ms = int((until - now) / 1000);
            if (ms >= 1) {
                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, ms) && Offer(e)) Pump();
                lastPumpUs_ = NowUs();
                continue;
            }
        }
        if (left > kSpinUs) {
            clock_.SleepUntil(deadlineUs - kSpinUs);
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
    uint64_t wall = clock_.WallAtStartUs() + nowUs;
    time_t secs = time_t(wall / 1000000u);
    tm local{};
    localtime_r(&secs, &local);
    h = local.tm_hour;
    m = local.tm_min;
    s = local.tm_sec;
    hundredths = int(wall % 1000000u / 10000u);
}

}  // namespace korvo::sdl
