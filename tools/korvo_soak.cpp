// Plays many whole games in one process on the headless host and reports
// memory use along the way, which must stay flat.
//
//   korvo_soak [--games N]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/game_state.h"
#include "hosts/headless.h"
#include "platform/console.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"

using namespace korvo;

namespace {

// The second number in statm is the resident size in pages; with 4096-byte pages, 300 pages give
// 1200 kB. If the file cannot be read the result is 0.
long ResidentKb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void WriteSettings(const std::string& dir, int size) {
    std::ofstream f(dir + "/Korvo.Cfg", std::ios::binary | std::ios::trunc);
    const char bytes[2] = {char(size), 0};
    f.write(bytes, 2);
}

}  // namespace

int main(int argc, char** argv) {
    long games = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--games")) games = std::atol(argv[i + 1]);

    char tmpl[] = "/tmp/korvo-soak-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string dir = tmpl;
    StrictBlocks(true);
    // The file has to exist before the host starts on this directory.
    WriteSettings(dir, 5);
    Headless::Options o;
    o.dir = dir;
    Headless h(o);
    h.Start();

    auto start = std::chrono::steady_clock::now();
    long rssAfterWarmUp = 0, rssPeak = 0, problems = 0, shots = 0;
    // All games share the one host, so memory that is not given back adds up from game to game.
    for (long game = 1; game <= games; ++game) {
        PlaceFleet(h);
        shots += PlayToEnd(h, game % 2 == 0, Aim::Sweep);
        h.RunFor(100);
        if (CurrentPhase(h) != Phase::Announcement) {
            std::fprintf(stderr, "game %ld did not reach its announcement\n", game);
            return 1;
        }
        // 97 is one more than a multiple of 16, so successive checks move on by one through the
        // sizes written below: game 97 follows a 5, game 194 a 6.
        if (game % 97 == 0)
            for (const std::string& b : CheckBattle(h)) {
                ++problems;
                std::fprintf(stderr, "game %ld: %s\n", game, b.c_str());
            }
        // Written before the keys that leave the announcement. The sizes go round from 5 to 20:
        // game 15 writes 20 and game 16 writes 5.
        WriteSettings(dir, 5 + int(game % 16));
        h.Key(13);
        h.Key(13);
        h.RunUntilIdle();
        long rss = ResidentKb();
        // By game 100 each of the 16 sizes has been written at least six times, so the baseline
        // includes what the large boards need.
        if (game == 100) rssAfterWarmUp = rss;
        if (rss > rssPeak) rssPeak = rss;
        if (game % 1000 == 0) std::printf("game %ld: resident %ld kB\n", game, rss);
    }
    h.ExtKey(Scan::F5);
    h.RunUntilIdle();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long rssEnd = ResidentKb();
    std::printf("games %ld, player shots %ld, %.1f s, resident after 100 games %ld kB, at the end %ld kB, peak %ld kB\n",
                games, shots, secs, rssAfterWarmUp, rssEnd, rssPeak);
    std::printf("exit code %d, problems %ld\n", h.ExitCode(), problems);
    std::filesystem::remove_all(dir);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator holds freed memory back on purpose; leaks are
    // its own business there.
    const bool measured = false;
#else
    const bool measured = true;
#endif
    // Allows 1024 kB of growth over the baseline. A run of fewer than 100 games has no baseline,
    // leaves it at 0 and skips the test.
    bool flat = !measured || rssAfterWarmUp == 0 || rssEnd <= rssAfterWarmUp + 1024;
    if (!flat) std::printf("memory grew\n");
    return (problems || h.ExitCode() != 0 || !flat) ? 1 : 0;
}
