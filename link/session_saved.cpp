// A session kept as bytes, so that a program reloaded in the middle of a
// link game (a page in a browser's tab) comes back into it. Everything is
// checked on reading: bytes that are not one whole record of this version,
// or whose values do not fit together, give no session.
#include <algorithm>

#include "link/session.h"

namespace korvo::link {

namespace {

constexpr char kRecordMagic[] = "KLS";
constexpr uint8_t kRecordVersion = 2;
constexpr size_t kMaxText = 255;

struct Writer {
    std::string out;
    void U8(unsigned v) { out += char(uint8_t(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint64_t v) {
        U16(unsigned(v >> 16) & 0xFFFF);
        U16(unsigned(v) & 0xFFFF);
    }
    void Text(const std::string& s) {
        const size_t n = std::min(s.size(), kMaxText);
        U8(unsigned(n));
        out.append(s, 0, n);
    }
    template <size_t N>
    void Bytes(const std::array<uint8_t, N>& a) {
        out.append(reinterpret_cast<const char*>(a.data()), N);
    }
};

struct Reader {
    std::string_view in;
    size_t at = 0;
    bool ok = true;
    unsigned U8() {
        if (at >= in.size()) {
            ok = false;
            return 0;
        }
        return uint8_t(in[at++]);
    }
    unsigned U16() {
        const unsigned hi = U8();
        return hi << 8 | U8();
    }
    uint64_t U32() {
        const uint64_t hi = U16();
        return hi << 16 | U16();
    }
    std::string Text() {
        const size_t n = U8();
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s(in.substr(at, n));
        at += n;
        return s;
    }
    template <size_t N>
    void Bytes(std::array<uint8_t, N>& a) {
        if (in.size() - at < N) {
            ok = false;
            return;
        }
        std::copy_n(in.begin() + long(at), N, a.begin());
        at += N;
    }
};

// 0, 1 or 2 for each square of a board, four to a byte.
void PutShots(Writer& w, const uint8_t (&grid)[21][21], int size) {
    unsigned byte = 0, n = 0;
    for (int r = 1; r <= size; ++r)
        for (int c = 1; c <= size; ++c) {
            byte |= unsigned(grid[c][r] & 3) << (2 * n);
            if (++n == 4) {
                w.U8(byte);
                byte = n = 0;
            }
        }
    if (n) w.U8(byte);
}

// False for a square marked 3; `hits` counts the 2s.
bool GetShots(Reader& rd, uint8_t (&grid)[21][21], int size, int& hits) {
    unsigned byte = 0, n = 4;
    hits = 0;
    for (int r = 1; r <= size; ++r)
        for (int c = 1; c <= size; ++c) {
            if (n == 4) {
                byte = rd.U8();
                n = 0;
            }
            const uint8_t v = uint8_t(byte >> (2 * n++) & 3);
            if (v == 3) return false;
            grid[c][r] = v;
            hits += v == 2;
        }
    return rd.ok;
}

}  // namespace

std::string Session::Save() const {
    // In play, or restored and not yet reconnected.
    if (!Playing() && !(phase_ == Phase::Idle && announced_)) return {};
    Writer w;
    w.out = kRecordMagic;
    w.U8(kRecordVersion);
    w.U8(setup_.role == Role::Host ? 1 : 2);
    w.Text(setup_.relay);
    w.Text(setup_.address);
    w.U16(setup_.port);
    w.U16(listenPort_);
    w.Text(setup_.code);
    w.Text(relayKey_);
    w.Bytes(token_);
    w.U8(size_);
    w.U8(version_);
    w.Text(partnerName_);
    w.U16(sent_);
    w.U16(received_);
    // The new-game asks either way, the game given up, our last reveal and
    // how far the partner has acknowledged.
    w.U16(acked_);
    w.U16(revealSeq_);
    w.U16(askedIn_);
    w.U16(askIn_);
    w.U16(abandoned_);
    w.U16(unsigned(outbox_.size()));
    for (const auto& [seq, bytes] : outbox_) {
        w.U16(seq);
        w.Text(bytes);
    }
    const Game& g = game_;
    w.U16(g.number);
    w.U8(unsigned(g.oursSent) | unsigned(g.theirsIn) << 1 | unsigned(g.ourTurn) << 2 | unsigned(g.shotOut) << 3 |
         unsigned(g.revealSent) << 4);
    w.U8(g.outColumn);
    w.U8(g.outRow);
    w.U8(g.ours.size);
    for (size_t i = 0; i < g.ours.Bytes(); ++i) w.U8(g.ours.bits[i]);
    w.Bytes(g.salt);
    w.Bytes(g.theirHash);
    PutShots(w, g.mine, size_);
    PutShots(w, g.theirs, size_);
    return w.out;
}

uint64_t Session::SavedState() const {
    const Game& g = game_;
    return uint64_t(phase_) << 56 ^ uint64_t(sent_) << 40 ^ uint64_t(received_) << 24 ^ uint64_t(g.number) << 8 ^
           uint64_t(askIn_) << 12 ^ uint64_t(askedIn_) << 20 ^ uint64_t(g.oursSent) << 2 ^ uint64_t(g.theirsIn) << 1 ^
           uint64_t(announced_);
}

bool Session::ShotInFlight(uint8_t& column, uint8_t& row) const {
    column = game_.outColumn;
    row = game_.outRow;
    return game_.shotOut;
}

uint8_t Session::ShotAt(bool mine, uint8_t column, uint8_t row) const {
    if (column < 1 || row < 1 || column > 20 || row > 20) return 0;
    return mine ? game_.mine[column][row] : game_.theirs[column][row];
}

std::unique_ptr<Session> Session::Restore(LinkNetwork& network, LinkCrypto& crypto, std::string_view record,
                                          Setup setup) {
    Reader rd{record};
    if (record.substr(0, sizeof kRecordMagic - 1) != kRecordMagic) return nullptr;
    rd.at = sizeof kRecordMagic - 1;
    if (rd.U8() != kRecordVersion) return nullptr;
    const unsigned role = rd.U8();
    setup.role = role == 1 ? Role::Host : Role::Joiner;
    setup.relay = rd.Text();
    setup.address = rd.Text();
    setup.port = uint16_t(rd.U16());
    const uint16_t listenPort = uint16_t(rd.U16());
    setup.code = rd.Text();
    const std::string key = rd.Text();
    Token token{};
    rd.Bytes(token);
    const unsigned size = rd.U8();
    const unsigned version = rd.U8();
    const std::string partner = rd.Text();
    const unsigned sent = rd.U16(), received = rd.U16();
    const unsigned acked = rd.U16(), revealSeq = rd.U16(), askedIn = rd.U16(), askIn = rd.U16(),
                   abandoned = rd.U16();
    const unsigned kept = rd.U16();
    if (!rd.ok || (role != 1 && role != 2) || !CodeAcceptable(setup.code) || size < 5 || size > 20 ||
        size >= setup.fleets.size() || version < kFirstVersion || version > kVersion || !NameAcceptable(partner) || kept > kMaxOutbox || kept > sent ||
        acked > sent || revealSeq > sent)
        return nullptr;
    if (setup.relay.empty() ? (setup.role == Role::Joiner && setup.address.empty()) : key.empty() && role == 1)
        return nullptr;
    setup.boardSize = uint8_t(size);
    auto s = std::make_unique<Session>(network, crypto, std::move(setup));
    // The messages not yet acknowledged: each one of ours, in order, the
    // last one the last sent.
    unsigned last = sent - kept;
    for (unsigned i = 0; i < kept; ++i) {
        const unsigned seq = rd.U16();
        const std::string bytes = rd.Text();
        Message m;
        if (!rd.ok || seq != last + 1 || !Decode(bytes, m) || !Numbered(m.type) || m.seq != seq) return nullptr;
        last = seq;
        s->outbox_.emplace_back(uint16_t(seq), bytes);
    }
    if (last != sent) return nullptr;
    Game& g = s->game_;
    g.number = uint16_t(rd.U16());
    const unsigned flags = rd.U8();
    g.oursSent = flags & 1;
    g.theirsIn = flags & 2;
    g.ourTurn = flags & 4;
    g.shotOut = flags & 8;
    g.revealSent = flags & 16;
    g.outColumn = uint8_t(rd.U8());
    g.outRow = uint8_t(rd.U8());
    g.ours.size = uint8_t(rd.U8());
    if (!rd.ok || g.number == 0 || flags > 31 || (g.ours.size != 0 && g.ours.size != size) || askedIn > g.number ||
        askIn > g.number || abandoned > g.number)
        return nullptr;
    for (size_t i = 0; i < g.ours.Bytes(); ++i) g.ours.bits[i] = uint8_t(rd.U8());
    rd.Bytes(g.salt);
    rd.Bytes(g.theirHash);
    if (!GetShots(rd, g.mine, int(size), g.myHits) || !GetShots(rd, g.theirs, int(size), g.theirHits) ||
        rd.at != record.size())
        return nullptr;
    // What fits together: a fleet once committed, and it the size's fleet;
    // shots only once both have committed; a shot in flight on the board
    // and not yet answered; the partner's hits on our ships.
    s->size_ = uint8_t(size);
    s->version_ = uint8_t(version);
    const int total = s->Total();
    const bool bothIn = g.oursSent && g.theirsIn;
    if (g.oursSent != (g.ours.size != 0) || (g.oursSent && !FleetLegal(g.ours, s->setup_.fleets[size])))
        return nullptr;
    if (!bothIn && (g.myHits || g.theirHits || g.shotOut)) return nullptr;
    if (g.shotOut && (g.outColumn < 1 || g.outRow < 1 || g.outColumn > size || g.outRow > size ||
                      g.mine[g.outColumn][g.outRow] != 0 || !g.ourTurn))
        return nullptr;
    if (g.myHits > total || g.theirHits > total) return nullptr;
    for (int c = 1; c <= int(size); ++c)
        for (int r = 1; r <= int(size); ++r)
            if (g.theirs[c][r] != 0 && (g.theirs[c][r] == 2) != g.ours.At(c, r)) return nullptr;
    s->listenPort_ = listenPort;
    s->relayKey_ = key;
    s->token_ = token;
    s->partnerName_ = partner;
    s->sent_ = uint16_t(sent);
    s->received_ = uint16_t(received);
    s->acked_ = uint16_t(acked);
    s->revealSeq_ = uint16_t(revealSeq);
    s->askedIn_ = uint16_t(askedIn);
    s->askIn_ = uint16_t(askIn);
    s->abandoned_ = uint16_t(abandoned);
    s->announced_ = true;
    return s;
}

void Session::Reconnect(uint64_t nowMs, uint64_t lostMs) {
    if (phase_ != Phase::Idle || !announced_) return;
    // Lost since then: the joiner calls again at once, the host takes its
    // room (or port) again; the partner is waited for as after any lost link.
    now_ = lastIn_ = lastOut_ = nowMs;
    phase_ = Phase::Lost;
    phaseSince_ = nowMs - std::min(nowMs, lostMs);
    restarted_ = true;
    retryAt_ = nowMs;
    OpenTransport();
}

}  // namespace korvo::link
