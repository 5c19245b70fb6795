// The messages two Korvos exchange in link play, as bytes: every one is
// built and read here and nowhere else. Reading checks every length, every
// field and every value that needs no knowledge of the game; the session
// checks the rest (turns, squares already fired at, the game's number).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/crypto.h"

namespace korvo::link {

// The versions this program speaks: a joiner offers the highest, a host
// answers with the lower of its own and the joiner's, and a joiner turned
// away for its version calls again offering the first. Version 2 adds Say.
constexpr uint8_t kVersion = 2;
constexpr uint8_t kFirstVersion = 1;
constexpr uint8_t kSayVersion = 2;
// A line said to the partner: 1..kMaxSay characters of the game's font.
constexpr size_t kMaxSay = 60;
// No message is longer; anything longer is refused unread.
constexpr size_t kMaxMessage = 256;
constexpr size_t kCodeLength = 6;
constexpr size_t kMaxName = 16;
constexpr char kMagic[] = "KORVO";
// Join codes: no two characters that a player could mistake for each other
// (no 0 and O, 1, I and L, 2 and Z, 5 and S, 6 and G, 8 and B, no Q).
constexpr char kCodeAlphabet[] = "ACDEFHJKMNPRTUVWXY3479";

enum class Type : uint8_t {
    Hello = 1,      // joiner: magic, version, join code, name
    Welcome = 2,    // host: version, session token, board size, name
    Refuse = 3,     // host: reason
    Resume = 4,     // joiner after a lost link: magic, version, token, last received[, restarted]
    Resumed = 5,    // host: last received[, restarted]
    Heartbeat = 6,  // either: last received
    // Numbered messages: each carries its number and the last number received.
    Commit = 16,    // game, SHA-256 of the fleet and salt
    Shot = 17,      // game, column, row
    Answer = 18,    // game, column, row, hit
    Reveal = 19,    // game, salt, fleet
    Bye = 20,       // reason
    NewGame = 21,   // game: a new game asked for, the one being played given up
    NewGameAnswer = 22,  // game, yes: the answer to NewGame
    Say = 23,       // text: a line for the partner's player (version 2)
};

enum RefuseReason : uint8_t { WrongCode = 1, WrongVersion = 2, Busy = 3, WrongToken = 4 };
enum ByeReason : uint8_t { Leaving = 1, NotCompatible = 2, BrokeRules = 3, Cheated = 4 };

using Token = std::array<uint8_t, 16>;
using Salt = std::array<uint8_t, 32>;

// A board's ship squares, one bit each, row by row.
struct Fleet {
    uint8_t size = 0;  // 5..20
    std::array<uint8_t, 50> bits{};
    bool At(int column, int row) const;
    void Set(int column, int row);
    size_t Bytes() const { return (size_t(size) * size + 7) / 8; }
    int Count() const;
};

struct Message {
    Type type = Type::Heartbeat;
    uint16_t seq = 0;      // numbered messages: 1, 2, ...
    uint16_t ack = 0;      // the last numbered message received
    uint8_t version = 0;
    std::string code;      // Hello
    std::string name;      // Hello, Welcome
    Token token{};         // Welcome, Resume
    uint8_t size = 0;      // Welcome
    uint8_t reason = 0;    // Refuse, Bye
    uint16_t game = 0;     // Commit .. Reveal, NewGame, NewGameAnswer
    LinkDigest hash{};     // Commit
    uint8_t column = 0, row = 0;  // Shot, Answer: 1..20
    bool hit = false;      // Answer; NewGameAnswer: yes
    bool restarted = false;  // Resume, Resumed: the sender's program came back from its record
    Salt salt{};           // Reveal
    Fleet fleet;           // Reveal (its size is the message's bit count)
    std::string text;      // Say
};

bool Numbered(Type type);
std::string Encode(const Message& message);
// False for anything that is not one well-formed message of this version's
// kinds: a wrong length, an unknown kind, a value out of range.
bool Decode(std::string_view bytes, Message& out);

// A name as the partner may see it: printable ASCII, 1..kMaxName characters.
bool NameAcceptable(std::string_view name);
// What a player's own name becomes before it is sent.
std::string CleanName(std::string_view name);
bool CodeAcceptable(std::string_view code);
// A line as the partner may see it: 1..kMaxSay characters the font has
// (32..126), not all blanks.
bool SayAcceptable(std::string_view text);
// A join code as a person typed it: either case, blanks and dashes left
// out, and each character the alphabet leaves out read as the one of the
// alphabet it is taken for (0 O Q D, 1 I L T, 2 Z 7, 5 S 8 B 3, 6 G C).
// The result still wants CodeAcceptable.
std::string ReadJoinCode(std::string_view typed);
// The alphabet's rule, for a code that is still not one.
std::string CodeRule();

// What the commitment hashes: the fleet and the salt, behind a label.
std::string CommitmentInput(const Fleet& fleet, const Salt& salt);

// A ship shape as its squares (column, row offsets from 0).
using Shape = std::vector<std::pair<int, int>>;
// True when `fleet` is the board's fleet laid out by the rules: exactly the
// given shapes, each turned or mirrored as a player may, none overlapping or
// touching another, not even at a corner.
bool FleetLegal(const Fleet& fleet, const std::vector<Shape>& shapes);

}  // namespace korvo::link
