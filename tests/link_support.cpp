/*
 * Drives both ends of a link in one process, either the headless game against a partner callback
 * or two bare protocol sessions on a shared clock. Each step lets one side work, then the other,
 * and ends in LetTheWiresCarry, so what was sent has normally arrived before the next step looks
 * for it. The fleets come from the game's own tables and are laid out by fixed rules, so every run
 * gets the same boards. A session pair has to be connected before its fleets are committed, and
 * both committed before it is played out.
 */
#include "tests/link_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/game_state.h"
#include "hosts/common/sodium/link_crypto.h"
#include "link/link_ui.h"
#include "testsupport/player.h"

namespace korvo::test {

// The result is indexed by board size, so entries 0 to 4 stay empty. Cells turn from the
// catalogue's 1-based rows and columns into 0-based (column, row) pairs.
std::vector<std::vector<link::Shape>> FleetShapesForTests() {
    // The two Init calls write into the global GameState, so the whole of it is kept and put back
    // for a game already running.
    TGameState saved = GameState;
    InitFleetTable();
    InitShapeCatalogue();
    std::vector<std::vector<link::Shape>> fleets(21);
    for (int size = 5; size <= 20; ++size)
        for (int i = 1; i <= 8 && GameState.FleetTable[size][i]; ++i) {
            const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[size][i]];
            link::Shape shape;
            for (int r = 1; r <= s.Height; ++r)
                for (int c = 1; c <= s.Width; ++c)
                    if (s.Cells[r][c]) shape.push_back({c - 1, r - 1});
            fleets[size].push_back(shape);
        }
    GameState = saved;
    return fleets;
}

namespace {
// Lays ships left to right in bands, with a free column between ships and a free row between
// bands, so none touch.
link::Fleet Bands(int size, const std::vector<link::Shape>& shapes, bool fromBottom) {
    link::Fleet f;
    f.size = uint8_t(size);
    int col = 1, row = 1, band = 0;
    for (const link::Shape& s : shapes) {
        int w = 0, h = 0;
        for (auto [c, r] : s) {
            w = std::max(w, c + 1);
            h = std::max(h, r + 1);
        }
        // On a board of 10, a ship 5 wide leaves col at 7; another 5 wide would end at 11 and
        // opens a new band, while one 4 wide ends at 10 and fits.
        if (col + w - 1 > size) {
            col = 1;
            row += band + 1;
            band = 0;
        }
        for (auto [c, r] : s) {
            const int x = col + c, y = row + r;
            // From the bottom, the layout is turned half round: on a board of 10, (1, 1) becomes
            // (10, 10).
            f.Set(fromBottom ? size + 1 - x : x, fromBottom ? size + 1 - y : y);
        }
        col += w + 1;
        band = std::max(band, h);
    }
    return f;
}
}  // namespace

link::Fleet BandFleet(int size, const std::vector<link::Shape>& shapes) { return Bands(size, shapes, false); }
link::Fleet BandFleetFromBottom(int size, const std::vector<link::Shape>& shapes) { return Bands(size, shapes, true); }

link::Fleet CornerTouchingFleet(const std::vector<link::Shape>& ships) {
    // The first two ships moved together until they meet corner to corner.
    std::vector<link::Shape> rest(ships.begin() + 2, ships.end());
    for (int dx = 0; dx <= 4; ++dx)
        for (int dy = 0; dy <= 4; ++dy) {
            bool corner = false, side = false;
            for (auto [ac, ar] : ships[0])
                for (auto [bc, br] : ships[1]) {
                    const int x = std::abs(bc + dx - ac), y = std::abs(br + dy - ar);
                    // A sum of 0 is a shared cell and 1 a shared edge; either rules this offset
                    // out, even if corners meet elsewhere.
                    side = side || x + y <= 1;
                    corner = corner || (x == 1 && y == 1);
                }
            if (!corner || side) continue;
            // The rest fill up from the opposite corner, away from the touching pair at the top
            // left. Needs at least two ships.
            link::Fleet f = BandFleetFromBottom(10, rest);
            for (auto [c, r] : ships[0]) f.Set(1 + c, 1 + r);
            for (auto [c, r] : ships[1]) f.Set(1 + c + dx, 1 + r + dy);
            return f;
        }
    return {};
}

Headless::Options LinkedGame::WithLink(LinkNetwork* n, LinkSwitchboard* timers) {
    Headless::Options o;
    o.link = n;
    o.linkTimers = timers;
    return o;
}

void LinkedGame::Step(uint64_t ms) {
    g->RunUntilIdle(ms);
    if (partner) partner();
    LetTheWiresCarry();
}

void LinkedGame::Wait(uint64_t ms) {
    // Goes in slices of 500 ms so the partner gets its turns meanwhile; a wait of 1200 really runs
    // 1500.
    for (uint64_t t = 0; t < ms; t += 500) {
        g->RunFor(500);
        if (partner) partner();
        LetTheWiresCarry();
    }
}

