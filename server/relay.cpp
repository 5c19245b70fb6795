/*
 * Keeps connections, rooms and per-address counts in three maps and answers events through the
 * actions it was given. A connection enters with Open, Text puts it in a room, and Binary then
 * passes its frames to the other side. A Conn names its room and the Room holds its two ids, so a
 * change of place must update both. Closing is only requested here; Gone frees the entry, and Tick
 * ends rooms that have waited too long. Nothing locks, so calls must not overlap, and `now` must
 * come from one clock in seconds.
 */
#include "server/relay.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvo::server {

// The link's own alphabet for join codes: the room's code is the one code
// the players pass on, typed from a status line.
const char Relay::CodeAlphabet[] = "ACDEFHJKMNPRTUVWXY3479";

namespace {
const char kKeyAlphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
constexpr int kKeyLength = 20;

// Runs of blanks count as one, so "JOIN   ABC" gives two words. It gives up at the fourth word,
// since the longest command has three, and is false for a blank line too; Text relies on that when
// it reads w[0].
bool Split(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
        if (words.size() > 3) return false;
    }
    return !words.empty();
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
        std::string code = RandomText(CodeAlphabet, CodeLength);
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

// Leaves the maps alone: the place in a room is given up in Gone. Callers return at once and do
// not touch the connection again.
void Relay::Refuse(ConnId c, const std::string& reason, bool sayLimit) {
    ++metrics_.Refusals[reason];
    if (sayLimit) act_.SendText(c, "LIMIT");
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

// Both places must be filled. Only this stops the HalfRoomSeconds clock, and paired stays true
// from now on.
void Relay::Pair(Room& room, double now) {
    room.lastActivity = now;
    room.aloneSince = -1;
    room.paired = true;
    act_.SendText(room.host, "PAIRED");
    act_.SendText(room.guest, "PAIRED");
}

void Relay::Text(ConnId c, const std::string& line, double now) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    std::vector<std::string> w;
    // Lines come only before a connection is in a room.
    if (!conn.room.empty() || line.size() > 64 || !Split(line, w)) return Refuse(c, "order", false);
    Address& a = addresses_[conn.address];
    if (w[0] == "HOST" && w.size() == 1) {
        if (a.rooms >= limits_.RoomsPerAddress || rooms_.size() >= limits_.MaxRooms) return Refuse(c, "limit", true);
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
        act_.SendText(c, "ROOM " + code + " " + room.key);
        return;
    }
    if ((w[0] == "JOIN" || w[0] == "REHOST") && Blocked(conn, now)) return Refuse(c, "limit", true);
    if (w[0] == "JOIN" && w.size() == 2) {
        auto r = rooms_.find(w[1]);
        if (r == rooms_.end()) {
            if (WrongCode(conn, now)) return Refuse(c, "limit", true);
            act_.SendText(c, "NOROOM");
            return;
        }
        Room& room = r->second;
        if (room.guest != 0) {
            auto g = conns_.find(room.guest);
            // With the default 15 s, a guest last heard at 100 keeps its place against a JOIN at
            // 115 and loses it to one at 116.
            if (g != conns_.end() && now - g->second.lastHeard <= limits_.SilentGuestSeconds) {
                act_.SendText(c, "FULL");
                return;
            }
            // Cut loose first: when Gone comes for the old guest, Leave must find no room.
            // Otherwise it would start the alone clock and send the host PARTNER-LEFT while the
            // new pair plays.
            if (g != conns_.end()) g->second.room.clear();
            act_.Close(room.guest);
            room.guest = 0;
        }
        room.guest = c;
        conn.room = w[1];
        conn.host = false;
        // The host can be missing only in a room that was paired before, since Leave closes one
        // that was not. The guest then waits, and the alone clock runs on.
        if (room.host != 0) {
            Pair(room, now);
            ++metrics_.PairedRooms;
        } else {
            act_.SendText(c, "PARTNER-LEFT");
        }
        return;
    }
    if (w[0] == "REHOST" && w.size() == 3) {
        auto r = rooms_.find(w[1]);
        if (r == rooms_.end() || r->second.key != w[2]) {
            if (WrongCode(conn, now)) return Refuse(c, "limit", true);
            act_.SendText(c, "NOROOM");
            return;
        }
        Room& room = r->second;
        // The key proves the host: a connection of its that the relay still
        // holds is one its network lost without a word, and gives way.
        if (room.host != 0) {
            conns_[room.host].room.clear();
            act_.Close(room.host);
        }
        // hostAddress stays as it was, so the room still counts against the address that opened
        // it, even when the host returns from another.
        room.host = c;
        conn.room = w[1];
        conn.host = true;
        if (room.guest != 0) {
            Pair(room, now);
        } else {
            act_.SendText(c, "PARTNER-LEFT");
        }
        return;
    }
    Refuse(c, "order", false);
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
    // Set once only: if one side leaves at 100 and the other at 190, the room is due after 220 by
    // default, not after 310.
    if (room.aloneSince < 0) room.aloneSince = now;
    if (room.host != 0 || room.guest != 0) act_.SendText(room.host != 0 ? room.host : room.guest, "PARTNER-LEFT");
}

void Relay::CloseRoom(const std::string& code) {
    auto r = rooms_.find(code);
    if (r == rooms_.end()) return;
    auto a = addresses_.find(r->second.hostAddress);
    if (a != addresses_.end()) {
        if (a->second.rooms > 0) --a->second.rooms;
        if (a->second.rooms == 0 && a->second.connections == 0 && a->second.wrongCodes == 0) addresses_.erase(a);
    }
    rooms_.erase(r);
    metrics_.Rooms = rooms_.size();
}

void Relay::Gone(ConnId c, double now) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    // A copy, because the entry is erased before Leave needs its room name. The connection count
    // drops before Leave too, so that CloseRoom can see an address with nothing left.
    Conn conn = it->second;
    conns_.erase(it);
    auto a = addresses_.find(conn.address);
    if (a != addresses_.end() && a->second.connections > 0) --a->second.connections;
    Leave(c, conn, now);
    // Looked up again, since CloseRoom may have erased the entry and left the iterator dangling.
    // An entry whose wrong-code window still runs is kept, so reconnecting does not clear the
    // count.
    a = addresses_.find(conn.address);
    if (a != addresses_.end() && a->second.rooms == 0 && a->second.connections == 0 &&
        now - a->second.wrongSince > limits_.WrongCodeWindowSeconds)
        addresses_.erase(a);
    metrics_.Connections = conns_.size();
}

void Relay::Tick(double now) {
    // Collected first, because CloseRoom erases from rooms_ and would break the loop over it.
    std::vector<std::string> stale;
    for (auto& [code, room] : rooms_) {
        const bool idle = now - room.lastActivity > limits_.IdleRoomSeconds;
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
