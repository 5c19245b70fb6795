// What the hosts compute without a window: the key map (presses and text in,
// PC keystrokes out, on several layouts), the pacing of mouse buttons, the
// letterbox and the window <-> screen mapping, the DOS time of day.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/common/command_line.h"
#include "hosts/common/frame_pacer.h"
#include "core/game.h"
#include "core/game_state.h"
#include "hosts/common/input_pacer.h"
#include "hosts/common/keymap.h"
#include "hosts/common/letterbox.h"
#include "hosts/common/scaler.h"
#include "hosts/common/time_of_day.h"
#include "hosts/common/window_rules.h"
#include "hosts/win32/keys.h"
#include "input/input.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "platform/mouse.h"
#include "tests/fake_host.h"

namespace korvo::test {
namespace {

using common::InputEvent;
using common::InputPacer;
namespace Key = common::Key;
using common::KeyDecision;
using common::KeyPress;
using common::KeyTranslator;
using common::Keystroke;
namespace Mod = common::Mod;

// ---- key map ----

// One key press as the window systems report it: where the key is, the
// modifiers, the character the layout puts on it, then the text it typed
// (SDL, X11, Windows); and as a browser does, in one event: the key's code
// and the text with the modifiers applied, or the key's name.
struct KeyCase {
    const char* what;
    uint16_t key;
    uint16_t mods;
    uint32_t layoutChar;
    const char* text;  // UTF-8; nullptr: no text event follows
    const char* code;  // KeyboardEvent.code
    const char* typed;  // KeyboardEvent.key
    std::vector<Keystroke> want;
};

std::vector<Keystroke> Type(KeyTranslator& t, const KeyCase& c) {
    KeyPress p;
    p.key = c.key;
    p.mods = c.mods;
    p.layoutChar = c.layoutChar;
    KeyDecision d = t.KeyDown(p);
    std::vector<Keystroke> out;
    if (d.kind == KeyDecision::Keystroke) out.push_back({d.ascii, d.scan});
    if (c.text)
        for (const Keystroke& k : t.Text(c.text)) out.push_back(k);
    return out;
}

// The key at the same place as the Windows host reads it: from the set-1
// scan code (and E0 prefix) that Windows reports for it.
uint16_t WindowsKey(uint16_t key) {
    for (int extended = 0; extended < 2; ++extended)
        for (int scan = 1; scan < 0x80; ++scan)
            if (win32::UsageFromScan(uint8_t(scan), extended, 0) == key) return key;
    return 0;
}

TEST(KeyMap, KeysOnEveryLayoutGiveTheGamesBytes) {
    const KeyCase cases[] = {
        // US layout.
        {"us a", Key::A, 0, 'a', "a", "KeyA", "a", {{'a', 30}}},
        {"us shift a", Key::A, Mod::Shift, 'a', "A", "KeyA", "A", {{'A', 30}}},
        {"us 7", Key::Num1 + 6, 0, '7', "7", "Digit7", "7", {{'7', 8}}},
        {"us f", Key::A + 5, 0, 'f', "f", "KeyF", "f", {{'f', 33}}},
        {"us space", Key::Space, 0, ' ', " ", "Space", " ", {{' ', 57}}},
        {"us enter", Key::Return, 0, '\r', nullptr, "Enter", "Enter", {{13, 28}}},
        {"us F1", Key::F1, 0, 0, nullptr, "F1", "F1", {{0, 59}}},
        {"us shift F1", Key::F1, Mod::Shift, 0, nullptr, "F1", "F1", {{0, 84}}},
        {"us ctrl a swallows its text", Key::A, Mod::Ctrl, 'a', "a", "KeyA", "a", {{1, 30}}},
        {"us alt a", Key::A, Mod::Alt, 'a', "a", "KeyA", "a", {{0, 30}}},
        {"us up", Key::Up, 0, 0, nullptr, "ArrowUp", "ArrowUp", {{0, 72}}},
        // German: the letters are where the layout puts them, the scan code
        // is the key's place.
        {"de z on the Y key", Key::Z - 1, 0, 'z', "z", "KeyY", "z", {{'z', 21}}},
        {"de y on the Z key", Key::Z, 0, 'y', "y", "KeyZ", "y", {{'y', 44}}},
        {"de AltGr+q", Key::A + 16, Mod::AltGr, 'q', "@", "KeyQ", "@", {{'@', 16}}},
        {"de umlaut", Key::Semicolon, 0, 0xF6, "\xC3\xB6", "Semicolon", "\xC3\xB6", {{0x94, 0}}},
        {"de sharp s is the PC's", Key::Minus, 0, 0xDF, "\xC3\x9F", "Minus", "\xC3\x9F", {{0xE1, 0}}},
        // French: a dead circumflex types nothing, then the vowel brings é-like text.
        {"fr dead key", Key::LeftBracket, 0, 0, nullptr, "BracketLeft", "Dead", {}},
        {"fr e acute", Key::Num1 + 1, 0, 0xE9, "\xC3\xA9", "Digit2", "\xC3\xA9", {{0x82, 0}}},
        {"fr a on the Q key", Key::A + 16, 0, 'a', "a", "KeyQ", "a", {{'a', 16}}},
        // Russian: Cyrillic text has no byte in the game: the key's US
        // character comes instead, with the key's scan code.
        {"ru a key (ef)", Key::A, 0, 0x444, "\xD1\x84", "KeyA", "\xD1\x84", {{'a', 30}}},
        {"ru shift a key (EF)", Key::A, Mod::Shift, 0x444, "\xD0\xA4", "KeyA", "\xD0\xA4", {{'A', 30}}},
        {"ru caps lock", Key::A, Mod::CapsLock, 0x444, "\xD0\xA4", "KeyA", "\xD0\xA4", {{'A', 30}}},
        {"ru f key (a) mirrors", Key::A + 5, 0, 0x430, "\xD0\xB0", "KeyF", "\xD0\xB0", {{'f', 33}}},
        {"ru b key", Key::A + 1, 0, 0x438, "\xD0\xB8", "KeyB", "\xD0\xB8", {{'b', 48}}},
        {"ru comma key (be)", Key::Comma, 0, 0x431, "\xD0\xB1", "Comma", "\xD0\xB1", {{',', 51}}},
        {"ru digit", Key::Num1 + 4, 0, '5', "5", "Digit5", "5", {{'5', 6}}},
        {"ru ctrl a", Key::A, Mod::Ctrl, 0x444, "\xD1\x84", "KeyA", "\xD1\x84", {{1, 30}}},
        {"ru F1", Key::F1, 0, 0, nullptr, "F1", "F1", {{0, 59}}},
        // Greek: the PC's alpha is a mathematical sign, not the letter key.
        {"el a key (alpha)", Key::A, 0, 0x3B1, "\xCE\xB1", "KeyA", "\xCE\xB1", {{'a', 30}}},
        {"el b key (beta)", Key::A + 1, 0, 0x3B2, "\xCE\xB2", "KeyB", "\xCE\xB2", {{'b', 48}}},
    };
    for (const KeyCase& c : cases) {
        KeyTranslator t;
        EXPECT_EQ(Type(t, c), c.want) << c.what;
        // The Windows host's entry: the press as WM_KEYDOWN's set-1 scan code.
        KeyCase w = c;
        w.key = WindowsKey(c.key);
        KeyTranslator wt;
        EXPECT_EQ(Type(wt, w), c.want) << c.what << " (Windows)";
        KeyTranslator b;
        KeyTranslator::Typed got = b.KeyEvent(c.code, c.typed, c.mods, false);
        EXPECT_EQ(got.strokes, c.want) << c.what << " (browser)";
    }
}

// The BIOS's codes of the extended keys and their Shift, Ctrl and Alt forms,
// written out as the PC's keyboard reference lists them.
TEST(KeyMap, ExtendedKeysGiveTheBiosCodesWithEveryModifier) {
    struct Case {
        uint16_t key, mods;
        uint8_t ascii, scan;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 10; ++i) {
        const uint16_t f = uint16_t(Key::F1 + i);
        cases.push_back({f, 0, 0, uint8_t(59 + i)});
        cases.push_back({f, Mod::Shift, 0, uint8_t(84 + i)});
        cases.push_back({f, Mod::Ctrl, 0, uint8_t(94 + i)});
        cases.push_back({f, Mod::Alt, 0, uint8_t(104 + i)});
        // Alt with a digit key: 1 to 9, then 0.
        cases.push_back({uint16_t(Key::Num1 + i), Mod::Alt, 0, uint8_t(120 + i)});
    }
    for (auto [mods, scan] : {std::pair{0, 134}, {Mod::Shift, 136}, {Mod::Ctrl, 138}, {Mod::Alt, 140}})
        cases.push_back({Key::F12, uint16_t(mods), 0, uint8_t(scan)});
    const struct {
        uint16_t key, keypad;
        uint8_t plain, ctrl, alt;
    } nav[] = {
        {Key::Home, Key::Kp7, 71, 119, 151},   {Key::Up, Key::Kp8, 72, 141, 152},
        {Key::PageUp, Key::Kp9, 73, 132, 153}, {Key::Left, Key::Kp4, 75, 115, 155},
        {Key::Right, Key::Kp6, 77, 116, 157},  {Key::End, Key::Kp1, 79, 117, 159},
        {Key::Down, Key::Kp2, 80, 145, 160},   {Key::PageDown, Key::Kp3, 81, 118, 161},
        {Key::Insert, Key::Kp0, 82, 146, 162}, {Key::Delete, Key::KpPeriod, 83, 147, 163},
    };
    for (const auto& n : nav) {
        cases.push_back({n.key, 0, 0, n.plain});
        cases.push_back({n.key, Mod::Shift, 0, n.plain});
        cases.push_back({n.key, Mod::Ctrl, 0, n.ctrl});
        cases.push_back({n.key, Mod::Alt, 0, n.alt});
        // The keypad without Num Lock: the same keys, but Alt types a code.
        cases.push_back({n.keypad, 0, 0, n.plain});
        cases.push_back({n.keypad, Mod::Ctrl, 0, n.ctrl});
    }
    cases.push_back({Key::Tab, 0, 9, 15});
    cases.push_back({Key::Tab, Mod::Shift, 0, 15});
    cases.push_back({Key::Tab, Mod::Ctrl, 0, 148});
    cases.push_back({Key::Minus, Mod::Alt, 0, 130});
    cases.push_back({Key::Equals, Mod::Alt, 0, 131});
    cases.push_back({uint16_t(Key::Num1 + 1), Mod::Ctrl, 0, 3});  // Ctrl-2: the NUL keystroke
    for (const Case& c : cases) {
        KeyPress p;
        p.key = c.key;
        p.mods = c.mods;
        p.layoutChar = common::UsLayoutChar(c.key, 0);
        const KeyDecision d = common::DecideKeyDown(p);
        EXPECT_EQ(d.kind, KeyDecision::Keystroke) << "key " << c.key << " mods " << c.mods;
        EXPECT_EQ(d.ascii, c.ascii) << "key " << c.key << " mods " << c.mods;
        EXPECT_EQ(d.scan, c.scan) << "key " << c.key << " mods " << c.mods;
    }
}

TEST(KeyMap, AKeyRepeatNeverTogglesFullscreenNorBreaks) {
    struct Case {
        const char* what;
        uint16_t key, mods;
        const char* code;
        KeyDecision::Kind first;
    };
    const Case cases[] = {
        {"F11", Key::F11, 0, "F11", KeyDecision::ToggleFullscreen},
        {"Alt+Enter", Key::Return, Mod::Alt, "Enter", KeyDecision::ToggleFullscreen},
        {"AltGr+keypad Enter", Key::KpEnter, Mod::AltGr, "NumpadEnter", KeyDecision::ToggleFullscreen},
        {"Ctrl+Pause", Key::Pause, Mod::Ctrl, "Pause", KeyDecision::CtrlBreak},
    };
    for (const Case& c : cases) {
        for (bool repeat : {false, true}) {
            const KeyDecision::Kind want = repeat ? KeyDecision::Nothing : c.first;
            KeyTranslator t;
            KeyPress p;
            p.key = c.key;
            p.mods = c.mods;
            p.repeat = repeat;
            EXPECT_EQ(t.KeyDown(p).kind, want) << c.what << (repeat ? " repeated" : "");
            EXPECT_TRUE(t.Text("\r").empty()) << c.what;
            KeyTranslator b;
            KeyTranslator::Typed got = b.KeyEvent(c.code, c.code, c.mods, repeat);
            EXPECT_EQ(got.decision.kind, want) << c.what << (repeat ? " repeated" : "") << " (browser)";
            EXPECT_TRUE(got.strokes.empty()) << c.what << " (browser)";
        }
    }
}

TEST(KeyMap, TextFromElsewhereHasNoScanCodeAndForeignTextFromNoKeyIsDropped) {
    KeyTranslator t;
    // An input method commits text without a key of its own.
    EXPECT_EQ(t.Text("ab"), (std::vector<Keystroke>{{'a', 0}, {'b', 0}}));
    EXPECT_TRUE(t.Text("\xD1\x84").empty());
    // Only the first character of a key's text is the key's.
    KeyPress p;
    p.key = Key::A;
    p.layoutChar = 0x444;
    t.KeyDown(p);
    EXPECT_EQ(t.Text("\xD1\x84\xD1\x84"), (std::vector<Keystroke>{{'a', 30}}));
}

TEST(KeyMap, UsCharacterOfEachKey) {
    EXPECT_EQ(common::UsLayoutChar(Key::Z, 0), 'z');
    EXPECT_EQ(common::UsLayoutChar(Key::Z, Mod::Shift | Mod::CapsLock), 'z');
    EXPECT_EQ(common::UsLayoutChar(Key::Num0, Mod::Shift), ')');
    EXPECT_EQ(common::UsLayoutChar(Key::Apostrophe, Mod::Shift), '"');
    EXPECT_EQ(common::UsLayoutChar(Key::Kp5, Mod::NumLock), '5');
    EXPECT_EQ(common::UsLayoutChar(Key::Kp5, 0), 0);
    EXPECT_EQ(common::UsLayoutChar(Key::F1, 0), 0);
}

// ---- mouse button pacing ----

// The platform's mouse driver fed by the pacer, as a host's Poll does.
struct PacedHost : FakeHost {
    InputPacer pacer;
    void Poll() override {
        pacer.CountPoll();
        InputEvent e;
        while (pacer.Next(e)) {
            if (e.kind == InputEvent::Keystroke) {
                PushKeystroke(e.ascii, e.scan);
                continue;
            }
            if (e.x >= 0) MouseMoveTo(e.x, e.y);
            if (e.kind == InputEvent::Button) MouseButton(e.button, e.down);
        }
    }
};

// What MousePress reports query after query until the queue is empty: the
// distinct states in order.
std::vector<int> StatesSeen(PacedHost& host, int queries = 40) {
    std::vector<int> seen;
    for (int i = 0; i < queries; ++i) {
        int s = MousePress() | int(MouseButtonsDown()) << 4;
        if (seen.empty() || seen.back() != s) seen.push_back(s);
    }
    EXPECT_FALSE(host.pacer.Holding());
    return seen;
}

TEST(MousePacing, ButtonChangesWithinOneDelayAreAllSeenInOrder) {
    PacedHost host;
    MouseInit();
    // Right down, left down, right up, all while the game waits out a Delay.
    host.pacer.Push(InputEvent::Press(1, true, 100, 100));
    host.pacer.Push(InputEvent::Press(0, true, 200, 150));
    host.pacer.Push(InputEvent::Press(1, false, 200, 150));
    Delay(400);
    // MousePress: the state (left alone reads 1); the low nibble; the
    // buttons held in the high one.
    EXPECT_EQ(StatesSeen(host), (std::vector<int>{2 | 2 << 4, 3 | 3 << 4, 1 | 1 << 4}));
    EXPECT_EQ(MouseButtonsDown(), 1u) << "left held at the end";
    EXPECT_EQ(GameState.PressX, 200);
    EXPECT_EQ(GameState.PressY, 150);
}

TEST(MousePacing, AClickBetweenTwoQueriesIsSeenAndMovesWaitTheirTurn) {
    PacedHost host;
    MouseInit();
    host.pacer.Push(InputEvent::MoveTo(50, 60));
    host.pacer.Push(InputEvent::Press(0, true, 50, 60));
    host.pacer.Push(InputEvent::MoveTo(300, 300));  // dragged away, then let go
    host.pacer.Push(InputEvent::Press(0, false, 300, 300));
    host.pacer.Push(InputEvent::Key('x', 45));
    EXPECT_EQ(MousePress(), 1) << "the press is seen at the first query";
    EXPECT_EQ(GameState.PressX, 50);
    EXPECT_FALSE(KeyWaiting()) << "the key stays behind the release";
    EXPECT_EQ(MousePress(), 1);
    EXPECT_EQ(MousePress(), 1) << "a key poll is no look at the buttons";
    EXPECT_EQ(MousePress(), 0) << "released after the game has looked three times";
    EXPECT_EQ(CurrentPointer().x, 300);
    EXPECT_TRUE(KeyWaiting());
}

// A host on a virtual clock whose input arrives at set times, handed over
// while the game waits out a Delay (as a window's event queue is read during
// one) or at its next poll.
struct TimedHost : PacedHost {
    struct Arrival {
        uint64_t atUs;
        std::vector<InputEvent> events;
    };
    std::vector<Arrival> arrivals;
    bool deliverInDelay = true;
    uint64_t endedUs = 0;

