// Keyboard decoding, the game's mouse calls and the speaker cues.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "input/input.h"
#include "platform/mouse.h"
#include "tests/fake_host.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

// A table row holds the two bytes pushed and what decoding must leave behind. With ascii 0 the
// expected lastKey is the scan code, as 72 for Up; otherwise it is the ascii byte, as 13 for
// Enter, whose scan code 28 is dropped.
struct KeyCase {
    const char* name;
    uint8_t ascii, scan;
    bool TKeyFlags::*flag;  // nullptr: no flag but Printable may be set
    bool printable;
    uint8_t lastKey;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, OneKeystrokeSetsItsFlagsAndLastKey) {
    FakeHost host;
    const KeyCase& k = GetParam();
    ClearKeyFlags();
    ASSERT_TRUE(PushKeystroke(k.ascii, k.scan));
    ReadKeyFlags();
    TKeyFlags expected{};
    // The pointer to member lets a single test body set whichever flag the row names; a row with
    // nullptr expects no such flag.
    if (k.flag) expected.*(k.flag) = true;
    expected.Printable = k.printable;
    const TKeyFlags& got = GameState.KeyFlags;
    // The whole struct is compared, so a flag set by mistake fails the row as surely as a missing
    // one, for example Enter also setting Printable.
    EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << k.name;
    EXPECT_EQ(GameState.LastKey, k.lastKey) << k.name;
    EXPECT_FALSE(KeyWaiting()) << "the whole keystroke is read, both bytes";
}

// The rows include the edges of the printable range: 32 and '~' (126) are printable, 127 and 200
// are not. Code 102 after a zero byte equals the letter f, yet it must not count as printable.
INSTANTIATE_TEST_SUITE_P(
    Bytes, KeyTable,
    ::testing::Values(
        KeyCase{"Up", 0, 72, &TKeyFlags::Up, false, 72},
        KeyCase{"Down", 0, 80, &TKeyFlags::Down, false, 80},
        KeyCase{"Left", 0, 75, &TKeyFlags::Left, false, 75},
        KeyCase{"Right", 0, 77, &TKeyFlags::Right, false, 77},
        KeyCase{"F1", 0, 59, &TKeyFlags::F1, false, 59},
        KeyCase{"F2", 0, 60, &TKeyFlags::F2, false, 60},
        KeyCase{"F3", 0, 61, &TKeyFlags::F3, false, 61},
        KeyCase{"F4", 0, 62, &TKeyFlags::F4, false, 62},
        KeyCase{"F5", 0, 63, &TKeyFlags::F5, false, 63},
        KeyCase{"F6", 0, 64, &TKeyFlags::F6, false, 64},
        KeyCase{"F10", 0, 68, &TKeyFlags::F10, false, 68},
        KeyCase{"F7", 0, 65, &TKeyFlags::F7, false, 65},
        KeyCase{"F8", 0, 66, &TKeyFlags::F8, false, 66},
        KeyCase{"F9", 0, 67, &TKeyFlags::F9, false, 67},
        KeyCase{"Ctrl-F9 has the code of f", 0, 102, nullptr, false, 102},
        KeyCase{"Backspace", 8, 14, &TKeyFlags::Backspace, false, 8},
        KeyCase{"Enter", 13, 28, &TKeyFlags::Enter, false, 13},
        KeyCase{"Esc", 27, 1, &TKeyFlags::Esc, false, 27},
        KeyCase{"Space", 32, 57, &TKeyFlags::Space, true, 32},
        KeyCase{"letter", 'b', 48, nullptr, true, 'b'},
        KeyCase{"tilde", '~', 41, nullptr, true, '~'},
        KeyCase{"Tab", 9, 15, nullptr, false, 9},
        KeyCase{"Ctrl-C", 3, 46, nullptr, false, 3},
        KeyCase{"DEL byte", 127, 0, nullptr, false, 127},
        KeyCase{"byte above 127", 200, 0, nullptr, false, 200}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "byte above
        // 127" becomes "byte_above_127". Two row names must not become equal after this
        // replacement.
        std::string s;
        for (char c : std::string(info.param.name)) s += std::isalnum((unsigned char)c) ? c : '_';
        return s;
    });

TEST(KeyFlags, ClearLeavesEveryFlagFalseAndLastKeyBlank) {
    FakeHost host;
    // Both fields are made dirty first, so the test can tell a real clear from state that was
    // blank already.
    GameState.KeyFlags.Enter = true;
    GameState.LastKey = 'x';
    ClearKeyFlags();
    const TKeyFlags none{};
    EXPECT_EQ(0, std::memcmp(&GameState.KeyFlags, &none, sizeof none));
    EXPECT_EQ(GameState.LastKey, 32);
}

