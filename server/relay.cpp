#include "server/relay.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "link/protocol.h"
#include "link/relay_lines.h"

namespace korvo::server {

namespace relay = link::relay;

namespace {
const char kKeyAlphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
constexpr int kKeyLength = 20;

void Say(const RelayActions& act, ConnId c, relay::Word::Kind kind, std::string code = {}, std::string key = {},
         unsigned count = 0) {
    relay::Word w;
    w.kind = kind;
    w.code = std::move(code);
    w.key = std::move(key);
    w.count = count;
    act.SendText(c, relay::Write(w));
}
}  // namespace

Relay::Relay(RelayLimits limits, RelayActions actions, std::function<void(void*, size_t)> random)
    : limits_(limits), act_(std::move(actions)), random_(std::move(random)) {}

std::string Relay::RandomText(const char* alphabet, int n) {
    // Rejection sampling keeps every character equally likely.
    const unsigned size = unsigned(std::strlen(alphabet));
    // The code alphabet has 22 characters, so the limit is 242 and bytes 242 to 255 are thrown
    // away. Without that, the first 14 characters would each come from 12 byte values and the
    // other 8 from only 11.
    const unsigned limit = 256 - 256 % size;
    std::string out;
    while (int(out.size()) < n) {
        unsigned char buf[32];
        random_(buf, sizeof buf);
        for (unsigned char b : buf) {
            if (b < limit && int(out.size()) < n) out += alphabet[b % size];
        }
    }
    return out;
}

std::string Relay::NewCode() {
    for (;;) {
        // The link's own join codes: the room's code is the one code the
        // players pass on, typed from a status line.
        std::string code = RandomText(link::kCodeAlphabet, int(link::kCodeLength));
        if (!rooms_.count(code)) return code;
    }
}

bool Relay::Open(ConnId c, const std::string& address, double now) {
    Address& a = addresses_[address];
    if (conns_.size() >= limits_.MaxConnections || a.connections >= limits_.ConnectionsPerAddress) {
        if (a.connections == 0 && a.rooms == 0) addresses_.erase(address);
        ++metrics_.Refusals["limit"];
        return false;
    }
    ++a.connections;
    Conn& conn = conns_[c];
    conn.address = address;
    conn.tokens = limits_.FrameBurst;
    conn.tokenTime = now;
    conn.lastHeard = now;
    metrics_.Connections = conns_.size();
    return true;
}

void Relay::Refuse(ConnId c, const std::string& reason, bool sayLimit) {
    ++metrics_.Refusals[reason];
    if (sayLimit) Say(act_, c, relay::Word::Limit);
    act_.Close(c);
}

bool Relay::Blocked(const Conn& conn, double now) const {
    auto a = addresses_.find(conn.address);
    return a != addresses_.end() && a->second.wrongCodes >= limits_.WrongCodesPerAddress &&
           now - a->second.wrongSince <= limits_.WrongCodeWindowSeconds;
}

// The window opens at its first miss and does not slide. By default, with a first miss at 1000 and
// a tenth at 1100, the tenth returns true, and Blocked then holds for the whole address until
// 1600.
bool Relay::WrongCode(Conn& conn, double now) {
    Address& a = addresses_[conn.address];
    if (now - a.wrongSince > limits_.WrongCodeWindowSeconds) {
        a.wrongSince = now;
        a.wrongCodes = 0;
    }
    ++a.wrongCodes;
    ++metrics_.Refusals["code"];
    return a.wrongCodes >= limits_.WrongCodesPerAddress;
}

void Relay::Pair(Room& room, double now) {
    room.lastActivity = now;
    room.aloneSince = -1;
    room.paired = true;
    Unopen(room);
    Say(act_, room.host, relay::Word::Paired);
    Say(act_, room.guest, relay::Word::Paired);
}

void Relay::OpenRoom(ConnId c, Conn& conn, double now, bool open) {
    Address& a = addresses_[conn.address];
    if (a.rooms >= limits_.RoomsPerAddress || rooms_.size() >= limits_.MaxRooms) return Refuse(c, "limit", true);
    if (open && (a.openRooms >= limits_.OpenPerAddress || open_.size() >= limits_.MaxOpen))
        return Refuse(c, "open", true);
    const std::string code = NewCode();
    Room& room = rooms_[code];
    room.key = RandomText(kKeyAlphabet, kKeyLength);
    room.hostAddress = conn.address;
    room.host = c;
    room.lastActivity = now;
    ++a.rooms;
    conn.room = code;
    conn.host = true;
    metrics_.Rooms = rooms_.size();
    Say(act_, c, relay::Word::Room, code, room.key);
    if (!open) return;
    room.openSeq = openNext_++;
    open_[room.openSeq] = code;
    ++a.openRooms;
    metrics_.OpenGames = open_.size();
    // The new one hears at once; the others at the next tick.
    room.toldWaiting = unsigned(open_.size() - 1);
    Say(act_, c, relay::Word::Waiting, {}, {}, room.toldWaiting);
    waitingChanged_ = true;
}

void Relay::Unopen(Room& room) {
    if (!room.openSeq) return;
    open_.erase(room.openSeq);
    room.openSeq = 0;
    auto a = addresses_.find(room.hostAddress);
    if (a != addresses_.end() && a->second.openRooms > 0) --a->second.openRooms;
    metrics_.OpenGames = open_.size();
    waitingChanged_ = true;
}

// Each waiting open game hears how many others wait, when that has changed
// (once a tick however many come and go, so that a flood costs no more).
void Relay::TellWaiting() {
    const unsigned others = open_.empty() ? 0 : unsigned(open_.size() - 1);
    for (const auto& [seq, code] : open_) {
        Room& room = rooms_[code];
        if (room.host == 0 || room.toldWaiting == others) continue;
        room.toldWaiting = others;
        Say(act_, room.host, relay::Word::Waiting, {}, {}, others);
    }
}

void Relay::Text(ConnId c, const std::string& line, double now) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    relay::Ask ask;
    // Lines come only before a connection is in a room.
    if (!conn.room.empty() || !relay::Read(line, ask)) return Refuse(c, "order", false);
    switch (ask.kind) {
    case relay::Ask::Host:
    case relay::Ask::HostOpen: return OpenRoom(c, conn, now, ask.kind == relay::Ask::HostOpen);
    case relay::Ask::Anyone: {
        Address& a = addresses_[conn.address];
        if (now - a.anyoneSince > limits_.AnyoneWindowSeconds) {
            a.anyoneSince = now;
            a.anyone = 0;
        }
        if (++a.anyone > limits_.AnyonePerAddress) return Refuse(c, "open", true);
        // The longest-waiting open game whose host is there; none: one of
        // the asker's own, open to the next who asks.
        for (const auto& [seq, code] : open_) {
            Room& room = rooms_[code];
            if (room.host == 0 || room.guest != 0) continue;
            const std::string joined = code;
            room.guest = c;
            conn.room = joined;
            conn.host = false;
            Say(act_, c, relay::Word::Match, joined);
            Pair(room, now);
            ++metrics_.PairedRooms;
            ++metrics_.AnyonePairs;
            return;
        }
        return OpenRoom(c, conn, now, true);
    }
    case relay::Ask::Join:
    case relay::Ask::Rehost:
        break;
    }
    if (Blocked(conn, now)) return Refuse(c, "limit", true);
    if (ask.kind == relay::Ask::Join) {
        auto r = rooms_.find(ask.code);
        if (r == rooms_.end()) {
            if (WrongCode(conn, now)) return Refuse(c, "limit", true);
            Say(act_, c, relay::Word::NoRoom);
            return;
        }
        Room& room = r->second;
        if (room.guest != 0) {
            auto g = conns_.find(room.guest);
            if (g != conns_.end() && now - g->second.lastHeard <= limits_.SilentGuestSeconds) {
                Say(act_, c, relay::Word::Full);
                return;
            }
            if (g != conns_.end()) g->second.room.clear();
            act_.Close(room.guest);
            room.guest = 0;
        }
        room.guest = c;
        conn.room = ask.code;
        conn.host = false;
        if (room.host != 0) {
            Pair(room, now);
            ++metrics_.PairedRooms;
        } else {
            Say(act_, c, relay::Word::PartnerLeft);
        }
        return;
    }
    auto r = rooms_.find(ask.code);
    if (r == rooms_.end() || r->second.key != ask.key) {
        if (WrongCode(conn, now)) return Refuse(c, "limit", true);
        Say(act_, c, relay::Word::NoRoom);
        return;
    }
    Room& room = r->second;
    // The key proves the host: a connection of its that the relay still
    // holds is one its network lost without a word, and gives way.
    if (room.host != 0) {
        conns_[room.host].room.clear();
        act_.Close(room.host);
    }
    room.host = c;
    conn.room = ask.code;
    conn.host = true;
    if (room.guest != 0) {
        Pair(room, now);
    } else {
        Say(act_, c, relay::Word::PartnerLeft);
    }
}