    void Arrive() {
        while (!arrivals.empty() && arrivals.front().atUs <= now) {
            for (const InputEvent& e : arrivals.front().events) pacer.Push(e);
            arrivals.erase(arrivals.begin());
        }
    }
    void WaitUntil(uint64_t deadlineUs) override {
        PacedHost::WaitUntil(deadlineUs);
        Arrive();
        if (deliverInDelay) common::DeliverDue(pacer);
    }
    // Polls take no time: a game that only polls is moved on to the next
    // arrival, as a real one would wait for it.
    void Idle() override {
        if (!arrivals.empty() && !pacer.Holding()) now = std::max(now, arrivals.front().atUs);
        Arrive();
    }
};

// A click of no length while the winner is announced, at every moment of
// the 40 ms waits: the flashing stops at once (the text black), and a second
// such click ends the announcement. Keys long after stand in for a lost
// release (the game would wait for a key).
TEST(MousePacing, ZeroLengthClicksEndTheWinnersAnnouncement) {
    for (bool inDelay : {true, false}) {
        for (uint64_t offsetMs : {0, 7, 13, 20, 33, 39}) {
            TimedHost host;
            host.deliverInDelay = inDelay;
            InitFleetTable();
            InitGraph(EGA, EGAHi, "");
            MouseInit();
            GameState.TotalShipCells = GameState.PlayerHits = 3;
            const std::vector<InputEvent> click = {InputEvent::Press(0, true, 300, 300),
                                                   InputEvent::Press(0, false, 300, 300)};
            const uint64_t first = (1000 + offsetMs) * 1000, second = first + 1500000;
            host.arrivals = {{first, click}, {second, click},
                             {30000000, {InputEvent::Key(13, 28)}}, {31000000, {InputEvent::Key(13, 28)}}};
            AnnounceWinner();
            const std::string at = (inDelay ? "in a delay, +" : "at a poll, +") + std::to_string(offsetMs) + " ms";
            EXPECT_GE(host.now, second) << at;
            EXPECT_LT(host.now, second + 100000) << at << ": the second click ends it";
            EXPECT_EQ(host.arrivals.size(), 2u) << at << ": no key was needed";
            EXPECT_FALSE(host.pacer.Holding()) << at;
            EXPECT_EQ(MouseButtonsDown(), 0u) << at << ": the release was not lost";
            CloseGraph();
        }
    }
}

// A game reading only keys does not hold up the keys behind a click.
TEST(MousePacing, KeysBehindAClickReachAGameThatReadsOnlyKeys) {
    PacedHost host;
    MouseInit();
    host.pacer.Push(InputEvent::Press(0, true, 10, 10));
    host.pacer.Push(InputEvent::Press(0, false, 10, 10));
    host.pacer.Push(InputEvent::Key('5', 6));
    int polls = 0;
    while (!KeyWaiting() && polls < 1000) ++polls;
    EXPECT_LT(polls, 1000);
    EXPECT_EQ(ReadRawKey(), uint8_t('5'));
}

TEST(MousePacing, ReleasesOfButtonsThatAreUpTakeNoTurn) {
    InputPacer p;
    for (int b = 0; b < 3; ++b) p.Push(InputEvent::Press(b, false, -1, -1));  // focus lost
    EXPECT_FALSE(p.Holding());
    p.Push(InputEvent::Press(0, true, 1, 2));
    p.Push(InputEvent::Press(0, true, 3, 4));  // a repeat of the same state
    InputEvent e;
    ASSERT_TRUE(p.Next(e));
    EXPECT_FALSE(p.Holding());
    EXPECT_EQ(p.ButtonsAfterQueue(), 1u);
}

// ---- letterbox and window mapping ----

TEST(Letterbox, LargestCentredFourThreeAreaAtOddSizes) {
    struct Case {
        int w, h;
        common::Area want;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},     {641, 481, {0, 0, 641, 480}},
        {1280, 1024, {0, 32, 1280, 960}}, {1366, 768, {171, 0, 1024, 768}},
        {1000, 3, {498, 0, 4, 3}},        {3, 1000, {0, 499, 3, 2}},
        {1, 1, {0, 0, 1, 1}},             {0, 0, {0, 0, 1, 1}},
        {799, 601, {0, 1, 799, 599}},
    };
    for (const Case& c : cases) {
        common::Area a = common::Letterbox(c.w, c.h);
        EXPECT_EQ(a.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(a.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(a.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(a.h, c.want.h) << c.w << "x" << c.h;
    }
}

TEST(Letterbox, EveryScreenPixelMapsToAWindowPointAndBack) {
    struct Case {
        int pw, ph;     // window size in pixels
        double scale;   // pixels per window point (HiDPI)
    };
    const Case cases[] = {{640, 480, 1}, {641, 481, 1}, {1366, 768, 1}, {1920, 1080, 2},
                          {2001, 1499, 1.5}, {1280, 1024, 1}, {853, 701, 1.25}};
    for (const Case& c : cases) {
        common::WindowGeometry g;
        g.picture = common::Letterbox(c.pw, c.ph);
        g.scaleX = g.scaleY = c.scale;
        int bad = 0;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; x += (y % 7 == 0 ? 1 : 37)) {
                int wx, wy, bx, by;
                g.ScreenToWindow(x, y, wx, wy);
                g.WindowToScreen(wx, wy, bx, by);
                if (bx != x || by != y) ++bad;
            }
        EXPECT_EQ(bad, 0) << c.pw << "x" << c.ph << " at " << c.scale;
        // The bars and the window's edges give the nearest edge pixel.
        int x, y;
        g.WindowToScreen(0, 0, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        g.WindowToScreen(int(c.pw / c.scale) - 1, int(c.ph / c.scale) - 1, x, y);
        EXPECT_EQ(x, 639);
        EXPECT_EQ(y, 349);
        g.WindowToScreen(-5, 100000, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 349);
    }
}

// The scaler at odd output sizes: it writes its area and nothing beside it,
// a changed pixel is redrawn and reported, and a screen of one colour comes
// out in that colour everywhere.
TEST(Scaler, OddSizesStayInsideTheirAreaAndReportWhatChanged) {
    const int sizes[][2] = {{1, 1}, {3, 2}, {641, 481}, {1279, 959}, {853, 640}, {640, 350}};
    uint32_t pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = 0x01010101u * uint32_t(i * 16 + 1);
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1], pitchPx = w + 3;
        const uint32_t canary = 0xDEADBEEF;
        std::vector<uint32_t> out(size_t(pitchPx) * (h + 1), canary);
        std::vector<uint8_t> frame(640 * 350, 7);
        common::SharpScaler s;
        s.Configure(w, h, pal);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        const auto& first = s.Update(frame.data(), dst, pitchPx * 4, false);
        ASSERT_FALSE(first.empty()) << w << "x" << h;
        int stray = 0, wrong = 0;
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x < pitchPx; ++x) {
                uint32_t v = out[size_t(y) * pitchPx + x];
                bool inside = x < w && y < h;
                if (!inside && v != canary) ++stray;
                if (inside && v != pal[7]) ++wrong;
            }
        EXPECT_EQ(stray, 0) << w << "x" << h << ": written beside the area";
        EXPECT_EQ(wrong, 0) << w << "x" << h << ": one colour in, one colour out";
        // One pixel in the middle changes: what changes in the output lies
        // inside a reported rectangle (and, at the screen's size or more,
        // something does; smaller, the pixel may fall between samples).
        frame[175 * 640 + 320] = 15;
        const auto& rects = s.Update(frame.data(), dst, pitchPx * 4, false);
        if (w >= 640 && h >= 350) {
            EXPECT_FALSE(rects.empty()) << w << "x" << h;
        }
        int changedOutside = 0, changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (out[size_t(y) * pitchPx + x] == pal[7]) continue;
                ++changed;
                bool in = false;
                for (const auto& r : rects) in |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                if (!in) ++changedOutside;
            }
        if (w >= 640 && h >= 350) {
            EXPECT_GT(changed, 0) << w << "x" << h;
        }
        EXPECT_EQ(changedOutside, 0) << w << "x" << h;
        for (const auto& r : rects) {
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.w, w);
            EXPECT_LE(r.y + r.h, h);
        }
    }
}

