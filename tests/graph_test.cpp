// The drawing surface's contract, checked pixel by pixel on the bare
// platform: primitives, clipping, saved rectangles, both fonts, the
// sequencer and the frame bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/host.h"

namespace korvo {
namespace {

// Just enough of a host: a display that opens or not, and counters.
class SurfaceHost : public Host {
public:
    // Set to false before InitGraph to make the display refuse to open, with the cause written to
    // `why`.
    bool display = true;
    int opens = 0, closes = 0, idles = 0;
    // Time stands still here, so whatever depends on elapsed time has to come from
    // PollStandsForUs.
    uint64_t NowUs() override { return 0; }
    void WaitUntil(uint64_t) override {}
    void Idle() override { ++idles; }
    void Poll() override {}
    bool OpenDisplay(std::string& why) override {
        ++opens;
        if (!display) why = "the test has no screen";
        return display;
    }
    void CloseDisplay() override { ++closes; }
    void Speaker(uint64_t, unsigned) override {}
    void TimeOfDay(uint64_t, int& h, int& m, int& s, int& hs) override { h = m = s = hs = 0; }
    void ConsoleWrite(const std::string&) override {}
    // Sixteen polls or so without drawing add up to the idle threshold. The 30-poll loops of
    // DrawingCountsAsActivityForTheHost rely on that margin.
    uint64_t PollStandsForUs() override { return kIdleAfterUs / 16; }
};

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

class GraphTest : public ::testing::Test {
protected:
    // The platform gets a pointer to this member, so TearDown must detach it before the fixture is
    // destroyed.
    SurfaceHost host;
    // Each test starts from power-on with the graphics open and the pending result already read
    // back as grOk. A test that needs them closed calls CloseGraph first.
    void SetUp() override {
        PlatformReset(&host);
        InitGraph(EGA, EGAHi, "");
        ASSERT_EQ(GraphResult(), grOk);
    }
    void TearDown() override { PlatformReset(nullptr); }

    static std::vector<uint8_t> Screen() { return {Framebuffer(), Framebuffer() + ScreenWidth * ScreenHeight}; }
    // Pixels whose colour differs from `before`.
    static PixelSet Changed(const std::vector<uint8_t>& before) {
        // The framebuffer is one byte per pixel, row after row: index 6410 is column 6410 % 640 =
        // 10 of row 6410 / 640 = 10. A pixel redrawn in its old colour doesn't appear in the set.
        PixelSet s;
        const uint8_t* fb = Framebuffer();
        for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
            if (fb[i] != before[i]) s.insert({i % ScreenWidth, i / ScreenWidth});
        return s;
    }
    // Pixels not of colour 0.
    static PixelSet Drawn() { return Changed(std::vector<uint8_t>(ScreenWidth * ScreenHeight, 0)); }
    // Works on coordinates alone, so the result may lie off the screen; OnScreen trims it to what
    // clipping should leave.
    static PixelSet Shifted(const PixelSet& s, int dx, int dy) {
        PixelSet out;
        for (auto [x, y] : s) out.insert({x + dx, y + dy});
        return out;
    }
    static PixelSet OnScreen(const PixelSet& s) {
        PixelSet out;
        for (auto p : s)
            if (p.first >= 0 && p.first < ScreenWidth && p.second >= 0 && p.second < ScreenHeight) out.insert(p);
        return out;
    }
    // A reproducible screen of every colour.
    static void Scatter(uint32_t seed) {
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                // A linear congruential step whose unsigned overflow wraps by definition, so a
                // seed gives the same screen on each run. The colour comes from bits 16 to 19,
                // because the lowest bits of such a generator repeat after a few steps.
                seed = seed * 1103515245u + 12345u;
                PutPixel(x, y, int(seed >> 16) & 15);
            }
    }
    // Clears to 0 and draws in 14, so Drawn returns exactly the line's pixels. Earlier drawing is
    // lost and the drawing colour stays 14.
    static PixelSet DrawLineAlone(int x1, int y1, int x2, int y2) {
        ClearDevice(0);
        SetColor(14);
        Line(x1, y1, x2, y2);
        return Drawn();
    }
    // Font, size, direction and justification stay as the caller set them; just the screen and the
    // drawing colour are replaced. Drawing in 15 on 0 makes the glyph pixels the whole result.
    static PixelSet DrawTextAlone(const std::string& text, int x, int y) {
        ClearDevice(0);
        SetColor(15);
        OutTextXY(x, y, text);
        return Drawn();
    }
};

TEST_F(GraphTest, InitGraphSetsTheDefaultsAndClearsTheScreen) {
    // Moves the colours, fill, text style, justification, screen and blanking away from their
    // defaults first; otherwise the second InitGraph could pass by changing nothing.
    SetColor(3);
    SetFillStyle(SolidFill, 4);
    SetTextStyle(SmallFont, HorizDir, 7);
    SetTextJustify(CenterText, CenterText);
    ClearDevice(9);
    PortOut(0x3C4, 1);
    PortOut(0x3C5, PortIn(0x3C5) | 0x20);
    InitGraph(EGA, EGAHi, "");
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_FALSE(DisplayBlanked());
    EXPECT_EQ(GetColor(), 15);
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 349);
    // No fill style has been set since InitGraph, so this one-pixel bar shows the default fill
    // colour.
    Bar(10, 10, 10, 10);
    EXPECT_EQ(GetPixel(10, 10), 15);
    // The default font is back at size 1: five characters of 8 pixels make 40. The size 7 set
    // above would give another width.
    EXPECT_EQ(TextWidth("Korvo"), 40);
    EXPECT_EQ(TextHeight("Korvo"), 8);
    // Left/top: the text hangs below and right of its point.
    PixelSet text = DrawTextAlone("W", 100, 100);
    ASSERT_FALSE(text.empty());
    for (auto [x, y] : text) {
        EXPECT_TRUE(x >= 100 && x < 108 && y >= 100 && y < 108) << x << "," << y;
    }
}

