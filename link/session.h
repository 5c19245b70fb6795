// One link with a partner, from the first hello to the goodbye: the
// handshake, the numbered messages and their resending after a lost link,
// heartbeats and timeouts, and each game's commitment, shots, answers and
// reveal, checked against the rules. Plain code on the game's thread: it
// is given the time and a transport and never waits.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/crypto.h"
#include "link/protocol.h"
#include "link/transport.h"

namespace korvo::link {

constexpr uint64_t kHeartbeatMs = 5000;
constexpr uint64_t kSilenceMs = 15000;   // then the link counts as lost
constexpr uint64_t kResumeMs = 60000;    // a lost link may come back this long
constexpr uint64_t kHelloMs = 10000;     // a new connection must introduce itself
constexpr uint64_t kRetryMs = 2000;      // between attempts to reconnect
constexpr uint64_t kWakeEarlyMs = 45;    // how early a transport's timer may seem to the game
// Numbered messages kept for resending: far more than one game needs.
constexpr size_t kMaxOutbox = 2048;
// Lines the partner may say: a burst of this many, then one a second more;
// beyond that they are dropped unread (a flood is no conversation).
constexpr int kSayBurst = 5;
constexpr uint64_t kSayEveryMs = 1000;

// What the game hears from the link, in order.
struct Note {
    enum Kind : uint8_t {
        Listening,    // Text: "address port"
        PartnerIn,    // the handshake is done; Text: the partner's name
        WrongCode,    // a stranger gave a wrong code (Count so far)
        Waiting,      // open to anyone: Count other games open to anyone wait too
        PartnerShot,  // the partner fired at our Column, Row; Hit as we answered
        Answer,       // our shot at Column, Row was answered Hit or not
        Revealed,     // the partner's fleet of game Game was checked: Cheated?
        Lost,         // silent for too long: waiting for the partner to come back
        Back,         // the partner is back; the game goes on
        Ended,        // the link is over; Text says why, in the game's words
        NewGameAsked,     // the partner asks for a new game (see PartnerAsksNewGame)
        NewGameDeclined,  // our ask was answered no
        NewGameAgreed,    // game Game is given up by both; the next one begins
        Said,         // the partner said the line Text
    };
    Kind kind;
    std::string Text;
    uint16_t Game = 0;
    uint8_t Column = 0, Row = 0;
    bool Hit = false;
    bool Cheated = false;
    int Count = 0;
    // Ended: how (Leaving: the partner left; the rest: see EndKind).
    uint8_t End = 0;
};

enum EndKind : uint8_t {
    EndLeft = 1,        // the partner said goodbye
    EndLost,            // silent beyond the resume time
    EndNotCompatible,   // bytes that are not this protocol
    EndBrokeRules,      // a message out of turn, a square fired at twice
    EndRefused,         // the host turned us away (wrong code, version)
    EndCheated,         // a lie found at the reveal
    EndFailed,          // could not listen or connect
    EndByUs,            // we left
    EndBusy,            // the host has a partner already
    EndCalledCheat,     // the partner found one of our answers wrong
    EndNoAnswer,        // connected, and the other side never introduced itself
};

class Session {
public:
    enum class Role { Host, Joiner };
    struct Setup {
        Role role = Role::Host;
        uint16_t port = kLinkDefaultPort;
        std::string address;  // joiner: the host's name or address
        std::string relay;    // through this relay (ws:// or wss://), when not empty
        // Through the relay, open to anyone: a host's game anyone may be
        // paired with; a joiner (no code) asks for anyone, and becomes the
        // joiner of the game it is paired with, or, none waiting, the host
        // of one open to the next who asks.
        bool anyone = false;
        std::string code;     // joiner: the code typed; host: made here
        std::string name;     // ours
        uint8_t boardSize = 10;  // host: the board size of the link games
        // The shapes of the fleet for each board size 5..20 (index = size).
        std::vector<std::vector<Shape>> fleets;
    };

    Session(LinkNetwork& network, LinkCrypto& crypto, Setup setup);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the transport (listens or connects); false when there is no
    // secure random source for the code and token.
    bool Start(uint64_t nowMs);
    // Reads what has arrived, answers and checks it, keeps the timers.
    void Pump(uint64_t nowMs);
    bool TakeNote(Note& note);