void Relay::Binary(ConnId c, const std::string& data, double now) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    if (data.size() > limits_.MaxFrameBytes) return Refuse(c, "size", false);
    // Tokens refill with time up to FrameBurst and each frame costs one. By default an empty
    // bucket gains 40 a second, so 0.5 s of quiet allows 20 frames.
    conn.tokens = std::min(limits_.FrameBurst, conn.tokens + (now - conn.tokenTime) * limits_.FramesPerSecond);
    conn.tokenTime = now;
    if (conn.tokens < 1) return Refuse(c, "rate", false);
    conn.tokens -= 1;
    conn.lastHeard = now;
    auto r = rooms_.find(conn.room);
    if (r == rooms_.end()) return Refuse(c, "order", false);
    Room& room = r->second;
    // Zero means the other place is empty. The frame still counts as activity, which holds off the
    // idle limit but not the alone limit.
    const ConnId to = conn.host ? room.guest : room.host;
    // A message while the partner is away is dropped: the link protocol
    // sends again what was not answered once the two are together again.
    room.lastActivity = now;
    if (to == 0) return;
    ++metrics_.FramesForwarded;
    metrics_.BytesForwarded += data.size();
    act_.SendBinary(to, data);
}

void Relay::Oversized(ConnId c) {
    if (conns_.count(c)) Refuse(c, "size", false);
}