TEST_F(GraphTest, DisplayThatWillNotOpenIsReportedWithItsCause) {
    // SetUp has already opened the display, so it is closed before the refusal is staged. That
    // accounts for the single close, which must still be the count at the end.
    CloseGraph();
    EXPECT_FALSE(GraphOpen());
    EXPECT_EQ(host.closes, 1);
    host.display = false;
    InitGraph(EGA, EGAHi, "");
    EXPECT_FALSE(GraphOpen());
    // Kept in a variable because reading the result resets it to grOk; a second call could not
    // supply the code for the message.
    int result = GraphResult();
    EXPECT_EQ(result, grNotDetected);
    EXPECT_EQ(GraphResult(), grOk) << "reading the result resets it";
    std::string msg = GraphErrorMsg(result);
    EXPECT_NE(msg.find("not detected"), std::string::npos) << msg;
    EXPECT_NE(msg.find("the test has no screen"), std::string::npos) << msg;
    CloseGraph();
    EXPECT_EQ(host.closes, 1) << "nothing to close";
}

TEST_F(GraphTest, OnlyTheEgaHighResolutionModeOpens) {
    struct Case {
        // Detect opens the same mode as asking for it by name. A known driver with a wrong mode
        // and an unknown driver give different codes, and both leave the graphics closed.
        int driver, mode, result;
    } cases[] = {{EGA, EGAHi, grOk}, {Detect, 0, grOk}, {EGA, 0, grInvalidMode}, {9, 2, grInvalidDriver}};
    for (const Case& c : cases) {
        CloseGraph();
        InitGraph(c.driver, c.mode, "");
        EXPECT_EQ(GraphResult(), c.result) << c.driver << "/" << c.mode;
        EXPECT_EQ(GraphOpen(), c.result == grOk);
    }
}

TEST_F(GraphTest, EveryResultCodeHasItsOwnMessage) {
    std::set<std::string> seen;
    // The error codes are negative and grOk is the highest, so counting upwards visits the whole
    // range without a gap.
    for (int code = grInvalidFontNum; code <= grOk; ++code) {
        std::string msg = GraphErrorMsg(code);
        EXPECT_FALSE(msg.empty()) << code;
        EXPECT_TRUE(seen.insert(msg).second) << "same text twice: " << msg;
    }
    // A code outside the known range must still produce some text.
    EXPECT_FALSE(GraphErrorMsg(-99).empty());
}

TEST_F(GraphTest, RegistrationFailsOnlyWhenAsked) {
    struct Case {
        bool failDriver, failFont;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SetRegistrationFailure(c.failDriver, c.failFont);
        int driver = RegisterBGIdriver();
        EXPECT_EQ(driver < 0, c.failDriver);
        if (c.failDriver) {
            EXPECT_EQ(GraphResult(), driver) << "the failure is also the current result";
        }
        // Reads away whatever the driver registration left, so the check after the font
        // registration can't see the driver's code.
        GraphResult();
        int font = RegisterBGIfont();
        EXPECT_EQ(font < 0, c.failFont);
        if (c.failFont) {
            EXPECT_EQ(GraphResult(), font);
        }
        EXPECT_NE(GraphErrorMsg(driver), GraphErrorMsg(font));
    }
    ResetGraphics();
    EXPECT_GE(RegisterBGIdriver(), 0) << "power-on clears the hook";
}

// ---- primitives ----

