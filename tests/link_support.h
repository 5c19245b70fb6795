// Fixtures for link play's tests: the fleets, a fleet laid out by the
// rules, and two sessions on one switchboard with a clock the test moves.
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "hosts/headless_link.h"
#include "link/session.h"

namespace korvo::test {

// The shapes of every board size's fleet (index = size), canonical.
std::vector<std::vector<link::Shape>> FleetShapesForTests();
// The fleet in bands from the top left corner, a square of water between ships.
link::Fleet BandFleet(int size, const std::vector<link::Shape>& shapes);
// The same, from the bottom right corner (out of the way of row-by-row fire).
link::Fleet BandFleetFromBottom(int size, const std::vector<link::Shape>& shapes);

// What one session told its game.
struct Seen {
    bool in = false, lost = false, back = false, revealed = false, cheated = false;
    int answers = 0, shots = 0, wrongCodes = 0;
    uint8_t end = 0;
    void Take(link::Session& s);
};

// Lets the sockets' reader threads deliver what was sent.
void LetTheWiresCarry();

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
