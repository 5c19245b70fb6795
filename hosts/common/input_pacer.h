// Input from a window system, paced for a game that only looks at the mouse
// buttons when it asks (the driver's state at that moment): a press and its
// release handed over together would never be seen. Button changes are kept
// in order, none lost, each handed over only after the game has read the
// buttons a few times since the one before, so that every loop that looks
// at them sees a press, however short the click was (a loop that checks the
// buttons in two or three places, with key polls and delays in between,
// must find the press in each). A game that polls the keyboard only, and
// does not look at the buttons at all, has them handed over after a while
// so that keys behind a click are never stuck. Pointer moves and keystrokes
// that arrive behind a held-back button change keep their place behind it,
// so that a press happens where it was made and a click then a key stay in
// that order.
//
// Host-neutral: the host pushes what arrives, calls CountPoll once per call
// of its Poll and hands over what Next gives.
#pragma once
#include <cstdint>
#include <deque>

namespace korvo::common {

struct InputEvent {
    enum Kind { Move, Button, Keystroke } kind = Move;
    int x = 0, y = 0;      // screen pixels (Move and Button; a button's x < 0: where the pointer is)
    int button = 0;        // 0 left, 1 right, 2 middle
    bool down = false;
    uint8_t ascii = 0, scan = 0;  // Keystroke

    static InputEvent MoveTo(int x, int y) { return {Move, x, y}; }
    static InputEvent Press(int button, bool down, int x, int y) { return {Button, x, y, button, down}; }
    static InputEvent Key(uint8_t ascii, uint8_t scan) { return {Keystroke, 0, 0, 0, false, ascii, scan}; }
};

class InputPacer {
public:
    // Reads of the buttons by the game between two button changes.
    static constexpr int kReadsPerButton = 3;
    // Polls in a row without a read of the buttons after which the game is
    // taken not to be watching them.
    static constexpr int kBlindPolls = 32;

    void Push(const InputEvent& e);
    // The game polled (once per host poll); `buttonReads` is how many times
    // it has read the buttons in all (MouseButtonReads).
    void CountPoll(uint64_t buttonReads);
    // The same with the platform's own count.
    void CountPoll();
    // Takes in reads of the buttons without counting a poll (a host that
    // hands events over while the game waits out a Delay).
    void SeeReads(uint64_t buttonReads);
    // The next event due now; false when none is (yet).
    bool Next(InputEvent& out);
    // Something is held back until the game has asked again.
    bool Holding() const { return !queue_.empty(); }
    // Buttons down once everything queued is handed over (bit 0 left).
    unsigned ButtonsAfterQueue() const { return buttons_; }

private:
    std::deque<InputEvent> queue_;
    uint64_t reads_ = 0;                       // the game's reads as last seen
    int readsSinceButton_ = kReadsPerButton;   // since the last button change
    int blindPolls_ = 0;                       // polls since the last read
    unsigned buttons_ = 0;
};

// Hands the platform every event that is due: pointer moves, button changes
// and keystrokes (a full keyboard buffer drops a keystroke, as the BIOS
// did). `onKeystroke`, when given, hears of each keystroke and whether it
// was stored (a host's trace).
using KeystrokeNote = void (*)(uint8_t ascii, uint8_t scan, bool stored);
void DeliverDue(InputPacer& pacer, KeystrokeNote onKeystroke = nullptr);

}  // namespace korvo::common
