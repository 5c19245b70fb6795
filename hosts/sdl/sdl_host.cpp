#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "hosts/common/keymap.h"
#include "hosts/common/time_of_day.h"
#include "hosts/common/window_rules.h"
#include "platform/host.h"

namespace korvo::sdl {

namespace {

// The last stretch of a Delay is spun: even with the timer slack at its
// minimum a sleep ends some 10 to 30 us late. Short: a chain of Delays makes
// up a late end by itself, and spinning costs a core while the winner's
// text flashes.
constexpr uint64_t kSpinUs = 20;
// A Delay longer than this waits on the event queue, which wakes for input
// and the window at once, until the last stretch; that is slept exactly
// (SDL's event wait counts in whole milliseconds and may end one late).
constexpr uint64_t kEventWaitAboveUs = 3000;
constexpr uint64_t kExactSleepUs = 2000;
// A loop asks several times in a row, and a Delay has just looked at the
// queue: it is looked at again only after this long.
constexpr uint64_t kPumpEveryUs = 4000;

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
    if (mod & KMOD_CAPS) p.mods |= common::Mod::CapsLock;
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

// ---- input ----

void SdlHost::Deliver() {
    common::DeliverDue(pacer_, TraceOn() ? common::TraceKeystroke : nullptr);
    // After the moves: the pointer comes back where the system's is.
    PointerOutside(pointerAway_);
}

void SdlHost::Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
    Deliver();
}

void SdlHost::Wake() {
    if (wakePending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    if (wakeEvent_ == uint32_t(-1) || SDL_PushEvent(&e) != 1) wakePending_ = false;
}

void SdlHost::Handle(const SDL_Event& e) {
    if (e.type == wakeEvent_) {
        wakePending_ = false;
        woken_ = true;
    }
    switch (e.type) {
    case SDL_QUIT:
        RequestClose();  // the Exit command's way out, at the game's next poll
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
        case SDL_WINDOWEVENT_MOVED:
            window_.Moved();
            break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
            pointerAway_ = e.window.event == SDL_WINDOWEVENT_LEAVE;
            if (TraceOn()) Trace(pointerAway_ ? "pointer left" : "pointer back");
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            common::LetGoOfButtons(pacer_);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        HandleKey(e.key);
        break;
    case SDL_TEXTINPUT:
        for (const common::Keystroke& k : keys_.Text(e.text.text))
            pacer_.Push(common::InputEvent::Key(k.ascii, k.scan));
        break;
    case SDL_MOUSEMOTION:
        if (window_.Owns(e.motion.windowID)) {
            int x, y;
            window_.WindowToScreen(e.motion.x, e.motion.y, x, y);
            pacer_.Push(common::InputEvent::MoveTo(x, y));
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
        pacer_.Push(common::InputEvent::Press(button, e.type == SDL_MOUSEBUTTONDOWN, x, y));
        break;
    }
    default:
        break;
    }
}

void SdlHost::HandleKey(const SDL_KeyboardEvent& k) {
    if (TraceOn()) window_.NoteKeyArrival();
    common::KeyDecision d = keys_.KeyDown(ToKeyPress(k));
    switch (d.kind) {
    case common::KeyDecision::Keystroke:
        pacer_.Push(common::InputEvent::Key(d.ascii, d.scan));
        break;
    case common::KeyDecision::ToggleFullscreen:
        window_.ToggleFullscreen();
        break;
    case common::KeyDecision::CtrlBreak:
        if (TraceOn()) Trace("ctrl-break");
        RaiseCtrlBreak();
        break;
    case common::KeyDecision::Nothing:
        break;
    }
}

void SdlHost::Poll() {
    pacer_.CountPoll();
    uint64_t now = NowUs();
    if (now - lastPumpUs_ >= kPumpEveryUs) {
        lastPumpUs_ = now;
        Pump();
    } else if (pacer_.Holding()) {
        Deliver();
    }
    if (window_.FrameWanted() && NowUs() >= window_.NextPresentUs()) window_.Present(0);
}

void SdlHost::Idle() {
    if (NowUs() - lastPumpUs_ >= kPumpEveryUs)
        Pump();
    else
        Deliver();
    if (TraceOn() && !tracedIdle_ && !window_.FrameWanted()) {
        tracedIdle_ = true;
        Trace("first-idle wall=" + std::to_string(HostClock::WallUs()) +
              " first-present-wall=" + std::to_string(window_.FirstPresentWall()) +
              " last-present-wall=" + std::to_string(window_.LastPresentWall()));
    }
    // A wake taken from the queue since the last idle (here, in a Delay, in
    // a poll): the link has news the game may not have looked at yet, and
    // nothing else would wake it. It looks before it sleeps.
    if (woken_) {
        woken_ = false;
        return;
    }
    if (!common::IdleMayWait(pacer_)) return;
    // Sleep until input, or until the next frame is due: nothing else wakes
    // the game while it waits.
    int waitMs = -1;
    if (window_.FrameWanted()) {
        uint64_t now = NowUs(), due = window_.NextPresentUs();
        if (now >= due) {
            window_.Present(0);
            return;
        }
        waitMs = int((due - now + 999) / 1000);
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, waitMs)) {
        Handle(e);
        Pump();
    }
    lastPumpUs_ = NowUs();
    if (window_.FrameWanted() && NowUs() >= window_.NextPresentUs()) window_.Present(0);
}

void SdlHost::WaitUntil(uint64_t deadlineUs) {
    for (;;) {
        uint64_t now = NowUs();
        if (now >= deadlineUs) return;
        if (window_.FrameWanted() && now >= window_.NextPresentUs() && window_.Present(deadlineUs)) continue;
        uint64_t left = deadlineUs - now;
        if (left > kEventWaitAboveUs) {
            uint64_t until = deadlineUs - kExactSleepUs;
            if (window_.FrameWanted()) until = std::min(until, std::max(window_.NextPresentUs(), now + 1000));
            int ms = int((until - now) / 1000);
            if (ms >= 1) {
                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, ms)) {
                    Handle(e);
                    Pump();
                }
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
    LocalTimeOfDay(clock_.WallAtStartUs() + nowUs, h, m, s, hundredths);
}

}  // namespace korvo::sdl
