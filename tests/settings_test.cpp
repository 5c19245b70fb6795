// The settings file "Korvo.Cfg" beside the program, in every state a player's
// disk can leave it: the game always starts and plays, and the file ends up
// holding two sane bytes or is left as it was where it may not be written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/checks.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class Setup {
    Missing,
    File,              // `bytes` as an ordinary file
    ReadOnlyFile,      // `bytes`, then no write permission for anyone
    Directory,         // a directory named Korvo.Cfg
};

struct FileCase {
    const char* name;
    Setup setup;
    std::optional<Bytes> bytes;
    int size;        // what the game plays with
    bool sound;
    bool writable;   // the game may write the file
};

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

class SettingsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, GameStartsAndPlays) {
    const FileCase& p = GetParam();
    TempDir dir;
    const std::string cfg = dir.File("Korvo.Cfg");
    switch (p.setup) {
    case Setup::Missing: break;
    case Setup::File:
    case Setup::ReadOnlyFile:
        if (p.bytes) WriteBytes(cfg, *p.bytes);
        break;
    case Setup::Directory:
        fs::create_directory(cfg);
        break;
    }
    if (p.setup == Setup::ReadOnlyFile) chmod(cfg.c_str(), 0444);

    Headless::Options o;
    o.dir = dir.path;
    Headless h(o);
    h.Start();

    ASSERT_FALSE(h.Ended()) << h.ConsoleText();
    ASSERT_EQ(CurrentPhase(h), Phase::Placement);
    EXPECT_EQ(GameState.BoardSize, p.size);
    EXPECT_EQ(GameState.SoundOn, p.sound);
    // The board on the screen has that size: left and right grid lines.
    const int c = CellPitch(p.size), x0 = 160 - p.size * c / 2;
    EXPECT_EQ(h.Pixel(x0, 170), 8);
    EXPECT_EQ(h.Pixel(x0 + p.size * c, 170), 8);
    EXPECT_EQ(SquareState(h, 1, p.size, p.size), 7);

    if (p.writable) {
        const Bytes expected = !p.bytes || p.bytes->size() < 2 ? Bytes{10, 1} : *p.bytes;
        EXPECT_EQ(ReadBytes(cfg), expected) << "defaults written at once; a good file only read";
    }

    // Sound off and on again: the game goes on whether the file takes it or not.
    h.ExtKey(Scan::F3);
    h.RunUntilIdle();
    EXPECT_EQ(GameState.SoundOn, !p.sound);
    if (p.writable) {
        EXPECT_EQ(ReadBytes(cfg), (Bytes{uint8_t(p.size), uint8_t(p.sound ? 0 : 1)}));
    }
    h.ExtKey(Scan::F3);
    h.RunUntilIdle();
    EXPECT_EQ(GameState.SoundOn, p.sound);
    EXPECT_EQ(CurrentPhase(h), Phase::Placement);

