// Link play's side of the menu and the game loop: the F9 dialog, the link
// kept between games, and what is said when it ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "core/game_state.h"
#include "input/input.h"
#include "link/crypto.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "link/session.h"
#include "link/transport.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/options.h"
#include "scores/scores.h"
#include "screen/screen.h"

namespace korvo {

namespace {

struct {
    std::unique_ptr<link::Session> session;
    bool game = false;           // this game is a link game
    uint8_t ownSize = 0;         // the player's own board size meanwhile
    uint16_t number = 0;         // its number in the link
    std::deque<link::Note> inbox;
    std::string endText;         // why the link ended, to be said
    std::string said;            // the link's last line in the status line
    std::string ending;          // how this link game ended, for the scores
    bool asking = false, answering = false;  // the new game's dialogs are open
    LinkStart start;
    bool fromCommandLine = false;  // the link being opened was asked for there
    std::string readAs;            // the join code, where look-alikes were read otherwise
    // Kept for a reload (the host's kept record): brought back at the
    // run's first game, written again whenever the link moves on.
    bool restoreTried = false;
    bool restoring = false;      // this game came back from the record
    LinkRestoredView view;
    uint64_t keptState = 0, keptAtMs = 0;
    bool kept = false;
} Link;

void KeepLinkRecord();

uint64_t NowMs() { return PlatformNowUs() / 1000; }

// How a link's end is written in the score file.
const char* EndingOf(uint8_t end) {
    switch (end) {
    case link::EndCheated: return "partner cheated";
    case link::EndCalledCheat: return "cheat called";
    case link::EndLost: return "link lost";
    case link::EndLeft: return "partner left";
    case link::EndNotCompatible:
    case link::EndBrokeRules: return "rules broken";
    default: return "";
    }
}

// A game both gave up: what is still queued for it is moot.
void DropNotesOf(uint16_t game) {
    auto& in = Link.inbox;
    in.erase(std::remove_if(in.begin(), in.end(),
                            [game](const link::Note& n) {
                                return n.Game == game && (n.kind == link::Note::PartnerShot ||
                                                          n.kind == link::Note::Answer ||
                                                          n.kind == link::Note::Revealed);
                            }),
             in.end());
}

// At every poll: the network is read, and a link that ended in the middle
// of a link game ends that game (the loops leave on a new game), as does a
// new game both agreed on.
void LinkPump() {
    if (!Link.session) return;
    Link.session->Pump(NowMs());
    link::Note n;
    while (Link.session->TakeNote(n)) {
        // A cheat was announced already; our own leaving needs no word.
        if (n.kind == link::Note::Ended && n.End != link::EndByUs && n.End != link::EndCheated)
            Link.endText = n.Text;
        if (Link.game && Link.ending.empty()) {
            if (n.kind == link::Note::Ended) Link.ending = EndingOf(n.End);
            if (n.kind == link::Note::Revealed && n.Cheated) Link.ending = EndingOf(link::EndCheated);
        }
        if (n.kind == link::Note::NewGameAgreed) {
            DropNotesOf(n.Game);
            if (Link.game && n.Game == Link.number) GameState.NewGameRequested = true;
            continue;
        }
        Link.inbox.push_back(std::move(n));
        // News for the game, as a key is: the loop that polled looks at it
        // before the host is told to idle (a page would sleep until a key).
        NoteActivity();
    }
    // A decided game is still shown to its end and announced, also when the
    // link ended right after its last shot.
    const link::Session& s = *Link.session;
    const bool decided = s.GameNumber() > Link.number || s.Decided();
    if (Link.game && s.Over() && !decided) GameState.NewGameRequested = true;
    KeepLinkRecord();
}

std::vector<std::vector<link::Shape>> FleetShapes() {
    // The canonical shapes, without disturbing a ship being placed now.
    ShipShape saved[16];
    std::memcpy(saved, GameState.ShapeCatalogue, sizeof saved);
    InitShapeCatalogue();
    std::vector<std::vector<link::Shape>> fleets(21);
    for (int size = 5; size <= 20; ++size)
        for (int i = 1; i <= 8 && GameState.FleetTable[size][i] != 0; ++i) {
            const ShipShape& s = GameState.ShapeCatalogue[GameState.FleetTable[size][i]];
            link::Shape shape;
            for (int r = 1; r <= s.Height; ++r)
                for (int c = 1; c <= s.Width; ++c)
                    if (s.Cells[r][c]) shape.push_back({c - 1, r - 1});
            fleets[size].push_back(shape);
        }
    std::memcpy(GameState.ShapeCatalogue, saved, sizeof saved);
    return fleets;
}

// The name the partner sees: the one given in the Scores window, else
// KORVO_NAME, else the system's user. With none of them (a page) the host is
// "Player 1" and the joiner "Player 2", so the two are never both "Player".
std::string LinkName(bool host) {
    const char* env = std::getenv("KORVO_NAME");
    if (GetOption("name").empty() && env && *env) return link::CleanName(env);
    const std::string name = PlayerName();
    if (name != "Player") return link::CleanName(name);
    return host ? "Player 1" : "Player 2";
}

void Say(const std::string& text, uint8_t colour = 0) {
    Link.said = text;
    StatusLine(text, colour);
    Beep(100, 10);
}

// The status line as it was before the dialog.
void Restore() {
    StatusLine(GameState.StatusText, 0);
    Beep(100, 10);
}

void Refusal(const std::string& text) {
    Link.said = text;
    StatusLine(text, 0);
    Beep(500, 20);
    Delay(1500);
}

// A link that failed or ended: said until the player's next key (which is
// spent) or for 5 s, before anything else happens; on standard error too
// when the link was asked for on the command line.
void Failure(const std::string& text) {
    if (Link.fromCommandLine) {
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    Link.said = text;
    StatusLine(text, 0);
    Beep(500, 20);
    const uint64_t until = PlatformNowUs() + 5000000;
    while (PlatformNowUs() < until) {
        if (KeyWaiting()) {
            DiscardKey();
            break;
        }
        Delay(20);
    }
    ClearKeyFlags();
}

bool Open(link::Session::Setup setup) {
    LinkNetwork* network = CurrentLinkNetwork();
    LinkCrypto* crypto = CurrentLinkCrypto();
    setup.name = LinkName(setup.role == link::Session::Role::Host);
    setup.fleets = FleetShapes();
    setup.boardSize = GameState.BoardSize;
    Link.inbox.clear();
    Link.endText.clear();
    auto s = std::make_unique<link::Session>(*network, *crypto, std::move(setup));
    if (!s->Start(NowMs())) {
        Failure("Link: this computer gives no secure random numbers");
        return false;
    }
    Link.session = std::move(s);
    SetPollHook(LinkPump);
    return true;
}

void Drop() {
    if (Link.session) Link.session->Leave();
    Link.session.reset();
    Link.inbox.clear();
    KeepLinkRecord();
}

// The longer text where the status line has room for it.
std::string Fitting(const std::string& text, const std::string& shorter) {
    SetTextStyle(SmallFont, HorizDir, 7);
    return TextWidth(text) <= GetMaxX() - 4 ? text : shorter;
}

// The dialog's wait for the partner; Esc cancels. True when the partner is in.
bool AwaitPartner(const std::string& waiting, bool print) {
    Say(waiting);
    // The host's line keeps what the partner needs: address, port and code.
    std::string where;
    for (;;) {
        link::Note n;
        while (TakeLinkNote(n)) {
            if (n.kind == link::Note::Listening) {
                where = n.Text + "  code " + Link.session->Code();
                if (print) {
                    // For a player in a terminal: address, port and code.
                    std::fputs((n.Text + " " + Link.session->Code() + "\n").c_str(), stdout);
                    std::fflush(stdout);
                }
                Say(Fitting(where + "  Waiting for a partner...", where + "  Waiting..."));
            } else if (n.kind == link::Note::WrongCode) {
                const std::string count = std::to_string(n.Count) + " of " + std::to_string(link::kMaxWrongCodes);
                Say(Fitting(where + "  " + count + " codes wrong", where + "  wrong " + count));
            } else if (n.kind == link::Note::PartnerIn) {
                // Who is there, before the fleets are placed.
                Say("Linked with " + Link.session->PartnerName());
                Delay(2000);
                return true;
            } else if (n.kind == link::Note::Ended) {
                // A refused code that was read otherwise says how it was read.
                Failure(n.End == link::EndRefused && !Link.readAs.empty() ? n.Text + " " + Link.readAs : n.Text);
                Link.session.reset();
                Link.endText.clear();
                return false;
            }
        }
        ClearKeyFlags();
        if (PollKey() && GameState.KeyFlags.Esc) {
            Drop();
            return false;
        }
    }
}

// Addresses and codes have no blanks.
bool NoBlank(char c, const std::string&) { return c > 32 && c < 127; }

bool AskLinkLine(const std::string& prompt, size_t longest, std::string& input) {
    Link.said = prompt;
    return AskLine(prompt, longest, input, NoBlank);
}

// Y or N (Esc is N) in the status line; false as well when `gone` says the
// question is moot meanwhile. The F-keys work as elsewhere.
bool AskYesNo(const std::string& question, bool (*gone)()) {
    const TKeyFlags& keys = GameState.KeyFlags;
    Say(question);
    for (;;) {
        ClearKeyFlags();
        if (gone()) return false;
        if (!PollKey()) continue;
        const char k = char(GameState.LastKey);
        const bool yes = keys.Printable && (k == 'y' || k == 'Y');
        if (keys.Esc || yes || (keys.Printable && (k == 'n' || k == 'N'))) {
            // Spent, as every prompt's answer is.
            ClearKeyFlags();
            return yes;
        }
        MenuKeys();
    }
}

bool LinkGone() { return !Link.session || Link.session->Over() || GameState.NewGameRequested; }
bool AskGone() { return LinkGone() || !Link.session->PartnerAsksNewGame(); }

// The partner's ask put to the player: Y gives this game up.
void AnswerPartner() {
    link::Session* s = Link.session.get();
    if (!s || !s->PartnerAsksNewGame() || Link.answering) return;
    Link.answering = true;
    const bool yes = AskYesNo(s->PartnerName() + " asks for a new game (Y/N) ? ", AskGone);
    if (Link.session && Link.session->PartnerAsksNewGame()) Link.session->AnswerNewGame(yes);
    if (yes && LinkGameOn()) GameState.NewGameRequested = true;
    Link.answering = false;
    if (!GameState.NewGameRequested) Restore();
}

bool AnswerGone() { return LinkGone() || !Link.session->AskedNewGame(); }

bool HostLink(uint16_t port, bool print, const std::string& relay = {}) {
    link::Session::Setup setup;
    setup.role = link::Session::Role::Host;
    setup.port = port ? port : kLinkDefaultPort;
    setup.relay = relay;
    return Open(std::move(setup)) && AwaitPartner(relay.empty() ? "Waiting for a partner..." : "Calling the relay...", print);
}

bool JoinLink(const std::string& address, const std::string& code, const std::string& relay = {}) {
    link::Session::Setup setup;
    setup.role = link::Session::Role::Joiner;
    setup.relay = relay;
    if (relay.empty()) {
        if (const std::string problem = LinkAddressProblem(address); !problem.empty()) {
            Failure("Link: " + problem);
            return false;
        }
        ParseLinkAddress(address, setup.address, setup.port);
    }
    setup.code = link::ReadJoinCode(code);
    std::string upper = code;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    Link.readAs = upper == setup.code ? "" : "(read as " + setup.code + ")";
    if (!link::CodeAcceptable(setup.code)) {
        Failure("Link: " + link::CodeRule());
        return false;
    }
    return Open(std::move(setup)) && AwaitPartner(relay.empty() ? "Calling " + address + "..." : "Calling the relay...", false);
}

// The relay F9 offers: the options file's, else the edition's own (the
// browser's site); empty: none.
std::string ChosenRelay() {
    const LinkNetwork* network = CurrentLinkNetwork();
    return GetOption("relay", network ? network->DefaultRelay() : std::string());
}

// The join code, asked until it is one (the alphabet's rule said); false on Esc.
bool AskJoinCode(std::string& code) {
    for (;;) {
        if (!AskLinkLine("Join code : ", 6, code)) return false;
        if (link::CodeAcceptable(link::ReadJoinCode(code))) return true;
        Failure("Link: " + link::CodeRule());
    }
}

bool LinkDialog() {
    if (!CurrentLinkNetwork() || !CurrentLinkCrypto()) {
        Failure(LinkLoadFailed() ? "Link: could not be loaded" : "Link: not available in this edition");
        return false;
    }
    const std::string relay = ChosenRelay();
    const bool relayOnly = CurrentLinkNetwork()->RelayOnly();
    if (relayOnly && relay.empty()) {
        Failure("Link: no relay is set");
        return false;
    }
    const bool offersRelay = !relay.empty() && !relayOnly;
    const std::string choices = offersRelay ? "Link  1 Host  2 Join  3 Host by relay  4 Join by relay : "
                                            : "Link  1 Host a game  2 Join a game : ";
    Link.said = choices;
    const char k = AskKey(choices, offersRelay ? "1234" : "12");
    if (k == 0) return false;
    const bool byRelay = relayOnly || k == '3' || k == '4';
    if (k == '1' || k == '3') return byRelay ? HostLink(0, false, relay) : HostLink(0, false);
    std::string address, code;
    if (byRelay) return AskJoinCode(code) && JoinLink({}, code, relay);
    // Each answer is looked at as soon as it is given.
    for (;;) {
        if (!AskLinkLine("Partner's address : ", 46, address) || address.empty()) return false;
        const std::string problem = LinkAddressProblem(address);
        if (problem.empty()) break;
        Failure("Link: " + problem);
    }
    return AskJoinCode(code) && JoinLink(address, code);
}


// ---- a link game kept across a reload ----
// The record is text (hex): a label, the time it was written, how long the
// link had been lost then, what the screen showed beyond the shots (the
// target cursor, the misses whose cross it has worn), the session's own
// record, and a check sum over all of it.

constexpr char kRecordLabel[] = "KGR1";
constexpr size_t kMaxRecord = 65536;

uint32_t RecordSum(const std::string& bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

void PutNumber(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char(uint8_t(v >> (8 * i)));
}

uint64_t GetNumber(const std::string& in, size_t& at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(in[at++]);
    return v;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 || text.size() > 2 * kMaxRecord) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        bytes += char(v);
    }
    return true;
}

// Our misses whose cross the target cursor has worn at its corners, read
// off the partner's board while this game is on the screen.
void ReadWornCrosses(const link::Session& s, bool (&worn)[21][21]) {
    std::memset(worn, 0, sizeof worn);
    if (!Link.game || s.GameNumber() != Link.number || GameState.BoardSize != s.BoardSize()) return;
    for (uint8_t c = 1; c <= s.BoardSize(); ++c)
        for (uint8_t r = 1; r <= s.BoardSize(); ++r)
            if (s.ShotAt(true, c, r) == 1) worn[c][r] = GetPixel(SquareLeft(2, c) + 2, SquareTop(r) + 2) != MissColour;
}

// Written whenever the link moved on (a message sent or received) and
// every two seconds (the time away is measured from it); removed once the
// link is over. A record is written before the game next waits, so a
// reload never comes between a message sent and its record.
void KeepLinkRecord() {
    link::Session* s = Link.session.get();
    if (!s || !s->Playing()) {
        if (Link.kept) StoreKeptRecord("");
        Link.kept = false;
        return;
    }
    const uint64_t now = NowMs();
    const uint64_t state = s->SavedState() ^ uint64_t(GameState.TargetCursor.Column) << 32 ^
                           uint64_t(GameState.TargetCursor.Row) << 48 ^ uint64_t(Link.game) << 62;
    if (Link.kept && state == Link.keptState && now - Link.keptAtMs < 2000) return;
    const std::string session = s->Save();
    if (session.empty() || session.size() > kMaxRecord - 200) {
        // Never an older record than the link stands at: none at all.
        if (Link.kept) StoreKeptRecord("");
        Link.kept = false;
        return;
    }
    std::string r = kRecordLabel;
    PutNumber(r, uint64_t(UtcNow()), 8);
    PutNumber(r, std::min<uint64_t>(s->LostForMs(), 0xFFFFFFFFu), 4);
    const bool onBoard = Link.game && s->GameNumber() == Link.number;
    r += char(onBoard ? GameState.TargetCursor.Column : 1);
    r += char(onBoard ? GameState.TargetCursor.Row : 1);
    bool worn[21][21];
    ReadWornCrosses(*s, worn);
    for (int c = 1; c <= 20; ++c) {
        uint32_t bits = 0;
        for (int row = 1; row <= 20; ++row) bits |= uint32_t(worn[c][row]) << (row - 1);
        PutNumber(r, bits, 3);
    }
    PutNumber(r, session.size(), 2);
    r += session;
    PutNumber(r, RecordSum(r), 4);
    StoreKeptRecord(ToHex(r));
    Link.kept = true;
    Link.keptState = state;
    Link.keptAtMs = now;
}

// At the run's first game: a record kept by a run before (a page reloaded
// in the middle of a link game) that is this place's, whole and recent
// comes back into its game. One that is damaged or another game's is let
// go; one too old for the partner to be waiting still is said, and the
// computer plays.
void RestoreKeptLink() {
    if (Link.restoreTried) return;
    Link.restoreTried = true;
    const std::string text = LoadKeptRecord();
    if (text.empty()) return;
    StoreKeptRecord("");
    LinkNetwork* network = CurrentLinkNetwork();
    LinkCrypto* crypto = CurrentLinkCrypto();
    std::string r;
    const size_t label = sizeof kRecordLabel - 1, head = label + 8 + 4 + 2 + 60 + 2;
    if (!network || !crypto || !FromHex(text, r) || r.size() < head + 4 || r.compare(0, label, kRecordLabel) != 0)
        return;
    size_t at = r.size() - 4;
    if (GetNumber(r, at, 4) != RecordSum(r.substr(0, r.size() - 4))) return;
    at = label;
    const int64_t savedUtc = int64_t(GetNumber(r, at, 8));
    const uint64_t lostMs = GetNumber(r, at, 4);
    LinkRestoredView view;
    view.cursorColumn = uint8_t(r[at++]);
    view.cursorRow = uint8_t(r[at++]);
    for (int c = 1; c <= 20; ++c) {
        const uint64_t bits = GetNumber(r, at, 3);
        for (int row = 1; row <= 20; ++row) view.worn[c][row] = bits >> (row - 1) & 1;
    }
    const size_t n = size_t(GetNumber(r, at, 2));
    if (at + n + 4 != r.size()) return;
    link::Session::Setup setup;
    setup.name = LinkName(false);
    setup.fleets = FleetShapes();
    auto s = link::Session::Restore(*network, *crypto, std::string_view(r).substr(at, n), setup);
    if (!s) return;
    // The record is this page's when the code in its address is the game's
    // (a joiner's page was opened from the host's link; a host's has none).
    const LinkStart& start = Link.start;
    const bool joiner = s->GetRole() == link::Session::Role::Joiner;
    if (joiner ? start.mode != LinkStart::Join || start.code != s->Code() : start.mode != LinkStart::None) return;
    Link.start = LinkStart{};
    const int64_t away = std::max<int64_t>(0, UtcNow() - savedUtc);
    const uint64_t lost = lostMs + uint64_t(away) * 1000;
    if (lost >= link::kResumeMs) {
        Link.endText = "Link lost: a new game against the computer";
        return;
    }
    const uint8_t size = s->BoardSize();
    if (view.cursorColumn < 1 || view.cursorColumn > size || view.cursorRow < 1 || view.cursorRow > size)
        view.cursorColumn = view.cursorRow = 1;
    s->Reconnect(NowMs(), lost);
    Link.inbox.clear();
    Link.endText.clear();
    Link.restoring = s->Committed();
    Link.view = view;
    Link.session = std::move(s);
    SetPollHook(LinkPump);
}

}  // namespace

bool TakeLinkNote(link::Note& note) {
    LinkPump();
    if (Link.inbox.empty()) return false;
    note = std::move(Link.inbox.front());
    Link.inbox.pop_front();
    return true;
}

link::Session* LinkSession() { return Link.session.get(); }

const std::string& LinkLastSaid() { return Link.said; }

void SetLinkStart(const LinkStart& start) { Link.start = start; }

void LinkReset(bool keepStart) {
    LinkStart start = Link.start;
    Link.restoreTried = Link.restoring = Link.kept = false;
    Link.session.reset();
    Link.game = false;
    Link.inbox.clear();
    Link.endText.clear();
    Link.ending.clear();
    Link.said.clear();
    Link.asking = Link.answering = false;
    Link.start = keepStart ? start : LinkStart{};
}

bool LinkGameOn() { return Link.game; }

uint8_t LinkOwnBoardSize(uint8_t running) { return Link.game ? Link.ownSize : running; }

std::string CurrentOpponentName() { return Link.game && Link.session ? Link.session->PartnerName() : ""; }

std::string LinkPartnerName() { return Link.session ? Link.session->PartnerName() : "Partner"; }

void LinkSetUpGame() {
    RestoreKeptLink();
    if (Link.session && Link.session->Over()) {
        LinkPump();
        Link.session.reset();
        Link.inbox.clear();
    }
    Link.game = Link.session && Link.session->Playing();
    Link.ending.clear();
    if (Link.game) {
        Link.ownSize = GameState.BoardSize;
        GameState.BoardSize = Link.session->BoardSize();
        Link.number = Link.session->GameNumber();
    }
}

bool LinkResumed() { return Link.restoring && Link.game && Link.session; }

bool TakeLinkRestoredView(LinkRestoredView& view) {
    if (!LinkResumed()) return false;
    Link.restoring = false;
    view = Link.view;
    return true;
}

// A game come back after a reload: our fleet and the partner's shots on our
// board, as placement and the shots drew them; the hits counted.
void DrawRestoredOwnBoard() {
    const link::Session& s = *Link.session;
    const link::Fleet& fleet = s.OurFleet();
    GameState.PlayerHits = GameState.ComputerHits = 0;
    for (uint8_t c = 1; c <= s.BoardSize(); ++c)
        for (uint8_t r = 1; r <= s.BoardSize(); ++r) {
            if (fleet.At(c, r)) PaintCell(1, c, r, ShipColour);
            const uint8_t theirs = s.ShotAt(false, c, r), ours = s.ShotAt(true, c, r);
            if (theirs == 2) PaintCell(1, c, r, HitColour);
            if (theirs == 1) CrossCell(1, c, r);
            GameState.ComputerHits += theirs == 2;
            GameState.PlayerHits += ours == 2;
        }
}

void LinkScreenBuilt() {
    if (LinkResumed()) {
        DrawRestoredOwnBoard();
        Say("Link lost, waiting...");
    }
    if (!Link.endText.empty()) {
        Failure(Link.endText);
        Link.endText.clear();
    }
    if (Link.start.mode == LinkStart::None) return;
    const LinkStart start = std::exchange(Link.start, LinkStart{});
    if (!CurrentLinkNetwork() || !CurrentLinkCrypto()) return;
    Link.fromCommandLine = true;
    const bool in = start.mode == LinkStart::Host ? HostLink(start.port, true, start.relay)
                                                  : JoinLink(start.address, start.code, start.relay);
    Link.fromCommandLine = false;
    if (in) GameState.NewGameRequested = true;
}

void LinkCommand() {
    Beep(300, 20);
    if (Link.game && Link.session && Link.session->Playing()) {
        StatusLine("Link: playing with " + Link.session->PartnerName(), 0);
        Delay(1000);
        Restore();
        return;
    }
    if (LinkDialog())
        GameState.NewGameRequested = true;
    else
        Restore();
    // No key of the dialog reaches the loop under it: no ship dropped, no shot fired.
    ClearKeyFlags();
}

void LinkAskNewGame() {
    link::Session* s = Link.session.get();
    if (!Link.game || !s || !s->Playing() || Link.asking || Link.answering) return;
    // Asked already by the partner: the same wish.
    if (s->PartnerAsksNewGame()) return AnswerPartner();
    if (s->AskedNewGame() || s->Decided()) return;
    Link.asking = true;
    const std::string name = s->PartnerName();
    const bool yes = AskYesNo("Ask " + name + " for a new game (Y/N) ? ", LinkGone);
    // The F-keys ran meanwhile: the link is looked at again.
    s = Link.session.get();
    if (yes && !LinkGone()) {
        if (s->PartnerAsksNewGame()) {
            s->AnswerNewGame(true);
            GameState.NewGameRequested = true;
        } else if (s->AskNewGame()) {
            Say("Asking " + name + " for a new game...");
            while (!AnswerGone()) {
                ClearKeyFlags();
                if (PollKey()) MenuKeys();
            }
            // No: the game goes on. Yes has asked for the new game already.
            if (!LinkGone()) Refusal(name + " wants to play on");
        }
    }
    Link.asking = false;
    if (!GameState.NewGameRequested) Restore();
}

void LinkAttend() {
    if (Link.game && Link.session && Link.session->PartnerAsksNewGame() && !Link.asking) AnswerPartner();
}

std::string LinkGameEnding() { return Link.game ? Link.ending : ""; }

void LinkExit() {
    Drop();
    Link.game = false;
}

std::string LinkAddressProblem(const std::string& address) {
    std::string host;
    uint16_t port = 0;
    if (ParseLinkAddress(address, host, port)) return "";
    // A port after the last colon (of a name, an IPv4 address or [IPv6]).
    const size_t colon = address.rfind(':');
    const bool v6 = std::count(address.begin(), address.end(), ':') > 1;
    if (colon != std::string::npos && colon > 0 && (!v6 || (address[0] == '[' && address[colon - 1] == ']')) &&
        ParseLinkAddress(address.substr(0, colon), host, port))
        return "the port after ':' is a number of 1 to 65535";
    return "that is not an address";
}

bool ParseLinkAddress(const std::string& text, std::string& host, uint16_t& port) {
    port = kLinkDefaultPort;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            portText = text.substr(close + 2);
            if (portText.empty()) return false;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (portText.empty()) return false;
    } else {
        host = text;  // a name, an IPv4 address or a bare IPv6 address
    }
    if (host.empty()) return false;
    for (char c : host)
        if (c <= 32 || c >= 127 || c == '/' || c == '[' || c == ']') return false;
    if (!portText.empty()) {
        unsigned p = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || p > 65535) return false;
            p = p * 10 + unsigned(c - '0');
        }
        if (p < 1 || p > 65535) return false;
        port = uint16_t(p);
    }
    return true;
}

}  // namespace korvo