void Relay::Leave(ConnId c, Conn& conn, double now) {
    auto r = rooms_.find(conn.room);
    if (r == rooms_.end()) return;
    Room& room = r->second;
    if (room.host == c) room.host = 0;
    if (room.guest == c) room.guest = 0;
    // A room that never had its pair ends with its host; one where a game
    // was played waits for its two as it waits for one (a network that
    // dropped both, each side coming back in its own time).
    if (room.host == 0 && room.guest == 0 && !room.paired) {
        CloseRoom(conn.room);
        return;
    }
    if (room.aloneSince < 0) room.aloneSince = now;
    if (room.host != 0 || room.guest != 0) Say(act_, room.host != 0 ? room.host : room.guest, relay::Word::PartnerLeft);
}

void Relay::CloseRoom(const std::string& code) {
    auto r = rooms_.find(code);
    if (r == rooms_.end()) return;
    Unopen(r->second);
    auto a = addresses_.find(r->second.hostAddress);
    if (a != addresses_.end()) {
        if (a->second.rooms > 0) --a->second.rooms;
        if (a->second.rooms == 0 && a->second.connections == 0 && a->second.wrongCodes == 0 && a->second.anyone == 0)
            addresses_.erase(a);
    }
    rooms_.erase(r);
    metrics_.Rooms = rooms_.size();
}

void Relay::Gone(ConnId c, double now) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    Conn conn = it->second;
    conns_.erase(it);
    auto a = addresses_.find(conn.address);
    if (a != addresses_.end() && a->second.connections > 0) --a->second.connections;
    Leave(c, conn, now);
    a = addresses_.find(conn.address);
    if (a != addresses_.end() && a->second.rooms == 0 && a->second.connections == 0 &&
        now - a->second.wrongSince > limits_.WrongCodeWindowSeconds &&
        now - a->second.anyoneSince > limits_.AnyoneWindowSeconds)
        addresses_.erase(a);
    metrics_.Connections = conns_.size();
}

void Relay::Tick(double now) {
    if (std::exchange(waitingChanged_, false)) TellWaiting();
    std::vector<std::string> stale;
    for (auto& [code, room] : rooms_) {
        // A game open to anyone waits while its host is there (its
        // connection's pings tell), until the host cancels.
        const bool idle = now - room.lastActivity > limits_.IdleRoomSeconds && !(room.openSeq && room.host);
        // One side dropped out of a pair: its partner waits this long for it.
        const bool alone = room.aloneSince >= 0 && now - room.aloneSince > limits_.HalfRoomSeconds;
        if (idle || alone) stale.push_back(code);
    }
    for (const std::string& code : stale) {
        Room room = rooms_[code];
        for (ConnId c : {room.host, room.guest}) {
            if (c == 0) continue;
            ++metrics_.Refusals["idle"];
            conns_[c].room.clear();
            act_.Close(c);
        }
        CloseRoom(code);
    }
}

}  // namespace korvo::server
