// The graphics library the game is written against: a 640 x 350, 16-colour
// screen held as one byte per pixel, with BGI-style operations.
#pragma once
#include <cstdint>
#include <string>

namespace korvo {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 350;

// Result codes (negative = failure).
constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;
constexpr int grNotDetected = -2;
constexpr int grFileNotFound = -3;
constexpr int grInvalidDriver = -4;
constexpr int grNoLoadMem = -5;
constexpr int grNoScanMem = -6;
constexpr int grNoFloodMem = -7;
constexpr int grFontNotFound = -8;
constexpr int grNoFontMem = -9;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;
constexpr int grIOerror = -12;
constexpr int grInvalidFont = -13;
constexpr int grInvalidFontNum = -14;

// Driver and mode numbers the game asks for (Detect picks EGA, EGAHi).
constexpr int Detect = 0;
constexpr int EGA = 3;
constexpr int EGAHi = 1;

// Text justification.
constexpr int LeftText = 0, CenterText = 1, RightText = 2;
constexpr int BottomText = 0, TopText = 2;
// Fonts: 0 the 8 x 8 bitmap font, 2 the small stroked font.
constexpr int DefaultFont = 0, SmallFont = 2;
constexpr int HorizDir = 0, VertDir = 1;  // vertical text reads upwards
// Fill patterns: empty fills in colour 0; every other pattern fills solid.
constexpr int EmptyFill = 0, SolidFill = 1;
// PutImage modes.
constexpr int CopyPut = 0, XorPut = 1, OrPut = 2, AndPut = 3, NotPut = 4;

// Registration of the driver and font linked into the program: 0 or more on
// success, a negative result code (also left for GraphResult) on failure.
int RegisterBGIdriver();
int RegisterBGIfont();
// Opens the display through the host; grNotDetected when it cannot.
// Afterwards: colour 15, solid fill in 15, the 8 x 8 font at size 1, left/top
// justification, the screen cleared to 0, the display not blanked.
void InitGraph(int driver, int mode, const std::string& path);
int GraphResult();  // returns the last result and resets it to grOk
std::string GraphErrorMsg(int code);
void CloseGraph();
bool GraphOpen();

int GetMaxX();
int GetMaxY();
void SetColor(int colour);
int GetColor();
void SetFillStyle(int pattern, int colour);
void PutPixel(int x, int y, int colour);
int GetPixel(int x, int y);  // 0 off the screen
// Lines, rectangles and bars include both end points and are clipped to the
// screen. Bar has no outline and takes its corners in either order.
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Bar(int x1, int y1, int x2, int y2);
void ClearDevice(int colour);

// Only the glyph pixels change, in the drawing colour; justification places
// the text's box (TextWidth x TextHeight) against the given point.
void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horiz, int vert);
void OutTextXY(int x, int y, const std::string& text);
int TextWidth(const std::string& text);
int TextHeight(const std::string& text);

// Saved screen rectangles. The block starts with width-1 and height-1 as
// 16-bit words, then the pixels row by row, two to a byte (the left one in
// the high half; each row starts on a new byte). ImageSize is the EGA block
// size, 6 + 4 * h * ((w + 7) / 8), which always holds that.
unsigned ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* block);
void PutImage(int x, int y, const void* block, int mode);

// The display sequencer: index at port 3C4h, data at 3C5h. Bit 5 of the
// clocking-mode register (index 1) turns the screen off.
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

// Read access for tests (hosts use ComposeFrame, platform/host.h).
const uint8_t* Framebuffer();
void MarkFrameChanged();

// Power-on state of the whole surface: screen 0, graphics closed, defaults,
// no registration failure.
void ResetGraphics();

// Test hooks: make the linked driver or font registration fail.
void SetRegistrationFailure(bool driver, bool font);

}  // namespace korvo
