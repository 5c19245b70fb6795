// Feeds random keys, key sequences that matter and random mouse presses,
// holds and releases to the game on the headless host, in every phase, and
// checks after every batch that the game's rules hold, that it never hangs
// and that it ends only through Exit.
//
//   korvo_fuzz [--seconds S] [--events N] [--seed X] [--verbose]
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/game_state.h"
#include "hosts/headless.h"
#include "platform/console.h"
#include "platform/mouse.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

using namespace korvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int64_t> g_busySince{0};  // real ms when the current run step began, 0 when idle
std::string g_lastEvents;
// This limit is real time, apart from the 30 s of game time that Run allows each step. A step
// stuck without advancing the virtual clock would not use up game time, so only this limit can
// catch it.
constexpr int64_t kWatchdogMs = 20000;

int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Runs on its own detached thread, because the main thread is the one that would be stuck. It
// looks every 500 ms, so a hang is reported roughly 20 to 20.5 s after the step began. It aborts
// the process, as a step that does not return cannot be stopped from here.
void Watchdog() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int64_t since = g_busySince.load();
        if (since && RealMs() - since > kWatchdogMs) {
            std::fprintf(stderr, "HANG: the game did not come back within %lld ms of real time\nlast events: %s\n",
                         (long long)kWatchdogMs, g_lastEvents.c_str());
            std::abort();
        }
    }
}

struct Fuzzer {
    // Every random choice of the inputs and settings is drawn from this one generator, so the
    // order of the draws matters: adding or removing a Pick or Chance changes everything that
    // follows for a given seed.
    std::mt19937 rng;
    uint64_t events = 0, runs = 0, decided = 0, batches = 0, problems = 0;
    std::map<std::string, uint64_t> phases;
    uint64_t exits = 0;
    std::string log;

    explicit Fuzzer(uint32_t seed) : rng(seed) {}

