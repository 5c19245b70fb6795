// Link play's protocol without a game: the messages as bytes, the fleet
// rules, and two sessions talking over the headless switchboard on a clock
// the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <functional>

#include "core/game_state.h"
#include "hosts/common/command_line.h"
#include "hosts/common/sodium/link_crypto.h"
#include "hosts/headless_link.h"
#include "link/door.h"
#include "link/link_game.h"
#include "link/relay_lines.h"
#include "link/session.h"
#include "tests/link_support.h"

namespace korvo::test {
namespace {

using link::Message;
using link::Type;

TEST(LinkMessages, EveryKindSurvivesTheTripAndItsBytesAreSmall) {
    Message hello;
    hello.type = Type::Hello;
    hello.version = link::kVersion;
    hello.code = "ACD347";
    hello.name = "Jano";
    Message shot;
    shot.type = Type::Shot;
    shot.seq = 7;
    shot.ack = 6;
    shot.game = 3;
    shot.column = 20;
    shot.row = 1;
    Message answer = shot;
    answer.type = Type::Answer;
    answer.hit = true;
    Message reveal;
    reveal.type = Type::Reveal;
    reveal.seq = 1;
    reveal.game = 1;
    // The largest board with its last square set, and a last salt byte that is not 0: a field
    // written too short would lose one of them.
    reveal.fleet.size = 20;
    reveal.fleet.Set(20, 20);
    reveal.salt[31] = 9;
    Message newGame;
    newGame.type = Type::NewGame;
    newGame.seq = 2;
    newGame.game = 4;
    Message newGameAnswer = newGame;
    newGameAnswer.type = Type::NewGameAnswer;
    newGameAnswer.hit = true;
    Message say;
    say.type = Type::Say;
    say.seq = 3;
    // The longest text allowed, exactly kMaxSay characters, with a last one that differs from the
    // rest so that a lost end would show.
    say.text = std::string(link::kMaxSay - 1, '~') + "!";
    for (const Message& m : {hello, shot, answer, reveal, newGame, newGameAnswer, say}) {
        const std::string bytes = link::Encode(m);
        EXPECT_LE(bytes.size(), link::kMaxMessage);
        Message back;
        ASSERT_TRUE(link::Decode(bytes, back)) << int(m.type);
        // Comparing the bytes covers every field that is sent, with no need to compare the Message
        // structs themselves.
        EXPECT_EQ(link::Encode(back), bytes);
        // Every message cut short, or with a byte too many, is refused.
        for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(link::Decode(bytes.substr(0, n), back)) << n;
        // '\0' is a single char here, so this adds one zero byte; as a string literal it would add
        // nothing.
        EXPECT_FALSE(link::Decode(bytes + '\0', back));
    }
}

// Resume and Resumed say, in a last byte 1, that the sender's program was
// started again; without it they are a lost link's, as before.
TEST(LinkMessages, ResumeAndResumedSayAProgramStartedAgain) {
    for (const Type type : {Type::Resume, Type::Resumed})
        for (const bool restarted : {false, true}) {
            Message m;
            m.type = type;
            m.version = link::kVersion;
            m.token[0] = 7;
            m.ack = 12;
            m.restarted = restarted;
            const std::string bytes = link::Encode(m);
            Message back;
            ASSERT_TRUE(link::Decode(bytes, back)) << int(type);
            EXPECT_EQ(back.restarted, restarted);
            EXPECT_EQ(back.ack, 12);
            EXPECT_EQ(link::Encode(back), bytes);
            // The last byte may be 1 or absent, nothing else. A restarted message has its 1 taken
            // off first, so in both cases exactly one wrong byte ends the message.
            for (const char last : {'\0', '\2', '\xff'})
                EXPECT_FALSE(link::Decode((restarted ? bytes.substr(0, bytes.size() - 1) : bytes) + last, back));
            // Brings both kinds to the same ending, two bytes of 1: a restarted message has one
            // already and gains one, the other gains both.
            EXPECT_FALSE(link::Decode(bytes + '\1' + (restarted ? "" : "\1"), back)) << "a byte too many";
        }
}

TEST(LinkMessages, ValuesOutOfRangeAreRefused) {
    Message shot;
    shot.type = Type::Shot;
    shot.seq = 1;
    shot.game = 1;
    shot.column = 3;
    shot.row = 4;
    std::string good = link::Encode(shot);
    Message out;
    ASSERT_TRUE(link::Decode(good, out));
    // The cases rewrite a Shot's bytes at fixed places: the kind at 0, the low byte of the message
    // number at 2 and of the game at 6, each with its high byte before it, then the column at 7
    // and the row at 8. A change of layout moves them.
    struct Case {
        size_t at;
        uint8_t value;
        const char* what;
    } cases[] = {
        {0, 99, "unknown kind"}, {2, 0, "message number 0"}, {6, 0, "game 0 (low byte, high 0)"},
        {7, 0, "column 0"},      {7, 21, "column 21"},        {8, 0, "row 0"},
        {8, 200, "row 200"},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        // A number is 0 only when both its bytes are, so the high byte is cleared along with the
        // low one.
        if (c.at == 2) bad[1] = 0;
        bad[c.at] = char(c.value);
        EXPECT_FALSE(link::Decode(bad, out)) << c.what;
    }
    Message hello;
    hello.type = Type::Hello;
    hello.code = "ACD347";
    hello.name = "Bad\nname";
    EXPECT_FALSE(link::Decode(link::Encode(hello), out)) << "a control character in the name";
    EXPECT_FALSE(link::Decode(std::string(300, '\x11'), out)) << "longer than any message";
    Message ask;
    ask.type = Type::NewGameAnswer;
    ask.seq = 1;
    ask.game = 1;
    std::string bytes = link::Encode(ask);
    ASSERT_TRUE(link::Decode(bytes, out));
    // In this message the byte after the game holds the answer, and only 0 and 1 are answers.
    bytes[7] = 2;
    EXPECT_FALSE(link::Decode(bytes, out)) << "an answer neither yes nor no";
    ask.type = Type::NewGame;
    ask.game = 0;
    EXPECT_FALSE(link::Decode(link::Encode(ask), out)) << "a new game asked for in game 0";
    EXPECT_FALSE(link::Decode("", out));
}

TEST(LinkFleets, TheBoardsFleetByTheRulesAndNothingElse) {
    const auto fleets = FleetShapesForTests();
    for (int size : {5, 10, 15, 20}) {
        link::Fleet f = BandFleet(size, fleets[size]);
        EXPECT_TRUE(link::FleetLegal(f, fleets[size])) << size;
    }
    // Size 10 in bands from the top left corner, then spoiled in one way each.
    const link::Fleet good = BandFleet(10, fleets[10]);
    struct Case {
        const char* what;
        std::function<void(link::Fleet&)> spoil;
    } cases[] = {
        {"a square more (touching a ship)", [](link::Fleet& f) {
             // Finds the right end of the first run of ship squares in row 1 and sets the square
             // after it: a run in columns 1 to 3 gains column 4. The return stops after that one
             // square.
             for (int c = 1; c <= 10; ++c)
                 if (f.At(c, 1) && !f.At(c + 1, 1)) return f.Set(c + 1, 1);
         }},
        {"a ship touching another only at a corner", [&](link::Fleet& f) {
             // CornerTouchingFleet gives size 0 when it finds no such placing. That would be
             // refused too, and the case would pass without testing corners, so it is made a
             // failure.
             f = CornerTouchingFleet(fleets[10]);
             if (f.size == 0) ADD_FAILURE() << "no corner found";
         }},
        {"the rest of the fleet missing", [&](link::Fleet& f) { f = BandFleet(10, {fleets[10][0]}); }},
        {"a lone square on open water", [](link::Fleet& f) { f.Set(10, 10); }},
        {"an empty board", [](link::Fleet& f) { f = link::Fleet{}; f.size = 10; }},
    };
    for (const Case& c : cases) {
        link::Fleet f = good;
        c.spoil(f);
        EXPECT_FALSE(link::FleetLegal(f, fleets[10])) << c.what;
    }
}

TEST(LinkAddresses, NamesAddressesAndPorts) {
    // One colon parts the host from the port; with more, the text is an IPv6 address as a whole,
    // and a port needs brackets. So fe80::1:2 keeps the default port, while [::1]:5000 gives ::1
    // and 5000.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"korvo.example.org", true, "korvo.example.org", kLinkDefaultPort},
        {"192.168.1.20:4000", true, "192.168.1.20", 4000},
        {"::1", true, "::1", kLinkDefaultPort},
        {"fe80::1:2", true, "fe80::1:2", kLinkDefaultPort},
        {"[::1]:5000", true, "::1", 5000},
        {"[2001:db8::7]", true, "2001:db8::7", kLinkDefaultPort},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {":80", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
        {"a b", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(ParseLinkAddress(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(LinkCodes, SixCharactersWithoutLookAlikesEvenlyDrawn) {
    LinkCrypto& crypto = *common::SodiumLinkCrypto();
    // Indexed by the character as an unsigned byte, since a plain char may be negative.
    int seen[256] = {};
    for (int i = 0; i < 2000; ++i) {
        std::string code;
        ASSERT_TRUE(link::MakeJoinCode(crypto, code));
        ASSERT_TRUE(link::CodeAcceptable(code)) << code;
        for (char c : code) ++seen[uint8_t(c)];
    }
    for (char c : std::string("0O1IL2Z5S6G8BQ")) EXPECT_EQ(seen[uint8_t(c)], 0) << c;
    // 12000 characters over 22: about 545 each.
    for (const char* p = link::kCodeAlphabet; *p; ++p) {
        // Drawn evenly, a count strays from 545 by about 23 as a rule, so 400 and 700 lie more
        // than six times that away. The codes differ from run to run, yet chance alone will hardly
        // ever fail this.
        EXPECT_GT(seen[uint8_t(*p)], 400) << *p;
        EXPECT_LT(seen[uint8_t(*p)], 700) << *p;
    }
}

// A code as people copy it: either case, look-alikes of the alphabet's
// characters read as those, blanks and dashes ignored; anything else stays
// and is refused, with the alphabet's rule.
TEST(LinkCodes, TypedInEitherCaseWithLookAlikes) {
    // For example a0dqo3 becomes ADDDD3, since 0, Q and O are all read as D; in s5b8gG the first
    // four become 3 and both Gs become C.
    const struct {
        const char* typed;
        const char* read;
        bool ok;
    } cases[] = {
        {"acdef3", "ACDEF3", true},   {"ACDEF3", "ACDEF3", true},   {"a0dqo3", "ADDDD3", true},
        {"1ilT7z", "TTTT77", true},   {"s5b8gG", "3333CC", true}, {"ABCDEF", "A3CDEF", true},
        {"acd-ef3", "ACDEF3", true},  {"acd ef3", "ACDEF3", true},  {"acdef", "ACDEF", false},
        {"acdef34", "ACDEF34", false}, {"acde!3", "ACDE!3", false},  {"", "", false},
    };
    for (const auto& c : cases) {
        const std::string read = link::ReadJoinCode(c.typed);
        if (c.ok) EXPECT_EQ(read, c.read) << c.typed;
        EXPECT_EQ(link::CodeAcceptable(read), c.ok) << c.typed << " read as " << read;
    }
    // Every look-alike is read as a character of the alphabet.
    for (char c : std::string("0O1IL2Z5S6G8BQ")) EXPECT_TRUE(link::CodeAcceptable(link::ReadJoinCode(std::string(6, c)))) << c;
    EXPECT_EQ(link::CodeRule(), "a code is 6 of ACDEFHJKMNPRTUVWXY 3479");
}

TEST(LinkCommandLine, HostAndJoinOptions) {
    // A port of 0 here means that none was given, which is unambiguous because a typed 0 is
    // refused. For --join the port stays inside `address`, as in [::1]:4000, and the code is kept
    // as typed, so ac-d3o7 is not yet turned into ACD3D7.
    struct Case {
        std::vector<const char*> args;
        bool ok;
        LinkStart::Mode mode;
        uint16_t port;
        const char* address;
        const char* code;
    } cases[] = {
        {{"--host"}, true, LinkStart::Host, 0, "", ""},
        {{"--host", "4000"}, true, LinkStart::Host, 4000, "", ""},
        {{"--host", "--fullscreen"}, true, LinkStart::Host, 0, "", ""},
        {{"--host", "0"}, false, LinkStart::None, 0, "", ""},
        {{"--host", "http"}, false, LinkStart::None, 0, "", ""},
        {{"--join", "[::1]:4000", "acd347"}, true, LinkStart::Join, 0, "[::1]:4000", "acd347"},
        {{"--join", "korvo.example.org"}, false, LinkStart::None, 0, "", ""},
        {{"--join", "a:b", "ACD347"}, false, LinkStart::None, 0, "", ""},
        {{"--host", "--join", "h", "ACD347"}, false, LinkStart::None, 0, "", ""},
        {{"--join", "h:4000", "ac-d3o7"}, true, LinkStart::Join, 0, "h:4000", "ac-d3o7"},
        {{"--join", "h:4000", "ACD34"}, false, LinkStart::None, 0, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"korvo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto cl = common::ParseCommandLine(int(argv.size()), argv.data());
        const std::string what = ::testing::PrintToString(c.args);
        ASSERT_EQ(cl.action == common::CommandLine::Play, c.ok) << what << " " << cl.mistake;
        if (!c.ok) continue;

        EXPECT_EQ(cl.link.mode, c.mode) << what;
        EXPECT_EQ(cl.link.port, c.port) << what;
        EXPECT_EQ(cl.link.address, c.address) << what;
        EXPECT_EQ(cl.link.code, c.code) << what;
    }
    // What is wrong is said before any window opens.
    const struct {
        // The texts are compared whole. Each names the option and the argument at fault before the
        // reason, so the player sees which word to change.
        std::vector<const char*> args;
        const char* mistake;
    } said[] = {
        {{"--join", "h:99999", "ACD347"}, "--join h:99999: the port after ':' is a number of 1 to 65535"},
        {{"--join", "[::1]:0", "ACD347"}, "--join [::1]:0: the port after ':' is a number of 1 to 65535"},
        {{"--join", "[::1", "ACD347"}, "--join [::1: that is not an address"},
        {{"--join", "h", "ACD34!"}, "--join ACD34!: a code is 6 of ACDEFHJKMNPRTUVWXY 3479"},
    };
    for (const auto& c : said) {
        std::vector<const char*> argv{"korvo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto cl = common::ParseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(cl.action, common::CommandLine::Mistake);
        EXPECT_EQ(cl.mistake, c.mistake);
    }
}

// ---- two sessions ----

TEST(LinkSessions, HonestPartnersPlayGamesToTheEndAndTheFirstShotAlternates) {
    SessionPair p;
    ASSERT_TRUE(p.Connect());
    // Three games over one link, so that the first shot is seen to pass over and come back: games
    // 1 and 3 open with the host, game 2 with the joiner.
    for (int game = 1; game <= 3; ++game) {
        p.CommitBoth();
        EXPECT_EQ(p.host->OurTurn(), game % 2 == 1) << game;
        EXPECT_EQ(p.joiner->OurTurn(), game % 2 == 0) << game;
        p.PlayOut();
        EXPECT_TRUE(p.hostSaw.revealed && !p.hostSaw.cheated);
        EXPECT_TRUE(p.joinerSaw.revealed && !p.joinerSaw.cheated);
        EXPECT_EQ(p.host->GameNumber(), game + 1);
        // What was seen is kept until cleared; otherwise the `revealed` of game 1 would satisfy
        // the checks of game 2.
        p.hostSaw = p.joinerSaw = {};
    }
}

TEST(LinkSessions, ANewGameAskedForAndAnswered) {
    // Answered no, then yes; both asking at once; asked once the game is decided.
    SessionPair p;
    ASSERT_TRUE(p.Connect());
    p.CommitBoth();
    ASSERT_TRUE(p.host->AskNewGame());
    EXPECT_FALSE(p.host->AskNewGame()) << "one at a time";
    p.Settle();
    EXPECT_EQ(p.joinerSaw.asked, 1);
    ASSERT_TRUE(p.joiner->PartnerAsksNewGame());
    EXPECT_FALSE(p.joiner->AskNewGame()) << "asked already: answered instead";
    ASSERT_TRUE(p.joiner->AnswerNewGame(false));
    p.Settle();
    EXPECT_EQ(p.hostSaw.declined, 1);
    EXPECT_FALSE(p.host->AskedNewGame());
    EXPECT_EQ(p.host->GameNumber(), 1);
    // After the no the same game goes on: a shot in game 1 is still taken.
    ASSERT_TRUE(p.host->Fire(1, 1));
    p.Settle();
    ASSERT_TRUE(p.joiner->AskNewGame());
    p.Settle();
    ASSERT_TRUE(p.host->AnswerNewGame(true));
    p.Settle();
    EXPECT_EQ(p.hostSaw.agreed, 1);
    EXPECT_EQ(p.joinerSaw.agreed, 1);
    // A yes moves both sides on together and drops the commitments, so each must commit anew
    // before a shot.
    EXPECT_EQ(p.host->GameNumber(), 2);
    EXPECT_EQ(p.joiner->GameNumber(), 2);
    EXPECT_FALSE(p.host->Committed() || p.joiner->Committed()) << "a fresh game";

    // Both at once: an agreement, no question.
    p.CommitBoth();
    EXPECT_TRUE(p.joiner->OurTurn()) << "the second game's first shot is the joiner's";
    // Both ask before Settle carries anything, so the two asks cross on the way. Each side has
    // asked and is asked, which counts as a yes from both.
    ASSERT_TRUE(p.host->AskNewGame());
    ASSERT_TRUE(p.joiner->AskNewGame());
    p.Settle();
    EXPECT_EQ(p.hostSaw.asked + p.joinerSaw.asked, 2) << "the crossing asks are no question";
    EXPECT_EQ(p.host->GameNumber(), 3);
    EXPECT_EQ(p.joiner->GameNumber(), 3);
    EXPECT_FALSE(p.host->Over() || p.joiner->Over());

    // A decided game is played to its reveal: no more asks.
    p.CommitBoth();
    p.PlayOut();
    EXPECT_EQ(p.host->GameNumber(), 4);
    EXPECT_TRUE(p.host->RevealAcked() && p.joiner->RevealAcked()) << "each side's reveal found honest at once";
    EXPECT_FALSE(p.host->Over() || p.joiner->Over());
}

TEST(LinkSessions, WrongCodesAreRefusedAndCountedAndTheFriendStillGetsIn) {
    SessionPair p;
    p.host->Start(p.now);
    p.Settle();
    for (int i = 1; i <= 8; ++i) {
        // Takes the second code when the host happens to have drawn the first, so the code is
        // wrong in every round.
        auto stranger = p.MakeJoiner(p.host->Code() == "ACDEFH" ? "ACDEFJ" : "ACDEFH");
        stranger->Start(p.now);
        // A session from MakeJoiner is not the pair's own joiner, so it is handed to Settle to be
        // moved along with the host.
        p.Settle({stranger.get()});
        Seen saw;
        saw.Take(*stranger);
        EXPECT_EQ(saw.end, link::EndRefused) << "attempt " << i;
        EXPECT_EQ(p.hostSaw.wrongCodes, i);
    }
    // The host still listens: strangers never close its door for the friend.
    EXPECT_FALSE(p.host->Over());
    auto friendly = p.MakeJoiner(p.host->Code());
    friendly->Start(p.now);
    p.Settle({friendly.get()});
    EXPECT_TRUE(p.host->Playing());
    EXPECT_TRUE(friendly->Playing());
}

TEST(LinkSessions, ASilentPartnerIsLostThenResumedWithTheShotInFlightOnce) {
    SessionPair p;
    ASSERT_TRUE(p.Connect());
    p.CommitBoth();
    // The host fires into a cut wire: the shot is in flight.
    p.board.Cut(true);
    // Fire succeeds though nothing can arrive: neither side notices the cut until the silence has
    // lasted long enough.
    ASSERT_TRUE(p.host->Fire(1, 1));
    // A second past the silence limit makes both sides report the loss, while there is still time
    // to resume.
    p.Advance(link::kSilenceMs + 1000);
    EXPECT_TRUE(p.host->LinkLost());
    EXPECT_TRUE(p.joiner->LinkLost());
    p.board.Cut(false);
    p.Advance(5000);
    EXPECT_TRUE(p.host->Playing() && !p.host->LinkLost());
    EXPECT_TRUE(p.joiner->Playing() && !p.joiner->LinkLost());
    // Delivered once: one answer came back, and it is now the joiner's turn.
    EXPECT_EQ(p.hostSaw.answers, 1);
    // One shot seen and one answer back: had the repeated shot been taken as a new one, the joiner
    // would count 2 and the turn would be wrong.
    EXPECT_EQ(p.joinerSaw.shots, 1);
    EXPECT_TRUE(p.joiner->OurTurn());
    p.PlayOut();
    EXPECT_TRUE(p.hostSaw.revealed && !p.hostSaw.cheated);
}

TEST(LinkSessions, AfterAMinuteLostBothSidesEnd) {
    SessionPair p;
    ASSERT_TRUE(p.Connect());
    p.CommitBoth();
    p.board.Cut(true);
    // The silence must pass before the loss is noticed, and only then does the time for resuming
    // run; the last 3 seconds are a margin.
    p.Advance(link::kSilenceMs + link::kResumeMs + 3000);
    EXPECT_TRUE(p.host->Over());
    EXPECT_TRUE(p.joiner->Over());
    EXPECT_EQ(p.hostSaw.end, link::EndLost);
    EXPECT_EQ(p.joinerSaw.end, link::EndLost);
}

// The host's door: addresses counted by network, guesses paced per address.
TEST(LinkDoor, AddressesAndTheirPace) {
    // An IPv4 address counts alone, also when written inside an IPv6 one. IPv6 addresses count by
    // their first four groups, so changing the rest, as from aaaa::1 to bbbb:cccc:dddd:eeee, still
    // gives the same caller.
    const std::pair<const char*, const char*> groups[] = {
        {"198.51.100.7", "198.51.100.7"},
        {"::ffff:198.51.100.7", "198.51.100.7"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:bbbb:cccc:dddd:eeee", "2001:db8:1:2::/64"},
        {"2001:db8::5", "2001:db8:0:0::/64"},
        {"[::1]", "0:0:0:0::/64"},
    };
    for (const auto& [address, group] : groups) EXPECT_EQ(link::Door::Group(address), group) << address;

    link::Door door;
    const std::string a = "198.51.100.7", b = "198.51.100.8";
    for (unsigned i = 0; i < link::Door::kInFlightPerAddress; ++i) EXPECT_TRUE(door.Enter(a));
    EXPECT_FALSE(door.Enter(a)) << "one address holds only so many connections";
    EXPECT_TRUE(door.Enter(b)) << "another is let in";
    door.Leave(a);
    EXPECT_TRUE(door.Enter(a));
    // The first wrong codes are heard at once, then each after a wait that
    // doubles up to five minutes; another address is never held up.
    uint64_t now = 1000, waited = 0;
    int guesses = 0;
    // The caller guesses as fast as it is let: time jumps by just the wait, and a wrong code
    // follows. Five hours hold 60 waits of five minutes, and the shorter ones at the start add a
    // few, which keeps the count under 80.
    while (now < 1000 + 5 * 3600 * 1000ull) {  // an afternoon
        now += door.WaitMs(a, now);
        door.Wrong(a, now);
        ++guesses;
        EXPECT_EQ(door.WaitMs(b, now), 0u);
    }
    waited = door.WaitMs(a, now);
    EXPECT_EQ(waited, link::Door::kLongestWaitMs);
    EXPECT_LT(guesses, 80) << "guesses from one address in an afternoon";
    // Codes of 22^6: one address guessing day and night would need centuries.
    EXPECT_GT(113379904.0 / guesses * 5 / (24 * 365), 500.0);
    // What a caller may say first: a Hello or a Resume, nothing else.
    link::Message m;
    m.type = link::Type::Hello;
    m.version = link::kVersion;
    m.code = "ACDEFH";
    m.name = "Eva";
    EXPECT_TRUE(link::Door::Knocks(link::Encode(m)));
    // The same Hello without its name is no longer valid, so the door judges the whole message and
    // not its kind alone.
    m.name.clear();
    EXPECT_FALSE(link::Door::Knocks(link::Encode(m)));
    EXPECT_FALSE(link::Door::Knocks(link::Encode(link::Message{})));  // a heartbeat
    EXPECT_FALSE(link::Door::Knocks("GET / HTTP/1.1"));
}

// The relay's lines, as both clients hear them.
TEST(RelayLines, WrittenReadAndHeard) {
    namespace relay = link::relay;
    for (const char* line : {"HOST", "HOST OPEN", "ANYONE", "JOIN ACDEFH", "REHOST ACDEFH abc"}) {
        relay::Ask a;
        ASSERT_TRUE(relay::Read(line, a)) << line;
        EXPECT_EQ(relay::Write(a), line);
    }
    // The words are in capitals, and the parts after them must fit: JOIN needs a code, ANYONE
    // takes none, REHOST needs a code and a key.
    for (const char* bad : {"", "HOST CLOSED", "JOIN", "ANYONE ACDEFH", "REHOST ACDEFH", "host", "JOIN A B C D"}) {
        relay::Ask a;
        EXPECT_FALSE(relay::Read(bad, a)) << bad;
    }
    for (const char* line : {"ROOM ACDEFH key", "MATCH ACDEFH", "PAIRED", "PARTNER-LEFT", "NOROOM", "FULL", "LIMIT",
                             "WAITING 12"}) {
        relay::Word w;
        ASSERT_TRUE(relay::Read(line, w)) << line;
        EXPECT_EQ(relay::Write(w), line);
    }
    // A count is digits only and not of any length: 12 is read, the ten digits here are not.
    for (const char* bad : {"WAITING", "WAITING x", "WAITING 1234567890", "ROOM ACDEFH", "PAIRED NOW"}) {
        relay::Word w;
        EXPECT_FALSE(relay::Read(bad, w)) << bad;
    }
    // Asking for anyone: a game of one's own, or a match; then the pair.
    using Mode = relay::Client::Mode;
    // heard[i] is the event for lines[i], so the two lists must be equally long. LinkEvent::None
    // stands for a line that brings the caller no news.
    struct Case {
        Mode mode;
        std::vector<const char*> lines;
        std::vector<LinkEvent::Kind> heard;
    };
    // What a word means depends on the mode and on what came before. PARTNER-LEFT closes the link
    // after PAIRED and is passed over before it; MATCH is news to one who asked for anyone, not to
    // one who joined by code. An unknown word is ignored.
    const Case cases[] = {
        {Mode::Anyone, {"ROOM ACDEFH k", "WAITING 2", "PAIRED", "PAIRED"},
         {LinkEvent::Listening, LinkEvent::Waiting, LinkEvent::Connected, LinkEvent::None}},
        {Mode::Anyone, {"MATCH ACDEFH", "ROOM CDEFHJ k", "PAIRED", "PARTNER-LEFT"},
         {LinkEvent::Matched, LinkEvent::None, LinkEvent::Connected, LinkEvent::Closed}},
        {Mode::Join, {"MATCH ACDEFH", "ROOM ACDEFH k", "PARTNER-LEFT", "PAIRED"},
         {LinkEvent::None, LinkEvent::None, LinkEvent::None, LinkEvent::Connected}},
        {Mode::Host, {"WAITING x", "ROOM ACDEFH k", "FUTURE WORD", "NOROOM"},
         {LinkEvent::None, LinkEvent::Listening, LinkEvent::None, LinkEvent::Gone}},
        {Mode::Join, {"LIMIT"}, {LinkEvent::Failed}},
        {Mode::Join, {"FULL"}, {LinkEvent::Failed}},
    };
    for (const Case& c : cases) {
        // One client hears all the lines of a case, since it remembers what came before, such as
        // the pairing.
        relay::Client client(c.mode, "", "");
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(client.Hear(c.lines[i], "relay").event, c.heard[i]) << c.lines[i];
    }
}

// What another program needs from docs/link-protocol.md is what the game
// does: the code's alphabet and the fleet of every board size.
TEST(LinkDocs, ThePageSaysWhatTheGameDoes) {
    std::ifstream in(std::string(KORVO_DOCS_DIR) + "/link-protocol.md");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    EXPECT_NE(page.find(std::string("`") + link::kCodeAlphabet + "`"), std::string::npos) << "the code's alphabet";
    const auto fleets = FleetShapesForTests();
    for (int size = 5; size <= 20; ++size) {
        std::string row = "| " + std::to_string(size) + " |";
        for (const link::Shape& shape : fleets[size]) {
            int w = 0, h = 0;
            // Squares count from 0, so the width and height are the largest column and row plus 1.
            for (auto [c, r] : shape) w = std::max(w, c + 1), h = std::max(h, r + 1);
            std::string drawn;
            // Rows are parted by "/", with # for a ship's square and . for none: squares (0,0),
            // (1,0) and (1,1) are drawn as ##/.#.
            for (int r = 0; r < h; ++r) {
                if (r) drawn += "/";
                for (int c = 0; c < w; ++c)
                    drawn += std::find(shape.begin(), shape.end(), std::make_pair(c, r)) != shape.end() ? '#' : '.';
            }
            row += " `" + drawn + "`";
        }
        row += " |";
        // The line is looked for as a whole, so the order of the ships, the blanks and the
        // backticks on the page must be just these.
        EXPECT_NE(page.find(row), std::string::npos) << "the page lacks the line\n" << row;
    }
    // Every line of the relay's, as the page writes it out.
    namespace relay = link::relay;
    for (auto kind : {relay::Ask::Host, relay::Ask::HostOpen, relay::Ask::Rehost, relay::Ask::Join, relay::Ask::Anyone}) {
        relay::Ask a;
        a.kind = kind;
        // Placeholders as the page prints them. Write puts them where a line takes a code or a
        // key, so the page is compared with what Write really produces.
        a.code = "<code>";
        a.key = "<key>";
        const std::string line = "`" + relay::Write(a) + "`";
        EXPECT_NE(page.find(line), std::string::npos) << "the page lacks " << line;
    }
    for (auto kind : {relay::Word::Room, relay::Word::Match, relay::Word::Paired, relay::Word::PartnerLeft,
                      relay::Word::NoRoom, relay::Word::Full, relay::Word::Limit, relay::Word::Waiting}) {
        relay::Word w;
        w.kind = kind;
        w.code = "<code>";
        w.key = "<key>";
        std::string line = "`" + relay::Write(w) + "`";
        // The count is a number and cannot hold a placeholder, so this one line is spelled out
        // here instead of taken from Write.
        if (kind == relay::Word::Waiting) line = "`WAITING <n>`";
        EXPECT_NE(page.find(line), std::string::npos) << "the page lacks " << line;
    }
}

}  // namespace
}  // namespace korvo::test
