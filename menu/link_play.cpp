// Link play's side of the menu and the game loop: the F9 dialog, the link
// kept between games, and what is said when it ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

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
    bool startAsked = false;     // `start` came while the program ran: what is on gives way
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

// What the two players said in this link: the last lines, the partner's
// not yet shown, and the status line under the one shown now.
constexpr size_t kLinesKept = 20;
constexpr uint64_t kLineShownMs = 8000;
constexpr int kStatusTop = 300, kStatusBottom = 330;
struct {
    std::deque<std::string> lines;  // "<name>: <text>", oldest first
    std::string heard;              // the partner's newest line, to be shown
    bool showing = false;
    std::vector<uint8_t> under;     // the status line as the game left it
    uint64_t shownAtMs = 0;
    uint32_t keysAt = 0, statusAt = 0;
} Talk;

void ForgetTalk() {
    Talk.lines.clear();
    Talk.heard.clear();
    Talk.showing = false;
    Talk.under.clear();
}

void KeepLine(std::string line) {
    Talk.lines.push_back(std::move(line));
    while (Talk.lines.size() > kLinesKept) Talk.lines.pop_front();
}

void KeepLinkRecord();
void Unannounce();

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
        if (n.kind == link::Note::Ended) ForgetTalk();
        if (n.kind == link::Note::Said) {
            // Shown where the game takes its time; kept meanwhile.
            Talk.heard = Link.session->PartnerName() + ": " + n.Text;
            KeepLine(Talk.heard);
            NoteActivity();
            continue;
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
    // A partner's line whose time is up: the game's loop looks before it
    // idles again (the wake that came may be spent in another poll).
    if (Talk.showing && NowMs() - Talk.shownAtMs >= kLineShownMs) NoteActivity();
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
    if (Link.session && Link.session->GetRole() == link::Session::Role::Host) Unannounce();
    if (Link.session) Link.session->Leave();
    Link.session.reset();
    Link.inbox.clear();
    ForgetTalk();
    KeepLinkRecord();
}

// The longer text where the status line has room for it.
std::string Fitting(const std::string& text, const std::string& shorter) {
    SetTextStyle(SmallFont, HorizDir, 7);
    return TextWidth(text) <= GetMaxX() - 4 ? text : shorter;
}

// The dialog's wait for the partner; Esc cancels. True when the partner is in.
// A host's game announced on this network (where it can be), from the
// address the host listens on to the partner coming or the wait's end.
void AnnounceHere(const std::string& listening) {
    LinkNetwork* network = CurrentLinkNetwork();
    const size_t blank = listening.find_last_of(' ');
    const int port = blank == std::string::npos ? 0 : std::atoi(listening.c_str() + blank + 1);
    if (network && port > 0 && port < 65536 && Link.session)
        network->Announce(LinkName(true), Link.session->BoardSize(), uint16_t(port));
}

void Unannounce() {
    if (LinkNetwork* network = CurrentLinkNetwork()) network->Unannounce();
}