    // Gives 0 to n - 1, so callers add 1 where board squares count from 1. n must be above 0, as
    // the remainder by zero is undefined.
    int Pick(int n) { return int(rng() % unsigned(n)); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Keeps only the last 600 characters, enough to show what led up to a problem. The cut goes by
    // characters, so the oldest entry may lose its beginning.
    void Note(const std::string& s) {
        log += s + " ";
        if (log.size() > 600) log.erase(0, log.size() - 600);
    }

    // A non-zero a is a plain key; with a at 0 the key is an extended one, told by its scan code
    // s. The log shows them apart: Key(h, 13) is noted as k13 and Key(h, 0, 72) as x72.
    void Key(Headless& h, uint8_t a, uint8_t s = 0) {
        h.Key(a, s);
        ++events;
        char buf[24];
        std::snprintf(buf, sizeof buf, a ? "k%u" : "x%u", a ? a : s);
        Note(buf);
    }
    void Click(Headless& h, int x, int y, int b = 0) {
        h.Click(x, y, b);
        events += 3;
        Note("c" + std::to_string(x) + "," + std::to_string(y) + "/" + std::to_string(b));
    }

    // Sends input that fits the phase, so that games move on to their end instead of stalling in
    // random noise. The repeated case labels are weights.
    void Sensible(Headless& h, Phase phase) {
        int n = GameState.BoardSize;
        switch (phase) {
        case Phase::Placement:
            switch (Pick(10)) {
            // Four of the ten picks send Enter, which makes it the commonest key during placement.
            case 0: case 1: case 8: case 9: Key(h, 13); break;
            case 2: Key(h, 0, std::array<uint8_t, 4>{72, 80, 75, 77}[Pick(4)]); break;
            case 3: Key(h, ' '); break;
            case 4: Key(h, Chance(0.5) ? 'f' : 'F'); break;
            case 5: Click(h, SquareCentreX(1, 1 + Pick(n)), SquareCentreY(1 + Pick(n))); break;
            case 6: Click(h, 291 + Pick(59), 160 + Pick(21)); break;
            case 7: Click(h, SquareCentreX(1, 1 + Pick(n)), SquareCentreY(1 + Pick(n)), 1 + Pick(2)); break;
            }
            break;
        case Phase::ShotEntry: {
            int c = 1 + Pick(n), r = 1 + Pick(n);
            switch (Pick(5)) {
            case 0: case 1:
                // Types the square as a player would, one key per character and then Enter: row 10
                // goes in as the column's letter, '1' and '0'.
                for (char ch : std::string(1, ColumnLetters[c]) + std::to_string(r)) Key(h, uint8_t(ch));
                Key(h, 13);
                break;
            case 2: Click(h, SquareCentreX(2, c), SquareCentreY(r)); break;
            case 3: Key(h, 0, std::array<uint8_t, 4>{72, 80, 75, 77}[Pick(4)]); break;
            // Reached by the pick of 4 alone: Enter without a square typed just before it.
            default: Key(h, 13); break;
            }
            break;
        }
        default:
            // Printable ASCII, from the space (32) to the tilde (126).
            Key(h, uint8_t(' ' + Pick(95)));
            break;
        }
    }

    // Sends input without regard to the phase, to reach states that orderly play would not.
    void Chaos(Headless& h) {
        static const uint8_t kScans[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 72, 75, 77, 80, 71, 73, 79, 81, 82, 83, 102, 133, 134};
        switch (Pick(12)) {
        case 0: Key(h, uint8_t(1 + Pick(255))); break;
        case 1: {
            uint8_t s = kScans[Pick(int(sizeof kScans))];
            if (s == Scan::F5 && !Chance(0.02)) s = Scan::F6;  // keep games going
            Key(h, 0, s);
            break;
        }
        case 2: {
            uint8_t s = uint8_t(1 + Pick(255));
            // F5 is swapped for F7 here, so case 1, with its 2 % chance, is the only place that
            // sends it.
            Key(h, 0, s == Scan::F5 ? Scan::F7 : s);
            break;
        }
        case 3: {  // the radar sequence, whole or broken off
            Key(h, 0, Scan::F6);
            Key(h, ' ');
            std::string word = "KOBLIXE";
            // Pick(8) can give 7 as well, so the whole word is sent in 9 of 16 cases. A length of
            // 0 leaves just the two opening keys.
            int len = Chance(0.5) ? 7 : Pick(8);
            for (int i = 0; i < len; ++i) Key(h, uint8_t(Chance(0.5) ? word[i] : std::tolower(word[i])));
            if (len < 7 && Chance(0.5)) Key(h, uint8_t(' ' + Pick(95)));
            break;
        }
        case 4: Key(h, uint8_t('0' + Pick(10))); break;
        case 5: Key(h, uint8_t((Chance(0.5) ? 'a' : 'A') + Pick(26))); break;
        case 6: Key(h, std::array<uint8_t, 4>{13, 27, 8, 32}[Pick(4)]); break;
        case 7: {
            // Ranges from -30 to 669 and from -25 to 374, so the pointer is also sent beyond each
            // edge of the 640 by 350 area that the clicks use.
            int x = Pick(700) - 30, y = Pick(400) - 25;
            h.MouseMove(x, y);
            ++events;
            Note("m");
            break;
        }
        // Press and release are picked independently, so a button can stay down over many batches.
        // Run allows for this by asking MouseButtonsDown before it reports a missing wait.
        case 8: h.MouseDown(Pick(3)); ++events; Note("d"); break;
        case 9: h.MouseUp(Pick(3)); ++events; Note("u"); break;
        case 10: {  // somewhere on the menu bar
            int x = Pick(640);
            if (x >= 340 && x <= 400 && !Chance(0.05)) x = 120;
            Click(h, x, 18 + Pick(15), Pick(3));
            break;
        }
        default: Click(h, Pick(640), Pick(350), Pick(3)); break;
        }
    }

    // Reports and counts without stopping, so one run can show several problems; the count decides
    // the exit status in main.
    void Problem(const std::string& what) {
        ++problems;
        std::fprintf(stderr, "PROBLEM: %s\nlast events: %s\n", what.c_str(), log.c_str());
    }

    // One program instance until it ends or the event budget runs out.
    void Run(uint64_t eventLimit, Clock::time_point deadline) {
        ++runs;
        log.clear();
        char tmpl[] = "/tmp/korvo-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        std::string dir = tmpl;
        {
            // The inner block closes the stream, so both bytes are on file before the host starts.
            std::ofstream f(dir + "/Korvo.Cfg", std::ios::binary);
            uint8_t cfg[2] = {uint8_t(5 + Pick(16)), uint8_t(Chance(0.3) ? 1 : 0)};
            // Now and then any byte at all replaces the size of 5 to 20, to try the game on
            // settings outside its range.
            if (Chance(0.05)) cfg[0] = uint8_t(Pick(256));
            f.write(reinterpret_cast<char*>(cfg), 2);
        }
        Headless::Options o;
        o.dir = dir;
        o.mouseDriver = !Chance(0.1);
        // A random time of day in hundredths of a second: 24 hours of 360000 each.
        o.startHundredths = uint32_t(Pick(24 * 360000));
        {
            // This block ends the host's life before its directory is removed below.
            Headless h(o);
            g_busySince = RealMs();
            h.Start();
            g_busySince = 0;
            Phase last = Phase::Other;
            // The limits are looked at between batches only, so the last batch may run a little
            // past the event budget.
            while (!h.Ended() && events < eventLimit && Clock::now() < deadline) {
                Phase phase = CurrentPhase(h);
                phases[PhaseName(phase)]++;
                // Counts only the step into the announcement. It can stay up for several batches,
                // which would otherwise count one game again and again.
                if (phase == Phase::Announcement && last != Phase::Announcement) ++decided;
                last = phase;
                int batch = 1 + Pick(4);
                for (int i = 0; i < batch; ++i) {
                    // The phase was read before the batch and is not read again within it, so
                    // later inputs may meet a phase they were not meant for.
                    if (Chance(0.65)) Sensible(h, phase);
                    else Chaos(h);
                }
                ++batches;
                // Must be copied before g_busySince is set, so that a hang report includes the
                // batch that caused it.
                g_lastEvents = log;
                g_busySince = RealMs();
                Headless::Stop stop = h.RunUntilIdle(30000);
                g_busySince = 0;
                if (stop == Headless::Stop::Ended) break;
                // Read again because the batch may have changed the phase; the one read above is
                // out of date for the checks.
                Phase now = CurrentPhase(h);
                // Timed loops that never wait: the flashing winner, and a menu
                // item held down, which runs its command again and again.
                if (stop == Headless::Stop::Budget && now != Phase::Announcement && h.Pending() == 0 &&
                    MouseButtonsDown() == 0)
                    Problem(std::string("no wait for input within 30 s of game time in phase ") + PhaseName(now));
                if (now == Phase::ShotEntry || now == Phase::Announcement)
                    for (const std::string& b : CheckBattle(h)) Problem(b);
            }
            // Only the Exit command ends the program with 0 and says nothing;
            // a run-time error would say so and end with its number.
            if (h.Ended() && (h.ExitCode() != 0 || !h.ConsoleText().empty()))
                Problem("the program ended with exit code " + std::to_string(h.ExitCode()) + ": " + h.ConsoleText());
            if (h.Ended()) ++exits;
        }
        // With an error code the removal does not throw, so a failed clean-up does not end the
        // fuzzing.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    uint64_t eventLimit = 0;
    uint32_t seed = uint32_t(std::random_device{}());
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--events")) eventLimit = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seed")) seed = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    }
    // With neither limit given, 20000 events is the default. With only --seconds the event budget
    // becomes unlimited, and with both the first one reached ends the run.
    if (seconds <= 0 && eventLimit == 0) eventLimit = 20000;
    if (eventLimit == 0) eventLimit = UINT64_MAX;
    StrictBlocks(true);
    auto start = Clock::now();
    auto deadline = seconds > 0 ? start + std::chrono::milliseconds(int64_t(seconds * 1000)) : Clock::time_point::max();

    std::thread(Watchdog).detach();
    Fuzzer f(seed);
    // Printed before the first run, so the seed is known when a run has to be repeated.
    std::printf("korvo_fuzz: seed %u\n", seed);
    while (f.events < eventLimit && Clock::now() < deadline) f.Run(eventLimit, deadline);

    double real = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("events %llu, batches %llu, program runs %llu (ended by Exit %llu), games decided %llu, %.1f s\n",
                (unsigned long long)f.events, (unsigned long long)f.batches, (unsigned long long)f.runs,
                (unsigned long long)f.exits, (unsigned long long)f.decided, real);
    std::printf("phases seen (batches):");
    for (auto& [name, count] : f.phases) std::printf(" %s %llu;", name.c_str(), (unsigned long long)count);
    std::printf("\nproblems %llu\n", (unsigned long long)f.problems);
    return f.problems ? 1 : 0;
}
