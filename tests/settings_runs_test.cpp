// The settings as a player meets them on a real machine: folders and files
// of different owners, links, a FIFO, an installed copy, the configuration
// folder, a file size limit. Each case is played as a player would (start,
// F3, F2 with a new size, on into the next game, exit, start again) by a
// real user in a process of its own, and judged by what the games show and
// by what is on disk afterwards, down to owner, mode and stray files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/checks.h"
#include "hosts/common/folders.h"
#include "platform/console.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- the choice of folder ----

using common::ChooseSettingsDir;
using common::FolderFacts;

struct PlaceCase {
    const char* name;
    FolderFacts facts;
    const char* dir;
    const char* data;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, ChoosesTheFolder) {
    EXPECT_EQ(ChooseSettingsDir(GetParam().facts), GetParam().dir);
    EXPECT_EQ(common::ChooseDataDir(GetParam().facts), GetParam().data) << "the data folder";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsPlace,
    ::testing::Values(
        PlaceCase{"build_folder", {"/src/korvo/build/", "/usr/local/bin", "/c", "/h", true, false, "/d"},
                  "/src/korvo/build/", "/src/korvo/build/"},
        PlaceCase{"unpacked_with_file", {"/opt/k/", "/usr/local/bin", "/c", "/h", true, true, "/d"},
                  "/opt/k/", "/opt/k/"},
        PlaceCase{"unwritable_with_file", {"/opt/k/", "/usr/local/bin", "/c", "/h", false, true, "/d"},
                  "/opt/k/", "/opt/k/"},
        PlaceCase{"unwritable_no_file", {"/opt/k/", "/usr/local/bin", "/c", "/h", false, false, "/d"},
                  "/c/korvo/", "/d/korvo/"},
        PlaceCase{"installed", {"/usr/local/bin/", "/usr/local/bin", "/c", "/h", true, false, "/d"},
                  "/c/korvo/", "/d/korvo/"},
        PlaceCase{"installed_with_file", {"/usr/bin/", "/usr/bin/", "/c", "/h", true, true, "/d"},
                  "/c/korvo/", "/d/korvo/"},
        PlaceCase{"installed_spelt_oddly", {"/usr//bin/", "/usr/bin/.", "/c", "/h", true, false, "/d"},
                  "/c/korvo/", "/d/korvo/"},
        PlaceCase{"config_home_with_slash", {"/usr/bin/", "/usr/bin", "/c/", "/h", true, false, "/d/"},
                  "/c/korvo/", "/d/korvo/"},
        PlaceCase{"config_home_unset", {"/usr/bin/", "/usr/bin", "", "/h", true, false, ""},
                  "/h/.config/korvo/", "/h/.local/share/korvo/"},
        PlaceCase{"config_home_relative", {"/usr/bin/", "/usr/bin", "cfg", "/h/", true, false, "data"},
                  "/h/.config/korvo/", "/h/.local/share/korvo/"},
        PlaceCase{"no_home_at_all", {"/opt/k/", "", "", "rel", false, false, "/d"}, "/opt/k/", "/opt/k/"},
        PlaceCase{"no_install_folder_known", {"/usr/bin/", "", "/c", "/h", true, false, "/d"},
                  "/usr/bin/", "/usr/bin/"},
        PlaceCase{"current_folder", {"", "/usr/bin", "/c", "/h", true, false, "/d"}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- as a player ----

// Who owns an entry or runs the game. The player is a real ordinary user.
enum class Who { Root, Player, Other };

struct Ids {
    uid_t uid;
    gid_t gid;
};

Ids IdsOf(Who w) {
    if (w == Who::Root) return {0, 0};
    if (w == Who::Other) return {4242, 4242};
    if (geteuid() != 0) return {geteuid(), getegid()};
    const passwd* pw = getpwnam("nobody");
    return pw ? Ids{pw->pw_uid, pw->pw_gid} : Ids{65534, 65534};
}

enum class Is { Absent, File, Folder, Link, Fifo };

struct Entry {
    std::string path;  // inside the scene
    Is is;
    Bytes bytes = {};
    std::string target = {};  // a link's text; "@" stands for the scene's own path
    Who owner = Who::Player;
    mode_t mode = 0644;
    bool old = false;  // last changed two hours ago
};

enum class Env { ConfigHome, Unset, Relative, Deep };

struct RunCase {
    const char* name;
    Who runs;
    std::vector<Entry> setup;
    int firstSize;
    bool firstSound;
    int relaunchSize;
    bool relaunchSound;
    std::vector<Entry> after;
    Env env = Env::ConfigHome;
    bool installed = false;  // the program's folder is where an install puts it
    bool sizeLimit = false;  // every write fails: a file size limit of 0
};

// What the games showed.
struct Seen {
    int firstSize = -1, firstSound = -1;
    int nextSize = -1, nextSound = -1;
    int relaunchSize = -1, relaunchSound = -1;
    int exit1 = -1, exit2 = -1;
    int quiet = 0;
};

// The board on the screen: the one size whose grid lines stand where they
// do in the margin above the squares (sizes 10 and 20 share the outer ones).
int SizeShown(const Headless& h) {
    int found = -1;
    for (int n = 5; n <= 20; ++n) {
        const int c = CellPitch(n), w = n * c, x0 = GridLeft(1, n), y = GridTop(n) - 5;
        if (h.Pixel(x0 - 1, y) == 15 && h.Pixel(x0, y) == 8 && h.Pixel(x0 + c / 2, y) != 8 &&
            h.Pixel(x0 + c, y) == 8 && h.Pixel(x0 + w, y) == 8 && h.Pixel(x0 + w + 1, y) == 15) {
            if (found != -1) return -1;
            found = n;
        }
    }
    return found;
}

// A key in the placement: clicked when the sound is on.
int SoundHeard(Headless& h) {
    h.ClearSpeakerLog();
    h.ExtKey(Scan::Right);
    h.ExtKey(Scan::Left);
    h.RunUntilIdle();
    for (const SpeakerEvent& e : h.SpeakerLog())
        if (e.hz != 0) return 1;
    return 0;
}

// Start, Sound, Size 12, the next game, Exit; then start again.
Seen Play(const Headless::Options& o) {
    Seen s;
    {
        Headless h(o);
        h.Start();
        if (CurrentPhase(h) != Phase::Placement) return s;
        s.firstSize = SizeShown(h);
        s.firstSound = SoundHeard(h);
        h.ExtKey(Scan::F3);
        h.RunUntilIdle();
        h.ExtKey(Scan::F2);
        h.Keys("12\r");
        h.RunUntilIdle();
        if (CurrentPhase(h) != Phase::Placement) return s;
        s.nextSize = SizeShown(h);
        s.nextSound = SoundHeard(h);
        h.ExtKey(Scan::F5);
        if (h.RunUntilIdle() == Headless::Stop::Ended) s.exit1 = h.ExitCode();
        s.quiet = h.ConsoleText().empty();
    }
    Headless h(o);
    h.Start();
    if (CurrentPhase(h) != Phase::Placement) return s;
    s.relaunchSize = SizeShown(h);
    s.relaunchSound = SoundHeard(h);
    h.ExtKey(Scan::F5);
    if (h.RunUntilIdle() == Headless::Stop::Ended) s.exit2 = h.ExitCode();
    s.quiet = s.quiet && h.ConsoleText().empty();
    return s;
}

std::string Expand(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text) out += c == '@' ? root : std::string(1, c);
    return out;
}

void Make(const std::string& root, const Entry& e) {
    const std::string path = root + "/" + e.path;
    switch (e.is) {
    case Is::Absent: return;
    case Is::File: WriteBytes(path, e.bytes); break;
    case Is::Folder: fs::create_directory(path); break;
    case Is::Link: fs::create_symlink(Expand(e.target, root), path); break;
    case Is::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
    const Ids ids = IdsOf(e.owner);
    ASSERT_EQ(lchown(path.c_str(), ids.uid, ids.gid), 0) << path;
    if (e.is != Is::Link) {
        ASSERT_EQ(chmod(path.c_str(), e.mode), 0) << path;
    }
    if (e.old) {
        const timespec times[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
}

void Check(const std::string& root, const Entry& e) {
    const std::string path = root + "/" + e.path;
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    if (e.is == Is::Absent) {
        EXPECT_FALSE(there) << e.path;
        return;
    }
    ASSERT_TRUE(there) << e.path;
    const Ids ids = IdsOf(e.owner);
    switch (e.is) {
    case Is::Absent: break;
    case Is::File:
        ASSERT_TRUE(S_ISREG(st.st_mode)) << e.path;
        EXPECT_EQ(ReadBytes(path), e.bytes) << e.path;
        break;
    case Is::Folder: ASSERT_TRUE(S_ISDIR(st.st_mode)) << e.path; break;
    case Is::Fifo: ASSERT_TRUE(S_ISFIFO(st.st_mode)) << e.path; break;
    case Is::Link:
        ASSERT_TRUE(S_ISLNK(st.st_mode)) << e.path;
        EXPECT_EQ(fs::read_symlink(path).string(), Expand(e.target, root)) << e.path;
        break;
    }
    EXPECT_EQ(st.st_uid, ids.uid) << e.path << ": owner";
    EXPECT_EQ(st.st_gid, ids.gid) << e.path << ": group";
    if (e.is != Is::Link) {
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path << ": mode " << std::oct << (st.st_mode & 07777);
    }
}

// Folders every scene has: the player's configuration and home folders, and
// a place for link targets.
const std::vector<Entry> kCommon = {
    {"xdg", Is::Folder, {}, {}, Who::Player, 0755},
    {"home", Is::Folder, {}, {}, Who::Player, 0755},
    {"elsewhere", Is::Folder, {}, {}, Who::Player, 0755},
};

bool NeedsRoot(const RunCase& c) {
    if (c.runs != Who::Player) return true;
    for (const Entry& e : c.setup)
        if (e.owner != Who::Player) return true;
    return false;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PlayerRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PlayerRun, ChoicesHoldAndTheDiskIsAsExpected) {
    const RunCase& c = GetParam();
    // As root every case runs (the player is `nobody`); only a developer's
    // own account cannot hand files to other owners.
    if (geteuid() != 0 && NeedsRoot(c)) GTEST_SKIP() << "files of other owners need root to set up";

    TempDir scene;
    const std::string& root = scene.path;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    for (const Entry& e : kCommon) Make(root, e);
    for (const Entry& e : c.setup) Make(root, e);
    if (HasFatalFailure()) return;

    Headless::Options o;
    o.dir = root + "/prog";
    o.home = root + "/home";
    o.installBinDir = c.installed ? root + "/prog" : "";
    switch (c.env) {
    case Env::ConfigHome: o.configHome = root + "/xdg"; break;
    case Env::Unset: o.configHome = ""; break;
    case Env::Relative: o.configHome = "xdg"; break;
    case Env::Deep: o.configHome = root + "/xdg/a/b"; break;
    }

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        if (c.runs == Who::Player && geteuid() == 0) {
            const Ids ids = IdsOf(Who::Player);
            if (setgroups(0, nullptr) != 0 || setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
                setresuid(ids.uid, ids.uid, ids.uid) != 0)
                _exit(3);
        }
        umask(022);
        // A relative name would land here, in the scene, and be seen.
        if (chdir(root.c_str()) != 0) _exit(4);
        if (c.sizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit none{};
            getrlimit(RLIMIT_FSIZE, &none);
            none.rlim_cur = 0;
            if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(5);
        }
        alarm(120);  // a hang ends this process, not the suite
        const Seen s = Play(o);
        _exit(write(channel[1], &s, sizeof s) == ssize_t(sizeof s) ? 0 : 6);
    }
    close(channel[1]);
    Seen s;
    const bool got = read(channel[0], &s, sizeof s) == ssize_t(sizeof s);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && got)
        << "the player's process ended with status " << status;

    EXPECT_EQ(s.firstSize, c.firstSize);
    EXPECT_EQ(s.firstSound, c.firstSound);
    EXPECT_EQ(s.nextSize, 12) << "the new size reaches the next game";
    EXPECT_EQ(s.nextSound, !c.firstSound) << "and so does the sound switch";
    EXPECT_EQ(s.relaunchSize, c.relaunchSize) << "at the next start";
    EXPECT_EQ(s.relaunchSound, c.relaunchSound) << "at the next start";
    EXPECT_EQ(s.exit1, 0);
    EXPECT_EQ(s.exit2, 0);
    EXPECT_TRUE(s.quiet) << "nothing printed";

    for (const Entry& e : c.after) Check(root, e);
    // Nothing else on disk: no temporary file, nothing made in a wrong place.
    std::set<std::string> known;
    for (const auto* list : {&kCommon, &c.setup, &c.after})
        for (const Entry& e : *list) known.insert(e.path);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        EXPECT_TRUE(known.count(rel)) << "stray entry " << rel;
    }
}

constexpr Who P = Who::Player, R = Who::Root, O = Who::Other;
constexpr Is F = Is::File, D = Is::Folder, L = Is::Link, A = Is::Absent;

INSTANTIATE_TEST_SUITE_P(
    Machines, PlayerRun,
    ::testing::Values(
        RunCase{"build_folder_first_run", P, {{"prog", D, {}, {}, P, 0755}}, 10, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, P, 0644}}},
        RunCase{"players_own_file", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, P, 0600}}, 7, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, P, 0600}}},
        // A run by root leaves the file to its owner.
        RunCase{"root_saves_the_players_file", R,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, P, 0640}}, 7, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, P, 0640}}},
        // No temporary file can be made there: the file is rewritten in place.
        RunCase{"writable_file_in_a_folder_of_root", P,
                {{"prog", D, {}, {}, R, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, R, 0666}}, 7, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, R, 0666}}},
        RunCase{"own_file_in_a_folder_nobody_may_write", P,
                {{"prog", D, {}, {}, P, 0555}, {"prog/Korvo.Cfg", F, {7, 0, 0x55}, {}, P, 0644}}, 7, false, 12, true,
                {{"prog/Korvo.Cfg", F, {12, 1}, {}, P, 0644}}},
        // A file of ours may not take the place of another owner's: in place.
        RunCase{"writable_file_of_root_in_the_players_folder", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1, 9, 9}, {}, R, 0666}}, 7, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, R, 0666}}},
        // A file the player may not write is as a read-only file: defaults,
        // never replaced, and the choices hold while the game runs.
        RunCase{"file_of_another_user", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, O, 0644}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", F, {7, 1}, {}, O, 0644}}},
        RunCase{"read_only_file", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 0}, {}, P, 0444}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", F, {7, 0}, {}, P, 0444}}},
        // Folders the player may not write, with no file: the configuration folder.
        RunCase{"folder_of_root_config_home", P, {{"prog", D, {}, {}, R, 0755}}, 10, true, 12, false,
                {{"xdg/korvo", D, {}, {}, P, 0700}, {"xdg/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644},
                 {"prog/Korvo.Cfg", A}}},
        RunCase{"folder_of_root_config_home_unset", P, {{"prog", D, {}, {}, R, 0755}}, 10, true, 12, false,
                {{"home/.config", D, {}, {}, P, 0700}, {"home/.config/korvo", D, {}, {}, P, 0700},
                 {"home/.config/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644}},
                Env::Unset},
        RunCase{"folder_of_root_config_home_relative", P, {{"prog", D, {}, {}, R, 0755}}, 10, true, 12, false,
                {{"home/.config", D, {}, {}, P, 0700}, {"home/.config/korvo", D, {}, {}, P, 0700},
                 {"home/.config/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644}},
                Env::Relative},
        RunCase{"config_home_not_there_yet", P, {{"prog", D, {}, {}, P, 0555}}, 10, true, 12, false,
                {{"xdg/a", D, {}, {}, P, 0700}, {"xdg/a/b", D, {}, {}, P, 0700}, {"xdg/a/b/korvo", D, {}, {}, P, 0700},
                 {"xdg/a/b/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644}},
                Env::Deep},
        // An installed copy keeps nothing beside itself, even where it could.
        RunCase{"installed", P, {{"prog", D, {}, {}, P, 0755}}, 10, true, 12, false,
                {{"xdg/korvo", D, {}, {}, P, 0700}, {"xdg/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644},
                 {"prog/Korvo.Cfg", A}},
                Env::ConfigHome, true},
        RunCase{"installed_with_a_file_beside", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 0}, {}, P, 0644}}, 10, true, 12, false,
                {{"xdg/korvo", D, {}, {}, P, 0700}, {"xdg/korvo/Korvo.Cfg", F, {12, 0}, {}, P, 0644},
                 {"prog/Korvo.Cfg", F, {7, 0}, {}, P, 0644}},
                Env::ConfigHome, true},
        // Links: read through, the target saved, the link kept.
        RunCase{"link_to_a_file", P,
                {{"prog", D, {}, {}, P, 0755}, {"elsewhere/mine.cfg", F, {7, 1}, {}, P, 0640},
                 {"prog/Korvo.Cfg", L, {}, "../elsewhere/mine.cfg", P}},
                7, true, 12, false,
                {{"prog/Korvo.Cfg", L, {}, "../elsewhere/mine.cfg", P}, {"elsewhere/mine.cfg", F, {12, 0}, {}, P, 0640}}},
        RunCase{"roots_link_to_the_players_file", R,
                {{"prog", D, {}, {}, R, 0755}, {"elsewhere/mine.cfg", F, {7, 1}, {}, P, 0600},
                 {"prog/Korvo.Cfg", L, {}, "@/elsewhere/mine.cfg", R}},
                7, true, 12, false,
                {{"prog/Korvo.Cfg", L, {}, "@/elsewhere/mine.cfg", R}, {"elsewhere/mine.cfg", F, {12, 0}, {}, P, 0600}}},
        // The configuration folder kept elsewhere (a dotfiles repository).
        RunCase{"config_folder_is_a_link", P,
                {{"prog", D, {}, {}, R, 0755}, {"elsewhere/dots", D, {}, {}, P, 0755},
                 {"elsewhere/dots/Korvo.Cfg", F, {7, 1}, {}, P, 0644}, {"xdg/korvo", L, {}, "../elsewhere/dots", P}},
                7, true, 12, false,
                {{"xdg/korvo", L, {}, "../elsewhere/dots", P}, {"elsewhere/dots/Korvo.Cfg", F, {12, 0}, {}, P, 0644}}},
        RunCase{"link_to_nothing", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", L, {}, "../elsewhere/gone.cfg", P}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", L, {}, "../elsewhere/gone.cfg", P}, {"elsewhere/gone.cfg", A}}},
        RunCase{"link_of_another_user", P,
                {{"prog", D, {}, {}, P, 0755}, {"elsewhere/mine.cfg", F, {7, 0}, {}, P, 0644},
                 {"prog/Korvo.Cfg", L, {}, "../elsewhere/mine.cfg", O}},
                10, true, 10, true,
                {{"prog/Korvo.Cfg", L, {}, "../elsewhere/mine.cfg", O}, {"elsewhere/mine.cfg", F, {7, 0}, {}, P, 0644}}},
        RunCase{"folder_in_its_place", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", D, {}, {}, P, 0755}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", D, {}, {}, P, 0755}}},
        RunCase{"fifo_in_its_place", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", Is::Fifo, {}, {}, P, 0666}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", Is::Fifo, {}, {}, P, 0666}}},
        RunCase{"link_to_a_fifo", P,
                {{"prog", D, {}, {}, P, 0755}, {"elsewhere/pipe", Is::Fifo, {}, {}, P, 0666},
                 {"prog/Korvo.Cfg", L, {}, "../elsewhere/pipe", P}},
                10, true, 10, true,
                {{"prog/Korvo.Cfg", L, {}, "../elsewhere/pipe", P}, {"elsewhere/pipe", Is::Fifo, {}, {}, P, 0666}}},
        // Every write fails: the old file stays whole, the game goes on.
        RunCase{"file_size_limit", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, P, 0644}}, 7, true, 7, true,
                {{"prog/Korvo.Cfg", F, {7, 1}, {}, P, 0644}},
                Env::ConfigHome, false, true},
        RunCase{"file_size_limit_first_run", R, {{"prog", D, {}, {}, R, 0755}}, 10, true, 10, true,
                {{"prog/Korvo.Cfg", A}},
                Env::ConfigHome, false, true},
        // Temporary files of ours that an ended run left are removed; others stay.
        RunCase{"leftover_temporary_files", P,
                {{"prog", D, {}, {}, P, 0755}, {"prog/Korvo.Cfg", F, {7, 1}, {}, P, 0644},
                 {"prog/Korvo.Cfg.999999-1.tmp", F, {9}, {}, P, 0600},
                 {"prog/Korvo.Cfg.1-1.tmp", F, {9}, {}, P, 0600, true},
                 {"prog/Korvo.Cfg.1-2.tmp", F, {9}, {}, P, 0600},
                 {"prog/Korvo.Cfg.999999-3.tmp", F, {9}, {}, O, 0600, true},
                 {"prog/Korvo.Cfg.bak", F, {9}, {}, P, 0600, true}},
                7, true, 12, false,
                {{"prog/Korvo.Cfg", F, {12, 0}, {}, P, 0644},
                 {"prog/Korvo.Cfg.999999-1.tmp", A},
                 {"prog/Korvo.Cfg.1-1.tmp", A},
                 {"prog/Korvo.Cfg.1-2.tmp", F, {9}, {}, P, 0600},
                 {"prog/Korvo.Cfg.999999-3.tmp", F, {9}, {}, O, 0600},
                 {"prog/Korvo.Cfg.bak", F, {9}, {}, P, 0600}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo::test