    // ---- the games ----
    bool Playing() const { return phase_ == Phase::Playing || phase_ == Phase::Lost; }
    bool LinkLost() const { return phase_ == Phase::Lost; }
    bool Over() const { return phase_ == Phase::Over; }
    uint8_t BoardSize() const { return size_; }
    const std::string& Code() const { return setup_.code; }
    const std::string& PartnerName() const { return partnerName_; }
    // Asking for anyone, the role is known once the relay has paired us or
    // opened our game.
    Role GetRole() const { return setup_.role; }
    // With anyone through the relay (and not yet paired as a joiner).
    bool Anyone() const { return setup_.anyone; }
    uint16_t GameNumber() const { return game_.number; }
    // Commits our fleet for the current game: its hash goes to the partner.
    bool Commit(const Fleet& fleet);
    bool Committed() const { return game_.oursSent; }
    bool PartnerCommitted() const { return game_.theirsIn; }
    // Both have committed and it is our turn, no shot of ours unanswered.
    bool OurTurn() const;
    bool Decided() const;
    // Ship squares of the board's fleet: the hits that win.
    int Total() const;
    // Fires at the partner's square; false when that is not allowed now.
    bool Fire(uint8_t column, uint8_t row);
    bool FiredAt(uint8_t column, uint8_t row) const;
    // A new game, the one being played given up by both: asked for (false
    // when not allowed now: one ask at a time, not once the game is
    // decided), and the partner's ask answered. Asks of both crossing on the
    // way are an agreement.
    bool AskNewGame();
    bool AskedNewGame() const { return askedIn_ != 0; }
    bool PartnerAsksNewGame() const { return askIn_ != 0; }
    bool AnswerNewGame(bool yes);
    // The partner's program shows lines said to it (both speak version 2).
    bool CanSay() const { return Playing() && version_ >= kSayVersion; }
    uint8_t Version() const { return version_; }
    // Sends a line to the partner's player; false when it cannot be said.
    bool Say(std::string_view text);
    // The game wants to look again at `atMs` (a line shown for a while):
    // the transport wakes it then.
    void WakeAt(uint64_t atMs);
    // Lines of the partner's dropped for coming too fast.
    int SaysDropped() const { return saysDropped_; }
    // Our reveal of the last decided game has reached the partner (which
    // then says so at once): a cheat it found would have come first.
    bool RevealAcked() const { return revealSeq_ != 0 && acked_ >= revealSeq_; }
    // Says goodbye and closes; a Note Ended(EndByUs) follows.
    void Leave(uint8_t reason = Leaving);

    // For tests and the hostile peer: send raw bytes as if from us.
    void SendRaw(const std::string& bytes);

    // ---- kept across a reload of the program ----
    // What a resume needs, as bytes: the link (role, where, code, relay
    // key, token, numbers, the messages not yet acknowledged, the partner's
    // name, the size) and the game (our fleet and salt, both sides' shots
    // and answers, whose turn, a shot in flight). Empty unless in play.
    std::string Save() const;
    // Changes with everything Save keeps but the clock: what was sent,
    // received, committed; a record is kept again when it moves.
    uint64_t SavedState() const;
    // How long the link has been lost, 0 while it stands.
    uint64_t LostForMs() const { return phase_ == Phase::Lost ? now_ - phaseSince_ : 0; }
    // A session from Save's bytes, not yet connected; `setup` gives the
    // fleets and our name. Null when the bytes are not one whole, sound
    // record of this version.
    static std::unique_ptr<Session> Restore(LinkNetwork& network, LinkCrypto& crypto, std::string_view record,
                                            Setup setup);
    // A restored session, as lost for `lostMs` (the time away and the time
    // lost before): it reconnects at once and sends Resume (a joiner) or
    // takes its room or port again (a host), and waits for the partner as
    // after any lost link.
    void Reconnect(uint64_t nowMs, uint64_t lostMs);
    // The game as restored: whose turn, the shot in flight, the shots.
    bool TurnIsOurs() const { return game_.ourTurn; }
    bool ShotInFlight(uint8_t& column, uint8_t& row) const;
    // 0 not fired at, 1 miss, 2 hit: ours at the partner (`mine`) or theirs at us.
    uint8_t ShotAt(bool mine, uint8_t column, uint8_t row) const;
    const Fleet& OurFleet() const { return game_.ours; }
    // The partner's program ended and came back from its record (not a
    // mere lost link): told once, by the Resume or Resumed that brought it.
    bool TakePartnerRestarted() { return std::exchange(partnerRestarted_, false); }

private:
    enum class Phase { Idle, Waiting, Hello, Playing, Lost, Over };
    struct Game {
        uint16_t number = 1;
        bool oursSent = false, theirsIn = false;
        Fleet ours;
        Salt salt{};
        LinkDigest theirHash{};
        bool ourTurn = false;
        bool shotOut = false;
        uint8_t outColumn = 0, outRow = 0;
        // 0 not fired at, 1 miss, 2 hit: our shots at them, theirs at us.
        uint8_t mine[21][21] = {};
        uint8_t theirs[21][21] = {};
        int myHits = 0, theirHits = 0;
        bool revealSent = false;
    };

