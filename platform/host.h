// The contract between the emulated PC (platform/) and a host: whatever
// actually shows the screen, reads the keys and plays the speaker (a window,
// a web page, a terminal, the headless test host). A new host is written
// against this file and the host kit beside it (hosts/common/); its main is
// its own set-up and one call of KorvoMain (hosts/common/korvo_main.h),
// which reads the command line, chooses the folders, sets up link play and
// runs the game. A host never includes a header of the game (core/ screen/
// input/ placement/ battle/ menu/ scores/, link/link_game.h, link/link_ui.h):
// tests/host_includes.py fails the build's tests when one does.
//
// Two directions:
//  - class Host: what the platform asks of the host. The platform calls it
//    on the game's thread only.
//  - the free functions below it: what a host may hand the platform. Call
//    them on the game's thread (from inside Poll, Idle or WaitUntil, or
//    before the game starts), except where a function says otherwise. Input
//    that arrives on another thread or in a signal handler is queued there
//    and handed over from the next Poll, Idle or WaitUntil.
//
// The rules every host keeps, each written once in hosts/common/ for the
// hosts to use (a host without a mouse, a sound device or a window system
// leaves out what it has not got, and keeps the rest):
//  1. Keys: through KeyTranslator (hosts/common/keymap.h), from a press and
//     its text or from one browser-style event (code and key); its
//     ToggleFullscreen and CtrlBreak (RaiseCtrlBreak) are acted on at once;
//     a key repeat never brings either. Keystrokes go into the InputPacer
//     behind the mouse's events, not straight to PushKeystroke.
//  2. Input pacing: every move, button change and keystroke through one
//     InputPacer (hosts/common/input_pacer.h). Each Poll calls CountPoll
//     exactly once (it is how the pacer knows the game looked again);
//     Poll, Idle and WaitUntil hand over what is due with DeliverDue.
//  3. After each DeliverDue, PointerOutside(whether the system's pointer is
//     away now): a move handed over behind a held-back click must not bring
//     the game's pointer back at the edge it left by. A host that cannot
//     tell (a terminal) passes false.
//  4. Idle returns at once while the pacer holds something back
//     (IdleMayWait, hosts/common/window_rules.h), and when the window loses
//     focus the held buttons are let go (LetGoOfButtons).
//  5. Frames: a FramePacer (hosts/common/frame_pacer.h) says when: only on
//     a new FrameGeneration (or a picture of the host's own to redraw), at
//     most one per refresh, and inside a WaitUntil only when the frame ends
//     before the deadline (EndsInTime), so a Delay never ends late for a
//     picture (a page presents in the browser's animation frame, which
//     comes between its waits: there the browser keeps the time). OpenDisplay
//     calls FramePacer::Forget: the first frame of a fresh display is drawn
//     whatever the generation.
//  6. The wake: any other thread (link play's transports, through the
//     LinkWake the host gives KorvoMain) may ask the game to poll. The wake
//     is thread-safe, never blocks, and is never lost: the present Idle
//     returns, or the next one returns at once; several in a row may count
//     as one. Idle sleeps with no periodic wake-up otherwise.
//  7. The speaker: the SpeakerSynth behind the SpeakerDevice state machine
//     (hosts/common/speaker_device.h): the device opens, rests after a
//     second of rendered silence, opens again for the next tone, and at
//     exit (KorvoMain's `finish`) the last cue is played to its end; the
//     host is its driver. No device: Speaker does nothing; the game's time
//     never depends on the sound.
//  8. The time of day from the local clock in the DOS timer's ticks
//     (hosts/common/time_of_day.h); the window's first size
//     (DefaultWindowSize); the KORVO_TRACE diagnostic lines
//     (hosts/common/trace.h).
// What is a host's by nature stays in it: its event pump, surface, waits,
// threads, and the quirks of its window system. docs/architecture.md,
// "Adding a host", walks through them in order.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

// ---- what the platform asks of a host ----

// The game is idle once it has polled this long with nothing happening.
constexpr uint64_t kIdleAfterUs = 2000;

class Host {
public:
    virtual ~Host() = default;

    // Monotonic clock in microseconds; the platform's time (Speaker's tUs).
    virtual uint64_t NowUs() = 0;
    // Block until NowUs() >= deadline and return then, not later (a Delay),
    // keeping input and display alive: input handed over, frames shown that
    // end before the deadline (rule 5).
    virtual void WaitUntil(uint64_t deadlineUs) = 0;
    // The game waits for input: it has polled for kIdleAfterUs with nothing
    // happening (nothing drawn, delayed, read, no key or button). Sleep
    // until the next input event or until the host has something of its
    // own to do (a frame due), with no periodic wake-up; or, for a host that
    // shares its thread (a browser page), hand control back until then.
    // Called again at every further quiet poll. Never called while a Delay
    // runs. Returns at once while the input pacer holds something back and
    // after a wake (rules 4 and 6).
    virtual void Idle() = 0;
    // Called on every keyboard or mouse poll, thousands of times a second;
    // must not block. Counts the poll (InputPacer::CountPoll, once), delivers
    // pending input and presents a frame when one is due.
    virtual void Poll() = 0;