// The condition is tested before each step and once more after the last, so it may hold at once
// without a step.
bool LinkedGame::StepUntil(const std::function<bool()>& done, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (done()) return true;
        Step();
    }
    return done();
}

// Returns an empty string if no code appeared within the steps allowed.
std::string LinkedGame::Host() {
    g->ExtKey(Scan::F9);
    g->Key('1');
    StepUntil([] { return LinkSession() && !LinkSession()->Code().empty(); });
    return LinkSession() ? LinkSession()->Code() : "";
}

// Empties the session's queue of notes. Flags stay set and counts add up over calls, so tests
// compare totals.
void Seen::Take(link::Session& s) {
    link::Note n;
    while (s.TakeNote(n)) switch (n.kind) {
        case link::Note::PartnerIn: in = true; break;
        case link::Note::Lost: lost = true; break;
        case link::Note::Back: back = true; break;
        case link::Note::Answer: ++answers; break;
        case link::Note::PartnerShot: ++shots; break;
        case link::Note::WrongCode: ++wrongCodes; break;
        case link::Note::Revealed:
            revealed = true;
            cheated = n.Cheated;
            break;
        case link::Note::Ended: end = n.End; break;
        case link::Note::NewGameAsked: ++asked; break;
        case link::Note::NewGameDeclined: ++declined; break;
        case link::Note::NewGameAgreed: ++agreed; break;
        case link::Note::Said: said.push_back(n.Text); break;
        default: break;
        }
}

// Until every message sent has reached its reader (however busy the
// machine), and a moment more for a connection's end to be seen.
void LetTheWiresCarry() {
    // Bytes sent to a program that is gone (a reload, a test before this
    // one) or into a cut wire are never read: once they are all that is
    // left, they are no longer waited for.
    static int64_t unread = 0;
    // Lowers the mark when old bytes have since gone; otherwise new bytes could hide beneath it
    // and not be waited for.
    unread = std::min(unread, PipeBytesInFlight());
    // Real time, not the game's clock: the wires are read outside the simulated time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (PipeBytesInFlight() > unread && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Whatever outlasted the deadline becomes the new mark, so later calls don't spend two seconds
    // on it again.
    unread = std::max(unread, PipeBytesInFlight());
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

SessionPair::SessionPair() {
    link::Session::Setup h;
    h.role = link::Session::Role::Host;
    h.name = "Hosta";
    h.boardSize = uint8_t(size);
    h.fleets = fleets;
    host = std::make_unique<link::Session>(*hostNet, *common::SodiumLinkCrypto(), h);
}

std::unique_ptr<link::Session> SessionPair::MakeJoiner(const std::string& code) {
    link::Session::Setup j;
    j.role = link::Session::Role::Joiner;
    j.address = "127.0.0.1";
    j.code = code;
    j.name = "Jana";
    j.fleets = fleets;
    return std::make_unique<link::Session>(*joinNet, *common::SodiumLinkCrypto(), j);
}

bool SessionPair::Connect() {
    host->Start(now);
    // The joiner is built with the host's code, so the host must have settled first.
    Settle();
    joiner = MakeJoiner(host->Code());
    joiner->Start(now);
    Settle();
    return hostSaw.in && joinerSaw.in;
}

void SessionPair::Settle(std::initializer_list<link::Session*> others) {
    // The transports' heartbeats and silence run on the pair's clock.
    board.RunTimers(now);
    // The clock stands still here; the rounds give replies, and replies to those, time to pass.
    // Sessions in `others` are pumped, but their notes are left for the caller.
    for (int i = 0; i < 30; ++i) {
        for (link::Session* s : others) s->Pump(now);
        if (host) {
            host->Pump(now);
            hostSaw.Take(*host);
        }
        if (joiner) {
            joiner->Pump(now);
            joinerSaw.Take(*joiner);
        }
        LetTheWiresCarry();
    }
}

void SessionPair::Advance(uint64_t ms) {
    // Small steps let the timers run at each 500 ms instead of seeing one big jump.
    for (uint64_t t = 0; t < ms; t += 500) {
        now += 500;
        Settle();
    }
}

void SessionPair::CommitBoth() {
    host->Commit(BandFleet(size, fleets[size]));
    joiner->Commit(BandFleetFromBottom(size, fleets[size]));
    Settle();
}

void SessionPair::PlayOut() {
    // The limit ends a stalled game instead of hanging; nothing is returned, so the caller checks
    // the outcome.
    for (int guard = 0; guard < 1000 && !(hostSaw.revealed && joinerSaw.revealed); ++guard) {
        for (link::Session* s : {host.get(), joiner.get()})
            if (s->OurTurn()) {
                for (int i = 0; i < size * size; ++i) {
                    // Cells go row by row: on a board of 10, i = 23 is column 4, row 3.
                    const uint8_t c = uint8_t(i % size + 1), r = uint8_t(i / size + 1);
                    if (!s->FiredAt(c, r)) {
                        s->Fire(c, r);
                        break;
                    }
                }
            }
        Settle();
        if (host->Over() || joiner->Over()) return;
    }
}

}  // namespace korvo::test