    void OpenTransport();
    void CloseTransport();
    void Relisten();
    void ScheduleWake();
    Message Heartbeat() const;
    void KeepAlive();
    bool TakeBeats();
    void OnEvent(const LinkEvent& e);
    void OnMessage(const std::string& bytes);
    void OnHandshake(const Message& m);
    void OnNumbered(const Message& m);
    void WrongCode(uint8_t reason);
    void TurnAway(uint8_t reason, bool guess);
    void BeginPlay();
    void Resume(uint16_t partnerHas);
    void Send(Message m);
    void SendNumbered(Message m);
    void Acked(uint16_t ack);
    void NewGame(uint16_t number);
    void CheckDecided();
    void CheckReveal(const Message& m);
    void OnNewGame(const Message& m);
    void AnswerAsk(uint16_t game, bool yes);
    void Abandon();
    void Fail(EndKind kind, uint8_t byeReason);
    void End(EndKind kind);
    void GoLost();
    void Emit(Note n) { notes_.push_back(std::move(n)); }
    std::string EndText(EndKind kind) const;

    LinkNetwork& network_;
    LinkCrypto& crypto_;
    Setup setup_;
    std::unique_ptr<LinkTransport> transport_;
    Phase phase_ = Phase::Idle;
    bool connected_ = false;
    bool keepAlive_ = false;  // the transport sends our heartbeats and takes the partner's
    bool spent_ = false;  // while lost: the transport failed, the next try is due at retryAt_
    uint64_t now_ = 0;
    uint64_t lastIn_ = 0, lastOut_ = 0, phaseSince_ = 0, retryAt_ = 0, connectedAt_ = 0, wakeAt_ = 0;
    bool announced_ = false;
    bool matched_ = false;   // asked for anyone and paired as a joiner
    bool openOnly_ = false;  // a host for anyone (never joins another's open game)
    bool restarted_ = false;         // restored from a record, not yet back with the partner
    bool partnerRestarted_ = false;  // the partner said so when it came back
    std::string failure_;
    std::string relayKey_;  // a host's room at the relay: what takes it again
    uint16_t listenPort_ = 0;
    uint8_t size_ = 10;
    Token token_{};
    std::string partnerName_;
    int wrongCodes_ = 0;
    uint16_t sent_ = 0;         // numbered messages sent
    uint16_t received_ = 0;     // numbered messages received in order
    std::deque<std::pair<uint16_t, std::string>> outbox_;
    uint16_t acked_ = 0;        // the partner's last acknowledgement
    uint16_t revealSeq_ = 0;    // the number of our last reveal
    uint16_t askedIn_ = 0;      // we asked for a new game in this game, unanswered
    uint16_t askIn_ = 0;        // the partner asked in this game, our player not yet answered
    uint16_t abandoned_ = 0;    // the game given up by both: its late messages are dropped
    uint8_t version_ = kFirstVersion;  // the version both speak (a joiner: offered, until welcomed)
    double sayTokens_ = kSayBurst;     // the partner's lines it may still say now
    uint64_t sayAt_ = 0;               // when the tokens were last counted
    int saysDropped_ = 0;
    uint64_t gameWake_ = 0;            // WakeAt's
    Game game_;
    std::deque<Note> notes_;
};

// The join code: kCodeLength characters of kCodeAlphabet, evenly drawn from
// the secure source. False when it gives nothing.
bool MakeJoinCode(LinkCrypto& crypto, std::string& code);

}  // namespace korvo::link
