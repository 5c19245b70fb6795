// Keyboard buffer, timer, speaker, random generator, interrupt vectors,
// text console and program end of the emulated PC.
#include "platform/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "platform/graph.h"
#include "platform/host.h"
#include "platform/mouse.h"

namespace korvo {

void Host::ConsoleWrite(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

int64_t Host::UtcSeconds(uint64_t) { return int64_t(std::time(nullptr)); }

namespace {
std::string EnvironmentUserName() {
    for (const char* var : {"USER", "LOGNAME", "USERNAME"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return {};
}
}  // namespace

std::string Host::UserName() { return EnvironmentUserName(); }

namespace {

struct Keystroke {
    uint8_t ascii, scan;
};

// The BIOS buffer holds 15 keystrokes.
constexpr int kKeyBufferSize = 15;

struct Console {
    Host* host = nullptr;
    Keystroke keys[kKeyBufferSize];
    int keyHead = 0, keyCount = 0;
    bool pendingScan = false;  // DOS read: the scan code of an extended key comes next
    uint8_t scanByte = 0;

    // Platform clock: host time plus the time charged for back-to-back speaker
    // port writes. `logical` never runs behind the host by more than kSlack.
    uint64_t logical = 0;
    bool soundSinceDelay = false;
    bool idledSinceDelay = true;  // the host slept for input since the last wait
    unsigned speakerHz = 0;

    uint32_t rng = 0;
    InterruptHandler vectors[256] = {};
    uint8_t biosBreakFlag = 0;
    int textColour = 7;
    CloseHook closeHook = nullptr;
    PollHook pollHook = nullptr;
    HaltHook haltHook = nullptr;
    bool inPollHook = false;
    bool closeRequested = false;
    int breaksRaised = 0;  // Ctrl-Break from the host's keyboard, not yet handled

    // Idle detection: when the last quiet stretch began, and how many quiet
    // polls it has seen (for hosts whose clock stands still while polling).
    bool activity = true;
    uint64_t quietSinceUs = 0;
    uint64_t quietPolls = 0;
};

Console con;

// How far behind the host clock the platform clock may lag and still be
// made up. Lets a chain of 1 ms waits keep its total length even when a
// frame presented in between took a couple of milliseconds; after a longer
// pause (waiting for a key) the next wait starts from now.
constexpr uint64_t kSlackUs = 20000;
// Between two waits with no idle in between the game only computed and
// played its sounds, so a wait that woke late on a busy machine is made up
// further: a tone keeps its length. Below the sound devices' lead (45 ms),
// so the changes stamped behind the clock are still played on time.
constexpr uint64_t kLateWakeSlackUs = 40000;
// A speaker port write right after another one (no wait in between) took
// this long on the machines the game was made for.
constexpr uint64_t kPortWriteUs = 30;

uint64_t CatchUp() {
    uint64_t now = con.host->NowUs();
    if (now > con.logical + (con.idledSinceDelay ? kSlackUs : kLateWakeSlackUs)) con.logical = now;
    return con.logical;
}

// The DOS default for the Ctrl-Break vector: the program would be stopped.
void DefaultBreakHandler() { con.biosBreakFlag |= 0x80; }

// Ctrl-C at the terminal, seen by the signal handler and not yet handed to
// the game. The handler touches nothing else: the break vector runs at the
// game's next poll, on the game's thread.
std::atomic<int> terminalBreaks{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

bool terminalBreakClaimed = false;  // only the game program asks for it
#ifndef _WIN32
bool signalHooked = false;
struct sigaction previousSigint;

extern "C" void OnSigint(int) { terminalBreaks.fetch_add(1, std::memory_order_relaxed); }

void HookTerminalBreak(bool on) {
    if (on && !terminalBreakClaimed) on = false;
    if (on && !signalHooked) {
        struct sigaction sa {};
        sa.sa_handler = OnSigint;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(SIGINT, &sa, &previousSigint) == 0) signalHooked = true;
    } else if (!on && signalHooked) {
        sigaction(SIGINT, &previousSigint, nullptr);
        signalHooked = false;
    }
}
#else
// A Windows program with a window has no terminal whose Ctrl-C could reach it.
void HookTerminalBreak(bool) {}
#endif

// Input that the host hands over as requests is acted on here, on the game's
// own path (a poll, a key read, a delay) and never inside the host's code:
// the break vector for Ctrl-Break, the close hook for the close button.
void TakeRequests() {
    int breaks = con.breaksRaised + terminalBreaks.exchange(0, std::memory_order_relaxed);
    con.breaksRaised = 0;
    for (; breaks > 0; --breaks)
        if (InterruptHandler h = con.vectors[kBreakVector]) h();
    if (con.closeRequested && con.closeHook) {
        con.closeRequested = false;
        con.closeHook();
    }
    if (con.pollHook && !con.inPollHook) {
        con.inPollHook = true;
        con.pollHook();
        con.inPollHook = false;
    }
}

void HostPoll() {
    con.host->Poll();
    TakeRequests();
}

void HostIdle() {
    con.idledSinceDelay = true;
    con.host->Idle();
    TakeRequests();
}

}  // namespace

void ClaimTerminalBreak(bool claim) {
    terminalBreakClaimed = claim;
    HookTerminalBreak(claim && con.vectors[kBreakVector] && con.vectors[kBreakVector] != DefaultBreakHandler);
}

void PlatformReset(Host* host) {
    HookTerminalBreak(false);
    terminalBreaks = 0;
    ReleaseHeldBlocks();
    con = Console{};
    con.host = host;
    con.logical = host ? host->NowUs() : 0;
    con.vectors[kBreakVector] = DefaultBreakHandler;
    ResetGraphics();
    MouseDriverPresent(true);
}

Host* CurrentHost() { return con.host; }

// ---- keyboard ----

void PollHost() { HostPoll(); }

bool KeyWaiting() {
    HostPoll();
    if (con.pendingScan || con.keyCount > 0) return true;
    NotePoll();
    return con.pendingScan || con.keyCount > 0;
}

uint8_t ReadRawKey() {
    NoteActivity();
    TakeRequests();
    if (con.pendingScan) {
        con.pendingScan = false;
        return con.scanByte;
    }
    while (con.keyCount == 0) {
        HostPoll();
        if (con.keyCount == 0) HostIdle();
    }
    Keystroke k = con.keys[con.keyHead];
    con.keyHead = (con.keyHead + 1) % kKeyBufferSize;
    --con.keyCount;
    if (k.ascii == 0) {
        con.pendingScan = true;
        con.scanByte = k.scan;
    }
    return k.ascii;
}

bool PushKeystroke(uint8_t ascii, uint8_t scan) {
    if (con.keyCount >= kKeyBufferSize) return false;
    con.keys[(con.keyHead + con.keyCount) % kKeyBufferSize] = {ascii, scan};
    ++con.keyCount;
    NoteActivity();
    return true;
}

int KeystrokesWaiting() { return con.keyCount; }

// ---- timer and speaker ----

uint64_t PlatformNowUs() { return CatchUp(); }

// Read without CatchUp: asking the time must not move the game's clock.
int64_t UtcNow() { return con.host ? con.host->UtcSeconds(con.host->NowUs()) : int64_t(std::time(nullptr)); }

std::string SystemUserName() { return con.host ? con.host->UserName() : EnvironmentUserName(); }

std::string LoadKeptRecord() { return con.host ? con.host->KeptRecord() : std::string(); }

void StoreKeptRecord(const std::string& record) {
    if (con.host) con.host->KeepRecord(record);
}

std::string KeptRecordRefused() { return con.host ? con.host->KeptRecordRefused() : std::string(); }

bool AsksToRejoin() { return con.host && con.host->AsksToRejoin(); }

void Delay(unsigned ms) {
    NoteActivity();
    con.soundSinceDelay = false;
    if (ms == 0) return;
    uint64_t start = CatchUp();
    con.logical = start + uint64_t(ms) * 1000;
    con.host->WaitUntil(con.logical);
    con.idledSinceDelay = false;
    TakeRequests();
}

// The PIT divides 1193182 Hz by a 16-bit count: a tone below 19 Hz has no
// count, and the speaker is left as it was.
constexpr unsigned kLowestTone = 19;

void Sound(unsigned hz) {
    if (hz < kLowestTone) return;
    NoteActivity();
    uint64_t t = CatchUp();
    if (con.soundSinceDelay) {
        con.logical += kPortWriteUs;
        t = con.logical;
    }
    con.soundSinceDelay = true;
    con.speakerHz = hz;
    con.host->Speaker(t, hz);
}

void NoSound() {
    NoteActivity();
    uint64_t t = CatchUp();
    con.speakerHz = 0;
    con.host->Speaker(t, 0);
}

// ---- random numbers ----

void RandSeed(uint32_t seed) { con.rng = seed; }

void Randomize() {
    int h = 0, m = 0, s = 0, hs = 0;
    con.host->TimeOfDay(CatchUp(), h, m, s, hs);
    // Knuth's multiplicative hash (2^32 / golden ratio): seeds a hundredth
    // apart start far apart.
    RandSeed(uint32_t(((h * 60 + m) * 60 + s) * 100 + hs) * 2654435761u);
}

unsigned Random(unsigned n) {
    // 32-bit linear congruential step; the high bits scale to the range.
    con.rng = con.rng * 1664525u + 1013904223u;
    if (n == 0) return 0;
    return unsigned((uint64_t(con.rng) * n) >> 32);
}

// ---- vectors ----

InterruptHandler GetIntVec(uint8_t vector) { return con.vectors[vector]; }

void SetIntVec(uint8_t vector, InterruptHandler handler) {
    con.vectors[vector] = handler;
    if (vector == kBreakVector) HookTerminalBreak(handler != DefaultBreakHandler);
}

void RaiseCtrlBreak() { ++con.breaksRaised; }

uint8_t& BiosBreakFlag() { return con.biosBreakFlag; }

// ---- text console ----

void TextColor(int colour) { con.textColour = colour & 15; }

void ClrScr() {
    if (GraphOpen()) ClearDevice(con.textColour);
}

void ConsoleWrite(const std::string& text) {
    if (con.host)
        con.host->ConsoleWrite(text);
    else
        std::fputs(text.c_str(), stderr);
}

// ---- program end ----

void Halt(int code) {
    NoSound();
    // Whatever way the program ends, the break vector is the one it found.
    if (con.vectors[kBreakVector] != DefaultBreakHandler) SetIntVec(kBreakVector, DefaultBreakHandler);
#ifdef __cpp_exceptions
    throw ProgramEnd{code};
#else
    if (con.haltHook) con.haltHook(code);
    std::abort();
#endif
}

void SetHaltHook(HaltHook hook) { con.haltHook = hook; }

void RunError(int code) {
    ConsoleWrite("Runtime error " + std::to_string(code) + "\n");
    Halt(code);
}

namespace {
std::vector<void*> heldBlocks;
bool strictBlocks = false;
}

void StrictBlocks(bool on) { strictBlocks = on; }

void* GetMem(unsigned size) {
    void* p = ::operator new(size ? size : 1, std::nothrow);
    if (!p) RunError(203);
    heldBlocks.push_back(p);
    return p;
}

void FreeMem(void* block, unsigned) {
    auto it = std::find(heldBlocks.begin(), heldBlocks.end(), block);
    if (it == heldBlocks.end()) {
        // Never handed out, or given back already: somebody lost track of
        // who owns the block. The game goes on; test runs stop right here.
        if (strictBlocks) {
            std::fputs("FreeMem: a block that was never handed out or was given back already\n", stderr);
            std::abort();
        }
        return;
    }
    heldBlocks.erase(it);
    ::operator delete(block);
}

void ReleaseHeldBlocks() {
    for (void* p : heldBlocks) ::operator delete(p);
    heldBlocks.clear();
}

void SetCloseHook(CloseHook hook) { con.closeHook = hook; }
void SetPollHook(PollHook hook) { con.pollHook = hook; }

void RequestClose() { con.closeRequested = true; }

// ---- polling bookkeeping ----

void NotePoll() {
    uint64_t now = con.host->NowUs();
    if (con.activity) {
        con.activity = false;
        con.quietSinceUs = now;
        con.quietPolls = 0;
        return;
    }
    // A loop that waits polls on and on with nothing happening; a few quiet
    // polls in a row (the winner's flashing reads the mouse twice between
    // its waits) are not yet a wait. Judged by time, so that every kind of
    // host sees the same wait; a clock that stands still while the game
    // polls has each poll stand for a little of it. Once idle, every quiet
    // poll is: the host sleeps again until something happens.
    ++con.quietPolls;
    uint64_t quiet = std::max(now - con.quietSinceUs, con.quietPolls * con.host->PollStandsForUs());
    if (quiet >= kIdleAfterUs) HostIdle();
}

void NoteActivity() { con.activity = true; }

}  // namespace korvo