// ---- the rules every window host keeps ----

TEST(HostRules, AFrameOnlyOnANewGenerationOncePerRefreshAndNeverPastTheDeadline) {
    FakeHost host;
    InitGraph(EGA, EGAHi, "");
    common::FramePacer p;
    p.SetRefreshHz(1);  // "the hardware's default": still 60 Hz
    EXPECT_EQ(p.RefreshUs(), common::FramePacer::kDefaultRefreshUs);
    p.SetRefreshHz(50);
    EXPECT_EQ(p.RefreshUs(), 20000u);
    EXPECT_TRUE(p.Wanted()) << "a fresh display wants its first frame";
    p.Composed(FrameGeneration());
    p.Presented(1000000);
    EXPECT_FALSE(p.Wanted()) << "nothing moved on";
    EXPECT_TRUE(p.Wanted(true)) << "the host's own picture must be redrawn";
    PutPixel(1, 1, 15);
    EXPECT_TRUE(p.Wanted()) << "a new generation";
    EXPECT_EQ(p.NextUs(), 1020000u) << "at most one per refresh";
    EXPECT_TRUE(common::FramePacer::EndsInTime(0, 1000, 0)) << "outside a Delay";
    EXPECT_TRUE(common::FramePacer::EndsInTime(5000, 1000, 6200));
    EXPECT_FALSE(common::FramePacer::EndsInTime(5000, 1000, 6199)) << "past the deadline";
    p.Forget();
    PutPixel(1, 1, 0);
    p.Composed(FrameGeneration());
    EXPECT_FALSE(p.Wanted());
}

