// Keyboard buffer, timer, speaker, random generator, interrupt vectors,
// text console and program end of the emulated PC.
#include "platform/console.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    unsigned speakerHz = 0;

    uint32_t rng = 0;
    InterruptHandler vectors[256] = {};
    uint8_t biosBreakFlag = 0;
    int textColour = 7;
    CloseHook closeHook = nullptr;

    bool activity = true;
    int idlePolls = 0;
};

Console con;

// How far behind the host clock the platform clock may lag and still be
// made up. Lets a chain of 1 ms waits keep its total length even when a
// frame presented in between took a couple of milliseconds; after a longer
// pause (waiting for a key) the next wait starts from now.
constexpr uint64_t kSlackUs = 20000;
// A speaker port write right after another one (no wait in between) took
// this long on the machines the game was made for.
constexpr uint64_t kPortWriteUs = 30;

uint64_t CatchUp() {
    uint64_t now = con.host->NowUs();
    if (now > con.logical + kSlackUs) con.logical = now;
    return con.logical;
}

// The DOS default for the Ctrl-Break vector: the program would be stopped.
void DefaultBreakHandler() { con.biosBreakFlag |= 0x80; }

#ifndef _WIN32
bool signalHooked = false;
struct sigaction previousSigint;

extern "C" void OnSigint(int) {
    // Ctrl-C at the terminal is the keyboard's break: run the 1Bh vector.
    InterruptHandler h = con.vectors[0x1B];
    if (h) h();
}

void HookTerminalBreak(bool on) {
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

}  // namespace

void PlatformReset(Host* host) {
    HookTerminalBreak(false);
    ReleaseHeldBlocks();
    con = Console{};
    con.host = host;
    con.logical = host ? host->NowUs() : 0;
    con.vectors[0x1B] = DefaultBreakHandler;
    ResetGraphics();
    MouseDriverPresent(true);
}

Host* CurrentHost() { return con.host; }

// ---- keyboard ----

bool KeyWaiting() {
    con.host->Poll();
    if (con.pendingScan || con.keyCount > 0) return true;
    NotePoll();
    return con.pendingScan || con.keyCount > 0;
}

uint8_t ReadRawKey() {
    NoteActivity();
    if (con.pendingScan) {
        con.pendingScan = false;
        return con.scanByte;
    }
    while (con.keyCount == 0) {
        con.host->Poll();
        if (con.keyCount == 0) con.host->Idle();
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

void Delay(unsigned ms) {
    NoteActivity();
    con.soundSinceDelay = false;
    if (ms == 0) return;
    uint64_t start = CatchUp();
    con.logical = start + uint64_t(ms) * 1000;
    con.host->WaitUntil(con.logical);
}

void Sound(unsigned hz) {
    if (hz <= 18) return;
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
    if (vector == 0x1B) HookTerminalBreak(handler != DefaultBreakHandler);
}

void RaiseCtrlBreak() {
    InterruptHandler h = con.vectors[0x1B];
    if (h) h();
}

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
    if (con.vectors[0x1B] != DefaultBreakHandler) SetIntVec(0x1B, DefaultBreakHandler);
    throw ProgramEnd{code};
}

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

void RequestClose() {
    if (con.closeHook) con.closeHook();
}

// ---- polling bookkeeping ----

void NotePoll() {
    if (con.activity) {
        con.activity = false;
        con.idlePolls = 0;
        return;
    }
    // Loops that really wait poll thousands of times; a few quiet polls in a
    // row (the winner's flashing reads the mouse twice between its waits)
    // are not yet a wait.
    if (++con.idlePolls >= 16) {
        con.idlePolls = 0;
        con.host->Idle();
    }
}

void NoteActivity() { con.activity = true; }

}  // namespace korvo
