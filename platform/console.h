// The PC's console devices as the game uses them: keyboard buffer, timer,
// speaker, random numbers, interrupt vectors, text console, program end.
#pragma once
#include <cstdint>
#include <string>

#include "platform/scan_codes.h"

namespace korvo {

class Host;

// ---- keyboard (BIOS buffer of keystrokes: character and scan code) ----
bool KeyWaiting();
uint8_t ReadRawKey();  // 0 then the scan code for an extended key
int KeystrokesWaiting();
// Scan codes of the keys the game knows: Scan::F1 and the others
// (platform/scan_codes.h).

// ---- timer and speaker ----
void Delay(unsigned ms);
void Sound(unsigned hz);
void NoSound();
// Platform time in microseconds (what Delay and the speaker run on).
uint64_t PlatformNowUs();

// The host's calendar time (UTC seconds since 1970) and the user's name.
int64_t UtcNow();
std::string SystemUserName();
// The host's kept record (Host::KeptRecord), and storing one.
std::string LoadKeptRecord();
void StoreKeptRecord(const std::string& record);
std::string KeptRecordRefused();
bool AsksToRejoin();

// ---- random numbers ----
void Randomize();
unsigned Random(unsigned n);  // 0..n-1
void RandSeed(uint32_t seed);

// ---- interrupt vectors (only the Ctrl-Break vector is used) ----
// The vector the BIOS calls on Ctrl-Break.
constexpr uint8_t kBreakVector = 0x1B;
using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);
// The BIOS data area byte 0040h:0071h (bit 7 = Ctrl-Break seen).
uint8_t& BiosBreakFlag();

// ---- text console ----
void TextColor(int colour);
void ClrScr();  // in graphics mode: the whole screen in the text colour
void ConsoleWrite(const std::string& text);

// ---- program end ----
// Ends the program with an exit code by unwinding to the entry point.
struct ProgramEnd {
    int code;
};
[[noreturn]] void Halt(int code);
// A build without C++ exceptions (the browser's: they would weigh on every
// call in the program) cannot unwind: Halt calls this hook instead, which
// ends the run and never returns (RunKorvo sets it).
using HaltHook = void (*)(int code);
void SetHaltHook(HaltHook hook);
[[noreturn]] void RunError(int code);  // "Runtime error N" and exit code N
// A heap block for a saved screen area; run-time error 203 when there is none.
void* GetMem(unsigned size);
void FreeMem(void* block, unsigned size);
// A block FreeMem was not handed out by GetMem (or got back already) is an
// ownership fault. The game passes over it; tests, the fuzzer and the soak
// turn this on so that it stops the program at once.
void StrictBlocks(bool on);
// Gives back every block still held, as DOS does when a program ends.
void ReleaseHeldBlocks();

// The game's way out when the player closes the window (the Exit command's
// path); see RequestClose in platform/host.h.
using CloseHook = void (*)();
void SetCloseHook(CloseHook hook);
// Runs at every poll, key read and delay, beside the requests above: where
// link play reads the network, as the game reads keys. It must not draw.
using PollHook = void (*)();
void SetPollHook(PollHook hook);

// ---- polling bookkeeping ----
// Every keyboard or mouse query: the host delivers what has arrived, and a
// Ctrl-Break or close request it handed over is acted on now.
void PollHost();
// Every keyboard or mouse query calls this; when the game polls repeatedly
// with nothing drawn, delayed or read in between (kIdleAfterUs, see
// platform/host.h), the host is told to idle.
void NotePoll();
// Drawing, delays and reads call this.
void NoteActivity();

}  // namespace korvo
