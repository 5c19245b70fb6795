// The headless host: a virtual clock, scripted keys and mouse, and the
// screen and speaker readable by tests and tools. The game runs on its own
// thread and hands control back whenever it waits for input with nothing
// left to read, so a test can look at the screen and go on.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless_link.h"
#include "link/transport.h"
#include "platform/host.h"

namespace korvo {

struct SpeakerEvent {
    uint64_t tUs;  // virtual time
    unsigned hz;   // 0 = silence
};

class Headless : public Host {
public:
    struct Options {
        // Folder the program runs from (the settings file lives here, unless
        // the folder is chosen otherwise, as for the window program).
        std::string dir = ".";
        // What that choice sees; unset: the process's environment and the
        // folder this build installs to.
        std::optional<std::string> configHome;  // $XDG_CONFIG_HOME ("" as unset)
        std::optional<std::string> home;        // $HOME
        std::optional<std::string> installBinDir;
        std::optional<std::string> dataHome;    // $XDG_DATA_HOME ("" as unset)
        bool mouseDriver = true;
        bool display = true;       // false: opening graphics fails
        bool failDriver = false;   // linked driver registration fails
        bool failFont = false;     // linked font registration fails
        // Link play's network (hosts/headless_link.h); none: F9 says it is
        // not available. The hash and random numbers are libsodium's.
        LinkNetwork* link = nullptr;
        // The switchboard whose keep-alive timers run on this host's clock
        // (the link's transports wake the game through Wake).
        LinkSwitchboard* linkTimers = nullptr;
        // Time of day at virtual time 0, in hundredths of a second.
        uint32_t startHundredths = 12 * 360000;
        // The calendar at virtual time 0 (UTC seconds: 2026-01-01 12:00) and
        // the user's name, the same in every run.
        int64_t startUtc = 1767268800;
        std::string userName = "Player";
        // Where the kept record lives (a page's tab): the test keeps it, so
        // that a second Headless with the same one is the program reloaded.
        // None: nothing is kept.
        std::string* keptRecord = nullptr;
        // Asks before going back into a kept link game, as a desktop does.
        bool asksToRejoin = false;
    };

    enum class Stop { Idle, Ended, Budget };

    explicit Headless(Options options);
    Headless() : Headless(Options{}) {}
    ~Headless() override;
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Starts the program (start-up, then the game loop) on its own thread and
    // runs it until it first waits for input.
    Stop Start();

    // Runs until the game waits for input with no scripted input left (Idle),
    // the program ends (Ended), or `budgetMs` of virtual time has passed
    // (Budget: for timed loops that never idle, like the winner's flashing).
    Stop RunUntilIdle(uint64_t budgetMs = 600000);
    // Runs for `ms` of virtual time; waiting for input lets time pass.
    Stop RunFor(uint64_t ms);

    // ---- scripted input: each item is delivered when the game next waits
    // for input (one item per wait), in order ----
    void Key(uint8_t ascii, uint8_t scan = 0);
    void ExtKey(uint8_t scan) { Key(0, scan); }
    // Every character one key: '\r' Enter, '\b' Backspace, '\x1b' Esc.
    void Keys(const std::string& text);
    void MouseMove(int x, int y);
    void MouseDown(int button = 0);
    void MouseUp(int button = 0);
    // Move, press, release: three items.
    void Click(int x, int y, int button = 0);
    void CtrlBreak();
    void CloseWindow();
    size_t Pending() const { return script_.size(); }

    // ---- reading back ----
    int Pixel(int x, int y) const;
    // The game's screen (no pointer).
    std::vector<uint8_t> Screen() const;
    // What the display would show: the screen with the pointer, black while
    // blanked.
    std::vector<uint8_t> Frame() const;
    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }
    std::string ConsoleText() const { return console_; }
    const std::vector<SpeakerEvent>& SpeakerLog() const { return speaker_; }
    void ClearSpeakerLog() { speaker_.clear(); }
    uint64_t NowMs() const { return now_ / 1000; }
    // CPU time the game's own thread has used so far.
    uint64_t GameThreadCpuUs();
    // From the link's threads: the game waiting for input goes on.
    void Wake() { woken_ = true; }
    // When (virtual ms) a wake ended a wait of the game's.
    std::vector<uint64_t> WakeTimes() const { return wakeTimes_; }

    // ---- Host ----
    uint64_t NowUs() override { return now_; }
    void WaitUntil(uint64_t deadlineUs) override;
    void Idle() override;
    void Poll() override;
    bool OpenDisplay(std::string& why) override;
    void CloseDisplay() override {}
    void Speaker(uint64_t tUs, unsigned hz) override;
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) override;
    void ConsoleWrite(const std::string& text) override { console_ += text; }
    int64_t UtcSeconds(uint64_t nowUs) override { return opt_.startUtc + int64_t(nowUs / 1000000); }
    std::string UserName() override { return opt_.userName; }
    std::string KeptRecord() override { return opt_.keptRecord ? *opt_.keptRecord : std::string(); }
    void KeepRecord(const std::string& record) override {
        if (opt_.keptRecord) *opt_.keptRecord = record;
    }
    bool AsksToRejoin() override { return opt_.asksToRejoin; }
    // The virtual clock stands still while the game polls: sixteen quiet
    // polls in a row make a wait.
    uint64_t PollStandsForUs() override { return kIdleAfterUs / 16; }

private:
    struct Item {
        enum Kind { KeyPress, Move, Down, Up, Break, Close } kind;
        int a = 0, b = 0;
    };
    void Deliver(const Item& item);
    bool DeliverNext();
    // Game thread: give control to the test until it lets the game go on.
    void YieldToTest(Stop why);
    Stop Resume();
    void ThreadMain();
    void AwaitTurn(std::unique_lock<std::mutex>& lock, bool game);
    // The clock runs to `untilUs`, the link's timers with it; true: the
    // link woke the game before (when `wakes`).
    bool Sleep(uint64_t untilUs, bool wakes);

    Options opt_;
    std::deque<Item> script_;
    uint64_t now_ = 0;
    uint64_t budgetEndUs_ = 0;
    bool timedRun_ = false;  // RunFor: idling lets the clock run to the end
    bool polledSinceDelivery_ = false;
    uint64_t pollsSinceIdle_ = 0;
    std::atomic<bool> woken_{false};
    std::vector<uint64_t> wakeTimes_;
    std::string console_;
    std::vector<SpeakerEvent> speaker_;
    bool ended_ = false;
    int exitCode_ = -1;

    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> gameTurn_{false};
    bool started_ = false;
    bool shutdown_ = false;
    Stop lastStop_ = Stop::Idle;
};

// Thrown on the game thread when a test ends while the game still runs.
struct HeadlessShutdown {};

}  // namespace korvo
