// The narrow interface between the emulated PC (platform/) and whatever
// actually shows the screen, reads the keys and plays the speaker.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

class Host {
public:
    virtual ~Host() = default;

    // Monotonic clock in microseconds.
    virtual uint64_t NowUs() = 0;
    // Block until NowUs() >= deadline, keeping input and display alive.
    virtual void WaitUntil(uint64_t deadlineUs) = 0;
    // The game keeps polling with nothing happening: sleep until the next
    // input event (or a short timeout). Never called while a Delay runs.
    virtual void Idle() = 0;
    // Called on every keyboard or mouse poll; must not block. Delivers
    // pending input and presents a frame when one is due.
    virtual void Poll() = 0;

    // Open the graphics display. On failure fill `why` and return false.
    virtual bool OpenDisplay(std::string& why) = 0;
    virtual void CloseDisplay() = 0;

    // Speaker: tone of `hz` (0 = silence) from platform time `tUs` on.
    virtual void Speaker(uint64_t tUs, unsigned hz) = 0;

    // Local time of day for Randomize.
    virtual void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) = 0;

    // The program itself moved the pointer (set position, range change).
    virtual void PointerWarped(int /*x*/, int /*y*/) {}

    // Text console output (start-up failures, run-time errors).
    virtual void ConsoleWrite(const std::string& text);
};

}  // namespace korvo
