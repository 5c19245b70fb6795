// The score file and the Scores window, played by keys on the headless host:
// what a game leaves in the file, what the window shows of it, and what
// becomes of files that are damaged, strange or not writable.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/game_state.h"
#include "platform/console.h"
#include "platform/fonts.h"
#include "scores/scores.h"
#include "testsupport/checks.h"
#include "testsupport/player.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

const std::string kHead = "Korvo scores 1\n";
const std::string kGood = "2025-05-01T10:00:00Z\t10\tStrong\twon\t40\t20\t39\t15\t300\tJan\n";
const std::string kOriginalWin = "2025-05-01T10:00:00Z\t10\tOriginal\twon\t40\t20\t39\t15\t300\tJan\n";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

// A line of the window's 8 x 8 text read back from the screen: 53 cells
// from x 108, the glyphs matched against the font in `colour`.
std::string ScreenText(const Headless& h, int y, int colour) {
    std::string text;
    for (int cell = 0; cell < 53; ++cell) {
        const int x0 = 108 + cell * 8, y0 = y - 4;
        char found = '?';
        for (int g = 0; g < GlyphCount && found == '?'; ++g) {
            bool same = true;
            for (int r = 0; r < 8 && same; ++r)
                for (int c = 0; c < 8 && same; ++c)
                    // A label's dark grey copy may cover some of the glyph.
                    same = Font8x8[g][r][c] == '#' ? (h.Pixel(x0 + c, y0 + r) == colour || h.Pixel(x0 + c, y0 + r) == 8)
                                                   : h.Pixel(x0 + c, y0 + r) != colour;
            if (same) found = char(FirstGlyph + g);
        }
        text += found;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Every line of the window's text (y 80 to 290), joined by line ends.
std::string WindowText(const Headless& h) {
    std::string all;
    for (int y = 80; y <= 290; y += 10) all += ScreenText(h, y, 15) + "\n";
    return all;
}

std::string ScoresFile(const Game& g) { return g.dir.File(ScoresFileName); }

// A game in a folder of its own, without sound.
struct ScoreGame : Game {
    explicit ScoreGame(int size = 10) : Game(size, false) {}
};

int CountColour(const Headless& h, int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += h.Pixel(x, y) == colour;
    return n;
}

// The status line's pixels.
std::vector<int> StatusPixels(const Headless& h) {
    std::vector<int> px;
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x) px.push_back(h.Pixel(x, y));
    return px;
}

// The first key stops the winner's flashing, the second starts the next game.
void StopFlashing(Game& g) {
    g->Key(kEnter);
    g->RunFor(100);
}
void NextGame(Game& g) {
    g->ExtKey(Scan::Right);
    g->RunUntilIdle();
}

// One shot at the computer's board, then the computer's answer.
void OneShot(ScoreGame& g) {
    PlaceFleet(*g);
    FireAt(*g, 1, 1);
}

TEST(ScoreFile, PlayedGameIsRecordedAndShownWithItsFigures) {
    ScoreGame g(10);
    PlaceFleet(*g);
    const uint64_t startMs = g->NowMs();
    const int shots = PlayToEnd(*g, false, Aim::Ships);
    ASSERT_EQ(GameState.PlayerHits, GameState.TotalShipCells);
    const int hits = GameState.PlayerHits, computerHits = GameState.ComputerHits;
    const BoardCounts mine = CountBoard(*g, 1);

    // The record is in the file before the announcement goes on.
    const std::vector<std::string> lines = Lines(ReadText(ScoresFile(g)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Korvo scores 1");
    EXPECT_EQ(lines[1], "end\tsize\topponent\tresult\tshots\thits\topponent shots\topponent hits\tseconds\tplayer");
    ScoreRecord r;
    ASSERT_TRUE(ParseScoreLine(lines[2], r)) << lines[2];
    EXPECT_EQ(r.Size, 10);
    EXPECT_EQ(r.Opponent, "Original");
    EXPECT_EQ(r.Result, GameResult::Won);
    EXPECT_EQ(r.Shots, shots);
    EXPECT_EQ(r.Hits, hits);
    EXPECT_EQ(r.OpponentShots, shots - 1) << "no answer to the winning shot";
    EXPECT_EQ(r.OpponentShots, mine.known());
    EXPECT_EQ(r.OpponentHits, computerHits);
    EXPECT_EQ(r.Player, "Player");
    // The virtual calendar starts at 2026-01-01 12:00:00 UTC; the game ended
    // after its last shot and before the flashing that goes on now.
    EXPECT_GE(r.End, IsoTime(1767268800 + int64_t(startMs / 1000)));
    EXPECT_LE(r.End, IsoTime(1767268800 + int64_t(g->NowMs() / 1000)));
    EXPECT_LE(r.Seconds, long(g->NowMs() / 1000 + 1));
    EXPECT_GT(r.Seconds, 0);

    // On to the next game; F8 shows the figures.
    StopFlashing(g);
    NextGame(g);
    ASSERT_EQ(CurrentPhase(*g), Phase::Placement);
    const std::vector<uint8_t> before = g->Screen();
    g->ExtKey(Scan::F8);
    g->RunUntilIdle();
    const std::string page1 = WindowText(*g);
    EXPECT_NE(page1.find("Player: Player"), std::string::npos) << page1;
    EXPECT_NE(page1.find("Opponent: Original"), std::string::npos) << page1;
    EXPECT_NE(page1.find("Size Played   Won Win rate Best win   Mean Accuracy"), std::string::npos) << page1;
    char row[80];
    std::snprintf(row, sizeof row, "  10      1     1     100%% %8d %4d.0     100%%", shots, shots);
    EXPECT_NE(page1.find(row), std::string::npos) << page1 << "\nwanted: " << row;
    EXPECT_EQ(ScreenText(*g, 300, 0), " Pg 1/2  <- -> Page  O Opponent  N Name  Esc Close");

    g->ExtKey(Scan::Right);
    g->RunUntilIdle();
    const std::string page2 = WindowText(*g);
    std::snprintf(row, sizeof row, "2026-01-01 %s   10  Original     won       %5d", r.End.substr(11, 5).c_str(),
                  shots);
    EXPECT_NE(page2.find(row), std::string::npos) << page2 << "\nwanted: " << row;

    g->Key(kEsc);
    g->RunUntilIdle();
    EXPECT_TRUE(g->Screen() == before) << "the window leaves no trace";
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);
}

TEST(ScoreFile, NewBestIsToldOnlyToAPlayerWhoAskedForScores) {
    ScoreGame g(5);
    // An earlier win at size 5 with 20 shots.
    const std::string seed = kHead + "2025-05-01T10:00:00Z\t5\tOriginal\twon\t20\t3\t19\t2\t60\tPlayer\n";
    auto playWin = [&] {
        WriteText(ScoresFile(g), seed);
        PlaceFleet(*g);
        PlayToEnd(*g, false, Aim::Ships);
        StopFlashing(g);
        EXPECT_EQ(CurrentPhase(*g), Phase::Announcement);
        EXPECT_EQ(GameState.StatusText, "You Win !");
        return StatusPixels(*g);
    };
    const std::vector<int> plain = playWin();
    NextGame(g);
    g->ExtKey(Scan::F8);  // the player asks for the scores once
    g->Key(kEsc);
    g->RunUntilIdle();
    EXPECT_TRUE(ScoresAskedFor());
    const std::vector<int> told = playWin();
    EXPECT_TRUE(told != plain) << "the status line says more than the win";
    EXPECT_GT(CountColour(*g, 2, 300, 637, 330, 0), 2 * std::count(plain.begin(), plain.end(), 0));
    NextGame(g);
    EXPECT_EQ(Lines(ReadText(ScoresFile(g))).size(), 3u);
}

TEST(ScoreFile, OpponentIsTheOneThatPlayedTheGame) {
    ScoreGame g(10);
    g->ExtKey(Scan::F7);  // Strong, from the next game on
    g->Keys("\b2\r");
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    OneShot(g);
    g->ExtKey(Scan::F7);  // the Original again, for the game after this one
    g->Keys("\b1\r");
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    const std::vector<std::string> lines = Lines(ReadText(ScoresFile(g)));
    ASSERT_EQ(lines.size(), 3u);
    ScoreRecord r;
    ASSERT_TRUE(ParseScoreLine(lines[2], r));
    EXPECT_EQ(r.Opponent, "Strong");
}

// How a game is left, and what the file says of it.
struct AbandonCase {
    const char* name;
    bool shot;          // one shot fired first
    std::string keys;   // then these keys ("\x01" + scan: an extended key)
    bool close = false; // or the window's close button
    const char* result; // nullptr: no record
    int size = 10;
};

class Abandoned : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(Abandoned, RecordedAsAbandonedOrNotAtAll) {
    const AbandonCase& c = GetParam();
    ScoreGame g(10);
    if (c.shot) OneShot(g);
    for (size_t i = 0; i < c.keys.size(); ++i) {
        if (c.keys[i] == '\x01') g->ExtKey(uint8_t(c.keys[++i]));
        else g->Key(uint8_t(c.keys[i]));
    }
    if (c.close) g->CloseWindow();
    g->RunUntilIdle();
    const std::vector<std::string> lines = Lines(ReadText(ScoresFile(g)));
    if (!c.result) {
        EXPECT_TRUE(lines.empty()) << "no shot, no game";
        return;
    }
    ASSERT_EQ(lines.size(), 3u);
    ScoreRecord r;
    ASSERT_TRUE(ParseScoreLine(lines[2], r));
    EXPECT_EQ(r.Result, GameResult::Abandoned);
    EXPECT_EQ(r.Size, c.size);
    EXPECT_EQ(r.Shots, 1);
    EXPECT_EQ(r.OpponentShots, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Abandoned,
    ::testing::Values(AbandonCase{"new_before_a_shot", false, "\x01\x3b", false, nullptr},
                      AbandonCase{"new_after_a_shot", true, "\x01\x3b", false, "abandoned"},
                      AbandonCase{"size_change", true, "\x01\x3c" "12\r", false, "abandoned"},
                      AbandonCase{"size_kept", true, "\x01\x3c" "10\r", false, nullptr},
                      AbandonCase{"exit_key", true, "\x01\x3f", false, "abandoned"},
                      AbandonCase{"close_button", true, "", true, "abandoned"},
                      AbandonCase{"close_in_the_scores_window", true, "\x01\x42", true, "abandoned"},
                      AbandonCase{"close_in_the_info_window", true, "\x01\x3e", true, "abandoned"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- files that are not as the game writes them ----


enum class Place { Text, Folder, Fifo };

struct FileCase {
    const char* name;
    Place place;
    std::string bytes;
    int games;       // readable games before the new one
    int damaged;     // lines skipped
    const char* note;  // what the window's note line starts with ("" none)
};

class DamagedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(DamagedFile, GameStartsShowsWhatItCanAndLosesNothing) {
    const FileCase& c = GetParam();
    ScoreGame g(10);
    const std::string path = ScoresFile(g);
    if (c.place == Place::Folder) {
        ASSERT_TRUE(fs::create_directory(path));
    } else if (c.place == Place::Fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    if (c.place == Place::Text) WriteText(path, c.bytes);

    const ScoreBook before = ReadScores(path);
    EXPECT_EQ(int(before.Games.size()), c.games);
    EXPECT_EQ(int(before.Damaged), c.damaged);

    // One game left after a shot: recorded where it can be, shown in any case.
    OneShot(g);
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    g->ExtKey(Scan::F8);
    g->RunUntilIdle();
    const std::string text = WindowText(*g);
    EXPECT_NE(text.find("  10      1     0       0%        -      -"), std::string::npos)
        << "this run's game against Original\n" << text;
    if (*c.note) {
        EXPECT_NE(text.find(c.note), std::string::npos) << text;
    }
    if (c.games) {
        // The file's games are Strong's: O shows them.
        g->Key('o');
        g->RunUntilIdle();
        EXPECT_NE(WindowText(*g).find("Opponent: Strong"), std::string::npos) << WindowText(*g);
        EXPECT_EQ(WindowText(*g).find("No games"), std::string::npos) << WindowText(*g);
    }
    g->Key(kEsc);
    g->RunUntilIdle();

    if (c.place == Place::Folder) {
        EXPECT_TRUE(fs::is_directory(path)) << "left alone";
    } else if (c.place == Place::Fifo) {
        EXPECT_TRUE(fs::is_fifo(path)) << "left alone";
    }
    if (c.place != Place::Text) return;
    const std::string after = ReadText(path);
    EXPECT_EQ(after.compare(0, c.bytes.size(), c.bytes), 0) << "every byte that was there stays";
    const ScoreBook now = ReadScores(path);
    EXPECT_EQ(int(now.Games.size()), c.games + 1) << after;
    EXPECT_EQ(int(now.Damaged), c.damaged);
    EXPECT_EQ(now.Games.back().Result, GameResult::Abandoned);
}

const char kJunkBytes[] = "\x7f" "ELF\x02\x01\x00\x00\xff\xfe\t\t\n\x00\x01\x02 junk\x80\x81";
const std::string kJunk(kJunkBytes, sizeof kJunkBytes - 1);

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    ::testing::Values(
        FileCase{"missing", Place::Text, "", 0, 0, ""},
        FileCase{"good", Place::Text, kHead + kGood, 1, 0, ""},
        FileCase{"truncated_line", Place::Text, kHead + kGood + "2025-05-01T11:00:00Z\t10\tOrig", 1, 1,
                 "1 damaged lines skipped"},
        FileCase{"wrong_field_count", Place::Text, kHead + "2025-05-01T10:00:00Z\t10\tOriginal\twon\t40\n" + kGood, 1,
                 1, "1 damaged"},
        FileCase{"bad_numbers", Place::Text,
                 kHead + "2025-05-01T10:00:00Z\tten\tOriginal\twon\t40\t20\t39\t15\t300\tJan\n" +
                     "2025-05-01T10:00:00Z\t10\tOriginal\twon\t40\t41\t39\t15\t300\tJan\n" +
                     "2025-05-01T10:00:00Z\t30\tOriginal\twon\t40\t20\t39\t15\t300\tJan\n" +
                     "2025-05-01T10:00:00Z\t10\tOriginal\twon\t-4\t20\t39\t15\t300\tJan\n" +
                     "2025-13-01 10:00\t10\tOriginal\twon\t40\t20\t39\t15\t300\tJan\n" +
                     "2025-05-01T10:00:00Z\t10\tOriginal\tdraw\t40\t20\t39\t15\t300\tJan\n" + kGood,
                 1, 6, "6 damaged"},
        FileCase{"newer_version", Place::Text,
                 "Korvo scores 2\nend\tsize\tmore\n2025-05-01T10:00:00Z\t12\tStrong\tlost\t90\t30\t80\t40\t600\tJan\t"
                 "extra\tcolumns\n",
                 1, 1, "A newer version"},
        FileCase{"binary_junk", Place::Text, kJunk, 0, 2, "2 damaged"},
        FileCase{"empty", Place::Text, "", 0, 0, ""},
        FileCase{"crlf_from_a_spreadsheet", Place::Text,
                 "Korvo scores 1\r\n2025-05-01T10:00:00Z\t10\tStrong\twon\t40\t20\t39\t15\t300\tJan\r\n", 1, 0, ""},
        FileCase{"folder", Place::Folder, "", 0, 0, "The score file cannot be read"},
        FileCase{"fifo", Place::Fifo, "", 0, 0, "The score file cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

// A score file the player may not write, for an ordinary user (as root the
// game runs in a child process as `nobody`).
TEST(ScoreFile, UnwritableFileIsReadAndKeptAsItWas) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string path = dir.File(ScoresFileName);
    WriteText(path, kHead + kOriginalWin);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    WriteBytes(dir.File("Korvo.Cfg"), {10, 0});
    chmod(dir.File("Korvo.Cfg").c_str(), 0666);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("nobody");
            const uid_t uid = pw ? pw->pw_uid : 65534;
            const gid_t gid = pw ? pw->pw_gid : 65534;
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(3);
        }
        alarm(60);
        Headless::Options o;
        o.dir = dir.path;
        o.configHome = dir.path + "/xdg";
        o.home = dir.path;
        o.installBinDir = "";
        Headless h(o);
        h.Start();
        PlaceFleet(h);
        FireAt(h, 1, 1);
        h.ExtKey(Scan::F1);
        h.RunUntilIdle();
        h.ExtKey(Scan::F8);
        h.RunUntilIdle();
        const std::string text = WindowText(h);
        // The file's game and this run's, though the file could not take it.
        const bool both = text.find("  10      2     1      50%       40") != std::string::npos;
        h.Key(kEsc);
        h.RunUntilIdle();
        _exit(both ? 0 : 7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadText(path), kHead + kOriginalWin) << "the file stays as it was";
}

// ---- many writers ----

TEST(ScoreFile, ManyWriterProcessesKeepEveryLineWhole) {
    TempDir dir;
    const std::string path = dir.File(ScoresFileName);
    constexpr int kWriters = 12, kGames = 30;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kGames; ++i) {
                ScoreRecord r;
                r.End = IsoTime(1767268800 + i);
                r.Size = 20;
                r.Opponent = "Writer" + std::to_string(w);
                r.Result = GameResult::Won;
                r.Shots = i + 10;
                r.Hits = 3;
                r.Seconds = i;
                r.Player = "P" + std::to_string(i);
                ok = AppendScoreLines(path, {FormatScoreLine(r)}) == 1 && ok;
            }
            _exit(ok ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const ScoreBook book = ReadScores(path);
    EXPECT_EQ(book.Damaged, 0u) << ReadText(path).substr(0, 3000);
    ASSERT_EQ(int(book.Games.size()), kWriters * kGames);
    std::vector<int> perWriter(kWriters);
    for (const ScoreRecord& r : book.Games) ++perWriter[std::stoi(r.Opponent.substr(6))];
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(perWriter[w], kGames) << "writer " << w;
}

TEST(ScoreFile, WriteKilledHalfwayLeavesEveryEarlierLine) {
    TempDir dir;
    const std::string path = dir.File(ScoresFileName);
    WriteText(path, kHead + kGood + kGood);
    // A writer stopped in the middle of its line, as a crash or a full disk
    // leaves it: a process killed while it writes a long line slowly.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        const std::string half = kGood.substr(0, 30);
        for (char ch : half) {
            if (write(fd, &ch, 1) != 1) _exit(1);
            fsync(fd);
        }
        if (write(pipeFd[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    char ch;
    ASSERT_EQ(read(pipeFd[0], &ch, 1), 1);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    ScoreBook book = ReadScores(path);
    EXPECT_EQ(book.Games.size(), 2u);
    EXPECT_EQ(book.Damaged, 1u);
    // The next game starts a line of its own.
    ScoreRecord r;
    ASSERT_TRUE(ParseScoreLine(kGood.substr(0, kGood.size() - 1), r));
    ASSERT_EQ(AppendScoreLines(path, {FormatScoreLine(r)}), 1u);
    book = ReadScores(path);
    EXPECT_EQ(book.Games.size(), 3u);
    EXPECT_EQ(book.Damaged, 1u);
}

// ---- how a link game ended ----

// Only a link game that ended beyond won, lost or abandoned has an eleventh
// column; every other line stays as the first files had it, and a line with
// more columns than this version knows is read as far as it knows.
TEST(ScoreFile, LinkEndingsAreAColumnAtTheEndShownInTheLastGames) {
    ScoreRecord r;
    ASSERT_TRUE(ParseScoreLine(kGood.substr(0, kGood.size() - 1), r));
    EXPECT_EQ(r.Ending, "");
    EXPECT_EQ(FormatScoreLine(r) + "\n", kGood) << "no column added to an ordinary game";
    r.Opponent = "Jana";
    r.Ending = "link lost";
    const std::string lost = FormatScoreLine(r);
    EXPECT_EQ(lost, "2025-05-01T10:00:00Z\t10\tJana\twon\t40\t20\t39\t15\t300\tJan\tlink lost");
    const struct {
        std::string line;
        const char* ending;
    } lines[] = {
        {lost, "link lost"},
        {lost + "\tcolumns\tof a later version", "link lost"},
        {kGood.substr(0, kGood.size() - 1) + "\tpartner\x01 left", "partner left"},
        {kGood.substr(0, kGood.size() - 1) + "\t", ""},
    };
    for (const auto& l : lines) {
        ScoreRecord back;
        ASSERT_TRUE(ParseScoreLine(l.line, back)) << l.line;
        EXPECT_EQ(back.Ending, l.ending) << l.line;
        EXPECT_EQ(back.Player, "Jan");
    }

    // The window's last games: the ending in the result's room, the
    // partner's name beside it; a word of a later version leaves the result.
    ScoreGame g(10);
    std::string file = kHead + "end\tsize\topponent\tresult\tshots\thits\topponent shots\topponent hits\tseconds\tplayer\n";
    const char* endings[] = {"partner cheated", "cheat called", "link lost", "partner left", "rules broken",
                             "a later word"};
    for (const char* e : endings) {
        r.Ending = e;
        file += FormatScoreLine(r) + "\n";
    }
    file += kGood;
    WriteText(ScoresFile(g), file);
    g->ExtKey(Scan::F8);
    g->ExtKey(Scan::Right);
    g->RunUntilIdle();
    const std::string text = WindowText(*g);
    size_t at = 0;
    for (const char* shown : {"Strong       won", "Jana         won", "Jana         broke off", "Jana         left",
                              "Jana         link lost", "Jana         accused", "Jana         cheated"}) {
        const size_t found = text.find(shown, at);
        EXPECT_NE(found, std::string::npos) << shown << "\n" << text;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
    g->Key(kEsc);
    g->RunUntilIdle();
}

// ---- the window's looks ----

// The Scores window is drawn as the Info window is: the same frame, band,
// edges and text rows; only the words differ.
TEST(ScoresWindow, FrameAndTextAsTheInfoWindows) {
    ScoreGame g(10);
    PlaceFleet(*g);
    g->ExtKey(Scan::F4);
    g->RunUntilIdle();
    const std::vector<uint8_t> info = g->Screen();
    g->Keys("  ");
    g->RunUntilIdle();
    g->ExtKey(Scan::F8);
    g->RunUntilIdle();
    const std::vector<uint8_t> scores = g->Screen();
    auto at = [](const std::vector<uint8_t>& s, int x, int y) { return s[size_t(y) * 640 + x]; };
    int frame = 0, differ = 0;
    for (int y = 50; y <= 310; ++y)
        for (int x = 100; x <= 540; ++x) {
            const bool edge = x <= 102 || x >= 538 || y <= 52 || y >= 308;
            const bool band = y <= 67 && (x < 290 || x > 350);  // the band outside the title
            if (!edge && !band) continue;
            ++frame;
            differ += at(info, x, y) != at(scores, x, y);
        }
    EXPECT_GT(frame, 9000);
    EXPECT_EQ(differ, 0) << "frame and band as the Info window's";
    // The title white on the band, centred on x 320 as "Info" is.
    int left = 640, right = 0;
    for (int y = 56; y <= 63; ++y)
        for (int x = 103; x <= 537; ++x)
            if (at(scores, x, y) == 15) left = std::min(left, x), right = std::max(right, x);
    EXPECT_NEAR((left + right) / 2.0, 319.5, 1.0);
    EXPECT_EQ(ScreenText(*g, 80, 15).substr(0, 7), "Player:");
    // The labels' dark grey copies, one pixel up and left, as "Edition:" has.
    EXPECT_GT(CountColour(*g, 107, 75, 160, 82, 8), 0);
    // Nothing of the body outside x 108..531, as in the Info window.
    EXPECT_EQ(CountColour(*g, 103, 71, 107, 307, 15) + CountColour(*g, 532, 71, 537, 307, 15), 0);
    // A click on the footer turns the page, one elsewhere closes.
    g->Click(320, 300);
    g->RunUntilIdle();
    EXPECT_EQ(ScreenText(*g, 300, 0).substr(0, 7), " Pg 2/2");
    g->Click(320, 200);
    g->RunUntilIdle();
    EXPECT_EQ(CurrentPhase(*g), Phase::ShotEntry);
}

TEST(ScoresWindow, NameIsAskedInTheStatusLineAndKept) {
    ScoreGame g(10);
    const std::vector<uint8_t> before = g->Screen();
    g->ExtKey(Scan::F8);
    g->Key('n');
    g->Keys("Jan\tNovak the Great\r");  // the tab is not a character of the fonts
    g->RunUntilIdle();
    EXPECT_EQ(ScreenText(*g, 80, 15).substr(0, 20), "Player: JanNovak the");
    g->Key(kEnter);
    g->RunUntilIdle();
    EXPECT_TRUE(g->Screen() == before) << "window and prompt leave no trace";
    EXPECT_EQ(PlayerName(), "JanNovak the") << "twelve characters at most";
    OneShot(g);
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    ScoreRecord r;
    const std::vector<std::string> lines = Lines(ReadText(ScoresFile(g)));
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_TRUE(ParseScoreLine(lines[2], r));
    EXPECT_EQ(r.Player, "JanNovak the");

    // The next start knows the name (the options file) and the game.
    g.host.reset();
    Headless::Options o;
    o.dir = g.dir.path;
    g.host = std::make_unique<Headless>(o);
    g->Start();
    g->ExtKey(Scan::F8);
    g->RunUntilIdle();
    const std::string text = WindowText(*g);
    EXPECT_EQ(ScreenText(*g, 80, 15).substr(0, 20), "Player: JanNovak the") << text;
    EXPECT_NE(text.find("  10      1     0       0%"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvo::test
