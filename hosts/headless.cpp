#include "hosts/headless.h"

#include "hosts/common/folders.h"
#include "hosts/common/time_of_day.h"

#include <pthread.h>
#include <time.h>

#include "core/game.h"
#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/mouse.h"

namespace korvo {

Headless::Headless(Options options) : opt_(std::move(options)) {}

Headless::~Headless() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(mu_);
        shutdown_ = true;
        gameTurn_ = true;
        cv_.notify_all();
    }
    thread_.join();
}

Headless::Stop Headless::Start() {
    if (started_) return RunUntilIdle();
    started_ = true;
    PlatformReset(this);
    MouseDriverPresent(opt_.mouseDriver);
    SetLinkNetwork(opt_.link);
    SetLinkCrypto(common::SodiumLinkCrypto());
    SetRegistrationFailure(opt_.failDriver, opt_.failFont);
    thread_ = std::thread([this] { ThreadMain(); });
    return RunUntilIdle();
}

void Headless::ThreadMain() {
    {
        std::unique_lock<std::mutex> lock(mu_);
        AwaitTurn(lock, true);
    }
    if (!shutdown_) {
        try {
            const std::string exe = opt_.dir + "/korvo";
            auto given = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
            const common::FolderFacts facts =
                common::GatherFolderFacts(ProgramDirFrom(exe), given(opt_.configHome), given(opt_.home),
                                          given(opt_.installBinDir), given(opt_.dataHome));
            exitCode_ = RunKorvo(exe, common::ChooseSettingsDir(facts), common::ChooseDataDir(facts));
        } catch (const HeadlessShutdown&) {
        }
        // The link's transports go before the test's network does.
        LinkReset(false);
    }
    ReleaseHeldBlocks();
    std::unique_lock<std::mutex> lock(mu_);
    ended_ = true;
    lastStop_ = Stop::Ended;
    gameTurn_ = false;
    cv_.notify_all();
}

void Headless::AwaitTurn(std::unique_lock<std::mutex>& lock, bool game) {
    cv_.wait(lock, [&] { return gameTurn_.load() == game; });
}

