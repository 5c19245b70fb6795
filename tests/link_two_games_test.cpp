// Two Korvos, one in each process, over a socket pair: the host by keys,
// the joiner by typed address and code and clicks, a whole game to its end;
// each reads its own screen; then the host leaves and the joiner is told.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "battle/battle.h"
#include "hosts/headless_link.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "tests/link_support.h"
#include "tests/support.h"
#include "testsupport/player.h"

// Plays one linked game between two processes of the same test binary and compares what each
// recorded. The host test opens a socket pair and two pipes, then spawns the binary again,
// filtered to the joiner test, with the descriptor numbers in an environment variable. The join
// code goes down one pipe, and the joiner's Tally comes back up the other once its game is over.
// Both sides play through PlaySide, which StepUntil drives. The host leaves only after reading
// that Tally.
extern char** environ;

namespace korvo::test {
namespace {

const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

// Crosses the pipe as raw bytes, so it must stay trivially copyable: the announcement is a char
// array because a std::string would send a pointer.
struct Tally {
    int playerHits = -1, computerHits = -1, total = -1;
    int leftHits = 0, leftMisses = 0, leftShips = 0, rightHits = 0, rightMisses = 0;
    char announced[32] = {};
};

// The condition may act as well as test: PlaySide fires its shots from inside it. It runs before
// each step and once more after the last.
bool StepUntil(Headless& h, const std::function<bool()>& done, int steps = 20000) {
    for (int i = 0; i < steps; ++i) {
        if (done()) return true;
        h.RunUntilIdle(200);
        LetTheWiresCarry();
    }
    return done();
}

// Plays one side to the announcement; fires row by row at open water.
bool PlaySide(Headless& h, bool clicks, Tally& t) {
    // The prompt alone is not enough, since it also shows when no link game is on.
    if (!StepUntil(h, [] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; })) return false;
    PlaceFleet(h);
    const std::string me = getenv("KORVO_NAME");
    // Lives outside the lambda so the search resumes where it stopped. It does not advance on a
    // shot; the square is passed over once it no longer reads as water.
    int next = 0;
    const bool ended = StepUntil(h, [&] {
        const std::string& s = GameState.StatusText;
        if (s == "You Win !" || (s.size() > 6 && s.compare(s.size() - 6, 6, "Wins !") == 0)) return true;
        if (h.Pending() != 0 || s != ShotPrompt) return false;
        int c = 0, r = 0;
        for (; next < 100; ++next) {
            // Squares count from 0, columns and rows from 1: next = 23 gives column 4, row 3.
            c = next % 10 + 1;
            r = next / 10 + 1;
            if (SquareState(h, 2, c, r) == WaterColour) break;
        }
        if (clicks)
            h.Click(SquareCentreX(2, c), SquareCentreY(r));
        else
            h.Keys(std::string(1, ColumnLetters[c]) + std::to_string(r) + "\r");
        return false;
    });
    if (!ended) return false;
    t.playerHits = GameState.PlayerHits;
    t.computerHits = GameState.ComputerHits;
    t.total = GameState.TotalShipCells;
    snprintf(t.announced, sizeof t.announced, "%s", GameState.StatusText.c_str());
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 10; ++r) {
            const int left = SquareState(h, 1, c, r), right = SquareState(h, 2, c, r);
            t.leftHits += left == HitColour;
            t.leftMisses += left == MissColour;
            // A hit square still belongs to the fleet, so both colours count and the sum stays the
            // fleet's size however many were hit.
            t.leftShips += left == ShipColour || left == HitColour;
            t.rightHits += right == HitColour;
            t.rightMisses += right == MissColour;
        }
    return true;
}

// The joiner's side: a process of its own, started by the host's side
// below with the socket and pipes it inherits.
TEST(LinkTwoGames, JoinerSideStartedByTheHostSide) {
    const char* fds = getenv("KORVO_LINK_JOINER_FDS");
    if (!fds) GTEST_SKIP() << "run by PlayAWholeGameEachReadingItsOwnScreen";
    int wire = -1, codeIn = -1, tallyOut = -1;
    ASSERT_EQ(sscanf(fds, "%d %d %d", &wire, &codeIn, &tallyOut), 3);
    setenv("KORVO_NAME", "Joiner", 1);
    FixedPipeNetwork net(wire);
    Headless::Options o;
    o.link = &net;
    Game g(10, false, o);
    char code[7] = {};
    // Blocks until the host has a code. This process holds no write end, so if the host dies
    // first, read returns 0 and the test fails instead of hanging.
    ASSERT_EQ(read(codeIn, code, 6), 6);
    g->ExtKey(Scan::F9);
    g->Key('2');
    g->Keys("127.0.0.1\r");
    g->Keys(std::string(code) + "\r");
    Tally t;
    ASSERT_TRUE(PlaySide(*g, true, t));
    ASSERT_EQ(write(tallyOut, &t, sizeof t), ssize_t(sizeof t));
    // Two keys; then the host leaves, and we are told.
    g->Key(13);
    g->RunUntilIdle(200);
    g->Key(13);
    EXPECT_TRUE(StepUntil(*g, [] {
        return LinkLastSaid() == "Link: the partner has left the game" && GameState.StatusText == kPlacePrompt &&
               !LinkGameOn();
    }));
}