bool AwaitPartner(const std::string& waiting, bool print, bool announce) {
    Say(waiting);
    // The host's line keeps what the partner needs: address, port and code.
    std::string where;
    for (;;) {
        link::Note n;
        while (TakeLinkNote(n)) {
            if (n.kind != link::Note::Listening && n.kind != link::Note::WrongCode && announce) Unannounce();
            if (n.kind == link::Note::Listening && announce) AnnounceHere(n.Text);
            if (n.kind == link::Note::Listening && !Link.session->Anyone()) {
                where = n.Text + "  code " + Link.session->Code();
                if (print) {
                    // For a player in a terminal: address, port and code.
                    std::fputs((n.Text + " " + Link.session->Code() + "\n").c_str(), stdout);
                    std::fflush(stdout);
                }
                Say(Fitting(where + "  Waiting for a partner...", where + "  Waiting..."));
            } else if (n.kind == link::Note::Listening && Link.session->Anyone()) {
                if (print) {
                    std::fputs(("open " + n.Text + " " + Link.session->Code() + "\n").c_str(), stdout);
                    std::fflush(stdout);
                }
                Say("Link: waiting for anyone...  Esc cancels");
            } else if (n.kind == link::Note::Waiting) {
                // Open to anyone: how many others wait elsewhere.
                Say(n.Count == 0 ? std::string("Link: waiting for anyone...  Esc cancels")
                                 : "Link: waiting for anyone, " + std::to_string(n.Count) +
                                       (n.Count == 1 ? " other waits" : " others wait") + "  Esc cancels");
            } else if (n.kind == link::Note::WrongCode) {
                // Counted, never the end of the wait: strangers cannot close the door.
                const std::string count = std::to_string(n.Count);
                Say(Fitting(where + "  " + count + (n.Count == 1 ? " code wrong" : " codes wrong"),
                            where + "  wrong " + count));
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
        if ((PollKey() && GameState.KeyFlags.Esc) || Link.startAsked) {
            if (announce) Unannounce();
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
    return Open(std::move(setup)) &&
           AwaitPartner(relay.empty() ? "Waiting for a partner..." : "Calling the relay...", print, relay.empty());
}

// Through the relay, with anyone: `hostOnly` opens this game to anyone,
// else the longest-waiting open game is joined (none: this one is opened).
bool AnyoneLink(bool hostOnly, bool print, const std::string& relay) {
    link::Session::Setup setup;
    setup.role = hostOnly ? link::Session::Role::Host : link::Session::Role::Joiner;
    setup.relay = relay;
    setup.anyone = true;
    return Open(std::move(setup)) && AwaitPartner("Calling the relay...", print, false);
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
    return Open(std::move(setup)) &&
           AwaitPartner(relay.empty() ? "Calling " + address + "..." : "Calling the relay...", false, false);
}

// The relay F9 offers: the options file's, else the edition's own (the
// browser's site); empty: none.
std::string ChosenRelay() {
    const LinkNetwork* network = CurrentLinkNetwork();
    return GetOption("relay", network ? network->DefaultRelay() : std::string());
}

// The games on this network, numbered, as the first step of joining: a
// digit picks one (1, its address in `address`), any other key starts the
// address as ever (0, `address` what was typed; empty after Enter on
// nothing or where this edition does not look, to be asked as before);
// -1 for Esc. Where nothing can be
// looked for, the line says why. The list follows the network.
int PickLocalGame(std::string& address) {
    LinkNetwork* network = CurrentLinkNetwork();
    std::vector<LocalGame> games;
    std::string why, shown;
    address.clear();
    const bool looks = network->LocalGames(games, why);
    if (!looks && why.empty()) return 0;
    const TKeyFlags& keys = GameState.KeyFlags;
    for (;;) {
        if (looks) network->LocalGames(games, why);
        std::string line;
        for (size_t i = 0; i < games.size(); ++i)
            line += std::to_string(i + 1) + " " + games[i].name + ", size " + std::to_string(games[i].size) + "   ";
        if (!address.empty()) line = "Partner's address : " + address;
        else if (!looks) line = "No games listed: " + why + "   type an address : ";
        else line = (games.empty() ? std::string("Looking for games on this network...   ") : line) + "or type an address : ";
        if (line != shown) {
            Link.said = shown = line;
            StatusLine(line, 0);
        }
        ClearKeyFlags();
        if (!PollKey()) continue;
        const char k = char(GameState.LastKey);
        if (keys.Esc) {
            ClearKeyFlags();
            return -1;
        }
        // Enter on nothing typed: the address asked on its own (one that
        // begins with a listed game's digit).
        if (keys.Enter) {
            ClearKeyFlags();
            return 0;
        }
        if (keys.Backspace && !address.empty()) address.pop_back();
        if (!keys.Printable || keys.Enter || keys.Backspace) continue;
        if (address.empty() && k >= '1' && size_t(k - '0') <= games.size()) {
            const LocalGame& g = games[size_t(k - '1')];
            const bool six = g.address.find(':') != std::string::npos;
            address = (six ? "[" + g.address + "]" : g.address) + ":" + std::to_string(g.port);
            ClearKeyFlags();
            return 1;
        }
        if (address.size() < 46 && NoBlank(k, address)) address += k;
    }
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
    // Anyone through the relay: 3 in the page (relay only), 5 beside the others.
    const std::string choices = relayOnly     ? "Link  1 Host a game  2 Join a game  3 Anyone : "
                                : offersRelay ? "Link  1 Host  2 Join  3 Host by relay  4 Join by relay  5 Anyone : "
                                              : "Link  1 Host a game  2 Join a game : ";
    Link.said = choices;
    const char k = AskKey(choices, relayOnly ? "123" : offersRelay ? "12345" : "12");
    if (k == 0) return false;
    if (k == (relayOnly ? '3' : '5')) {
        Link.said = "Anyone  1 Play anyone  2 Host for anyone : ";
        const char a = AskKey(Link.said, "12");
        return a != 0 && AnyoneLink(a == '2', false, relay);
    }
    const bool byRelay = relayOnly || k == '3' || k == '4';
    if (k == '1' || k == '3') return byRelay ? HostLink(0, false, relay) : HostLink(0, false);
    std::string address, code;
    if (byRelay) return AskJoinCode(code) && JoinLink({}, code, relay);
    // The games on this network first, where they can be looked for.
    const int picked = PickLocalGame(address);
    if (picked < 0) return false;
    // Each answer is looked at as soon as it is given.
    bool typed = !address.empty();
    while (picked == 0) {
        if (!std::exchange(typed, false) && (!AskLinkLine("Partner's address : ", 46, address) || address.empty()))
            return false;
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

// A record kept by a run before, read back: its session (not yet
// connected), the view, when it was written and how long the link had
// been lost then. Null when the record is not whole and sound.
struct KeptLink {
    std::unique_ptr<link::Session> session;
    LinkRestoredView view;
    int64_t savedUtc = 0;
    uint64_t lostMs = 0;
};

KeptLink ReadKeptLink(const std::string& text) {
    KeptLink k;
    LinkNetwork* network = CurrentLinkNetwork();
    LinkCrypto* crypto = CurrentLinkCrypto();
    std::string r;
    const size_t label = sizeof kRecordLabel - 1, head = label + 8 + 4 + 2 + 60 + 2;
    if (!network || !crypto || !FromHex(text, r) || r.size() < head + 4 || r.compare(0, label, kRecordLabel) != 0)
        return k;
    size_t at = r.size() - 4;
    if (GetNumber(r, at, 4) != RecordSum(r.substr(0, r.size() - 4))) return k;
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
    if (at + n + 4 != r.size()) return k;
    link::Session::Setup setup;
    setup.name = LinkName(false);
    setup.fleets = FleetShapes();
    k.session = link::Session::Restore(*network, *crypto, std::string_view(r).substr(at, n), setup);
    if (!k.session) return k;
    const uint8_t size = k.session->BoardSize();
    if (view.cursorColumn < 1 || view.cursorColumn > size || view.cursorRow < 1 || view.cursorRow > size)
        view.cursorColumn = view.cursorRow = 1;
    k.view = view;
    k.savedUtc = savedUtc;
    k.lostMs = lostMs;
    return k;
}

// How long the kept link has been lost by now: before the record, and since.
uint64_t LostByNow(const KeptLink& k) {
    return k.lostMs + uint64_t(std::max<int64_t>(0, UtcNow() - k.savedUtc)) * 1000;
}

const char kKeptTooOld[] = "Link: the kept link game is over a minute old: dropped";

// The kept link game goes on: connected again, it waits for the partner
// as after any lost link.
void Rejoin(KeptLink& k) {
    k.session->Reconnect(NowMs(), LostByNow(k));
    Link.inbox.clear();
    Link.endText.clear();
    Link.restoring = k.session->Committed();
    Link.view = k.view;
    Link.session = std::move(k.session);
    SetPollHook(LinkPump);
}

KeptLink Offered;  // a desktop's kept link game, until the player answers

// A kept link game the player gives up: the partner is called back for a
// moment and told we left, rather than left waiting out the minute.
void GiveUp(KeptLink& k) {
    link::Session& s = *k.session;
    Say("Link: telling " + s.PartnerName() + "...");
    BusyPointer();
    s.Reconnect(NowMs(), LostByNow(k));
    const uint64_t until = NowMs() + link::kRetryMs * 3;
    link::Note n;
    while (s.LinkLost() && NowMs() < until) {
        s.Pump(NowMs());
        while (s.TakeNote(n)) {
        }
        Delay(50);
    }
    if (s.Playing() && !s.LinkLost()) s.Leave();
    HandPointer();
}

// At the run's first game: a record kept by a run before (a page reloaded,
// a program killed in the middle of a link game) that is this place's,
// whole and recent comes back into its game: a page's at once, a desktop's
// once the player says yes. One that is damaged, another game's or too old
// for the partner to be waiting still is dropped, and said so.
void RestoreKeptLink() {
    if (Link.restoreTried) return;
    Link.restoreTried = true;
    const std::string text = LoadKeptRecord();
    if (const std::string refused = KeptRecordRefused(); !refused.empty()) Link.endText = refused;
    if (text.empty()) return;
    StoreKeptRecord("");
    if (!CurrentLinkNetwork() || !CurrentLinkCrypto()) {
        Link.endText = "Link: not available in this edition: the kept link game is dropped";
        return;
    }
    KeptLink k = ReadKeptLink(text);
    if (!k.session) {
        Link.endText = "Link: the kept link game is damaged: dropped";
        return;
    }
    // A page's record is its own when the code in its address is the game's
    // (a joiner's page was opened from the host's link; a host's has none).
    // A desktop's is the command's that made it, or comes back to a plain start.
    const LinkStart& start = Link.start;
    const bool asks = AsksToRejoin();
    const std::string code = link::ReadJoinCode(start.code);
    const bool joiner = k.session->GetRole() == link::Session::Role::Joiner;
    const bool ours = joiner ? (start.mode == LinkStart::Join && code == k.session->Code()) ||
                                   (asks && start.mode == LinkStart::None)
                             : start.mode == LinkStart::None || (asks && start.mode == LinkStart::Host);
    if (!ours) {
        Link.endText = "Link: the kept link game is another game's: dropped";
        return;
    }
    if (LostByNow(k) >= link::kResumeMs) {
        Link.start = LinkStart{};
        Link.endText = kKeptTooOld;
        return;
    }
    if (asks) {
        Offered = std::move(k);
        return;
    }
    Link.start = LinkStart{};
    Rejoin(k);
}

// The desktop's question, once the screen is up: Y rejoins the kept game
// (from the next game on, as a link opened from the command line), N or Esc
// gives it up, and so does the minute running out. True: rejoined.
bool OfferRejoin() {
    if (!Offered.session) return false;
    KeptLink k = std::move(Offered);
    Offered = KeptLink{};
    Link.start = LinkStart{};
    const TKeyFlags& keys = GameState.KeyFlags;
    Say("Rejoin the link game with " + k.session->PartnerName() + " (Y/N) ? ");
    for (;;) {
        ClearKeyFlags();
        if (LostByNow(k) >= link::kResumeMs) {
            Failure(kKeptTooOld);
            return false;
        }
        if (!PollKey()) continue;
        const char c = char(GameState.LastKey);
        if (keys.Esc || (keys.Printable && (c == 'n' || c == 'N'))) {
            GiveUp(k);
            Failure("Link: the kept link game is given up");
            return false;
        }
        if (keys.Printable && (c == 'y' || c == 'Y')) break;
    }
    Rejoin(k);
    return true;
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

void NoteLinkSaid(const std::string& text) { Link.said = text; }

void SetLinkStart(const LinkStart& start) { Link.start = start; }

void LinkReset(bool keepStart) {
    LinkStart start = Link.start;
    Link.restoreTried = Link.restoring = Link.kept = false;
    Offered = KeptLink{};
    Link.session.reset();
    Link.game = false;
    Link.inbox.clear();
    Link.endText.clear();
    Link.ending.clear();
    Link.said.clear();
    Link.asking = Link.answering = false;
    Link.startAsked = false;
    Link.start = keepStart ? start : LinkStart{};
    ForgetTalk();
}

bool LinkGameOn() { return Link.game; }

uint8_t LinkOwnBoardSize(uint8_t running) { return Link.game ? Link.ownSize : running; }

std::string CurrentOpponentName() { return Link.game && Link.session ? Link.session->PartnerName() : ""; }

std::string LinkPartnerName() { return Link.session ? Link.session->PartnerName() : "Partner"; }

void AskLinkStart(const LinkStart& start) {
    // The link open already (its own code again): nothing to leave or open.
    if (Link.session && !Link.session->Over() && start.mode == LinkStart::Join && Link.session->Code() == start.code)
        return;
    Link.start = start;
    Link.startAsked = true;
    GameState.NewGameRequested = true;
    NoteActivity();
}

bool LinkGameUnderway() {
    // The score keeps the shots of whole turns: the boards show the first at once.
    return (Link.session && !Link.session->Over()) || (GameState.ScoreGame.Open && (ShotsAt(2) > 0 || ShotsAt(1) > 0));
}

void LinkSetUpGame() {
    RestoreKeptLink();
    if (std::exchange(Link.startAsked, false) && Link.session) Drop();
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

bool KeptLinkRecordSound(const std::string& record) { return ReadKeptLink(record).session != nullptr; }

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
    if (OfferRejoin()) {
        GameState.NewGameRequested = true;
        return;
    }
    if (Link.start.mode == LinkStart::None) return;
    const LinkStart start = std::exchange(Link.start, LinkStart{});
    if (!CurrentLinkNetwork() || !CurrentLinkCrypto()) return;
    Link.fromCommandLine = true;
    const bool in = start.anyone                  ? AnyoneLink(start.mode == LinkStart::Host, true, start.relay)
                    : start.mode == LinkStart::Host ? HostLink(start.port, true, start.relay)
                                                    : JoinLink(start.address, start.code, start.relay);
    Link.fromCommandLine = false;
    if (in) GameState.NewGameRequested = true;
}

namespace {

void SaveStatusLine(std::vector<uint8_t>& under) {
    under.resize(ImageSize(2, kStatusTop, GetMaxX() - 2, kStatusBottom));
    GetImage(2, kStatusTop, GetMaxX() - 2, kStatusBottom, under.data());
}

void PutStatusLine(const std::vector<uint8_t>& under) {
    if (under.empty()) return;
    HidePointer();
    PutImage(2, kStatusTop, under.data(), CopyPut);
    ShowPointer();
}

// A line in the status line's manner; a partner's in blue, not as the
// game's own. One too wide for the status line's letters (a long line of
// wide ones) is written in the narrow 8 x 8 letters instead.
void DrawTalk(const std::string& text, uint8_t colour = 1) {
    HidePointer();
    SetFillStyle(SolidFill, 15);
    Bar(2, kStatusTop, GetMaxX() - 2, kStatusBottom);
    SetColor(colour);
    SetTextStyle(SmallFont, HorizDir, 7);
    if (TextWidth(text) <= GetMaxX() - 8) {
        const int x = (GetMaxX() - TextWidth(text)) / 2;
        OutTextXY(x, kStatusTop, text);
        OutTextXY(x + 1, kStatusTop, text);
    } else {
        SetTextStyle(DefaultFont, HorizDir, 1);
        OutTextXY(std::max(4, (GetMaxX() - TextWidth(text)) / 2), kStatusTop + 11, text);
        SetTextStyle(SmallFont, HorizDir, 7);
    }
    ShowPointer();
}

// The partner's line leaves at the player's next key or after a while;
// when the game drew its own line meanwhile, that one stays.
void ShowHeard() {
    if (Talk.showing) {
        if (StatusLinesDrawn() != Talk.statusAt) {
            Talk.showing = false;
        } else if (KeysRead() != Talk.keysAt || NowMs() - Talk.shownAtMs >= kLineShownMs) {
            PutStatusLine(Talk.under);
            Talk.showing = false;
        }
    }
    if (Talk.heard.empty() || !Link.game || !Link.session) return;
    if (!Talk.showing) SaveStatusLine(Talk.under);
    DrawTalk(std::exchange(Talk.heard, std::string()));
    Beep(600, 10);
    Talk.showing = true;
    Talk.shownAtMs = NowMs();
    Talk.keysAt = KeysRead();
    Talk.statusAt = StatusLinesDrawn();
    Link.session->WakeAt(Talk.shownAtMs + kLineShownMs);
}

// Wrapped to the window's 53 columns at a blank where there is one,
// continued rows indented.
std::vector<std::string> TalkRows() {
    constexpr size_t kWidth = 53;
    std::vector<std::string> rows;
    for (const std::string& line : Talk.lines) {
        std::string rest = line;
        bool first = true;
        while (!rest.empty()) {
            const size_t room = first ? kWidth : kWidth - 2;
            size_t cut = rest.size();
            if (cut > room) {
                cut = rest.rfind(' ', room);
                if (cut == std::string::npos || cut == 0) cut = room;
            }
            rows.push_back((first ? "" : "  ") + rest.substr(0, cut));
            rest.erase(0, cut);
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            first = false;
        }
    }
    return rows;
}

// The last lines said in this link, in a window like Info's, a page at a
// time; the screen under it put back exactly.
void ShowLinesSaid() {
    constexpr size_t kRows = 21;
    std::vector<std::string> rows = TalkRows();
    if (rows.empty()) rows.push_back("Nothing has been said in this link yet.");
    const size_t pages = (rows.size() + kRows - 1) / kRows;
    HidePointer();
    std::vector<uint8_t> under(ImageSize(100, 50, 540, 310));
    GetImage(100, 50, 540, 310, under.data());
    DrawInfoFrame();
    SetTextJustify(CenterText, CenterText);
    SetTextStyle(DefaultFont, HorizDir, 1);
    for (size_t page = 0; page < pages; ++page) {
        SetFillStyle(SolidFill, 7);
        Bar(103, 71, 537, 307);
        SetColor(15);
        OutTextXY(320, 60, "Said in this link");
        for (size_t i = 0; i < kRows && page * kRows + i < rows.size(); ++i) {
            std::string row = rows[page * kRows + i];
            row.resize(53, ' ');
            OutTextXY(320, int(80 + 10 * i), row);
        }
        SetColor(0);
        char foot[96];
        std::snprintf(foot, sizeof foot, " Pg %zu/%zu               <Press Enter or mouse button> ", page + 1, pages);
        OutTextXY(320, 300, foot);
        Beep(100, 10);
        ShowPointer();
        WaitKeyOrClick();
        HidePointer();
    }
    SetTextJustify(LeftText, TopText);
    PutImage(100, 50, under.data(), CopyPut);
    ShowPointer();
    ClearKeyFlags();
    Beep(100, 10);
}

bool SayGone() { return !Link.session || !Link.session->Playing() || GameState.NewGameRequested; }

// "Say: " in the status line: Enter sends, Esc cancels, F12 shows the
// lines said instead. The status line comes back as it was, and the key
// that ended the line is spent.
void SayLine(bool lines) {
    link::Session* s = Link.session.get();
    if (Talk.showing) {
        PutStatusLine(Talk.under);
        Talk.showing = false;
    }
    std::vector<uint8_t> under;
    SaveStatusLine(under);
    const TKeyFlags& keys = GameState.KeyFlags;
    if (!lines && !s->CanSay()) {
        Refusal("Link: " + s->PartnerName() + "'s program cannot show lines");
    } else if (!lines) {
        const std::string prompt = "Say: ";
        std::string text;
        Link.said = prompt;
        DrawTalk(prompt, 0);
        Beep(100, 10);
        for (;;) {
            ClearKeyFlags();
            if (SayGone()) break;
            if (!PollKey()) continue;
            const char c = char(GameState.LastKey);
            if (keys.Esc) break;
            if (keys.F12) {
                lines = true;
                break;
            }
            if (keys.Enter) {
                if (s->Say(text)) KeepLine(LinkName(s->GetRole() == link::Session::Role::Host) + ": " + text);
                break;
            }
            if (keys.Backspace && !text.empty()) text.pop_back();
            if (keys.Printable && c >= 32 && c <= 126 && text.size() < link::kMaxSay) text += c;
            Link.said = prompt + text;
            DrawTalk(Link.said, 0);
        }
    }
    PutStatusLine(under);
    if (lines) ShowLinesSaid();
    Beep(100, 10);
    ClearKeyFlags();
}

}  // namespace

void LinkCommand() {
    Beep(300, 20);
    if (Link.game && Link.session && Link.session->Playing()) {
        // The link's own menu: a line for the partner, the lines said.
        Say("Link: playing with " + Link.session->PartnerName() + "   1 Say  2 Lines said : ");
        const TKeyFlags& keys = GameState.KeyFlags;
        for (;;) {
            ClearKeyFlags();
            if (SayGone()) break;
            if (!PollKey()) continue;
            const char k = char(GameState.LastKey);
            if (keys.Printable && (k == '1' || k == '2')) SayLine(k == '2');
            break;
        }
        ClearKeyFlags();
        if (!GameState.NewGameRequested) Restore();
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
    ShowHeard();
    if (Link.game && Link.session && Link.session->PartnerAsksNewGame() && !Link.asking) AnswerPartner();
}

void LinkHeard() { ShowHeard(); }

void LinkSayCommand() {
    Beep(300, 20);
    if (!Link.game || !Link.session || !Link.session->Playing()) return;
    SayLine(false);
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