    // Open the graphics display: once, when the game starts its graphics
    // (after PlatformReset). The next frame is wanted whatever the
    // generation (FramePacer::Forget). On failure fill `why` in plain words
    // and return false: the game writes it with ConsoleWrite and ends with
    // exit code 1.
    virtual bool OpenDisplay(std::string& why) = 0;
    // Once at the end; the screen given back as it was.
    virtual void CloseDisplay() = 0;

    // Speaker: tone of `hz` (0 = silence) from platform time `tUs` on. A
    // host without sound does nothing: nothing in the game waits on it.
    virtual void Speaker(uint64_t tUs, unsigned hz) = 0;

    // Local time of day for Randomize, as DOS gives it: moving on in the
    // timer's ticks of about 55 ms (hosts/common/time_of_day.h).
    virtual void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) = 0;

    // The calendar time in UTC seconds since 1970, for the dates in the
    // score file (by default the system's clock; a virtual clock keeps its
    // runs reproducible).
    virtual int64_t UtcSeconds(uint64_t nowUs);
    // The user's name on this system, empty when unknown.
    virtual std::string UserName();

    // The program itself moved the pointer (set position, range change). A
    // host that cannot move the system's pointer does nothing.
    virtual void PointerWarped(int /*x*/, int /*y*/) {}

    // How long one keyboard or mouse poll of the game stands for in the
    // idle decision above. 0 for a host on a real clock. A host whose clock
    // stands still while the game polls (a virtual clock) returns a share
    // of kIdleAfterUs, so that a game that keeps polling is found idle there
    // too, after a fixed number of polls.
    virtual uint64_t PollStandsForUs() { return 0; }

    // Text console output (start-up failures, run-time errors); by default
    // to standard error. A host whose display is the console (a terminal)
    // keeps it and writes it once the display is closed.
    virtual void ConsoleWrite(const std::string& text);

    // A small record that outlives a run in this place but not the place:
    // a page's tab keeps it across a reload, not once the tab is closed.
    // Link play keeps there what a link game needs to come back. Empty:
    // none; storing an empty one removes it. By default nothing is kept.
    virtual std::string KeptRecord() { return {}; }
    virtual void KeepRecord(const std::string& record) { (void)record; }
    // Why a record that was there is not given (another user's file, one
    // others may read), to be said to the player; empty otherwise.
    virtual std::string KeptRecordRefused() { return {}; }
    // A program started again (a desktop's) asks the player before it goes
    // back into the kept link game; a reloaded page goes back at once.
    virtual bool AsksToRejoin() { return false; }
};

// ---- what a host may hand the platform ----

// Puts the whole emulated machine (screen, keyboard, mouse, clock, vectors)
// into its power-on state, driven by `host`. Before the game starts.
void PlatformReset(Host* host);
Host* CurrentHost();

// Keyboard: one keystroke into the BIOS buffer (ASCII byte and scan code,
// or 0 and the scan code for an extended key); false when the buffer is
// full (15 keys), as the BIOS dropped it.
bool PushKeystroke(uint8_t ascii, uint8_t scan);
// The keyboard reported Ctrl-Break. The game's break handler runs at the
// game's next poll, key read or delay, not inside the host's call.
void RaiseCtrlBreak();
// Ctrl-C at the terminal (SIGINT) as the keyboard's Ctrl-Break, while the
// game holds the break vector. Only the game program asks for this, once,
// before it starts (it survives PlatformReset); tools and tests do not, so
// Ctrl-C stops them. The signal handler only counts the signal; the break
// is raised at the game's next poll. Any thread; not from a signal handler.
void ClaimTerminalBreak(bool claim);

// Mouse: the real mouse moved to (x, y) in screen pixels (the driver clamps
// it to its ranges); button 0 left, 1 right, 2 middle. The game sees the
// buttons only when it asks: a host whose window system may bring several
// button changes at once hands them over through hosts/common/input_pacer.h
// so that none is lost.
void MouseMoveTo(int x, int y);
void MouseButton(int button, bool down);
// The system's pointer left the window (true) or came back (false). While
// it is away the picture leaves the game's pointer out, so it is not left
// standing at the edge it crossed; the driver itself (position, hide/show
// counter) is untouched, so the game sees nothing of it.
void PointerOutside(bool outside);

// The player closed the window: the game takes the Exit command's path at
// its next poll, key read or delay, outside the host's call (RequestClose
// itself only notes it, and returns). Repeats are harmless.
void RequestClose();

// How many times the game has read the mouse buttons so far: the clock a
// host paces button changes by (hosts/common/input_pacer.h).
uint64_t MouseButtonReads();

// Display: what the screen shows, the screen with the pointer on top (or
// black while the display is blanked), as 640 x 350 colour numbers of the
// EGA palette (platform/palette.h).
void ComposeFrame(uint8_t* out);
// Raised by every change to the screen or the pointer.
uint64_t FrameGeneration();
bool DisplayBlanked();

}  // namespace korvo