TEST(KeyFlags, ExtendedKeyComesAsZeroThenScanCode) {
    FakeHost host;
    PushKeystroke(0, 72);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadRawKey(), 0);
    // One keystroke takes two reads here. A reader that stopped at the zero would find 72 next and
    // take it for a typed letter.
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadRawKey(), 72);  // the code of 'H'
    EXPECT_FALSE(KeyWaiting());
}

TEST(KeyFlags, BufferHoldsFifteenKeystrokes) {
    FakeHost host;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(PushKeystroke('a' + i, 0));
    // The sixteenth keystroke is refused, and the reads below show that it displaced nothing: 'a'
    // to 'o' still come out in order.
    EXPECT_FALSE(PushKeystroke('z', 0));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadRawKey(), 'a' + i);
}

TEST(KeyFlags, PollingStepClicksBeforeReading) {
    FakeHost host;
    GameState.SoundOn = true;
    ClearKeyFlags();
    // With an empty buffer the poll reports false and must make no click.
    EXPECT_FALSE(PollKey());
    EXPECT_TRUE(host.speaker.empty());
    PushKeystroke(13, 28);
    EXPECT_TRUE(PollKey());
    EXPECT_TRUE(GameState.KeyFlags.Enter);
    // A click is two speaker events, tone on at 1000 Hz and then off, logged as 0 Hz, 5000
    // microseconds later.
    ASSERT_EQ(host.speaker.size(), 2u);
    EXPECT_EQ(host.speaker[0].hz, 1000u);
    EXPECT_EQ(host.speaker[1].hz, 0u);
    EXPECT_EQ(host.speaker[1].tUs - host.speaker[0].tUs, 5000u);
}

// ---- mouse ----

struct ButtonCase {
    std::vector<int> held;
    uint16_t expected;
};

TEST(MouseLayer, ButtonStatesAsTheGameReadsThem) {
    // The expected values are bits: button 0 gives 1, button 1 gives 2, button 2 gives 4, and they
    // add up, as 2 + 4 = 6. The exception is buttons 0 and 2 together, which must read as 0 and
    // not 5.
    const ButtonCase cases[] = {
        {{}, 0}, {{0}, 1}, {{1}, 2}, {{2}, 4}, {{0, 1}, 3}, {{0, 2}, 0}, {{1, 2}, 6}, {{0, 1, 2}, 7},
    };
    for (const ButtonCase& c : cases) {
        // The loop never releases a button, so each row needs a new host and MouseInit to start
        // with none held. Otherwise the row {1} after {0} would read 3, not 2.
        FakeHost host;
        MouseInit();
        for (int b : c.held) MouseButton(b, true);
        EXPECT_EQ(MousePress(), c.expected) << "buttons held: " << c.held.size();
    }
}

TEST(MouseLayer, PressPositionIsTheLastLeftPress) {
    FakeHost host;
    MouseInit();
    MouseMoveTo(100, 120);
    MouseButton(0, true);
    MouseMoveTo(300, 200);
    MouseButton(0, false);
    // The button is already up at (300, 200), so the state is 0, while the position below must
    // still be that of the press, (100, 120).
    EXPECT_EQ(MousePress(), 0);
    EXPECT_EQ(GameState.PressX, 100);
    EXPECT_EQ(GameState.PressY, 120);
    MouseMoveTo(400, 250);
    MouseButton(1, true);  // the right button does not move the press
    EXPECT_EQ(MousePress(), 2);
    EXPECT_EQ(GameState.PressX, 100);
    EXPECT_EQ(GameState.PressY, 120);
}

TEST(MouseLayer, WithoutDriverNothingIsPressed) {
    FakeHost host;
    MouseDriverPresent(false);
    MouseInit();
    MouseButton(0, true);
    MouseRegs r;
    // ax carries the function number in and the result out, so an unchanged value shows that
    // nothing handled the call.
    r.ax = MouseFn::PressInfo;
    Int33(r);
    EXPECT_EQ(r.ax, 5) << "no driver answers: the function number stays";
    EXPECT_EQ(MousePress(), 0);
    EXPECT_FALSE(CurrentPointer().visible);
}