    if (p.writable) {
        EXPECT_EQ(ReadBytes(cfg), (Bytes{uint8_t(p.size), uint8_t(p.sound ? 1 : 0)}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cfg)));
    } else {
        switch (p.setup) {
        case Setup::Missing:
        case Setup::File: break;
        case Setup::ReadOnlyFile:
            EXPECT_EQ(ReadBytes(cfg), *p.bytes) << "a read-only file is never replaced";
            EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, fs::perms(0444));
            break;
        case Setup::Directory:
            EXPECT_TRUE(fs::is_directory(cfg));
            EXPECT_TRUE(fs::is_empty(cfg));
            break;
        }
    }
    // No temporary file is left behind.
    const std::vector<std::string> names = Entries(dir.path);
    for (const std::string& n : names) EXPECT_EQ(n, "Korvo.Cfg");

    h.ExtKey(Scan::F5);
    EXPECT_EQ(h.RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(h.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, SettingsFile,
    ::testing::Values(
        FileCase{"missing", Setup::Missing, {}, 10, true, true},
        FileCase{"empty", Setup::File, Bytes{}, 10, true, true},
        FileCase{"one_byte", Setup::File, Bytes{15}, 10, true, true},
        FileCase{"two_bytes", Setup::File, Bytes{7, 0}, 7, false, true},
        FileCase{"more_bytes", Setup::File, Bytes{12, 1, 0xFF, 0x33}, 12, true, true},
        FileCase{"smallest_size", Setup::File, Bytes{5, 1}, 5, true, true},
        FileCase{"largest_size", Setup::File, Bytes{20, 0}, 20, false, true},
        FileCase{"sound_byte_2", Setup::File, Bytes{8, 2}, 8, true, true},
        FileCase{"sound_byte_128", Setup::File, Bytes{8, 128}, 8, true, true},
        FileCase{"sound_byte_255", Setup::File, Bytes{16, 255}, 16, true, true},
        FileCase{"size_byte_0", Setup::File, Bytes{0, 0}, 10, false, true},
        FileCase{"size_byte_4", Setup::File, Bytes{4, 1}, 10, true, true},
        FileCase{"size_byte_21", Setup::File, Bytes{21, 0}, 10, false, true},
        FileCase{"size_byte_255", Setup::File, Bytes{255, 7}, 10, true, true},
        FileCase{"read_only_file", Setup::ReadOnlyFile, Bytes{12, 0}, 10, true, false},
        FileCase{"read_only_empty_file", Setup::ReadOnlyFile, Bytes{}, 10, true, false},
        FileCase{"directory_in_its_place", Setup::Directory, {}, 10, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that nobody, root included, may create files in.
TEST(SettingsFile, FolderNobodyMayWrite) {
    if (!fs::is_directory("/proc/self")) GTEST_SKIP() << "no /proc on this system";
    ASSERT_FALSE(fs::exists("/proc/Korvo.Cfg"));
    TempDir config;
    Headless::Options o;
    o.dir = "/proc";
    o.configHome = config.path;
    o.home = config.path;
    Headless h(o);
    h.Start();
    ASSERT_EQ(CurrentPhase(h), Phase::Placement);
    EXPECT_EQ(GameState.BoardSize, 10);
    h.ExtKey(Scan::F3);
    h.RunUntilIdle();
    EXPECT_FALSE(GameState.SoundOn) << "the new value holds in memory";
    EXPECT_FALSE(fs::exists("/proc/Korvo.Cfg"));
    h.ExtKey(Scan::F2);
    h.Keys("12\r");
    h.RunUntilIdle();
    EXPECT_EQ(GameState.BoardSize, 12) << "and so does a new size";
    h.ExtKey(Scan::F5);
    EXPECT_EQ(h.RunUntilIdle(), Headless::Stop::Ended);
    EXPECT_EQ(h.ExitCode(), 0);
}

// A write that fails half way (the file size limit stops it after one byte)
// leaves the old file whole and the game with the new value.
TEST(SettingsFile, FailedWriteKeepsTheOldFile) {
    Game g(12, true);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    g->ExtKey(Scan::F3);
    g->RunUntilIdle();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(GameState.SoundOn);
    EXPECT_EQ(g.Settings(), (Bytes{12, 1}));
    EXPECT_EQ(Entries(g.dir.path), std::vector<std::string>{"Korvo.Cfg"}) << "the temporary is gone";
    EXPECT_EQ(CurrentPhase(*g), Phase::Placement);

    // With room again the next change is written.
    g->ExtKey(Scan::F3);
    g->ExtKey(Scan::F3);
    g->RunUntilIdle();
    EXPECT_EQ(g.Settings(), (Bytes{12, 0}));
}

// A replaced file keeps the permissions the player gave it.
TEST(SettingsFile, SaveKeepsPermissions) {
    Game g(10, true);
    const std::string cfg = g.dir.File("Korvo.Cfg");
    fs::permissions(cfg, fs::perms(0600));
    g->ExtKey(Scan::F3);
    g->RunUntilIdle();
    EXPECT_EQ(g.Settings(), (Bytes{10, 0}));
    EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, fs::perms(0600));
}

}  // namespace
}  // namespace korvo::test
