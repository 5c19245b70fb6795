// The contract between the emulated PC (platform/) and a host: whatever
// actually shows the screen, reads the keys and plays the speaker (a window,
// a web page, the headless test host). A new host is written against this
// file alone.
//
// Two directions:
//  - class Host: what the platform asks of the host. The platform calls it
//    on the game's thread only.
//  - the free functions below it: what a host may hand the platform. Call
//    them on the game's thread (from inside Poll, Idle or WaitUntil, or
//    before the game starts), except where a function says otherwise.
//
// What every host with a window does, whatever its window system; each rule
// is written once, in hosts/common/, for the hosts to use:
//  - keys: through KeyTranslator (hosts/common/keymap.h), from a press and
//    its text or from one browser-style event (code and key); a key repeat
//    never toggles fullscreen nor raises Ctrl-Break;
//  - mouse buttons: through the InputPacer (hosts/common/input_pacer.h);
//    Idle returns at once while it holds something back, and held buttons
//    are let go when the window loses focus (hosts/common/window_rules.h);
//  - frames: only on a new FrameGeneration (or a picture of the host's own
//    to redraw), at most one per refresh, never past a Delay's deadline
//    (hosts/common/frame_pacer.h);
//  - the speaker: the SpeakerSynth behind the SpeakerDevice state machine
//    (hosts/common/speaker_device.h): the device opens, rests after a
//    second of rendered silence, opens again for the next tone, and at exit
//    the last cue is played to its end; the host is its driver;
//  - the time of day from the local clock in the DOS timer's ticks
//    (hosts/common/time_of_day.h), the window's first size
//    (DefaultWindowSize), the command line answered before anything opens
//    (hosts/common/command_line.h), and the KORVO_TRACE diagnostic lines
//    (hosts/common/trace.h).
// What is a host's by nature stays in it: its event pump, surface, waits,
// threads, and the quirks of its window system.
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

    // Monotonic clock in microseconds.
    virtual uint64_t NowUs() = 0;
    // Block until NowUs() >= deadline, keeping input and display alive.
    virtual void WaitUntil(uint64_t deadlineUs) = 0;
    // The game waits for input: it has polled for kIdleAfterUs with nothing
    // happening (nothing drawn, delayed, read, no key or button). Sleep
    // until the next input event or until the host has something of its
    // own to do (a frame due), with no periodic wake-up; or, for a host that
    // shares its thread (a browser page), hand control back until then.
    // Called again at every further quiet poll. Never called while a Delay
    // runs.
    virtual void Idle() = 0;
    // Called on every keyboard or mouse poll; must not block. Delivers
    // pending input and presents a frame when one is due.
    virtual void Poll() = 0;

    // Open the graphics display. On failure fill `why` and return false.
    virtual bool OpenDisplay(std::string& why) = 0;
    virtual void CloseDisplay() = 0;

    // Speaker: tone of `hz` (0 = silence) from platform time `tUs` on.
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

    // The program itself moved the pointer (set position, range change).
    virtual void PointerWarped(int /*x*/, int /*y*/) {}

    // How long one keyboard or mouse poll of the game stands for in the
    // idle decision above. 0 for a host on a real clock. A host whose clock
    // stands still while the game polls (a virtual clock) returns a share
    // of kIdleAfterUs, so that a game that keeps polling is found idle there
    // too, after a fixed number of polls.
    virtual uint64_t PollStandsForUs() { return 0; }

    // Text console output (start-up failures, run-time errors).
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