TEST(HostRules, HeldButtonsAreLetGoWhenTheWindowLosesFocusAndIdleWaitsForNothingHeldBack) {
    InputPacer p;
    common::LetGoOfButtons(p);
    EXPECT_FALSE(p.Holding()) << "nothing held, nothing to let go";
    EXPECT_TRUE(common::IdleMayWait(p));
    p.Push(InputEvent::Press(0, true, 5, 5));
    p.Push(InputEvent::Press(2, true, 5, 5));
    common::LetGoOfButtons(p);
    EXPECT_EQ(p.ButtonsAfterQueue(), 0u);
    EXPECT_FALSE(common::IdleMayWait(p));
    InputEvent e;
    int releases = 0;
    for (int polls = 0; polls < 4 * InputPacer::kBlindPolls + 8; ++polls) {
        p.CountPoll();
        while (p.Next(e)) releases += e.kind == InputEvent::Button && !e.down;
    }
    EXPECT_EQ(releases, 2);
}

TEST(HostRules, TheWindowOpensAtTheLargest4To3SizeThatLeavesRoomForFrameAndPanels) {
    const int cases[][4] = {{1024, 768, 936, 702}, {1366, 768, 936, 702}, {1920, 1080, 1352, 1014},
                            {2560, 1440, 1832, 1374}, {300, 200, 180, 135}};
    for (const auto& c : cases) {
        const common::ClientSize s = common::DefaultWindowSize(c[0], c[1]);
        EXPECT_EQ(s.w, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(s.h, c[3]) << c[0] << "x" << c[1];
    }
}

TEST(HostRules, TheCommandLineIsAnsweredBeforeAnythingOpens) {
    struct Case {
        std::vector<const char*> args;
        bool answered, mistake;
        int code;
        const char* starts;
    };
    const Case cases[] = {
        {{"korvo"}, false, false, 0, ""},
        {{"korvo", "--fullscreen"}, false, false, 0, ""},
        {{"korvo", "--help"}, true, false, 0, "Usage: korvo "},
        {{"korvo", "--version"}, true, false, 0, "korvo "},
        {{"korvo", "--bogus"}, true, true, 2, "korvo: unknown option '--bogus'\nUsage: korvo "},
    };
    for (const Case& c : cases) {
        common::Answer a;
        const bool answered = common::AnswerCommandLine(
            common::ParseCommandLine(int(c.args.size()), c.args.data()), "korvo", a);
        EXPECT_EQ(answered, c.answered) << c.args.back();
        if (!answered) continue;
        EXPECT_EQ(a.mistake, c.mistake) << c.args.back();
        EXPECT_EQ(a.exitCode, c.code) << c.args.back();
        EXPECT_EQ(a.text.rfind(c.starts, 0), 0u) << a.text;
    }
}

// The usage in a message box (a proportional font, wrapping at its own
// edge): every option and key a name at the margin, its meaning under it
// indented alike, no line long enough for the box to break it, and the
// same words as the terminal's.
TEST(HostRules, TheUsageInABoxLaysOutEveryOptionAlike) {
    const std::string terminal = common::UsageText("korvo"), box = common::UsageBoxText("korvo");
    auto lines = [](const std::string& t) {
        std::vector<std::string> out;
        for (size_t at = 0; at < t.size();) {
            size_t end = t.find('\n', at);
            out.push_back(t.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    auto words = [](const std::string& t) {
        std::string out;
        for (char c : t) {
            if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    // The terminal's items: "  NAME" and the meaning from column 16 on,
    // continued on lines indented to it.
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string& l : lines(terminal)) {
        if (l.rfind("  ", 0) == 0 && l.size() > 2 && l[2] != ' ') {
            const std::string name = l.size() > 16 && l[15] == ' ' ? words(l.substr(0, 16)) : words(l);
            items.push_back({name, l.size() > 16 && l[15] == ' ' ? words(l.substr(16)) : ""});
        } else if (l.rfind(std::string(16, ' '), 0) == 0 && !items.empty()) {
            items.back().second += (items.back().second.empty() ? "" : " ") + words(l);
        }
    }
    ASSERT_GE(items.size(), 11u) << terminal;
    const std::vector<std::string> b = lines(box);
    for (const std::string& l : b) {
        EXPECT_LE(l.size(), 64u) << l;
        const size_t lead = l.find_first_not_of(' ');
        EXPECT_TRUE(lead == 0 || lead == 4 || lead == std::string::npos) << "ragged: '" << l << "'";
    }
    for (const auto& [name, meaning] : items) {
        auto at = std::find(b.begin(), b.end(), name);
        ASSERT_NE(at, b.end()) << "no line of its own for " << name << " in\n" << box;
        std::string under;
        for (++at; at != b.end() && at->rfind("    ", 0) == 0; ++at) under += (under.empty() ? "" : " ") + words(*at);
        EXPECT_EQ(under, meaning) << name;
    }
    EXPECT_EQ(b.front(), "Usage:");
    EXPECT_EQ(words(terminal.substr(0, terminal.find("\n\n"))).find("Usage: korvo [--fullscreen | --window]"), 0u);
}

// ---- time of day ----

TEST(TimeOfDay, MovesInTimerTicksOnBothClocks) {
    int h, m, s, hs;
    // A real clock: every moment within one tick reads the same.
    const uint64_t noon = 12ull * 3600 * 1000000;
    uint64_t tick = (noon / kDosTickUs + 1) * kDosTickUs;  // the first tick after noon
    DosClock(tick, h, m, s, hs);
    int h2, m2, s2, hs2;
    DosClock(tick + kDosTickUs - 1, h2, m2, s2, hs2);
    EXPECT_EQ(std::make_tuple(h, m, s, hs), std::make_tuple(h2, m2, s2, hs2));
    DosClock(tick + kDosTickUs, h2, m2, s2, hs2);
    EXPECT_NE(std::make_tuple(h, m, s, hs), std::make_tuple(h2, m2, s2, hs2));
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 0);
    // Just before midnight and at it.
    DosClock(24ull * 3600 * 1000000 - 1, h, m, s, hs);
    EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(23, 59, 59));
    DosClock(0, h, m, s, hs);
    EXPECT_EQ(std::make_tuple(h, m, s, hs), std::make_tuple(0, 0, 0, 0));
    // A virtual clock: 10 ms later is the same tick, 60 ms later the next.
    DosTimeOfDay(0, 10000, h, m, s, hs);
    EXPECT_EQ(hs, 0);
    DosTimeOfDay(0, 60000, h, m, s, hs);
    EXPECT_EQ(hs, 5);
}

}  // namespace
}  // namespace korvo::test
