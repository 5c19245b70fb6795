// Placeholders until the real surface lands.
#include "platform/graph.h"
#include <cstring>
namespace korvo {
// Satisfies the graphics interface with fixed answers and drawing calls that do nothing. Its real
// state is a buffer of one byte per pixel, which ClearDevice fills and Framebuffer lends out
// read-only, and a counter that MarkFrameChanged raises and FrameGeneration reports.
static uint8_t fb[ScreenWidth * ScreenHeight];
static uint64_t gen = 0;
int RegisterBGIdriver() { return 0; }
int RegisterBGIfont() { return 0; }
void InitGraph(int, int, const std::string&) {}
int GraphResult() { return 0; }
std::string GraphErrorMsg(int) { return "?"; }
void CloseGraph() {}
bool GraphOpen() { return true; }
int GetMaxX() { return 639; }
int GetMaxY() { return 349; }
void SetColor(int) {}
int GetColor() { return 15; }
void SetFillStyle(int, int) {}
void PutPixel(int, int, int) {}
int GetPixel(int, int) { return 0; }
void Line(int, int, int, int) {}
void Rectangle(int, int, int, int) {}
void Bar(int, int, int, int) {}
// memset stores only the low byte of c, so each pixel takes the same number from 0 to 255.
void ClearDevice(int c) { std::memset(fb, c, sizeof fb); }
void SetTextStyle(int, int, int) {}
void SetTextJustify(int, int) {}
void OutTextXY(int, int, const std::string&) {}
// Eight pixels for each byte of the string: "abc" measures 24, an empty string 0.
int TextWidth(const std::string& t) { return 8 * (int)t.size(); }
int TextHeight(const std::string&) { return 8; }
unsigned ImageSize(int, int, int, int) { return 4; }
void GetImage(int, int, int, int, void*) {}
void PutImage(int, int, const void*, int) {}
void PortOut(uint16_t, uint8_t) {}
uint8_t PortIn(uint16_t) { return 0; }
bool DisplayBlanked() { return false; }
const uint8_t* Framebuffer() { return fb; }
uint64_t FrameGeneration() { return gen; }
void MarkFrameChanged() { ++gen; }
void SetRegistrationFailure(bool, bool) {}
}  // namespace korvo
