#include "link/session.h"

#include <algorithm>
#include <utility>

namespace korvo::link {

namespace {
Note MakeNote(Note::Kind kind, std::string text = {}) {
    Note n{};
    n.kind = kind;
    n.Text = std::move(text);
    return n;
}
}  // namespace

// The alphabet has 22 characters, so kLimit is 11 * 22 = 242: a byte of 23 gives index 1, while
// 242 to 255 are skipped because they would favour the first letters. The guard ends the loop
// after 64 draws even if the source yields nothing usable, and the result is then false.
bool MakeJoinCode(LinkCrypto& crypto, std::string& code) {
    constexpr unsigned kLetters = sizeof kCodeAlphabet - 1;
    // Bytes beyond the last whole run of the alphabet are drawn again, so
    // that every character is equally likely.
    constexpr unsigned kLimit = 256 / kLetters * kLetters;
    code.clear();
    for (int guard = 0; code.size() < kCodeLength && guard < 64; ++guard) {
        uint8_t bytes[16];
        if (!crypto.RandomBytes(bytes, sizeof bytes)) return false;
        for (uint8_t b : bytes)
            if (b < kLimit && code.size() < kCodeLength) code += kCodeAlphabet[b % kLetters];
    }
    return code.size() == kCodeLength;
}

Session::Session(LinkNetwork& network, LinkCrypto& crypto, Setup setup)
    : network_(network), crypto_(crypto), setup_(std::move(setup)) {
    setup_.name = CleanName(setup_.name);
}

Session::~Session() { CloseTransport(); }

bool Session::Start(uint64_t nowMs) {
    now_ = lastIn_ = lastOut_ = phaseSince_ = nowMs;
    version_ = kVersion;
    if (setup_.anyone && setup_.relay.empty()) return false;
    openOnly_ = setup_.anyone && setup_.role == Role::Host;
    if (setup_.role == Role::Host || setup_.anyone) {
        // Asking for anyone may make us a host: its token is ready.
        size_ = setup_.boardSize;
        if (!crypto_.RandomBytes(token_.data(), token_.size())) return false;
    }
    if (setup_.role == Role::Host) {
        if (!MakeJoinCode(crypto_, setup_.code)) return false;
    } else {
        for (char& c : setup_.code)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    phase_ = Phase::Waiting;
    OpenTransport();
    return true;
}

void Session::OpenTransport() {
    connected_ = false;
    spent_ = false;
    if (setup_.anyone && !announced_ && !matched_)
        transport_ = network_.OpenRelay(setup_.relay, openOnly_);
    else if (!setup_.relay.empty())
        transport_ = setup_.role == Role::Host
                         ? network_.HostRelay(setup_.relay, announced_ ? setup_.code : "", relayKey_)
                         : network_.JoinRelay(setup_.relay, setup_.code);
    else if (setup_.role == Role::Host)
        transport_ = network_.Listen(listenPort_ ? listenPort_ : setup_.port);
    else
        transport_ = network_.Connect(setup_.address, setup_.port);
    wakeAt_ = 0;
    keepAlive_ = false;
    if (!transport_ && phase_ == Phase::Waiting) End(EndFailed);
}

void Session::CloseTransport() {
    if (transport_) {
        transport_->Close();
        transport_.reset();
    }
    connected_ = false;
    keepAlive_ = false;
}

void Session::Relisten() {
    CloseTransport();
    // A game open to anyone whose partner never introduced itself is no
    // longer open at the relay: it is opened (or asked for) anew.
    if (setup_.anyone && phase_ == Phase::Waiting && !matched_) announced_ = false;
    OpenTransport();
}

// Counts the squares of every shape for this board size: shapes of 3 and 2 squares give 5. A size
// without a fleet gives 0, which Decided must not take for a win.
int Session::Total() const {
    int n = 0;
    if (size_ < setup_.fleets.size())
        for (const Shape& s : setup_.fleets[size_]) n += int(s.size());
    return n;
}

bool Session::TakeNote(Note& note) {
    if (notes_.empty()) return false;
    note = std::move(notes_.front());
    notes_.pop_front();
    return true;
}

void Session::Pump(uint64_t nowMs) {
    now_ = std::max(now_, nowMs);
    LinkEvent e;
    while (transport_ && transport_->Poll(e)) OnEvent(e);

    switch (phase_) {
    case Phase::Waiting:
        if (connected_ && now_ - connectedAt_ > kHelloMs) {
            // Connected and silent: a host listens for someone else, a
            // joiner gives up.
            if (setup_.role == Role::Host)
                Relisten();
            else
                End(EndNoAnswer);
        }
        break;
    case Phase::Playing:
        if (keepAlive_ && !TakeBeats()) break;
        if (now_ - lastIn_ > kSilenceMs) {
            GoLost();
            break;
        }
        if (!keepAlive_ && now_ - lastOut_ >= kHeartbeatMs) Send(Heartbeat());
        break;
    case Phase::Lost:
        if (now_ - phaseSince_ > kResumeMs) {
            End(EndLost);
            break;
        }
        if ((!transport_ || spent_) && now_ >= retryAt_) {
            CloseTransport();
            OpenTransport();
        }
        if (connected_ && now_ - connectedAt_ > kHelloMs) {
            CloseTransport();
            OpenTransport();
        }
        break;
    default:
        break;
    }
    ScheduleWake();
}

void Session::ScheduleWake() {
    if (!transport_) return;
    uint64_t next = UINT64_MAX;
    // A transport that keeps the link alive wakes the game itself, and only
    // when the partner has gone silent.
    if (phase_ == Phase::Playing && !keepAlive_) next = std::min(lastOut_ + kHeartbeatMs, lastIn_ + kSilenceMs + 1);
    if (phase_ == Phase::Lost) next = phaseSince_ + kResumeMs + 1;
    if (phase_ == Phase::Lost && spent_) next = std::min(next, retryAt_);
    if (connected_ && (phase_ == Phase::Waiting || phase_ == Phase::Lost))
        next = std::min(next, connectedAt_ + kHelloMs + 1);
    if (gameWake_ > now_) next = std::min(next, gameWake_);
    if (next == UINT64_MAX) {
        if (wakeAt_ > now_) transport_->WakeAfter(0);
        wakeAt_ = 0;
        return;
    }
    // An early wake costs one look; a late one would miss a heartbeat. The
    // game's clock may stand up to 40 ms behind the transport's, so a wake
    // can find its time not yet come: close to it, the timer is set again,
    // or the game would sleep on with nothing left to wake it.
    if (wakeAt_ > now_ + kWakeEarlyMs && wakeAt_ <= next) return;
    wakeAt_ = next;
    transport_->WakeAfter(unsigned(next > now_ ? next - now_ : 1));
}

Message Session::Heartbeat() const {
    Message m;
    m.type = Type::Heartbeat;
    m.ack = received_;
    return m;
}

void Session::KeepAlive() {
    keepAlive_ = transport_ && transport_->KeepAlive(Encode(Heartbeat()), kHeartbeatMs, kSilenceMs);
}

bool Session::TakeBeats() {
    uint64_t ago = 0;
    std::string beat;
    transport_->Heard(ago, beat);
    // The transport saw the partner's last message come, beat or not.
    lastIn_ = now_ - std::min(ago, now_);
    if (beat.empty()) return true;
    Message m;
    if (!Decode(beat, m) || m.type != Type::Heartbeat) {
        Fail(EndNotCompatible, NotCompatible);
        return false;
    }
    if (m.ack > sent_) {
        Fail(EndBrokeRules, BrokeRules);
        return false;
    }
    Acked(m.ack);
    return true;
}

void Session::OnEvent(const LinkEvent& e) {
    switch (e.kind) {
    case LinkEvent::Listening: {
        const size_t blank = e.Text.find_last_of(' ');
        const std::string port = blank == std::string::npos ? "" : e.Text.substr(blank + 1);
        unsigned p = 0;
        for (char c : port) p = (c >= '0' && c <= '9' && p < 65536) ? p * 10 + unsigned(c - '0') : 70000;
        if (p > 0 && p < 65536) listenPort_ = uint16_t(p);
        if (phase_ == Phase::Waiting && !announced_ && !matched_ && setup_.anyone) setup_.role = Role::Host;
        if (phase_ == Phase::Waiting && !announced_ && !setup_.relay.empty() && setup_.role == Role::Host) {
            // The relay's room code is the join code the partner gives.
            const size_t gap = e.Data.find(' ');
            const std::string code = e.Data.substr(0, gap);
            if (gap == std::string::npos || !CodeAcceptable(code)) {
                failure_ = "the relay's answer is not a room";
                End(EndFailed);
                break;
            }
            setup_.code = code;
            relayKey_ = e.Data.substr(gap + 1);
        }
        if (phase_ == Phase::Waiting && !announced_) {
            announced_ = true;
            Emit(MakeNote(Note::Listening, e.Text));
        }
        break;
    }
    case LinkEvent::Connected: {
        connected_ = true;
        connectedAt_ = now_;
        if (setup_.role == Role::Host) break;
        Message m;
        m.version = version_;
        if (phase_ == Phase::Lost) {
            m.type = Type::Resume;
            m.token = token_;
            m.ack = received_;
            m.restarted = restarted_;
        } else {
            m.type = Type::Hello;
            m.code = setup_.code;
            m.name = setup_.name;
        }
        Send(m);
        break;
    }
    case LinkEvent::Message:
        // What a caller turned away said after our answer is not heard.
        if (setup_.role == Role::Host && phase_ != Phase::Playing && !connected_) break;
        OnMessage(e.Data);
        break;
    case LinkEvent::Closed:
    case LinkEvent::Failed: {
        const bool wasConnected = std::exchange(connected_, false);
        // A transport that has ended may have dropped the wake it was asked
        // for: the next one is asked for anew.
        wakeAt_ = 0;
        if (phase_ == Phase::Playing) {
            GoLost();
        } else if (phase_ == Phase::Lost &&
                   (setup_.role == Role::Joiner || e.kind == LinkEvent::Failed || !setup_.relay.empty())) {
            // Kept until the next try: its timer wakes the game for it (a
            // host that listens on needs no new try).
            spent_ = true;
            retryAt_ = now_ + kRetryMs;
        } else if (phase_ == Phase::Waiting) {
            if (setup_.role == Role::Joiner || e.kind == LinkEvent::Failed) {
                failure_ = e.Text;
                End(EndFailed);
            } else if (wasConnected && !(transport_ && transport_->TurnAway(false))) {
                // A caller gone before it was answered; a transport with a
                // door hands over the next, with one connection we listen anew.
                Relisten();
            }
        }
        break;
    }
    case LinkEvent::Matched:
        // The relay hands us the open game's code: from here on we are its
        // joiner, and the handshake checks the code as a friend's.
        if (phase_ != Phase::Waiting || !setup_.anyone || announced_ || matched_ || !CodeAcceptable(e.Data)) break;
        matched_ = true;
        setup_.role = Role::Joiner;
        setup_.code = e.Data;
        break;
    case LinkEvent::Waiting: {
        if (phase_ != Phase::Waiting || !announced_) break;
        int count = 0;
        for (char c : e.Data) count = c >= '0' && c <= '9' && count < 100000000 ? count * 10 + (c - '0') : count;
        Note n = MakeNote(Note::Waiting);
        n.Count = count;
        Emit(n);
        break;
    }
    case LinkEvent::Gone:
        failure_ = phase_ == Phase::Waiting && setup_.role == Role::Joiner ? e.Text : "the relay has lost this game";
        End(EndFailed);
        break;
    case LinkEvent::None:
        break;
    }
}

void Session::OnMessage(const std::string& bytes) {
    Message m;
    if (bytes.size() > kMaxMessage || !Decode(bytes, m)) {
        // Before the handshake this is no Hello: not a guess at the code.
        if (setup_.role == Role::Host && phase_ != Phase::Playing)
            TurnAway(RefuseReason::WrongVersion, false);
        else
            Fail(EndNotCompatible, NotCompatible);
        return;
    }
    lastIn_ = now_;
    if (phase_ == Phase::Playing && !Numbered(m.type) && m.type != Type::Heartbeat) {
        Fail(EndBrokeRules, BrokeRules);
        return;
    }
    if (phase_ == Phase::Playing) {
        if (m.type == Type::Heartbeat) {
            if (m.ack > sent_) return Fail(EndBrokeRules, BrokeRules);
            Acked(m.ack);
            return;
        }
        OnNumbered(m);
        return;
    }
    OnHandshake(m);
}

void Session::WrongCode(uint8_t reason) {
    ++wrongCodes_;
    Note n = MakeNote(Note::WrongCode);
    n.Count = wrongCodes_;
    Emit(n);
    TurnAway(reason, true);
}

void Session::TurnAway(uint8_t reason, bool guess) {
    Message r;
    r.type = Type::Refuse;
    r.reason = reason;
    Send(r);
    connected_ = false;
    // A transport with a door hands over the next caller, and paces the
    // guesses of the one turned away; with one connection, we listen anew.
    if (transport_ && transport_->TurnAway(guess)) return;
    if (phase_ == Phase::Waiting)
        Relisten();
    else {
        CloseTransport();
        retryAt_ = now_;
    }
}

void Session::OnHandshake(const Message& m) {
    const bool host = setup_.role == Role::Host;
    if (host) {
        if (m.type == Type::Hello && phase_ == Phase::Waiting) {
            if (m.version < kFirstVersion) return TurnAway(WrongVersion, false);
            if (m.code != setup_.code) return WrongCode(RefuseReason::WrongCode);
            partnerName_ = m.name;
            // The lower of the two: a program of version 1 is welcomed as one.
            version_ = std::min(m.version, kVersion);
            Message w;
            w.type = Type::Welcome;
            w.version = version_;
            w.token = token_;
            w.size = size_;
            w.name = setup_.name;
            Send(w);
            if (transport_) transport_->StopListening();
            BeginPlay();
            return;
        }
        if (m.type == Type::Resume && phase_ == Phase::Lost) {
            if (m.version != version_ || m.token != token_) return WrongCode(RefuseReason::WrongToken);
            if (m.ack > sent_) return Fail(EndBrokeRules, BrokeRules);
            Message r;
            r.type = Type::Resumed;
            r.ack = received_;
            r.restarted = restarted_;
            Send(r);
            partnerRestarted_ = m.restarted;
            if (transport_) transport_->StopListening();
            Resume(m.ack);
            return;
        }
        // A Resume with no link lost guesses at a token; a Hello while our
        // partner is away finds us busy; anything else is no Hello at all.
        if (m.type == Type::Resume) return WrongCode(RefuseReason::WrongToken);
        return TurnAway(m.type == Type::Hello ? RefuseReason::Busy : RefuseReason::WrongVersion, false);
    }
    if (m.type == Type::Welcome && phase_ == Phase::Waiting && connected_) {
        // Never higher than offered.
        if (m.version < kFirstVersion || m.version > version_) return Fail(EndNotCompatible, NotCompatible);
        version_ = m.version;
        size_ = m.size;
        token_ = m.token;
        partnerName_ = m.name;
        BeginPlay();
        return;
    }
    if (m.type == Type::Resumed && phase_ == Phase::Lost && connected_) {
        if (m.ack > sent_) return Fail(EndBrokeRules, BrokeRules);
        partnerRestarted_ = m.restarted;
        Resume(m.ack);
        return;
    }
    if (m.type == Type::Refuse && m.reason == WrongVersion && phase_ == Phase::Waiting && version_ > kFirstVersion) {
        // A host of an older version: called again, offering the first.
        version_ = kFirstVersion;
        CloseTransport();
        OpenTransport();
        return;
    }
    if (m.type == Type::Refuse) {
        End(m.reason == RefuseReason::WrongCode ? EndRefused
            : m.reason == WrongVersion ? EndNotCompatible
            : m.reason == Busy ? EndBusy
                               : EndLost);
        return;
    }
    Fail(EndNotCompatible, NotCompatible);
}

void Session::BeginPlay() {
    phase_ = Phase::Playing;
    lastIn_ = lastOut_ = now_;
    KeepAlive();
    NewGame(1);
    Emit(MakeNote(Note::PartnerIn, partnerName_));
}

void Session::Resume(uint16_t partnerHas) {
    phase_ = Phase::Playing;
    restarted_ = false;
    lastIn_ = lastOut_ = now_;
    KeepAlive();
    Acked(partnerHas);
    if (!outbox_.empty() && outbox_.front().first > partnerHas + 1) return Fail(EndLost, Leaving);
    for (const auto& [seq, bytes] : outbox_)
        if (seq > partnerHas && transport_) transport_->Send(bytes);
    Emit(MakeNote(Note::Back));
}

void Session::Acked(uint16_t ack) {
    // Resent messages carry older acknowledgements, so the highest one seen is kept and never
    // lowered.
    acked_ = std::max(acked_, ack);
    while (!outbox_.empty() && outbox_.front().first <= ack) outbox_.pop_front();
}

void Session::GoLost() {
    phase_ = Phase::Lost;
    partnerRestarted_ = false;
    phaseSince_ = now_;
    Emit(MakeNote(Note::Lost));
    CloseTransport();
    // The joiner calls again at once (a refusal or the connection's own time
    // limit paces the tries); the host listens again on the same port. A
    // transport is always there while lost: it is what wakes the game.
    retryAt_ = now_;
    OpenTransport();
}

// Replacing the whole Game clears both boards, the salt and the hashes at once. In game 2 the
// comparison is false for the host and true for the joiner, so the joiner fires first.
void Session::NewGame(uint16_t number) {
    game_ = Game{};
    game_.number = number;
    // The host fires first in the first game; then the first shot alternates.
    game_.ourTurn = (number % 2 == 1) == (setup_.role == Role::Host);
}

bool Session::Decided() const {
    // Needs both commitments and a fleet that has squares; otherwise zero hits out of zero would
    // already decide the game.
    const int total = Total();
    return game_.oursSent && game_.theirsIn && total > 0 && (game_.myHits == total || game_.theirHits == total);
}

bool Session::OurTurn() const {
    // ourTurn stays true until the answer arrives, so shotOut is what forbids a second shot
    // meanwhile.
    return Playing() && game_.oursSent && game_.theirsIn && game_.ourTurn && !game_.shotOut && !Decided();
}

bool Session::FiredAt(uint8_t column, uint8_t row) const {
    return column >= 1 && column <= 20 && row >= 1 && row <= 20 && game_.mine[column][row] != 0;
}

void Session::OnNumbered(const Message& m) {
    if (m.ack > sent_) return Fail(EndBrokeRules, BrokeRules);
    Acked(m.ack);
    if (m.seq <= received_) return;  // sent again after a lost link: had it
    if (m.seq != uint16_t(received_ + 1)) return Fail(EndBrokeRules, BrokeRules);
    received_ = m.seq;
    if (keepAlive_) KeepAlive();  // the beat acknowledges it from now on
    Game& g = game_;
    const bool thisGame = m.game == g.number;
    // What the partner sent in a game both gave up, before it knew, is moot.
    const bool gameBound = m.type == Type::Commit || m.type == Type::Shot || m.type == Type::Answer ||
                           m.type == Type::Reveal;
    if (gameBound && abandoned_ != 0 && m.game == abandoned_) return;
    switch (m.type) {
    case Type::Commit:
        if (!thisGame || g.theirsIn) return Fail(EndBrokeRules, BrokeRules);
        g.theirHash = m.hash;
        g.theirsIn = true;
        return;
    case Type::Shot: {
        const uint8_t c = m.column, r = m.row;
        if (!thisGame || !g.oursSent || !g.theirsIn || g.ourTurn || Decided() || c > size_ || r > size_ ||
            g.theirs[c][r] != 0)
            return Fail(EndBrokeRules, BrokeRules);
        const bool hit = g.ours.At(c, r);
        g.theirs[c][r] = hit ? 2 : 1;
        g.theirHits += hit;
        g.ourTurn = true;
        Message a;
        a.type = Type::Answer;
        a.game = g.number;
        a.column = c;
        a.row = r;
        a.hit = hit;
        SendNumbered(a);
        Note n = MakeNote(Note::PartnerShot);
        n.Game = g.number;
        n.Column = c;
        n.Row = r;
        n.Hit = hit;
        Emit(n);
        CheckDecided();
        return;
    }
    case Type::Answer: {
        if (!thisGame || !g.shotOut || m.column != g.outColumn || m.row != g.outRow)
            return Fail(EndBrokeRules, BrokeRules);
        g.mine[m.column][m.row] = m.hit ? 2 : 1;
        g.myHits += m.hit;
        g.shotOut = false;
        g.ourTurn = false;
        Note n = MakeNote(Note::Answer);
        n.Game = g.number;
        n.Column = m.column;
        n.Row = m.row;
        n.Hit = m.hit;
        Emit(n);
        CheckDecided();
        return;
    }
    case Type::Reveal:
        if (!thisGame || !Decided() || m.fleet.size != size_) return Fail(EndBrokeRules, BrokeRules);
        CheckReveal(m);
        return;
    case Type::NewGame:
    case Type::NewGameAnswer:
        OnNewGame(m);
        return;
    case Type::Say:
        // A program of version 1 knows no Say: one sent on such a link breaks it.
        if (version_ < kSayVersion) return Fail(EndNotCompatible, NotCompatible);
        sayTokens_ = std::min<double>(kSayBurst, sayTokens_ + double(now_ - sayAt_) / double(kSayEveryMs));
        sayAt_ = now_;
        if (sayTokens_ < 1) {
            ++saysDropped_;
            return;
        }
        sayTokens_ -= 1;
        Emit(MakeNote(Note::Said, m.text));
        return;
    case Type::Bye:
        End(m.reason == Cheated ? EndCalledCheat : m.reason == Leaving ? EndLeft : EndNotCompatible);
        return;
    default:
        Fail(EndNotCompatible, NotCompatible);
        return;
    }
}

void Session::CheckDecided() {
    // revealSent keeps the reveal to one per game, as Decided stays true until the next game
    // starts.
    if (!Decided() || game_.revealSent) return;
    game_.revealSent = true;
    // A decided game is no longer given up: an ask of the partner's still
    // unanswered is declined, before the reveal.
    if (askIn_) {
        AnswerAsk(askIn_, false);
        askIn_ = 0;
    }
    Message m;
    m.type = Type::Reveal;
    m.game = game_.number;
    m.salt = game_.salt;
    m.fleet = game_.ours;
    SendNumbered(m);
    // sent_ is now the reveal's own number; RevealAcked waits for the partner to acknowledge at
    // least that.
    revealSeq_ = sent_;
}

void Session::OnNewGame(const Message& m) {
    const uint16_t number = game_.number;
    if (m.type == Type::NewGame) {
        if (askIn_) return Fail(EndBrokeRules, BrokeRules);  // one at a time
        if (m.game == number) {
            // Each side sees the other's ask while its own is open, so both give up the game
            // without an answer being sent.
            if (askedIn_ == number) return Abandon();  // both asked at once
            if (Decided()) return AnswerAsk(m.game, false);
            askIn_ = m.game;
            Note n = MakeNote(Note::NewGameAsked);
            n.Game = m.game;
            Emit(n);
            return;
        }
        // Asked as the game came to its end here: too late.
        if (uint16_t(m.game + 1) == number && m.game != abandoned_) return AnswerAsk(m.game, false);
        // What remains is an ask for a game that is neither the current one nor the one just
        // finished. With game 5 running, an ask for 4 was declined above, while one for 3 ends the
        // link here.
        return Fail(EndBrokeRules, BrokeRules);
    }
    if (!askedIn_ || m.game != askedIn_) return Fail(EndBrokeRules, BrokeRules);
    askedIn_ = 0;
    // A yes counts only while the game it was asked in is still being played; otherwise it is
    // reported as declined.
    if (m.hit && m.game == number) return Abandon();
    Note n = MakeNote(Note::NewGameDeclined);
    n.Game = m.game;
    Emit(n);
}

void Session::AnswerAsk(uint16_t game, bool yes) {
    Message a;
    a.type = Type::NewGameAnswer;
    a.game = game;
    a.hit = yes;
    SendNumbered(a);
}

// Going from game 3 to game 4 stores 3 in abandoned_, so shots or answers of game 3 still on their
// way are dropped by OnNumbered and do not count as breaches.
void Session::Abandon() {
    const uint16_t old = game_.number;
    NewGame(uint16_t(old + 1));
    abandoned_ = old;
    askedIn_ = askIn_ = 0;
    Note n = MakeNote(Note::NewGameAgreed);
    n.Game = old;
    Emit(n);
}

bool Session::AskNewGame() {
    if (!Playing() || askedIn_ || askIn_ || Decided()) return false;
    askedIn_ = game_.number;
    Message m;
    m.type = Type::NewGame;
    m.game = game_.number;
    SendNumbered(m);
    return true;
}

bool Session::AnswerNewGame(bool yes) {
    if (!Playing() || askIn_ != game_.number) return false;
    askIn_ = 0;
    // The yes must leave before Abandon moves to the next game, so that the partner has switched
    // too before it reads a commitment for that game.
    AnswerAsk(game_.number, yes);
    if (yes) Abandon();
    return true;
}

void Session::CheckReveal(const Message& m) {
    const Game& g = game_;
    // The hash came before any shot, so a match shows the fleet was not changed after the
    // commitment. The fleet must also be legal, and a square answered as a hit must hold a ship
    // while one answered as a miss must not; squares never fired at are not compared.
    bool honest = crypto_.Sha256(CommitmentInput(m.fleet, m.salt)) == g.theirHash;
    honest = honest && size_ < setup_.fleets.size() && FleetLegal(m.fleet, setup_.fleets[size_]);
    // Every answer we were given must be what the fleet says.
    for (int c = 1; c <= size_ && honest; ++c)
        for (int r = 1; r <= size_; ++r)
            if (g.mine[c][r] != 0 && (g.mine[c][r] == 2) != m.fleet.At(c, r)) honest = false;
    Note n = MakeNote(Note::Revealed);
    n.Game = g.number;
    n.Cheated = !honest;
    Emit(n);
    // The Revealed note is already queued, so the game hears of the cheating before it hears that
    // the link ended.
    if (!honest) return Fail(EndCheated, Cheated);
    // Said at once, so that the partner knows its reveal was found honest.
    Message ack;
    ack.type = Type::Heartbeat;
    ack.ack = received_;
    Send(ack);
    // Messages arrive in order, so once the reveal of a later game is here nothing of the
    // abandoned one can follow.
    abandoned_ = 0;
    // g refers to game_ itself; its number is read for the argument before NewGame overwrites it.
    NewGame(uint16_t(g.number + 1));
}

bool Session::Commit(const Fleet& fleet) {
    if (!Playing() || game_.oursSent || fleet.size != size_) return false;
    // A fresh salt for each commitment keeps the partner from finding the fleet by hashing
    // possible layouts. If the source fails, oursSent is still false and the call can be repeated.
    if (!crypto_.RandomBytes(game_.salt.data(), game_.salt.size())) return false;
    game_.ours = fleet;
    game_.oursSent = true;
    Message m;
    m.type = Type::Commit;
    m.game = game_.number;
    m.hash = crypto_.Sha256(CommitmentInput(fleet, game_.salt));
    SendNumbered(m);
    return true;
}

bool Session::Fire(uint8_t column, uint8_t row) {
    // OurTurn also holds while the link is lost; the shot then waits in the outbox until the
    // partner is back.
    if (!OurTurn() || column < 1 || row < 1 || column > size_ || row > size_ || game_.mine[column][row]) return false;
    game_.shotOut = true;
    game_.outColumn = column;
    game_.outRow = row;
    Message m;
    m.type = Type::Shot;
    m.game = game_.number;
    m.column = column;
    m.row = row;
    SendNumbered(m);
    return true;
}

void Session::WakeAt(uint64_t atMs) {
    gameWake_ = atMs;
    ScheduleWake();
}

bool Session::Say(std::string_view text) {
    if (!CanSay() || !SayAcceptable(text)) return false;
    Message m;
    m.type = Type::Say;
    m.text = std::string(text);
    SendNumbered(m);
    return true;
}

void Session::Leave(uint8_t reason) {
    if (phase_ == Phase::Over) return;
    Message m;
    m.type = Type::Bye;
    m.reason = reason;
    if (Playing())
        SendNumbered(m);
    End(EndByUs);
}

void Session::SendRaw(const std::string& bytes) {
    if (transport_ && connected_) transport_->Send(bytes);
    lastOut_ = now_;
}

// For messages that need no resending: without a connection they are dropped, not queued.
void Session::Send(Message m) {
    if (transport_ && connected_) transport_->Send(Encode(m));
    lastOut_ = now_;
}

// With sent_ at 6 the message becomes number 7. It is queued whether or not it can be sent now,
// and nothing goes out in the Lost phase even when connected, because the handshake must come
// first. Beyond kMaxOutbox the oldest is dropped, a gap that Resume detects.
void Session::SendNumbered(Message m) {
    m.seq = ++sent_;
    m.ack = received_;
    std::string bytes = Encode(m);
    if (transport_ && connected_ && phase_ == Phase::Playing) transport_->Send(bytes);
    outbox_.emplace_back(m.seq, std::move(bytes));
    if (outbox_.size() > kMaxOutbox) outbox_.pop_front();
    lastOut_ = now_;
}

// The goodbye is not put in the outbox, since End closes the link right after and there will be no
// resume.
void Session::Fail(EndKind kind, uint8_t byeReason) {
    Message m;
    m.type = Type::Bye;
    m.reason = byeReason;
    if (phase_ == Phase::Playing) {
        m.seq = ++sent_;
        m.ack = received_;
    } else {
        // Outside play there are no numbers: a plain refusal says as much.
        m.type = Type::Refuse;
        m.reason = WrongVersion;
    }
    if (transport_ && connected_) transport_->Send(Encode(m));
    End(kind);
}

void Session::End(EndKind kind) {
    // Later calls do nothing, so the game gets a single Ended note, with the first reason.
    if (phase_ == Phase::Over) return;
    phase_ = Phase::Over;
    CloseTransport();
    Note n = MakeNote(Note::Ended, EndText(kind));
    n.End = kind;
    Emit(n);
}

std::string Session::EndText(EndKind kind) const {
    switch (kind) {
    case EndLeft: return "Link: the partner has left the game";
    case EndLost: return "Link lost: a new game against the computer";
    case EndNotCompatible: return "Link: the partner's program is not compatible";
    case EndBrokeRules: return "Link: the partner's program broke the rules";
    case EndRefused: return "Link: the host refused the join code";
    case EndBusy: return "Link: the host is playing with someone else";
    case EndCheated: return "Your partner cheated";
    case EndCalledCheat: return "Link: the partner's program found a wrong answer";
    case EndFailed: return "Link: " + (failure_.empty() ? std::string("no connection") : failure_);
    case EndNoAnswer: return "Link: no answer from the partner's program";
    case EndByUs: return "";
    }
    return "";
}

}  // namespace korvo::link