TEST_F(GraphTest, BarFillsBothCornersInEitherOrderClippedToTheScreen) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {62, 72, 79, 89}, {79, 89, 62, 72}, {79, 72, 62, 89}, {5, 5, 5, 5},   {2, 300, 637, 330},
        {-20, -5, 3, 4},  {630, 340, 700, 400}, {-100, 10, 1000, 10}, {0, 0, 639, 349}, {700, 0, 800, 10},
    };
    for (const Case& c : cases) {
        ClearDevice(0);
        SetFillStyle(SolidFill, 12);
        Bar(c.x1, c.y1, c.x2, c.y2);
        // The corners are sorted first, then clipped. For (-20, -5)-(3, 4) this gives columns 0 to
        // 3 and rows 0 to 4. For 700 to 800 the left edge 700 exceeds the right edge 639, so no
        // pixel is expected to be filled.
        int l = std::max(std::min(c.x1, c.x2), 0), r = std::min(std::max(c.x1, c.x2), 639);
        int t = std::max(std::min(c.y1, c.y2), 0), b = std::min(std::max(c.y1, c.y2), 349);
        // Mismatches are counted and checked once per case, since a check for each of the 224000
        // pixels would bury the report.
        int wrong = 0;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                wrong += GetPixel(x, y) != (x >= l && x <= r && y >= t && y <= b ? 12 : 0);
        EXPECT_EQ(wrong, 0) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST_F(GraphTest, BarUsesTheFillColourNotTheDrawingColour) {
    SetColor(3);
    SetFillStyle(SolidFill, 5);
    Bar(10, 10, 20, 20);
    EXPECT_EQ(GetPixel(10, 10), 5);
    EXPECT_EQ(GetPixel(15, 15), 5);
    // The colour passed with an empty fill has no effect: the bar that was just painted in 5 must
    // turn to 0.
    SetFillStyle(EmptyFill, 5);
    Bar(10, 10, 20, 20);
    EXPECT_EQ(GetPixel(15, 15), 0) << "an empty fill paints the background";
}

TEST_F(GraphTest, EveryColourReadsBackAsDrawnAndOffScreenReadsZero) {
    for (int c = 0; c < 16; ++c) {
        PutPixel(100 + c, 50, c);
        EXPECT_EQ(GetPixel(100 + c, 50), c);
    }
    // With the screen full of 15, a 0 read at an outside point can't have come from a pixel in the
    // framebuffer.
    ClearDevice(15);
    Pixel outside[] = {{-1, 0}, {640, 0}, {0, -1}, {0, 350}, {639, 350}, {-32768, 5}, {5, 32767}};
    for (auto [x, y] : outside) {
        EXPECT_EQ(GetPixel(x, y), 0) << x << "," << y;
        PutPixel(x, y, 3);
    }
    EXPECT_EQ(GetPixel(639, 349), 15);
    EXPECT_EQ(GetPixel(0, 0), 15);
    EXPECT_EQ(GetPixel(639, 0), 15) << "an off-screen write must not wrap onto the screen";
}

// The cross of a missed square at every square pitch: both diagonals are
// exact, the first one through the centre pixel.
TEST_F(GraphTest, FortyFiveDegreeLinesAreExactDiagonals) {
    for (int pitch : {10, 14, 20}) {
        int l = 380, t = 70;
        // At pitch 10 this runs from (382, 72) to (390, 80), nine pixels, and `up` mirrors it
        // between the same columns and rows. The expected sets are built by counting i from 0 to
        // pitch - 2.
        PixelSet down = DrawLineAlone(l + 2, t + 2, l + pitch, t + pitch);
        PixelSet up = DrawLineAlone(l + pitch, t + 2, l + 2, t + pitch);
        PixelSet wantDown, wantUp;
        for (int i = 0; i <= pitch - 2; ++i) {
            wantDown.insert({l + 2 + i, t + 2 + i});
            wantUp.insert({l + pitch - i, t + 2 + i});
        }
        EXPECT_EQ(down, wantDown) << pitch;
        EXPECT_EQ(up, wantUp) << pitch;
        // For pitch 10 the centre is (385, 75), the pixel at i = 3.
        EXPECT_TRUE(down.count({l + pitch - pitch / 2, t + pitch - pitch / 2})) << "centre on the first diagonal";
    }
}

TEST_F(GraphTest, LinesIncludeBothEndsAndStepOncePerMajorPixel) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {10, 10, 10, 10}, {10, 10, 30, 10}, {30, 10, 10, 10}, {10, 10, 10, 40}, {10, 40, 10, 10},
        {0, 0, 7, 3},     {7, 3, 0, 0},     {0, 3, 7, 0},     {3, 0, 0, 7},     {100, 100, 101, 160},
        {50, 60, 250, 61}, {300, 200, 120, 20}, {5, 5, 17, 11}, {200, 100, 199, 101},
    };
    for (const Case& c : cases) {
        PixelSet s = DrawLineAlone(c.x1, c.y1, c.x2, c.y2);
        std::string what = std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," +
                           std::to_string(c.y2);
        EXPECT_TRUE(s.count({c.x1, c.y1}) && s.count({c.x2, c.y2})) << what;
        int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
        // The longer axis sets the count: (0, 0) to (7, 3) has 8 pixels, and a line with equal
        // ends has one.
        EXPECT_EQ(int(s.size()), std::max(dx, dy) + 1) << what;
        // One pixel for each step along the longer axis, neighbours touching.
        std::set<int> major;
        for (auto [x, y] : s) {
            // Collects the coordinate along the longer axis. As many different values as pixels
            // means no step is doubled or left out.
            major.insert(dx >= dy ? x : y);
            EXPECT_TRUE(x >= std::min(c.x1, c.x2) && x <= std::max(c.x1, c.x2)) << what;
            EXPECT_TRUE(y >= std::min(c.y1, c.y2) && y <= std::max(c.y1, c.y2)) << what;
            // A pixel is lonely when none of its eight neighbours is drawn. One-pixel lines are
            // exempt, having no neighbour to find.
            bool lonely = s.size() > 1;
            for (int ax = -1; ax <= 1; ++ax)
                for (int ay = -1; ay <= 1; ++ay)
                    if ((ax || ay) && s.count({x + ax, y + ay})) lonely = false;
            EXPECT_FALSE(lonely) << what << " gap at " << x << "," << y;
        }
        EXPECT_EQ(int(major.size()), std::max(dx, dy) + 1) << what;
        // Rounding must not depend on the starting end. Otherwise redrawing a line backwards to
        // erase or recolour it would leave pixels behind.
        EXPECT_EQ(DrawLineAlone(c.x2, c.y2, c.x1, c.y1), s) << what << " drawn the other way";
    }
}

