#include "hosts/common/input_pacer.h"

#include <algorithm>

#include "platform/host.h"

namespace korvo::common {

void InputPacer::Push(const InputEvent& e) {
    if (e.kind == InputEvent::Button) {
        if (e.button < 0 || e.button > 2) return;
        unsigned bit = 1u << e.button;
        // A change to what the button already is (a release after focus was
        // lost) changes nothing and takes no turn.
        if (bool(buttons_ & bit) == e.down) return;
        buttons_ = e.down ? buttons_ | bit : buttons_ & ~bit;
    } else if (e.kind == InputEvent::Move && !queue_.empty() && queue_.back().kind == InputEvent::Move) {
        // Of moves in a row only where the pointer ends up matters.
        queue_.back() = e;
        return;
    }
    queue_.push_back(e);
}

void InputPacer::SeeReads(uint64_t buttonReads) {
    // A count that went back belongs to a fresh platform: start from it.
    if (buttonReads < reads_) reads_ = buttonReads;
    const uint64_t fresh = buttonReads - reads_;
    reads_ = buttonReads;
    if (fresh == 0) return;
    blindPolls_ = 0;
    readsSinceButton_ = int(std::min<uint64_t>(uint64_t(readsSinceButton_) + fresh, kReadsPerButton));
}

void InputPacer::CountPoll(uint64_t buttonReads) {
    const uint64_t before = reads_;
    SeeReads(buttonReads);
    if (reads_ == before && blindPolls_ < kBlindPolls) ++blindPolls_;
}

void InputPacer::CountPoll() { CountPoll(MouseButtonReads()); }

bool InputPacer::Next(InputEvent& out) {
    if (queue_.empty()) return false;
    const InputEvent& e = queue_.front();
    if (e.kind == InputEvent::Button) {
        if (readsSinceButton_ < kReadsPerButton && blindPolls_ < kBlindPolls) return false;
        readsSinceButton_ = 0;
        blindPolls_ = 0;
    }
    out = e;
    queue_.pop_front();
    return true;
}

void DeliverDue(InputPacer& pacer, KeystrokeNote onKeystroke) {
    pacer.SeeReads(MouseButtonReads());
    InputEvent e;
    while (pacer.Next(e)) {
        switch (e.kind) {
        case InputEvent::Move:
            MouseMoveTo(e.x, e.y);
            break;
        case InputEvent::Button:
            if (e.x >= 0) MouseMoveTo(e.x, e.y);
            MouseButton(e.button, e.down);
            break;
        case InputEvent::Keystroke: {
            const bool stored = PushKeystroke(e.ascii, e.scan);
            if (onKeystroke) onKeystroke(e.ascii, e.scan, stored);
            break;
        }
        }
    }
}

}  // namespace korvo::common
