// The sound device behind the speaker, the same in every host: it opens
// when the host begins the sound (the window's sound thread, the page once
// the browser lets it play), rests after a second of rendered silence (an
// open device keeps the sound server busy writing silence), opens again for
// the next tone, and at exit holds on until the last cue has been played.
//
// A host supplies the device as a SpeakerDriver and gives the machine its
// turns from whoever owns the device (a sound thread, or the page's thread
// between the game's steps). The game's thread only hands over tones.
#pragma once
#include <atomic>
#include <cstdint>

#include "hosts/common/speaker.h"

namespace korvo::common {

class SpeakerDriver {
public:
    // How far playback runs behind the clock at least, so that a change is
    // in the synth's queue before its moment is rendered.
    static constexpr uint64_t kMinLeadUs = 45000;

    virtual ~SpeakerDriver() = default;
    // Opens the device, not yet playing; it may take its time (a sound
    // server slow to answer). Fills its sample rate and the length of one of
    // its buffers. False: no device.
    virtual bool Open(int& rate, uint64_t& bufferUs) = 0;
    // The synth is ready: the device may start taking samples.
    virtual void Play() {}
    virtual void Close() = 0;
    // Samples handed to the device that it has not played yet (where the
    // device does not say, what it holds at most).
    virtual uint64_t QueuedSamples() = 0;

    // A host's own numbers, each where the host truly needs another one.
    virtual uint64_t MinLeadUs() const { return kMinLeadUs; }
    // Whether the device may rest at all.
    virtual bool MayRest() const { return true; }
    // After a failed opening, a tone this much later tries again; 0: never.
    virtual uint64_t RetryAfterUs() const { return 0; }
};

class SpeakerDevice {
public:
    // The device rests after this much rendered silence. Counted in samples
    // the device has taken, not in clock time: a stalled server that has
    // not yet played the last cue keeps its device.
    static constexpr uint64_t kRestAfterUs = 1000000;
    // At exit the last cue (the Exit command's beep) is waited for this
    // long to be rendered, even when the device has to open for it first,
    // and then this long more to leave the device's queue.
    static constexpr uint64_t kExitRenderUs = 400000;
    static constexpr uint64_t kExitPlayUs = 500000;

    // Closed: not begun, tones are dropped (a page before the browser lets
    // it play). Opening: the owner opens it at its next turn, tones queue.
    enum State { Closed, Opening, Up, Resting, Failed };

    SpeakerDevice(SpeakerDriver& driver, SpeakerSynth& synth) : driver_(driver), synth_(synth) {}

    // Any thread, once: the owner opens the device at its next turn.
    void Begin();
    // Game thread: tone of `hz` (0 = silence) from platform time `tUs` on,
    // at clock time `nowUs`. True when the owner must take a turn now (the
    // device is to open for it).
    bool Tone(uint64_t nowUs, uint64_t tUs, unsigned hz);
    // The owner: opens the device when wanted, rests it after the silence,
    // opens it again for a tone that came while it closed. The state after.
    State Turn(uint64_t nowUs);
    // The owner: the device cannot be used after all (it runs faster than
    // real time, say); closed for good, the game plays silently.
    void Fail();
    // At exit, asked again every few milliseconds (while the owner keeps
    // turning): true while the last cue still needs time.
    bool ExitWaits(uint64_t nowUs);
    // The owner, last: closes the device.
    void Stop();

    State Now() const { return State(state_.load()); }
    // How far playback runs behind the clock while the device is open.
    uint64_t LeadUs() const { return leadUs_; }

private:
    bool Move(State from, State to) {
        int f = from;
        return state_.compare_exchange_strong(f, to);
    }

    SpeakerDriver& driver_;
    SpeakerSynth& synth_;
    std::atomic<int> state_{Closed};
    std::atomic<bool> used_{false};
    std::atomic<uint64_t> failedAtUs_{0};
    // Set by the owner at each opening, read by the game's thread at exit.
    std::atomic<uint64_t> leadUs_{SpeakerDriver::kMinLeadUs};
    std::atomic<int> rate_{48000};
    // Exit: when it began, and when the last cue will have been played.
    uint64_t exitAtUs_ = 0, playedAtUs_ = 0;
    bool exiting_ = false, renderedAll_ = false;
};

}  // namespace korvo::common
