// The shots of a link game: ours are answered by the partner, the
// partner's land on our board where the computer's would.
#include <cstring>

#include "battle/battle.h"
#include "core/game_state.h"
#include "input/input.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"
#include "scores/scores.h"

namespace korvo {

namespace {

// The partner's fleet of the decided game, as checked: was it honest.
struct {
    bool checked = false, cheated = false;
    bool lostShown = false;  // the shot entry shows "Link lost, waiting..."
} Shots;

bool Decided() {
    return GameState.TotalShipCells != 0 &&
           (GameState.PlayerHits == GameState.TotalShipCells || GameState.ComputerHits == GameState.TotalShipCells);
}

// A status line that clears its bar also once the game is decided.
void Show(const std::string& text) {
    GameState.StatusText = text;
    const bool decided = Decided();
    if (decided) ++GameState.TotalShipCells;
    StatusLine(text, 0);
    if (decided) --GameState.TotalShipCells;
}

// Said when the partner is back after its program ended and started again.
std::string CameBack() { return "Link: " + LinkPartnerName() + "'s program came back"; }

// Waits, with "Wait..." in the status line, for the note of kind `kind`, or
// for `ready` when that is given; the menu's F-keys work meanwhile (F4's
// window holds the partner's shot until it closes). False when the link
// ended first.
bool AwaitPartner(link::Note::Kind kind, link::Note* out, bool (*ready)() = nullptr) {
    int shown = -1;
    for (;;) {
        link::Session* s = LinkSession();
        if (ready && ready()) return true;
        link::Note n;
        while (TakeLinkNote(n)) {
            if (n.kind == kind) {
                if (out) *out = n;
                return true;
            }
        }
        if (!s || s->Over() || (GameState.NewGameRequested && !Decided())) return false;
        if (s->PartnerAsksNewGame() && !Decided()) {
            LinkAttend();
            shown = -1;
            continue;
        }
        const int lost = s->LinkLost() ? 1 : 0;
        if (lost != shown) {
            const bool back = !lost && s->TakePartnerRestarted();
            Show(lost ? "Link lost, waiting..." : back ? CameBack() + "  Wait..." : "Wait...");
            if (back) NoteLinkSaid(GameState.StatusText);
            shown = lost;
        }
        LinkHeard();
        ClearKeyFlags();
        if (PollKey()) MenuKeys();
    }
}

bool PartnerCommitted() { return LinkSession() && LinkSession()->PartnerCommitted(); }

// Our reveal has been found honest or not by the partner: a cheat it calls
// comes before its word that all is well, which it says at once. A partner
// that does not is not waited for beyond its next heartbeat; the wait looks
// again every 50 ms (it is one round trip, once a game).
void AwaitRevealAcked() {
    const uint64_t until = PlatformNowUs() / 1000 + link::kHeartbeatMs + 1000;
    for (;;) {
        link::Session* s = LinkSession();
        if (!s || s->Over() || s->RevealAcked() || PlatformNowUs() / 1000 >= until) return;
        ClearKeyFlags();
        if (PollKey()) MenuKeys();
        Delay(50);
    }
}

// The decided game's reveals, before the scores take the game: the
// partner's fleet checked, ours found honest by the partner (or the link
// ended, saying why).
void AwaitReveals() {
    Shots.checked = Shots.cheated = false;
    link::Note reveal;
    BusyPointer();
    Shots.checked = AwaitPartner(link::Note::Revealed, &reveal);
    Shots.cheated = Shots.checked && reveal.Cheated;
    if (Shots.checked && !Shots.cheated) AwaitRevealAcked();
    HandPointer();
}

}  // namespace

void LinkAfterPlacement() {
    link::Session* s = LinkSession();
    // As the computer's placement would leave them: the hidden board (which
    // the radar would show) empty, the hits that win counted.
    std::memset(GameState.EnemyGrid, 0, sizeof GameState.EnemyGrid);
    GameState.TotalShipCells = uint8_t(s ? s->Total() : 0);
    Shots.checked = Shots.cheated = false;
    if (GameState.NewGameRequested || !s) return;
    link::Fleet fleet;
    fleet.size = GameState.BoardSize;
    for (int c = 1; c <= fleet.size; ++c)
        for (int r = 1; r <= fleet.size; ++r)
            if (CellState(1, uint8_t(c), uint8_t(r)) == ShipColour) fleet.Set(c, r);
    s->Commit(fleet);
    BusyPointer();
    AwaitPartner(link::Note::Answer, nullptr, PartnerCommitted);
    HandPointer();
}

bool LinkFire(uint8_t column, uint8_t row, bool& hit) {
    link::Session* s = LinkSession();
    if (!s || !s->Fire(column, row)) return false;
    link::Note answer;
    BusyPointer();
    const bool answered = AwaitPartner(link::Note::Answer, &answer);
    HandPointer();
    hit = answered && answer.Hit;
    return answered;
}

void LinkPartnerShot() {
    SavePointerPos();
    SetPointerPos(GetMaxX() / 2, GetMaxY() / 2);
    BusyPointer();
    ConfinePointer(0);
    link::Note shot;
    const bool fired = AwaitPartner(link::Note::PartnerShot, &shot);
    ConfinePointer(1);
    SetPointerPos(GameState.SavedPointerX, GameState.SavedPointerY);
    HandPointer();
    if (fired) ShowShotAtPlayer(shot.Column, shot.Row, CellState(1, shot.Column, shot.Row));
}

// A game come back after a reload: our shots on the partner's board and
// the target cursor, as the screen showed them. The cursor wears a miss's
// cross at its corners when it leaves the square: the worn ones are crossed
// first and left by the cursor, the others crossed once it stands still.
void DrawRestoredShots(const link::Session& s, const LinkRestoredView& view) {
    const uint8_t n = s.BoardSize();
    for (uint8_t c = 1; c <= n; ++c)
        for (uint8_t r = 1; r <= n; ++r) {
            const uint8_t shot = s.ShotAt(true, c, r);
            if (shot == 2) PaintCell(2, c, r, HitColour);
            if (shot == 1 && view.worn[c][r]) CrossCell(2, c, r);
        }
    const uint8_t atC = view.cursorColumn, atR = view.cursorRow;
    if (s.ShotAt(true, atC, atR) == 1 && view.worn[atC][atR]) MoveTargetCursor(atC, atR);
    for (uint8_t c = 1; c <= n; ++c)
        for (uint8_t r = 1; r <= n; ++r)
            if (s.ShotAt(true, c, r) == 1 && view.worn[c][r] && (c != atC || r != atR)) MoveTargetCursor(c, r);
    MoveTargetCursor(atC, atR);
    for (uint8_t c = 1; c <= n; ++c)
        for (uint8_t r = 1; r <= n; ++r)
            if (s.ShotAt(true, c, r) == 1 && !view.worn[c][r]) CrossCell(2, c, r);
}

// The answer to a shot that was in flight when the program was reloaded.
void AwaitShotInFlight(uint8_t column, uint8_t row) {
    link::Note answer;
    BusyPointer();
    const bool answered = AwaitPartner(link::Note::Answer, &answer);
    HandPointer();
    if (answered) ShowOurShot(column, row, answer.Hit);
}

void LinkTurnLoop() {
    link::Session* s = LinkSession();
    if (!s) return;
    // The host fires first in the first game, then the first shot alternates.
    bool ours = (s->GameNumber() % 2 == 1) == (s->GetRole() == link::Session::Role::Host);
    LinkRestoredView view;
    if (TakeLinkRestoredView(view)) {
        DrawRestoredShots(*s, view);
        ours = s->TurnIsOurs();
        uint8_t c = 0, r = 0;
        if (s->ShotInFlight(c, r)) {
            AwaitShotInFlight(c, r);
            ScoresTurnPlayed();
            if (Decided()) return AwaitReveals();
            if (GameState.NewGameRequested) return;
            ours = false;
        }
        if (Decided()) return AwaitReveals();
    }
    for (;;) {
        if (ours) {
            do {
                ShotEntry();
            } while (!ResolveShot() && !GameState.NewGameRequested);
        } else {
            LinkPartnerShot();
        }
        ScoresTurnPlayed();
        if (Decided()) return AwaitReveals();
        if (GameState.NewGameRequested) return;
        ours = !ours;
    }
}

void LinkShotEntryPoll(bool redrawn) {
    link::Session* s = LinkSession();
    if (!s) return;
    LinkHeard();
    if (s->PartnerAsksNewGame()) {
        LinkAttend();
        redrawn = true;
    }
    // The entry's own line comes back with the partner, and after each key.
    const bool lost = s->LinkLost();
    if (lost && (redrawn || !Shots.lostShown)) StatusLine("Link lost, waiting...", 0);
    if (!lost && Shots.lostShown) {
        if (s->TakePartnerRestarted()) {
            StatusLine(CameBack(), 0);
            NoteLinkSaid(CameBack());
        } else {
            StatusLine(GameState.StatusText, 0);
        }
    }
    Shots.lostShown = lost;
}

void LinkWinnerText(std::string& text) {
    if (!LinkGameOn()) return;
    if (GameState.ComputerHits == GameState.TotalShipCells) text = LinkPartnerName() + " Wins !";
    if (Shots.cheated) text = "Your partner cheated";
    GameState.StatusText = text;
}

}  // namespace korvo
