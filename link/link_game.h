// Link play as the game sees it: the partner's shots arrive where the
// computer's would be made, answers to ours come from the partner instead
// of the hidden board. The network is read only where the game polls.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

// How a game was started from the command line (korvo --host / --join).
struct LinkStart {
    enum Mode : uint8_t { None, Host, Join } mode = None;
    uint16_t port = 0;     // 0: the default
    std::string address;   // Join: HOST[:PORT] as typed
    std::string code;      // Join
    std::string relay;     // through this relay (--relay URL), when not empty
    // Through the relay: a host open to anyone (--open); a joiner paired
    // with anyone (--join-anyone, no code).
    bool anyone = false;
};
// Before the game starts; the first game opens the link.
void SetLinkStart(const LinkStart& start);
// No link, none asked for (the start of a run; a test's end). A start asked
// for with SetLinkStart survives it.
void LinkReset(bool keepStart = true);
// A link asked for while the program runs (a page given a partner's code in
// its address): the game in play ends as F1 ends it, a link there is left
// (a host still waiting for its partner gives up), and the next game opens
// this one. The link open already is left as it is.
void AskLinkStart(const LinkStart& start);
// A game is under way that AskLinkStart would end: shots fired, or a link
// open or being opened.
bool LinkGameUnderway();

// This game is played against a partner over the link.
bool LinkGameOn();
// The board size the player chose (the settings'), while a link game runs
// at the host's; `running` otherwise.
uint8_t LinkOwnBoardSize(uint8_t running);
// The opponent of the game being played: the partner's name in link play,
// empty against the computer (for the scores).
std::string CurrentOpponentName();

// ---- hooks of the game loop ----
// After the settings are loaded: the link's board size for a link game.
void LinkSetUpGame();
// After the screen is built: what ended a link is said; a link asked for on
// the command line is opened.
void LinkScreenBuilt();
// This game came back after a reload: the fleet is on the board already,
// placement is skipped.
bool LinkResumed();
// Instead of the computer's placement: our fleet is committed and the
// partner's commitment awaited ("Wait...").
void LinkAfterPlacement();
// The turns of a link game.
void LinkTurnLoop();
// Fires at the partner's square and waits for the answer; false when the
// link ended meanwhile (a new game is then requested).
bool LinkFire(uint8_t column, uint8_t row, bool& hit);
// The game is decided: waits for the partner's reveal and puts the
// announcement into `text` ("You Win !", the partner's win, or a cheat).
void LinkWinnerText(std::string& text);
// Exit: the partner is told.
void LinkExit();
// F1 in a link game: the partner is asked for a new game (Y in the status
// line sends the ask, N or Esc plays on).
void LinkAskNewGame();
// Where the player takes their time (placing, the shot entry): the partner's
// ask for a new game is put to the player.
void LinkAttend();
// The shot entry's poll in a link game: also "Link lost, waiting..." while
// the link is lost (`redrawn`: the entry has just drawn its own line).
void LinkShotEntryPoll(bool redrawn);
// How a link game ended beyond won, lost or abandoned, for the scores:
// "partner cheated", "cheat called", "link lost", "partner left",
// "rules broken"; empty when it ended as games do.
std::string LinkGameEnding();
// F9 while a link game is on, or to open one.
void LinkCommand();

// Splits "HOST", "HOST:PORT", "[V6]", "[V6]:PORT" or a bare IPv6 address;
// false when the port is not a number in 1..65535 or the host is empty.
bool ParseLinkAddress(const std::string& text, std::string& host, uint16_t& port);
// What is wrong with an address as a person typed it, in a few words ("the
// port after ':' is ..."); empty when ParseLinkAddress takes it.
std::string LinkAddressProblem(const std::string& address);

}  // namespace korvo