TEST(LinkTwoGames, PlayAWholeGameEachReadingItsOwnScreen) {
    int wire[2], codePipe[2], tallyPipe[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wire), 0);
    ASSERT_EQ(pipe(codePipe), 0);
    ASSERT_EQ(pipe(tallyPipe), 0);
    // The joiner is this test program again, running the test above; it
    // inherits its own ends only.
    for (int fd : {wire[0], codePipe[1], tallyPipe[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const std::string fds =
        std::to_string(wire[1]) + " " + std::to_string(codePipe[0]) + " " + std::to_string(tallyPipe[1]);
    setenv("KORVO_LINK_JOINER_FDS", fds.c_str(), 1);
    char filter[] = "--gtest_filter=LinkTwoGames.JoinerSideStartedByTheHostSide";
    char self[] = "/proc/self/exe";
    char* args[] = {self, filter, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ), 0);
    // The child already has its copy; left set here, it would make the joiner test run in this
    // process instead of skipping.
    unsetenv("KORVO_LINK_JOINER_FDS");
    close(wire[1]);
    close(codePipe[0]);
    // With this copy closed, the read of the tally sees end of file if the joiner dies early.
    close(tallyPipe[1]);
    setenv("KORVO_NAME", "Hoster", 1);
    Tally mine, theirs;
    {
        // Declared before the Game, which is handed its address, so that it outlives the Game.
        FixedPipeNetwork net(wire[0]);
        Headless::Options o;
        o.link = &net;
        Game g(10, false, o);
        g->ExtKey(Scan::F9);
        g->Key('1');
        ASSERT_TRUE(StepUntil(*g, [] { return LinkSession() && !LinkSession()->Code().empty(); }));
        ASSERT_EQ(write(codePipe[1], LinkSession()->Code().data(), 6), 6);
        ASSERT_TRUE(PlaySide(*g, false, mine));
        ASSERT_EQ(read(tallyPipe[0], &theirs, sizeof theirs), ssize_t(sizeof theirs));
        g->Key(13);
        g->RunUntilIdle(200);
        g->Key(13);
        ASSERT_TRUE(StepUntil(*g, [] { return GameState.StatusText == kPlacePrompt; }));
        EXPECT_TRUE(LinkGameOn()) << "the next game is a link game again";
        g->ExtKey(Scan::F5);
        g->RunUntilIdle();
        EXPECT_TRUE(g->Ended());
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "joiner's status " << status;

    // One game, seen from both sides.
    EXPECT_EQ(mine.total, theirs.total);
    EXPECT_EQ(mine.playerHits, theirs.computerHits);
    EXPECT_EQ(mine.computerHits, theirs.playerHits);
    // Comparing the two conditions for inequality demands that exactly one side sank a whole
    // fleet.
    EXPECT_NE(mine.playerHits == mine.total, mine.computerHits == mine.total) << "one winner";
    const bool hostWon = mine.playerHits == mine.total;
    EXPECT_STREQ(mine.announced, hostWon ? "You Win !" : "Joiner Wins !");
    EXPECT_STREQ(theirs.announced, hostWon ? "Hoster Wins !" : "You Win !");
    for (const Tally* t : {&mine, &theirs}) {
        EXPECT_EQ(t->leftShips, t->total) << "each sees its own fleet";
        EXPECT_EQ(t->leftHits, t->computerHits) << "the partner's hits on our board";
        EXPECT_EQ(t->rightHits, t->playerHits) << "our hits on the partner's water";
    }
    // Shots alternate from the host's first: the host fired once more, or as often.
    const int hostShots = mine.rightHits + mine.rightMisses, joinerShots = theirs.rightHits + theirs.rightMisses;
    EXPECT_EQ(mine.leftHits + mine.leftMisses, joinerShots);
    // If the host wins with its 40th shot the joiner has fired 39; if the joiner wins with its
    // 40th, both have fired 40.
    EXPECT_TRUE(hostShots == joinerShots || hostShots == joinerShots + 1) << hostShots << " " << joinerShots;
}

}  // namespace
}  // namespace korvo::test