// A clipped line shows exactly the on-screen part of the whole line: the
// same line moved fully onto the screen and moved back gives the pixels.
TEST_F(GraphTest, ClippedLinesKeepTheirPath) {
    struct Case {
        int x1, y1, x2, y2;
        int dx, dy;  // moves the line fully onto the screen
    } cases[] = {
        {-30, -10, 40, 25, 40, 20},  {600, 300, 700, 360, -100, -20}, {-50, 200, 50, 100, 60, 0},
        {630, -5, 620, 40, 0, 10},   {-3, 170, 660, 171, 0, 0},       {300, -200, 310, 100, 0, 220},
    };
    for (const Case& c : cases) {
        // For the first case the line is drawn from (10, 10) to (80, 45) and its pixels are moved
        // back by (40, 20). Cutting the line at the edge and starting afresh from there could
        // round the steps differently, and this comparison would show it.
        PixelSet whole = DrawLineAlone(c.x1 + c.dx, c.y1 + c.dy, c.x2 + c.dx, c.y2 + c.dy);
        PixelSet clipped = DrawLineAlone(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(clipped, OnScreen(Shifted(whole, -c.dx, -c.dy))) << c.x1 << "," << c.y1;
    }
    // The line lies wholly to the left of column 0, although its rows span the entire screen.
    EXPECT_TRUE(DrawLineAlone(-100, -100, -1, 400).empty());
    // The horizontal distance is 64000, more than a signed 16-bit number holds, and the visible
    // part must still be the full row of 640 pixels.
    EXPECT_EQ(DrawLineAlone(-32000, 175, 32000, 175).size(), 640u);
}

TEST_F(GraphTest, RectangleDrawsItsFourSidesOnly) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{290, 160, 350, 180}, {350, 180, 290, 160}, {10, 10, 10, 20}, {0, 0, 639, 349}, {-5, 340, 5, 360}};
    for (const Case& c : cases) {
        ClearDevice(0);
        SetColor(9);
        Rectangle(c.x1, c.y1, c.x2, c.y2);
        // The expected outline takes the corners in either order. Equal columns, as in (10,
        // 10)-(10, 20), collapse it to a single line, and sides beyond an edge are dropped by
        // OnScreen, not moved to the edge.
        int l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2), t = std::min(c.y1, c.y2), b = std::max(c.y1, c.y2);
        PixelSet want;
        for (int x = l; x <= r; ++x) want.insert({x, t}), want.insert({x, b});
        for (int y = t; y <= b; ++y) want.insert({l, y}), want.insert({r, y});
        EXPECT_EQ(Drawn(), OnScreen(want)) << c.x1 << "," << c.y1;
    }
}

// ---- saved rectangles ----

TEST_F(GraphTest, ImageSizeIsTheEgaBlockSize) {
    struct Case {
        int x1, y1, x2, y2;
        // Six bytes plus four planes of whole bytes per row. For (40, 60)-(280, 300), 241 pixels
        // need 31 bytes, so 241 rows * 4 * 31 = 29884, and with the six 29890. Widths 1 and 8 cost
        // the same; width 9 needs a second byte per plane.
        unsigned size;
    } cases[] = {
        {0, 0, 0, 0, 10},          {0, 0, 7, 0, 10},         {0, 0, 8, 0, 14},
        {7, 0, 0, 1, 14},          {40, 60, 280, 300, 29890}, {100, 50, 540, 310, 58470},
        {540, 310, 100, 50, 58470}, {0, 0, 639, 349, 112006},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageSize(c.x1, c.y1, c.x2, c.y2), c.size) << c.x1 << "," << c.y1;
}

