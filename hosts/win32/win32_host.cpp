#include "hosts/win32/win32_host.h"

#include <mmsystem.h>

#include <cstdio>

#include "hosts/common/time_of_day.h"
#include "hosts/common/window_rules.h"
#include "platform/graph.h"

namespace korvo::win32 {

namespace {

// The last stretch of a Delay is spun: a timer wakes a little late.
constexpr uint64_t kSpinUs = 300;


}  // namespace

WinHost::WinHost(Bridge& bridge, WinWindow& window, WinSound& sound, const WinClock& clock)
    : bridge_(bridge), window_(window), sound_(sound), clock_(clock) {
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
    // A high-resolution timer (Windows 10 and later) wakes within a fraction
    // of a millisecond; the older kind needs the system timer sped up while
    // a Delay runs.
    constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
    preciseTimer_ = timer_ != nullptr;
    if (!timer_) timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (TraceOn()) Trace(std::string("start wall=") + std::to_string(clock_.WallAtStartUs()) +
                         " timer=" + (preciseTimer_ ? "high-resolution" : "standard"));
}

WinHost::~WinHost() {
    if (timer_) CloseHandle(timer_);
}

bool WinHost::OpenDisplay(std::string& why) {
    if (!window_.Open(why)) return false;
    window_.Pacer().Forget();
    sound_.Start();
    return true;
}

void WinHost::CloseDisplay() { window_.Close(); }

void WinHost::ConsoleWrite(const std::string& text) {
    console_ += text;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// ---- input ----

void WinHost::Drain() {
    Handover h;
    while (bridge_.Take(h)) {
        switch (h.kind) {
        case Handover::Input:
            pacer_.Push(h.input);
            break;
        case Handover::Close:
            if (TraceOn()) Trace("close");
            RequestClose();  // the Exit command's way out, at the game's next poll
            break;
        case Handover::FocusLost:
            common::LetGoOfButtons(pacer_);
            break;
        case Handover::CtrlBreak:
            if (TraceOn()) Trace("ctrl-break");
            RaiseCtrlBreak();
            break;
        case Handover::PointerLeft:
        case Handover::PointerBack:
            pointerAway_ = h.kind == Handover::PointerLeft;
            if (TraceOn()) Trace(pointerAway_ ? "pointer left" : "pointer back");
            break;
        }
    }
    common::DeliverDue(pacer_, TraceOn() ? common::TraceKeystroke : nullptr);
    // After the moves: the pointer comes back where the system's is.
    PointerOutside(pointerAway_);
}

// ---- frames ----

void WinHost::HandFrame() {
    const uint64_t t0 = clock_.NowUs();
    window_.Pacer().Composed(FrameGeneration());
    ComposeFrame(frame_.data());
    window_.Pacer().Presented(clock_.NowUs());
    // A message that could not be posted is not on its way: the next frame
    // asks again.
    if (bridge_.PutFrame(frame_.data()) && !window_.NotifyFrame()) bridge_.NoticeLost();
    handCostUs_ = clock_.NowUs() - t0;
}

// ---- waits ----

void WinHost::Sleep(uint64_t us) {
    HANDLE wake = bridge_.Wake();
    if (us == UINT64_MAX || !timer_) {
        WaitForSingleObject(wake, us == UINT64_MAX ? INFINITE : 1);
        return;
    }
    uint64_t now = clock_.NowUs();
    if (us <= now) return;
    LARGE_INTEGER due;
    due.QuadPart = -int64_t((us - now) * 10);  // relative, in 100 ns steps
    if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(wake, DWORD((us - now + 999) / 1000));
        return;
    }
    HANDLE hs[2] = {wake, timer_};
    WaitForMultipleObjects(2, hs, FALSE, INFINITE);
}

void WinHost::Poll() {
    Drain();
    if (FrameWanted() && clock_.NowUs() >= NextFrameUs()) HandFrame();
    pacer_.CountPoll();
}

void WinHost::Idle() {
    Drain();
    if (!common::IdleMayWait(pacer_)) return;
    if (FrameWanted()) {
        uint64_t due = NextFrameUs();
        if (clock_.NowUs() >= due) {
            HandFrame();
            return;
        }
        Sleep(due);
        return;
    }
    Sleep(UINT64_MAX);
}

void WinHost::WaitUntil(uint64_t deadlineUs) {
    bool coarse = !preciseTimer_ && deadlineUs > clock_.NowUs() + kSpinUs;
    if (coarse) timeBeginPeriod(1);
    for (;;) {
        uint64_t now = clock_.NowUs();
        if (now >= deadlineUs) break;
        // The window thread scales and shows it; here only the composing,
        // and that too never past the Delay's deadline.
        if (FrameWanted() && now >= NextFrameUs() &&
            common::FramePacer::EndsInTime(now, handCostUs_, deadlineUs)) {
            HandFrame();
            continue;
        }
        if (deadlineUs - now > kSpinUs) {
            uint64_t until = deadlineUs - kSpinUs;
            if (FrameWanted()) until = std::min(until, std::max(NextFrameUs(), now + 1000));
            Sleep(until);
            Drain();
            continue;
        }
        while (clock_.NowUs() < deadlineUs) YieldProcessor();
        break;
    }
    if (coarse) timeEndPeriod(1);
}

// ---- time of day ----

void WinHost::TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    LocalTimeOfDay(clock_.WallAtStartUs() + nowUs, h, m, s, hundredths);
}

}  // namespace korvo::win32