uint64_t Headless::GameThreadCpuUs() {
    if (!thread_.joinable()) return 0;
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

Headless::Stop Headless::Resume() {
    if (ended_) return Stop::Ended;
    std::unique_lock<std::mutex> lock(mu_);
    gameTurn_ = true;
    cv_.notify_all();
    AwaitTurn(lock, false);
    return lastStop_;
}

void Headless::YieldToTest(Stop why) {
    std::unique_lock<std::mutex> lock(mu_);
    lastStop_ = why;
    gameTurn_ = false;
    cv_.notify_all();
    AwaitTurn(lock, true);
    if (shutdown_) throw HeadlessShutdown{};
}

Headless::Stop Headless::RunUntilIdle(uint64_t budgetMs) {
    timedRun_ = false;
    budgetEndUs_ = now_ + budgetMs * 1000;
    return Resume();
}

Headless::Stop Headless::RunFor(uint64_t ms) {
    timedRun_ = true;
    budgetEndUs_ = now_ + ms * 1000;
    return Resume();
}

// ---- scripted input ----

void Headless::Key(uint8_t ascii, uint8_t scan) { script_.push_back({Item::KeyPress, ascii, scan}); }

void Headless::Keys(const std::string& text) {
    for (unsigned char c : text) Key(c, 0);
}

void Headless::MouseMove(int x, int y) { script_.push_back({Item::Move, x, y}); }
void Headless::MouseDown(int button) { script_.push_back({Item::Down, button, 0}); }
void Headless::MouseUp(int button) { script_.push_back({Item::Up, button, 0}); }

void Headless::Click(int x, int y, int button) {
    MouseMove(x, y);
    MouseDown(button);
    MouseUp(button);
}

void Headless::CtrlBreak() { script_.push_back({Item::Break, 0, 0}); }
void Headless::CloseWindow() { script_.push_back({Item::Close, 0, 0}); }


void Headless::Deliver(const Item& item) {
    polledSinceDelivery_ = false;
    switch (item.kind) {
    case Item::KeyPress: PushKeystroke(uint8_t(item.a), uint8_t(item.b)); break;
    case Item::Move: MouseMoveTo(item.a, item.b); break;
    case Item::Down: MouseButton(item.a, true); break;
    case Item::Up: MouseButton(item.a, false); break;
    case Item::Break: RaiseCtrlBreak(); break;
    case Item::Close: RequestClose(); break;
    }
}

bool Headless::DeliverNext() {
    if (script_.empty()) return false;
    Item item = script_.front();
    script_.pop_front();
    Deliver(item);
    return true;
}

// ---- Host ----

namespace {
// Such a loop is given the next scripted item every this many polls (a
// held menu item runs again every few), and after this many with nothing
// to give it counts as waiting for input.
constexpr int kPollsPerLook = 64;
constexpr int kPollsAsIdle = 4096;
}  // namespace

void Headless::Poll() {
    polledSinceDelivery_ = true;
    // A loop that keeps drawing while it polls (a menu item held down runs
    // again and again) never idles: input still reaches it, and with nothing
    // left to give, the test gets control back as if the game waited.
    if (++pollsSinceIdle_ % kPollsPerLook != 0) return;
    if (DeliverNext()) return;
    if (pollsSinceIdle_ >= kPollsAsIdle) Idle();
}

void Headless::Idle() {
    pollsSinceIdle_ = 0;
    if (DeliverNext()) return;
    if (timedRun_) {
        // Waiting for input lets the clock run to the end of the timed run,
        // unless the link wakes the game before.
        if (Sleep(budgetEndUs_, true)) return;
        YieldToTest(Stop::Budget);
    } else {
        YieldToTest(Stop::Idle);
    }
    DeliverNext();
}

void Headless::WaitUntil(uint64_t deadlineUs) {
    // Input that arrives while the game waits out a delay lands in the
    // buffers, as typed-ahead keys do; one item per delay that follows a poll.
    if (polledSinceDelivery_) DeliverNext();
    while (now_ < deadlineUs) {
        if (now_ >= budgetEndUs_) {
            YieldToTest(Stop::Budget);
            continue;
        }
        Sleep(std::min(deadlineUs, budgetEndUs_), false);
    }
}

bool Headless::Sleep(uint64_t untilUs, bool wakes) {
    LinkSwitchboard* board = opt_.linkTimers;
    if (board) {
        // A wake that came while the game was busy was seen at its last poll.
        if (wakes) woken_ = false;
        board->RunTimers(now_ / 1000);
        for (;;) {
            if (wakes && woken_.exchange(false)) {
                wakeTimes_.push_back(now_ / 1000);
                return true;
            }
            const uint64_t next = board->NextTimer();
            if (next == UINT64_MAX || next * 1000 > untilUs) break;
            now_ = std::max(now_, next * 1000);
            board->RunTimers(now_ / 1000);
        }
    }
    now_ = std::max(now_, untilUs);
    if (board) board->RunTimers(now_ / 1000);
    return false;
}

bool Headless::OpenDisplay(std::string& why) {
    if (!opt_.display) {
        why = "no display";
        return false;
    }
    return true;
}

void Headless::Speaker(uint64_t tUs, unsigned hz) {
    if (!speaker_.empty() && speaker_.back().hz == hz) return;
    speaker_.push_back({tUs, hz});
}

void Headless::TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    DosTimeOfDay(opt_.startHundredths, nowUs, h, m, s, hundredths);
}

// ---- reading back ----

int Headless::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= ScreenWidth || y >= ScreenHeight) return 0;
    return Framebuffer()[y * ScreenWidth + x];
}

std::vector<uint8_t> Headless::Screen() const {
    const uint8_t* fb = Framebuffer();
    return std::vector<uint8_t>(fb, fb + ScreenWidth * ScreenHeight);
}

std::vector<uint8_t> Headless::Frame() const {
    std::vector<uint8_t> out(ScreenWidth * ScreenHeight);
    ComposeFrame(out.data());
    return out;
}

}  // namespace korvo