TEST_F(GraphTest, SavedRectanglesComeBackExactly) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {40, 60, 280, 300}, {100, 50, 540, 310}, {10, 10, 10, 10}, {11, 20, 13, 21},
        {62, 72, 79, 89},   {0, 0, 639, 349},    {77, 5, 66, 2},
    };
    for (const Case& c : cases) {
        Scatter(uint32_t(c.x1 * 7 + c.y2));
        std::vector<uint8_t> original = Screen();
        unsigned size = ImageSize(c.x1, c.y1, c.x2, c.y2);
        // The extra 16 bytes hold a marker value, so a GetImage that writes more than ImageSize
        // promised is caught here instead of corrupting the heap.
        std::vector<uint8_t> block(size + 16, 0xA5);
        GetImage(c.x1, c.y1, c.x2, c.y2, block.data());
        for (unsigned i = size; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5) << "wrote past the block";
        // PutImage takes the top left corner, whereas GetImage accepts any two opposite corners.
        // The case (77, 5)-(66, 2) therefore goes back at (66, 2), 12 wide and 4 high.
        int l = std::min(c.x1, c.x2), t = std::min(c.y1, c.y2);
        int w = std::abs(c.x2 - c.x1) + 1, h = std::abs(c.y2 - c.y1) + 1;
        // The block starts with width - 1 and height - 1 as 16-bit numbers, low byte first: 240
        // and 240 for the first case.
        EXPECT_EQ(block[0] | block[1] << 8, w - 1);
        EXPECT_EQ(block[2] | block[3] << 8, h - 1);
        // Wiping the screen proves that the pixels come from the block, and makes 0 the expected
        // colour everywhere outside the rectangle.
        ClearDevice(0);
        PutImage(l, t, block.data(), CopyPut);
        const uint8_t* fb = Framebuffer();
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                bool inside = x >= l && x < l + w && y >= t && y < t + h;
                ASSERT_EQ(fb[y * ScreenWidth + x], inside ? original[y * ScreenWidth + x] : 0)
                    << x << "," << y << " of " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
            }
    }
}

TEST_F(GraphTest, SavingAndRestoringClipAtTheEdges) {
    Scatter(99);
    std::vector<uint8_t> original = Screen();
    // Saved across the corner: the part off the screen reads as 0.
    std::vector<uint8_t> block(ImageSize(630, 340, 645, 355));
    // Of the 16 by 16 pixels, just the first 10 columns and 10 rows lie on the screen; the block
    // still has its full size.
    GetImage(630, 340, 645, 355, block.data());
    struct Case {
        int x, y;
    } places[] = {{630, 340}, {-5, -7}, {0, 345}, {635, 0}, {700, 10}, {10, -50}};
    for (const Case& p : places) {
        ClearDevice(0);
        PutImage(p.x, p.y, block.data(), CopyPut);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // (sx, sy) is where a pixel was saved from and (tx, ty) where it lands. Put at
                // (-5, -7), the block's pixel (5, 7) lands on (0, 0) and must show what was at
                // (635, 347).
                int sx = 630 + x, sy = 340 + y, tx = p.x + x, ty = p.y + y;
                // GetPixel returns 0 off the screen, so comparing such a target with the saved
                // colour would fail for no reason.
                if (tx < 0 || tx >= ScreenWidth || ty < 0 || ty >= ScreenHeight) continue;
                int want = sx < ScreenWidth && sy < ScreenHeight ? original[sy * ScreenWidth + sx] : 0;
                ASSERT_EQ(GetPixel(tx, ty), want) << "to " << p.x << "," << p.y << " pixel " << x << "," << y;
            }
        // Nothing lands outside the target rectangle (no wrap to the next row).
        for (auto [x, y] : Drawn()) {
            EXPECT_TRUE(x >= p.x && x < p.x + 16 && y >= p.y && y < p.y + 16) << x << "," << y;
        }
    }
}

TEST_F(GraphTest, PutImageModesCombineWithTheScreen) {
    SetFillStyle(SolidFill, 6);  // 0110
    Bar(0, 0, 3, 0);
    std::vector<uint8_t> block(ImageSize(0, 0, 3, 0));
    GetImage(0, 0, 3, 0, block.data());
    struct Case {
        // The block holds 6 (0110). Over 10 (1010) exclusive-or gives 12, over 9 (1001) or gives
        // 15, over 12 (1100) and gives 4. NotPut ignores the screen and writes the inverted block,
        // 1001 = 9.
        int mode, under, want;
    } cases[] = {{CopyPut, 9, 6}, {XorPut, 10, 12}, {OrPut, 9, 15}, {AndPut, 12, 4}, {NotPut, 3, 9}};
    for (const Case& c : cases) {
        SetFillStyle(SolidFill, c.under);
        Bar(10, 10, 20, 10);
        PutImage(12, 10, block.data(), c.mode);
        EXPECT_EQ(GetPixel(12, 10), c.want) << "mode " << c.mode;
        EXPECT_EQ(GetPixel(15, 10), c.want) << "mode " << c.mode;
        // The block is four pixels wide and put at column 12, so column 16 is the first one that
        // must keep the bar's colour.
        EXPECT_EQ(GetPixel(16, 10), c.under) << "mode " << c.mode;
    }
}

// ---- text ----

const char kLongestStatus[] = "Use arrow keys , space , F & Enter to place boat";

