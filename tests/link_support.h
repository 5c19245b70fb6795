// Fixtures for link play's tests: the fleets, a fleet laid out by the
// rules, and two sessions on one switchboard with a clock the test moves.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hosts/headless_link.h"
#include "link/session.h"
#include "tests/support.h"

namespace korvo::test {

// The partner's side written by hand: numbered messages, and what it is told.
struct RawPeer {
    std::unique_ptr<LinkTransport> t;
    uint16_t sent = 0, got = 0;
    std::deque<link::Message> in;
    bool closed = false;
    void Send(link::Message m) {
        if (link::Numbered(m.type)) {
            m.seq = ++sent;
            m.ack = got;
        }
        t->Send(link::Encode(m));
    }
    void Drain() {
        LinkEvent e;
        while (t && t->Poll(e)) {
            if (e.kind == LinkEvent::Closed) closed = true;
            if (e.kind != LinkEvent::Message) continue;
            link::Message m;
            if (!link::Decode(e.Data, m)) continue;
            if (link::Numbered(m.type)) got = m.seq;
            in.push_back(m);
        }
    }
    bool Got(link::Type type) const {
        for (const link::Message& m : in)
            if (m.type == type) return true;
        return false;
    }
};

// The shapes of every board size's fleet (index = size), canonical.
std::vector<std::vector<link::Shape>> FleetShapesForTests();
// The fleet in bands from the top left corner, a square of water between ships.
link::Fleet BandFleet(int size, const std::vector<link::Shape>& shapes);
// The same, from the bottom right corner (out of the way of row-by-row fire).
link::Fleet BandFleetFromBottom(int size, const std::vector<link::Shape>& shapes);
// Size 10's fleet with its first two ships touching at a corner only, the
// rest in bands at the bottom; empty when no such place is found.
link::Fleet CornerTouchingFleet(const std::vector<link::Shape>& ships);

// What one session told its game.
struct Seen {
    bool in = false, lost = false, back = false, revealed = false, cheated = false;
    int answers = 0, shots = 0, wrongCodes = 0;
    int asked = 0, declined = 0, agreed = 0;  // new games
    std::vector<std::string> said;            // the partner's lines
    uint8_t end = 0;
    void Take(link::Session& s);
};

// Lets the sockets' reader threads deliver what was sent.
void LetTheWiresCarry();

// One game on the headless host and, on the same switchboard, a partner's side.
struct LinkedGame {
    LinkSwitchboard board;
    // The links' heartbeats and silence run on the game's clock, and wake it.
    std::unique_ptr<LinkNetwork> gameNet = board.Side([this] {
        if (Headless* h = awake.load()) h->Wake();
    });
    std::unique_ptr<LinkNetwork> peerNet = board.Side();
    std::atomic<Headless*> awake{nullptr};
    std::vector<std::vector<link::Shape>> fleets = FleetShapesForTests();
    Game g;
    std::function<void()> partner;  // the partner's move, after every step

    explicit LinkedGame(int size = 10) : g(size, true, WithLink(gameNet.get(), &board)) { awake = &*g; }
    ~LinkedGame() { awake = nullptr; }
    static Headless::Options WithLink(LinkNetwork* n, LinkSwitchboard* timers = nullptr);
    // One step: the game until it waits (or for `ms` of its own time), then the partner.
    void Step(uint64_t ms = 200);
    // A step that lets `ms` of time pass while the game waits.
    void Wait(uint64_t ms);
    bool StepUntil(const std::function<bool()>& done, int steps = 3000);
    // F9, 1: the game hosts; its join code.
    std::string Host();
};

struct SessionPair {
    LinkSwitchboard board;
    std::unique_ptr<LinkNetwork> hostNet = board.Side(), joinNet = board.Side();
    std::vector<std::vector<link::Shape>> fleets = FleetShapesForTests();
    std::unique_ptr<link::Session> host, joiner;
    Seen hostSaw, joinerSaw;
    uint64_t now = 1000;
    int size = 10;

    SessionPair();
    std::unique_ptr<link::Session> MakeJoiner(const std::string& code);
    // Both started; true when the joiner is in.
    bool Connect();
    // Pumps both (and `others`) until the wires are quiet.
    void Settle(std::initializer_list<link::Session*> others = {});
    // Moves the clock on in half seconds, pumping as it goes.
    void Advance(uint64_t ms);
    void CommitBoth();
    // Fires row by row, each side in its turn, until the game is revealed.
    void PlayOut();
};

}  // namespace korvo::test