TEST(MouseLayer, ConfinementPinsThePointerAndReleases) {
    FakeHost host;
    MouseInit();
    MouseMoveTo(50, 10);
    EXPECT_EQ(CurrentPointer().y, 20) << "the pointer never enters the title bar";
    SavePointerPos();
    SetPointerPos(319, 174);
    ConfinePointer(0);
    // While confined, a move far away to (10, 300) must leave the pointer on the single point
    // (320, 175), one more in each axis than the position set before.
    MouseMoveTo(10, 300);
    EXPECT_EQ(CurrentPointer().x, 320);
    EXPECT_EQ(CurrentPointer().y, 175);
    ConfinePointer(1);
    // The saved y is 20, not the 10 first asked for, because the position was saved after the
    // title bar limit had been applied.
    SetPointerPos(GameState.SavedPointerX, GameState.SavedPointerY);
    EXPECT_EQ(CurrentPointer().x, 50);
    EXPECT_EQ(CurrentPointer().y, 20);
    MouseMoveTo(639, 349);
    EXPECT_EQ(CurrentPointer().x, 639);
    EXPECT_EQ(CurrentPointer().y, 349);
}

TEST(MouseLayer, HideShowCountingMatchesTheDriver) {
    FakeHost host;
    MouseInit();  // ends with the hand shown
    EXPECT_TRUE(CurrentPointer().visible);
    // A show while visible must not be stored up: the single hide that follows still has to hide
    // the pointer.
    ShowPointer();  // already visible: no effect
    HidePointer();
    EXPECT_FALSE(CurrentPointer().visible);
    HidePointer();
    ShowPointer();
    EXPECT_FALSE(CurrentPointer().visible) << "two hides need two shows";
    ShowPointer();
    EXPECT_TRUE(CurrentPointer().visible);
}

TEST(MouseLayer, PointerIsDrawnOnTheFrameWithItsHotSpotNeverIntoTheScreen) {
    Game g(10);
    g->RunUntilIdle();
    std::vector<uint8_t> before = g->Screen();
    g->MouseMove(320, 200);  // between the boards, on white
    g->RunUntilIdle();
    EXPECT_EQ(g->Screen(), before) << "the pointer is an overlay";
    std::vector<uint8_t> frame = g->Frame();
    // The frame is stored row by row, 640 bytes each. With the hot spot at column 4 and the
    // pointer at x 320, picture column c lands on x = 316 + c, so column 3 is checked at 319 and
    // column 6 at 322.
    auto at = [&](int x, int y) { return frame[y * 640 + x]; };
    // Hand, hot spot (4, 0): row 0 has black at columns 4 and 5.
    EXPECT_EQ(at(320, 200), 0);
    EXPECT_EQ(at(321, 200), 0);
    EXPECT_EQ(at(319, 200), g->Pixel(319, 200));
    // Row 1: white at columns 4, 5 (the finger), black at 3 and 6.
    EXPECT_EQ(at(320, 201), 15);
    EXPECT_EQ(at(319, 201), 0);
    EXPECT_EQ(at(322, 201), 0);

    // The system's pointer leaves the window: the picture leaves the hand
    // out while the driver keeps it; it comes back with the pointer.
    const uint64_t gen = FrameGeneration();
    PointerOutside(true);
    EXPECT_NE(FrameGeneration(), gen) << "a new picture is due";
    EXPECT_EQ(g->Frame(), before);
    EXPECT_TRUE(CurrentPointer().visible) << "the game sees nothing of it";
    PointerOutside(false);
    EXPECT_EQ(g->Frame(), frame);
}

TEST(MouseLayer, WaitKeyOrClickConsumesExtendedKeyWhole) {
    FakeHost host;
    MouseInit();
    PushKeystroke(0, 59);
    // This second key is the marker: if the wait took only the zero byte of F1, the next read
    // would give 59 instead of 'x'.
    PushKeystroke('x', 0);
    WaitKeyOrClick();
    EXPECT_EQ(ReadRawKey(), 'x');
}

TEST(MouseLayer, WaitKeyOrClickLeavesKeyWhileButtonDown) {
    // The host releases the button the next time the game idles.
    struct Releaser : FakeHost {
        void Idle() override { MouseButton(1, false); }
    };
    Releaser r;
    MouseInit();
    // The button is down before the wait begins, so the wait must end by the button and leave 'k'
    // in the buffer for the next reader.
    MouseButton(1, true);
    PushKeystroke('k', 0);
    WaitKeyOrClick();
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadRawKey(), 'k');
}