TEST_F(GraphTest, TextMeasuresInTheCurrentStyle) {
    struct Case {
        int font, size;
        std::string text;
        // In the default font the width is 8 * size for each character, so "Korvo" at size 2 is 5
        // * 16 = 80. Empty text has no width but keeps its height.
        int width, height;  // -1: only checked to be in range below
    } cases[] = {
        {DefaultFont, 1, "", 0, 8},        {DefaultFont, 1, " New ", 40, 8}, {DefaultFont, 1, "F10-Menu", 64, 8},
        {DefaultFont, 2, "Korvo", 80, 16}, {DefaultFont, 3, "Ab", 48, 24},   {SmallFont, 7, "", 0, -1},
    };
    for (const Case& c : cases) {
        SetTextStyle(c.font, HorizDir, c.size);
        EXPECT_EQ(TextWidth(c.text), c.width) << c.text;
        if (c.height >= 0) {
            EXPECT_EQ(TextHeight(c.text), c.height) << c.text;
        }
    }
    SetTextStyle(SmallFont, HorizDir, 7);
    EXPECT_LE(TextHeight("Ag"), 31);
    // Widths add up, so a text can be measured or drawn in pieces without shifting.
    EXPECT_EQ(TextWidth("Booom ! You hit"), TextWidth("Booom ! ") + TextWidth("You hit"));
    int longest = TextWidth(kLongestStatus);
    EXPECT_GT(longest, 300);
    EXPECT_LT(longest, 560) << "must sit well inside the 636-pixel bar";
}

TEST_F(GraphTest, SmallFontScalesWithItsSize) {
    int lastWidth = 0, lastHeight = 0;
    for (int size = 1; size <= 10; ++size) {
        SetTextStyle(SmallFont, HorizDir, size);
        int w = TextWidth("Korvo 10"), h = TextHeight("Korvo 10");
        // Neighbouring sizes may measure the same, but a larger size must never come out smaller.
        EXPECT_GE(w, lastWidth) << size;
        EXPECT_GE(h, lastHeight) << size;
        EXPECT_GT(w, 0);
        lastWidth = w, lastHeight = h;
        // Every glyph stays inside the measured box at every size.
        PixelSet s = DrawTextAlone("Qgjy|_(W)", 50, 100);
        // The width is measured for this text, while `h` comes from "Korvo 10". The box height
        // therefore mustn't depend on the characters, even those with descenders.
        int bw = TextWidth("Qgjy|_(W)");
        for (auto [x, y] : s) {
            EXPECT_TRUE(x >= 50 && x < 50 + bw && y >= 100 && y < 100 + h) << "size " << size << " at " << x << "," << y;
        }
    }
    SetTextStyle(SmallFont, HorizDir, 7);
    PixelSet cap = DrawTextAlone("H", 100, 100);
    // Both start beyond any real row, so the first pixel replaces them; an empty glyph would fail
    // the check for row 100.
    int top = 1000, bottom = -1;
    for (auto [x, y] : cap) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(top, 100) << "capitals start at the top of the box";
    EXPECT_GE(bottom - top + 1, 13);
    EXPECT_LE(bottom - top + 1, 16);
}

// The status line: top at 300, centred by TextWidth, drawn twice one pixel
// apart; everything must stay inside the bar (2, 300)-(637, 330).
TEST_F(GraphTest, LongestStatusTextFitsTheBar) {
    SetTextStyle(SmallFont, HorizDir, 7);
    for (std::string text : {std::string(kLongestStatus), std::string("Booom ! You hit a boat !"),
                             std::string("gjpqy ( , ; ) _ |")}) {
        ClearDevice(0);
        SetColor(12);
        // A text 400 pixels wide starts at (639 - 400) / 2 = 119, and its second copy ends at
        // column 519 at the latest.
        int x = (GetMaxX() - TextWidth(text)) / 2;
        OutTextXY(x, 300, text);
        OutTextXY(x + 1, 300, text);
        PixelSet s = Drawn();
        ASSERT_FALSE(s.empty());
        for (auto [px, py] : s) {
            EXPECT_TRUE(px >= 2 && px <= 637 && py >= 300 && py <= 330) << text << " at " << px << "," << py;
        }
    }
}

