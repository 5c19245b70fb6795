// The options file "Korvo.Opt" and the player's files under it, in every
// state a player's disk can leave them. Each case runs as a real ordinary
// user (root would be let through where a player is not) in a process of
// its own, and is judged by what the store answered, by what a fresh run
// reads, and by what is on disk afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/options.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

// The ordinary user the cases run as: nobody when the suite runs as root.
std::pair<uid_t, gid_t> PlayerIds() {
    // Without root the cases keep the ids the suite already has, so handing a path over later is a
    // change to the same owner, which needs no privilege.
    if (geteuid() != 0) return {geteuid(), getegid()};
    const passwd* pw = getpwnam("nobody");
    // A system with no "nobody" entry still gets an unprivileged pair, 65534 for both ids, so a
    // root run does not stay root for want of an account.
    return pw ? std::pair<uid_t, gid_t>{pw->pw_uid, pw->pw_gid} : std::pair<uid_t, gid_t>{65534, 65534};
}

// Runs `work` in a child process as an ordinary user (nobody when the suite
// runs as root) with umask 022, and returns what it wrote to its pipe.
std::optional<std::string> AsPlayer(const std::function<std::string()>& work) {
    // The child sends its answer through this pipe: it writes to channel[1] and the parent reads
    // channel[0]. Nothing else the child changes in memory reaches the parent.
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        if (geteuid() == 0) {
            const auto [uid, gid] = PlayerIds();
            // The order matters: once the user id is given up, the process may no longer change
            // its groups. Setting the real, effective and saved ids together leaves no root id to
            // go back to. A failure ends the child with code 3, which the parent reports as no
            // result.
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
        }
        // A fixed umask makes the modes of newly made files independent of the shell that started
        // the suite; the expected 0644 of a new record file rests on it.
        umask(022);
        alarm(60);  // a hang (a FIFO opened for reading, say) ends this process, not the suite
        // The work runs on the child's copy of the program's memory, so the options store of the
        // suite itself stays untouched by a case.
        const std::string out = work();
        size_t done = 0;
        while (done < out.size()) {
            // A write to a pipe may take fewer bytes than offered, so the loop goes on from the
            // first byte not yet sent.
            const ssize_t w = write(channel[1], out.data() + done, out.size() - done);
            if (w <= 0) _exit(6);
            done += size_t(w);
        }
        // Leaving through _exit skips the exit handlers and buffered output inherited from the
        // parent, so the child does not run the rest of the test program or print its pending text
        // twice.
        _exit(0);
    }
    // The parent must drop its own writing end before it reads. While that end is open the pipe
    // still has a writer, and the reading loop would wait for ever instead of seeing the end.
    close(channel[1]);
    std::string out;
    char buf[4096];
    // Reading comes before waitpid because a child with more output than the pipe holds would
    // block in write while the parent waited for it to exit.
    ssize_t n;
    while ((n = read(channel[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, the alarm included, or by a code other than 0 gives no value, and
    // whatever it had already sent is thrown away. A caller can so tell a failed process from one
    // that answered with an empty string.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// What the set-up puts at a path before a case runs; PlayerDir::Make turns it into the real thing
// on disk.
enum class Is { Absent, File, Folder, Fifo, Link };

void PutText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A folder the ordinary user owns, and what stands in it.
struct PlayerDir {
    TempDir dir;
    std::pair<uid_t, gid_t> owner;
    PlayerDir() : owner(PlayerIds()) {
        // The folder must be open to other users, since under root the case runs as somebody who
        // did not create it.
        chmod(dir.path.c_str(), 0755);
        Own(dir.path);
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Hands what the set-up made to the ordinary user.
    void Own(const std::string& path) const {
        // lchown changes a link itself and not its target, so a link that points nowhere can be
        // handed over too. A failure is recorded but does not stop the set-up.
        if (lchown(path.c_str(), owner.first, owner.second) != 0) ADD_FAILURE() << "cannot hand " << path << " over";
    }
    // `text`: a file's bytes or a link's target.
    void Make(const std::string& path, Is is, const std::string& text, mode_t mode) const {
        // The mode is applied to plain files alone; folders, FIFOs and links ignore it. An ASSERT
        // in here leaves just this function, so callers with a case to run ask HasFatalFailure
        // afterwards.
        switch (is) {
        case Is::Absent: return;
        case Is::File:
            PutText(path, text);
            // The mode is set explicitly, as the one a file is created with has been cut down by
            // the umask.
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            break;
        case Is::Folder: fs::create_directory(path); break;
        case Is::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        // The target is stored as given. A bare name such as "mine.opt" is looked up beside the
        // link, and it need not exist.
        case Is::Link: fs::create_symlink(text, path); break;
        }
        Own(path);
    }
};

// Built from the byte range and not from a C string, so zero bytes in a damaged file survive the
// comparison.
std::string Text(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// What stands at `path`: a file's bytes, or what else it is.
std::string Describe(const fs::path& path) {
    // symlink_status does not follow a link, so a link is described as a link even where its
    // target is a file. A FIFO is recognised by type and not opened, which could block.
    const fs::file_status st = fs::symlink_status(path);
    if (fs::is_regular_file(st)) return Text(path.string());
    if (fs::is_directory(st)) return "<folder>";
    if (fs::is_fifo(st)) return "<fifo>";
    if (fs::is_symlink(st)) return "<link " + fs::read_symlink(path).string() + ">";
    return "<other>";
}

// The map puts the names in a fixed order, which the directory iterator does not promise.
// Comparing the whole map also catches leftovers, such as a temporary file nobody expected.
std::map<std::string, std::string> Listing(const std::string& dir) {
    std::map<std::string, std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names[e.path().filename().string()] = Describe(e.path());
    return names;
}

// ---- the options file ----

struct OptionsCase {
    const char* name;
    Is is;
    std::string text;          // a file's bytes; a link's target
    mode_t mode;               // of the file
    std::string before;        // what "opponent" reads as ("none": not set)
    // False does not mean that the choice is lost: the test still expects to read it back from
    // memory in the same run.
    bool written;              // SetOption's answer
    std::map<std::string, std::string> after;  // the folder afterwards
    // Put on the folder after its contents are made. With 0555 the player can neither create nor
    // rename a file in it, while a writable file there can still be rewritten.
    mode_t folderMode = 0755;
    std::map<std::string, std::string> besides = {};  // other files made at the start
};

// GoogleTest finds this by name and prints the case's name in messages, where it would otherwise
// dump the bytes of the structure.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

const std::string kGood = "# my choices\nopponent=computer\nfuture.key=kept\n";
// This comes to 60,030 bytes and must still be read, while kHuge below comes to 70,012 and counts
// as damaged. The two cases hold the store's limit between them.
const std::string kLong = "future.key=" + std::string(60000, 'x') + "\nopponent=computer\n";
const std::string kHuge = "future.key=" + std::string(70000, 'x') + "\n";
// The length is passed because the literal begins with a zero byte, where a constructor that looks
// for the end of a C string would stop at once.
const std::string kJunk = std::string("\x00\xff\x13opponent=x\x00\x7f\x80", 11) + "\n\x01\x02";

class OptionsFile : public ::testing::TestWithParam<OptionsCase> {};

// One case goes through five answers joined by "|": the opponent read, the start of the unknown
// key's value, whether the save reached the disk, the opponent after it, and the opponent a new
// run reads.
TEST_P(OptionsFile, ReadWrittenAndReadAgainAsAPlayer) {
    const OptionsCase& c = GetParam();
    PlayerDir d;
    const std::string file = d.Path("Korvo.Opt");
    d.Make(file, c.is, c.text, c.mode);
    // An ASSERT that fails inside Make returns from Make only, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    for (const auto& [name, text] : c.besides) d.Make(d.Path(name), Is::File, text, 0644);
    // The folder's mode comes last, since a suite that is not root could no longer create the
    // files of the case in a 0555 folder.
    ASSERT_EQ(chmod(d.dir.path.c_str(), c.folderMode), 0);

    const std::string dir = d.dir.path + "/";
    const std::optional<std::string> seen = AsPlayer([&] {
        std::string out;
        SetOptionsDir(dir);
        out += GetOption("opponent", "none") + "|";
        // Four characters are enough to recognise the value and keep the 60,000 characters of the
        // long line out of the answer. The default "-" is shorter and passes whole.
        out += GetOption("future.key", "-").substr(0, 4) + "|";
        out += SetOption("opponent", "link") ? "written|" : "not written|";
        out += GetOption("opponent", "none") + "|";
        // The next run.
        SetOptionsDir(dir);
        // Naming the folder again makes the store forget what it held in memory, so this answer
        // can come from the disk alone.
        out += GetOption("opponent", "none");
        return out;
    });
    // Restored before the check on the child, so the folder can be listed and removed even when
    // the case has failed.
    chmod(d.dir.path.c_str(), 0755);
    ASSERT_TRUE(seen) << "the player's process failed";

    // An unknown key is expected back only from a file that was read. kHuge contains future.key,
    // but its "before" is "none", so the default "-" is expected.
    const bool unknownKept = c.before != "none" && c.text.find("future.key") != std::string::npos;
    // For "good" this gives "computer|kept|written|link|link"; for "read_only_file" it gives
    // "computer|-|not written|link|computer". The 11 skips the length of "future.key=".
    const std::string expected = c.before + "|" +
                                 (unknownKept ? c.text.substr(c.text.find("future.key=") + 11, 4) : "-") + "|" +
                                 (c.written ? "written" : "not written") + "|link|" + (c.written ? "link" : c.before);
    EXPECT_EQ(*seen, expected);
    // Files made beside the options file are expected unchanged unless the case lists them itself.
    // "damaged_twice" so gains its older Korvo.Opt.bad, while "link_to_a_file" names mine.opt with
    // new contents.
    std::map<std::string, std::string> after = c.after;
    for (const auto& [name, text] : c.besides)
        if (!after.count(name)) after[name] = text;
    EXPECT_EQ(Listing(d.dir.path), after);
    // A save may replace the file by a new one, so its mode and owner are compared with what the
    // set-up gave it: 0600 in "good" must not widen to 0644.
    if (c.is == Is::File && c.written) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the file keeps its mode";
        EXPECT_EQ(st.st_uid, d.owner.first) << "and its owner";
    }
}

// A saved file comes out with plain line feeds, a last line end, no UTF-8 mark and a repeated key
// merged into one line. A damaged file moves to Korvo.Opt.bad, or to Korvo.Opt.bad-2 when that
// name is taken. Where the folder does not allow this move, the save is refused and the damaged
// bytes stay in place.
INSTANTIATE_TEST_SUITE_P(
    States, OptionsFile,
    ::testing::Values(
        OptionsCase{"missing", Is::Absent, "", 0, "none", true, {{"Korvo.Opt", "opponent=link\n"}}},
        OptionsCase{"empty", Is::File, "", 0644, "none", true, {{"Korvo.Opt", "opponent=link\n"}}},
        // Comments, unknown keys and their order stay as they were.
        OptionsCase{"good", Is::File, kGood, 0600, "computer", true,
                    {{"Korvo.Opt", "# my choices\nopponent=link\nfuture.key=kept\n"}}},
        OptionsCase{"dos_line_ends_and_no_last_line_end", Is::File, "future.key=kept\r\nopponent=computer", 0644,
                    "computer", true, {{"Korvo.Opt", "future.key=kept\nopponent=link\n"}}},
        OptionsCase{"saved_by_an_editor_that_marks_utf8", Is::File, "\xEF\xBB\xBFopponent=computer\r\n", 0644,
                    "computer", true, {{"Korvo.Opt", "opponent=link\n"}}},
        OptionsCase{"repeated_key_the_last_counts", Is::File, "opponent=first\nopponent=computer\n", 0644, "computer",
                    true, {{"Korvo.Opt", "opponent=link\n"}}},
        OptionsCase{"value_with_equals_and_spaces", Is::File, "opponent=a = b\n", 0644, "a = b", true,
                    {{"Korvo.Opt", "opponent=link\n"}}},
        OptionsCase{"very_long_line", Is::File, kLong, 0644, "computer", true,
                    {{"Korvo.Opt", "future.key=" + std::string(60000, 'x') + "\nopponent=link\n"}}},
        // Damaged: defaults, and kept aside when a choice is saved.
        OptionsCase{"line_without_equals", Is::File, "opponent=computer\nnot an option\n", 0640, "none", true,
                    {{"Korvo.Opt", "opponent=link\n"}, {"Korvo.Opt.bad", "opponent=computer\nnot an option\n"}}},
        OptionsCase{"binary_junk", Is::File, kJunk, 0644, "none", true,
                    {{"Korvo.Opt", "opponent=link\n"}, {"Korvo.Opt.bad", kJunk}}},
        OptionsCase{"larger_than_any_options", Is::File, kHuge, 0644, "none", true,
                    {{"Korvo.Opt", "opponent=link\n"}, {"Korvo.Opt.bad", kHuge}}},
        OptionsCase{"damaged_twice", Is::File, "junk\n", 0644, "none", true,
                    {{"Korvo.Opt", "opponent=link\n"}, {"Korvo.Opt.bad-2", "junk\n"}}, 0755,
                    {{"Korvo.Opt.bad", "older junk\n"}}},
        // Nothing that is not a file the player may write is written over.
        OptionsCase{"folder_in_its_place", Is::Folder, "", 0, "none", false, {{"Korvo.Opt", "<folder>"}}},
        OptionsCase{"fifo_in_its_place", Is::Fifo, "", 0, "none", false, {{"Korvo.Opt", "<fifo>"}}},
        OptionsCase{"link_to_nothing", Is::Link, "gone.opt", 0, "none", false, {{"Korvo.Opt", "<link gone.opt>"}}},
        OptionsCase{"link_to_a_file", Is::Link, "mine.opt", 0, "computer", true,
                    {{"Korvo.Opt", "<link mine.opt>"}, {"mine.opt", "opponent=link\n"}}, 0755,
                    {{"mine.opt", "opponent=computer\n"}}},
        OptionsCase{"read_only_file", Is::File, "opponent=computer\n", 0444, "computer", false,
                    {{"Korvo.Opt", "opponent=computer\n"}}},
        OptionsCase{"unreadable_file", Is::File, "opponent=computer\n", 0200, "none", false,
                    {{"Korvo.Opt", "opponent=computer\n"}}},
        // A folder the player may not write: the file rewritten in place,
        // where there is one and its old bytes need not be kept.
        OptionsCase{"unwritable_folder", Is::File, "opponent=computer\n", 0644, "computer", true,
                    {{"Korvo.Opt", "opponent=link\n"}}, 0555},
        OptionsCase{"unwritable_folder_no_file", Is::Absent, "", 0, "none", false, {}, 0555},
        OptionsCase{"unwritable_folder_damaged_file", Is::File, "junk\n", 0644, "none", false,
                    {{"Korvo.Opt", "junk\n"}}, 0555}),
    [](const auto& info) { return std::string(info.param.name); });

// The store answers what it may not write from memory: not a key, not a value.
TEST(OptionsFile, ChoicesTheFileCannotHoldHoldInTheRun) {
    // This case runs in the suite's own process, so it first points the shared store at a fresh
    // folder and clears what earlier tests left in it.
    TempDir d;
    SetOptionsDir(d.path + "/");
    EXPECT_FALSE(SetOption("two words", "x"));
    // A line end inside a value would split it into two lines of the file, so the store refuses to
    // write it and keeps it in memory.
    EXPECT_FALSE(SetOption("name", "line\nbreak"));
    EXPECT_EQ(GetOption("two words"), "x");
    EXPECT_EQ(GetOption("name"), "line\nbreak");
    // A value the file can hold replaces the one held in memory for the same key. The other
    // refused choice stays out of the file, as the exact text below shows.
    EXPECT_TRUE(SetOption("name", "Anna"));
    EXPECT_EQ(Text(d.File("Korvo.Opt")), "name=Anna\n");
    // A reload reads the file again but keeps the choices that could not be written; naming the
    // folder anew drops them.
    ReloadOptions();
    EXPECT_EQ(GetOption("two words"), "x") << "held over a reload";
    SetOptionsDir(d.path + "/");
    EXPECT_EQ(GetOption("two words", "gone"), "gone") << "but not into the next run";
}

// The game reads the options beside its settings, and again at each game.
TEST(OptionsFile, TheGameReadsThemBesideTheSettingsEachGame) {
    TempDir config;
    Headless::Options o;
    o.configHome = config.path;
    o.home = config.path;
    o.installBinDir = "";
    Game g(10, true, o);
    EXPECT_EQ(OptionsDir(), g.dir.path + "/");
    // Written after the game has come up, so its value can be seen only if the start of the next
    // game reads the file.
    PutText(g.dir.File("Korvo.Opt"), "opponent=computer\n");
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    EXPECT_EQ(GetOption("opponent"), "computer");
    PutText(g.dir.File("Korvo.Opt"), "opponent=link\n");
    // The file has changed, but the store still answers from its last reading until F1 starts
    // another game.
    EXPECT_EQ(GetOption("opponent"), "computer") << "read once a game";
    g->ExtKey(Scan::F1);
    g->RunUntilIdle();
    EXPECT_EQ(GetOption("opponent"), "link") << "the next game reads it again";
    EXPECT_EQ(g.Settings(), (std::vector<uint8_t>{10, 1})) << "the settings file as it was";
}

// With the program's folder equal to the installation folder, settings and options go under the
// configuration folder and data under the data folder, each in a "korvo" folder of its own.
TEST(OptionsFile, AnInstalledCopyKeepsThemInTheConfigurationFolder) {
    TempDir prog, config, data;
    Headless::Options o;
    o.dir = prog.path;
    o.installBinDir = prog.path;
    o.configHome = config.path;
    o.dataHome = data.path;
    o.home = config.path;
    Headless h(o);
    h.Start();
    EXPECT_EQ(OptionsDir(), config.path + "/korvo/");
    EXPECT_EQ(GameState.SettingsDir, config.path + "/korvo/");
    EXPECT_EQ(GameState.DataDir, data.path + "/korvo/");
    // Starting has written the settings file and so made its folder, while the data folder must
    // not exist before there is data to store.
    EXPECT_TRUE(fs::exists(config.path + "/korvo/Korvo.Cfg"));
    EXPECT_FALSE(fs::exists(data.path + "/korvo")) << "the data folder is made only for data";
    h.ExtKey(Scan::F5);
    EXPECT_EQ(h.RunUntilIdle(), Headless::Stop::Ended);
}

// ---- records appended ----

struct AppendCase {
    const char* name;
    Is is;
    std::string text;  // a file's bytes; a link's target
    mode_t mode;
    // The record without its line end, which AppendRecord adds; a line end inside the record makes
    // it refuse the whole record.
    std::string line;
    bool appended;
    std::map<std::string, std::string> after;
    mode_t folderMode = 0755;
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class Records : public ::testing::TestWithParam<AppendCase> {};

// The same steps as for the options file, with a single call in the child. No files are set beside
// the record file, so "after" is the complete listing.
TEST_P(Records, AppendedAsAPlayer) {
    const AppendCase& c = GetParam();
    PlayerDir d;
    const std::string file = d.Path("scores");
    d.Make(file, c.is, c.text, c.mode);
    if (HasFatalFailure()) return;
    ASSERT_EQ(chmod(d.dir.path.c_str(), c.folderMode), 0);
    const std::optional<std::string> seen =
        AsPlayer([&] { return AppendRecord(file, c.line) ? std::string("appended") : std::string("refused"); });
    chmod(d.dir.path.c_str(), 0755);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, c.appended ? "appended" : "refused");
    EXPECT_EQ(Listing(d.dir.path), c.after);
    // The mode of a new file is checked only where the call created it; the child's umask of 022
    // is part of the result.
    if (c.is == Is::Absent && c.appended) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file as a new settings file";
    }
}

// After a record cut short, a line end goes in first, so "1 Bo" stays a line of its own and the
// new record starts cleanly. Appending needs no right to the folder if the file exists, which is
// why the 0555 folder with a file succeeds and the one without is refused.
INSTANTIATE_TEST_SUITE_P(
    States, Records,
    ::testing::Values(
        AppendCase{"missing", Is::Absent, "", 0, "1 Anna 20", true, {{"scores", "1 Anna 20\n"}}},
        AppendCase{"after_others", Is::File, "1 Anna 20\n", 0600, "2 Boris 7", true,
                   {{"scores", "1 Anna 20\n2 Boris 7\n"}}},
        AppendCase{"after_a_record_cut_short", Is::File, "1 Anna 20\n1 Bo", 0644, "2 Boris 7", true,
                   {{"scores", "1 Anna 20\n1 Bo\n2 Boris 7\n"}}},
        AppendCase{"a_line_end_in_the_record", Is::File, "1 Anna 20\n", 0644, "2 Boris\n3 Cy", false,
                   {{"scores", "1 Anna 20\n"}}},
        AppendCase{"read_only_file", Is::File, "1 Anna 20\n", 0444, "2 Boris 7", false, {{"scores", "1 Anna 20\n"}}},
        AppendCase{"folder_in_its_place", Is::Folder, "", 0, "2 Boris 7", false, {{"scores", "<folder>"}}},
        AppendCase{"fifo_in_its_place", Is::Fifo, "", 0, "2 Boris 7", false, {{"scores", "<fifo>"}}},
        AppendCase{"link_to_nothing", Is::Link, "gone", 0, "2 Boris 7", false, {{"scores", "<link gone>"}}},
        AppendCase{"unwritable_folder_no_file", Is::Absent, "", 0, "2 Boris 7", false, {}, 0555},
        AppendCase{"unwritable_folder_with_file", Is::File, "1 Anna 20\n", 0644, "2 Boris 7", true,
                   {{"scores", "1 Anna 20\n2 Boris 7\n"}}, 0555}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Records, MissingFoldersAreMadePrivate) {
    PlayerDir d;
    const std::string file = d.Path("a/b/scores");
    // Success is the empty string and a failed child is no value at all. The two compare unequal,
    // so a crash cannot pass for success.
    ASSERT_TRUE(AsPlayer([&] { return AppendRecord(file, "1") ? std::string() : std::string("x"); }) ==
                std::string());
    EXPECT_EQ(Text(file), "1\n");
    // The mask keeps the nine permission bits and leaves out a set-group bit the new folder may
    // take from its parent.
    EXPECT_EQ(fs::status(d.Path("a")).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(d.Path("a/b")).permissions() & fs::perms::all, fs::perms(0700));
}

// Programs appending at the same moment: every record whole, none lost.
TEST(Records, ProcessesAppendingAtOnceNeverMixTheirRecords) {
    TempDir d;
    const std::string file = d.File("scores");
    // Six processes with 150 records each must leave 900 lines.
    constexpr int kProcesses = 6, kRecords = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int r = 0; r < kRecords; ++r) {
                // Process 3 writes "3 42 " and then 200 times the letter d as its record 42, so a
                // piece of another process's record shows up as a wrong letter.
                const std::string line = std::to_string(p) + " " + std::to_string(r) + " " + std::string(200, 'a' + p);
                if (!AppendRecord(file, line)) _exit(1);
            }
            // The child must leave here, or it would go on with the loop and fork children of its
            // own.
            _exit(0);
        }
        children.push_back(child);
    }
    // All writers have to be finished before the file is read, or the count would depend on
    // timing.
    for (pid_t c : children) {
        int status = 0;
        waitpid(c, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<int, int> next;  // each process's records in its own order
    const std::string text = Text(file);
    size_t at = 0, lines = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last record is whole";
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lines;
        int p = -1, r = -1;
        ASSERT_EQ(sscanf(line.c_str(), "%d %d", &p, &r), 2) << line;
        ASSERT_TRUE(p >= 0 && p < kProcesses) << line;
        // The map starts a process at 0, and its records have to come as 0, 1, 2 and so on. A
        // lost, doubled or reordered record breaks the sequence, however the processes interleave.
        EXPECT_EQ(r, next[p]++) << line;
        const std::string tail = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(tail, std::string(200, char('a' + p))) << "a record mixed with another";
    }
    // The sequence check cannot notice that a process's last records are missing; the total can.
    EXPECT_EQ(lines, size_t(kProcesses * kRecords));
}

}  // namespace
}  // namespace korvo::test