// ---- speaker cues ----

// Tone runs from the log: (hz, duration in microseconds), silence as 0.
std::vector<std::pair<unsigned, uint64_t>> Runs(const std::vector<SpeakerEvent>& log, uint64_t end) {
    std::vector<std::pair<unsigned, uint64_t>> runs;
    for (size_t i = 0; i < log.size(); ++i) {
        // An event lasts until the next one, and the last until `end`, which must not lie before
        // it because the subtraction is unsigned. Events at 0 and 5000 with end 5000 give runs of
        // 5000 and 0.
        uint64_t next = i + 1 < log.size() ? log[i + 1].tUs : end;
        runs.push_back({log[i].hz, next - log[i].tUs});
    }
    return runs;
}

TEST(SoundCues, ClickIs1000HzFor5ms) {
    FakeHost host;
    GameState.SoundOn = true;
    Beep(1000, 5);
    auto runs = Runs(host.speaker, host.now);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(1000u, uint64_t(5000)));
    EXPECT_EQ(runs[1].first, 0u);
}

TEST(SoundCues, HitSoundSweepsAlternatesAndEndsWith100msOf80Hz) {
    FakeHost host;
    GameState.SoundOn = true;
    uint64_t start = host.now;
    HitSound();
    auto& log = host.speaker;
    // The sweep from 20 to 400 Hz in steps of 1 makes 381 events, then come 300 pairs of 20 and 80
    // Hz, then one switch-off.
    ASSERT_EQ(log.size(), 381u + 600u + 1u);
    EXPECT_EQ(log.front().hz, 20u);
    EXPECT_EQ(log[380].hz, 400u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(log[381 + 2 * i].hz, 20u);
        EXPECT_EQ(log[382 + 2 * i].hz, 80u);
    }
    EXPECT_EQ(log.back().hz, 0u);
    EXPECT_EQ(log.back().tUs - log[log.size() - 2].tUs, 101000u) << "1 ms step then 100 ms more of 80 Hz";
    // The total is 381 ms of sweep, 600 ms of alternation and the final 100 ms.
    EXPECT_EQ(host.now - start, 1081000u);
}

TEST(SoundCues, SplashSweepsUpThenRests200ms) {
    FakeHost host;
    GameState.SoundOn = true;
    SplashSound();
    auto& log = host.speaker;
    // From 1000 to 5000 Hz in steps of 1 is 4001 tones, so index 4000 is the last of them; the
    // switch-off makes 4002.
    ASSERT_EQ(log.size(), 4002u);
    EXPECT_EQ(log.front().hz, 1000u);
    EXPECT_EQ(log[4000].hz, 5000u);
    EXPECT_EQ(log.back().hz, 0u);
    // The sweep takes as long as the port writes: audible, well under a second.
    uint64_t sweep = log.back().tUs - log.front().tUs;
    EXPECT_GT(sweep, 50000u);
    EXPECT_LT(sweep, 400000u);
    // The rest comes after the speaker is off, so it is measured from the last event to the host's
    // clock.
    EXPECT_EQ(host.now - log.back().tUs, 200000u);
}

TEST(SoundCues, SilentWhenSoundIsOff) {
    struct Cue {
        const char* name;
        void (*play)();
        uint64_t us;
    };
    const Cue cues[] = {
        {"Beep", [] { Beep(1000, 5); }, 0},
        {"SplashSound", SplashSound, 400000},
        {"HitSound", HitSound, 400000},
    };
    for (const Cue& c : cues) {
        FakeHost host;
        GameState.SoundOn = false;
        c.play();
        // Switching off is allowed in a silent cue, and so is an empty log; only a real tone
        // fails.
        for (const SpeakerEvent& e : host.speaker) EXPECT_EQ(e.hz, 0u) << c.name;
        // Silent cues may still take time: the splash and hit sounds last 400 ms each, the beep
        // none. The clock is compared directly, which relies on a new host starting at 0.
        EXPECT_EQ(host.now, c.us) << c.name;
    }
}

TEST(SoundCues, LowFrequenciesAreIgnoredBySpeaker) {
    FakeHost host;
    // The PC timer divides about 1193180 Hz by a 16-bit number. For 18 Hz that would be 66287,
    // which does not fit; for 19 Hz it is 62798, which does.
    Sound(18);
    EXPECT_TRUE(host.speaker.empty());
    Sound(19);
    ASSERT_EQ(host.speaker.size(), 1u);
}

}  // namespace
}  // namespace korvo::test
