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
constexpr int grNotDetected = -2;
constexpr int grInvalidDriver = -4;
constexpr int grInvalidFont = -13;

// Driver and mode numbers the game asks for.
constexpr int EGA = 3;
constexpr int EGAHi = 1;

// Text justification.
constexpr int LeftText = 0, CenterText = 1, RightText = 2;
constexpr int BottomText = 0, TopText = 2;
// Fonts.
constexpr int DefaultFont = 0, SmallFont = 2;
constexpr int HorizDir = 0;
constexpr int SolidFill = 1;
constexpr int CopyPut = 0;

// Registration of the driver and font linked into the program.
int RegisterBGIdriver();
int RegisterBGIfont();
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
int GetPixel(int x, int y);
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Bar(int x1, int y1, int x2, int y2);
void ClearDevice(int colour);

void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horiz, int vert);
void OutTextXY(int x, int y, const std::string& text);
int TextWidth(const std::string& text);
int TextHeight(const std::string& text);

// Saved screen rectangles. The block starts with width-1 and height-1 as
// 16-bit words, then one byte per pixel.
unsigned ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* block);
void PutImage(int x, int y, const void* block, int mode);

// The display sequencer's clocking-mode register (screen off = bit 5).
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);
bool DisplayBlanked();

// Read access for hosts and tests.
const uint8_t* Framebuffer();
// Raised by every change to the screen or the pointer.
uint64_t FrameGeneration();
void MarkFrameChanged();

// Test hooks: make the linked driver or font registration fail.
void SetRegistrationFailure(bool driver, bool font);

}  // namespace korvo