// Where the box lands for each justification, against the same text drawn
// left/top: centred means half the box width (or height) back, right or
// bottom the whole of it.
TEST_F(GraphTest, JustificationPlacesTheTextBox) {
    struct Style {
        int font, size;
    } styles[] = {{DefaultFont, 1}, {DefaultFont, 2}, {SmallFont, 7}, {SmallFont, 4}};
    for (const Style& st : styles) {
        SetTextStyle(st.font, HorizDir, st.size);
        const std::string text = "Info 7";
        int w = TextWidth(text), h = TextHeight(text);
        // The loops below leave the justification at right and bottom, so each style has to return
        // to left and top before its reference is drawn.
        SetTextJustify(LeftText, TopText);
        // The middle of the screen leaves room on each side, so clipping can't make the shifted
        // sets differ.
        PixelSet reference = DrawTextAlone(text, 320, 175);
        for (int horiz : {LeftText, CenterText, RightText})
            for (int vert : {TopText, CenterText, BottomText}) {
                SetTextJustify(horiz, vert);
                // Halves round down. "Info 7" at default size 1 is 48 by 8, so centring moves it
                // 24 left and 4 up.
                int dx = horiz == LeftText ? 0 : horiz == CenterText ? w / 2 : w;
                int dy = vert == TopText ? 0 : vert == CenterText ? h / 2 : h;
                EXPECT_EQ(DrawTextAlone(text, 320, 175), Shifted(reference, -dx, -dy))
                    << "font " << st.font << " size " << st.size << " justify " << horiz << "," << vert;
            }
    }
    // An Info page line of 53 characters centred on x = 320 covers 108..531.
    SetTextStyle(DefaultFont, HorizDir, 1);
    // 53 characters are 424 pixels wide: 320 - 212 = 108 is the first column and 108 + 423 = 531
    // the last. Half the height of 8 takes row 100 up to 96.
    std::string line(53, 'M');
    SetTextJustify(CenterText, CenterText);
    PixelSet centred = DrawTextAlone(line, 320, 100);
    SetTextJustify(LeftText, TopText);
    EXPECT_EQ(centred, DrawTextAlone(line, 108, 96));
}

TEST_F(GraphTest, TextChangesOnlyGlyphPixelsInTheDrawingColour) {
    for (int font : {DefaultFont, SmallFont}) {
        SetTextStyle(font, HorizDir, font == SmallFont ? 7 : 1);
        ClearDevice(3);
        SetColor(12);
        OutTextXY(40, 40, "Korvo: New Size Sound Info Exit");
        int twelve = 0;
        for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
            // The background of 3 must survive between the strokes: no cell is cleared to 0 and no
            // colour is blended in.
            ASSERT_TRUE(Framebuffer()[i] == 3 || Framebuffer()[i] == 12);
            twelve += Framebuffer()[i] == 12;
        }
        EXPECT_GT(twelve, 50);
    }
}

TEST_F(GraphTest, EveryPrintableGlyphDrawsInsideItsBoxAndIsItsOwn) {
    for (int font : {DefaultFont, SmallFont}) {
        SetTextStyle(font, HorizDir, font == SmallFont ? 7 : 1);
        // Holds the pixel sets drawn so far, at one common position, so two characters with the
        // same shape collide on insertion. That includes a second blank one, as the space already
        // holds the empty set.
        std::set<PixelSet> shapes;
        for (int c = 32; c <= 126; ++c) {
            std::string s(1, char(c));
            PixelSet glyph = DrawTextAlone(s, 100, 100);
            int w = TextWidth(s), h = TextHeight(s);
            if (font == DefaultFont) {
                EXPECT_EQ(w, 8);
                EXPECT_EQ(h, 8);
            }
            EXPECT_EQ(glyph.empty(), c == ' ') << "font " << font << " character " << c;
            for (auto [x, y] : glyph) {
                EXPECT_TRUE(x >= 100 && x < 100 + w && y >= 100 && y < 100 + h)
                    << "font " << font << " character " << char(c) << " at " << x - 100 << "," << y - 100;
            }
            EXPECT_TRUE(shapes.insert(glyph).second) << "font " << font << " character " << char(c) << " looks like another";
        }
    }
}

TEST_F(GraphTest, CharactersOutsideTheFontsStayInTheirCells) {
    for (int font : {DefaultFont, SmallFont}) {
        SetTextStyle(font, HorizDir, font == SmallFont ? 7 : 1);
        // Five characters, the last a zero byte that must count as text and not as a terminator.
        // Where char is signed, 0xE9 and 0xFF are negative, so using one directly as a table index
        // would read before the table.
        std::string odd = std::string("\x01\x7f\xe9\xff", 4) + std::string(1, '\0');
        PixelSet s = DrawTextAlone(odd, 10, 10);
        for (auto [x, y] : s) {
            // Whether these characters draw anything is left open; what matters is that their
            // pixels stay inside the measured box.
            EXPECT_TRUE(x >= 10 && x < 10 + TextWidth(odd) && y >= 10 && y < 10 + TextHeight(odd));
        }
    }
}

TEST_F(GraphTest, VerticalTextReadsUpwards) {
    SetTextStyle(DefaultFont, HorizDir, 1);
    PixelSet flat = DrawTextAlone("Ab", 200, 100);
    SetTextStyle(DefaultFont, VertDir, 1);
    PixelSet upright = DrawTextAlone("Ab", 200, 100);
    PixelSet turned;
    // A quarter turn about (200, 100): the distance along the text becomes height and the distance
    // down the glyph becomes columns. Flat pixel (205, 103) goes to (203, 95).
    for (auto [x, y] : flat) turned.insert({200 + (y - 100), 100 - (x - 200)});
    EXPECT_EQ(upright, turned);
}

TEST_F(GraphTest, TextScaledDefaultFontBlowsUpEachPixel) {
    SetTextStyle(DefaultFont, HorizDir, 1);
    PixelSet small = DrawTextAlone("R2", 0, 0);
    SetTextStyle(DefaultFont, HorizDir, 3);
    PixelSet big = DrawTextAlone("R2", 0, 0);
    PixelSet want;
    // Each pixel turns into a 3 by 3 square: (2, 1) covers columns 6 to 8 and rows 3 to 5. Drawing
    // at (0, 0) lets the coordinates simply be multiplied.
    for (auto [x, y] : small)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) want.insert({x * 3 + i, y * 3 + j});
    EXPECT_EQ(big, want);
}

TEST_F(GraphTest, TextClipsAtTheEdges) {
    for (int font : {DefaultFont, SmallFont}) {
        SetTextStyle(font, HorizDir, font == SmallFont ? 7 : 1);
        PixelSet whole = DrawTextAlone("Exit", 300, 200);
        for (Pixel at : {Pixel{-10, -5}, Pixel{625, 340}, Pixel{-20, 345}}) {
            // Clipping must work pixel by pixel. Dropping a whole character that crosses an edge
            // would lose pixels still found in the shifted reference.
            PixelSet s = DrawTextAlone("Exit", at.first, at.second);
            EXPECT_EQ(s, OnScreen(Shifted(whole, at.first - 300, at.second - 200)));
        }
    }
}

// ---- sequencer and frame bookkeeping ----

TEST_F(GraphTest, SequencerBit5BlanksTheDisplay) {
    // Port 0x3C4 selects a sequencer register and 0x3C5 then reads or writes it, so the selection
    // must come first.
    PortOut(0x3C4, 1);
    uint8_t mode = PortIn(0x3C5);
    uint64_t before = FrameGeneration();
    PortOut(0x3C5, mode | 0x20);
    EXPECT_TRUE(DisplayBlanked());
    // Blanking changes the visible picture without touching a pixel, so it has to raise the
    // generation for the host to show it.
    EXPECT_GT(FrameGeneration(), before);
    EXPECT_EQ(PortIn(0x3C5), mode | 0x20);
    PortOut(0x3C4, 2);
    // 0x0A has bit 5 clear, so code that looked at this bit in whichever register is selected
    // would unblank the display here.
    PortOut(0x3C5, 0x0A);
    EXPECT_EQ(PortIn(0x3C5), 0x0A);
    EXPECT_TRUE(DisplayBlanked()) << "other registers leave the blanking alone";
    PortOut(0x3C4, 1);
    EXPECT_EQ(PortIn(0x3C4), 1);
    // Reads the register, clears bit 5 alone and writes it back, so the other bits of the mode
    // stay as they were.
    PortOut(0x3C5, PortIn(0x3C5) & 0xDF);
    EXPECT_FALSE(DisplayBlanked());
}

TEST_F(GraphTest, OnlyRealChangesRaiseTheFrameGeneration) {
    struct Step {
        const char* what;
        void (*run)();
        // The steps run in this order and build on each other: "same bar" needs the screen and
        // fill colour left by "bar", and "same text" the colour set by "text". Moving one changes
        // what counts as a real change.
        bool changes;
    } steps[] = {
        {"bar", [] { SetFillStyle(SolidFill, 4), Bar(10, 10, 50, 50); }, true},
        {"same bar", [] { Bar(10, 10, 50, 50); }, false},
        {"pixel", [] { PutPixel(5, 5, 7); }, true},
        {"same pixel", [] { PutPixel(5, 5, 7); }, false},
        {"off screen", [] { SetColor(2), Line(-50, -50, -10, -10), Bar(700, 0, 800, 20); }, false},
        {"text", [] { SetColor(1), OutTextXY(100, 100, "Korvo"); }, true},
        {"same text", [] { OutTextXY(100, 100, "Korvo"); }, false},
        {"reads", [] { GetPixel(10, 10), TextWidth("x"), (void)ImageSize(0, 0, 9, 9); }, false},
        {"clear", [] { ClearDevice(15); }, true},
        {"same clear", [] { ClearDevice(15); }, false},
    };
    for (const Step& s : steps) {
        // Taken afresh for each step, so an earlier change can't pass for one made by this step.
        uint64_t before = FrameGeneration();
        s.run();
        EXPECT_EQ(FrameGeneration() != before, s.changes) << s.what;
    }
}

// A polling loop that keeps changing the screen is busy; one that redraws
// the same picture is idle.
TEST_F(GraphTest, DrawingCountsAsActivityForTheHost) {
    host.idles = 0;
    for (int i = 0; i < 30; ++i) {
        // A new column each time on a screen cleared to 0, so each of the 30 calls really changes
        // a pixel before the poll.
        PutPixel(i, 0, 1 + i % 2);
        NotePoll();
    }
    EXPECT_EQ(host.idles, 0);
    for (int i = 0; i < 30; ++i) {
        // The first call turns the pixel from 1 to 3 and the other 29 change nothing. At a
        // sixteenth of the threshold per poll, that is enough quiet polling for Idle to be called.
        PutPixel(0, 0, 3);
        NotePoll();
    }
    EXPECT_GT(host.idles, 0);
}

}  // namespace
}  // namespace korvo
