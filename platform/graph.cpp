// The graphics surface: one byte per pixel, colour numbers 0..15, and the
// BGI-style operations the game draws with. Every write is clipped to the
// screen; an operation that really changes a pixel (or the blanking) raises
// the frame generation and counts as activity, so hosts present only what
// changed and see a loop that redraws nothing as idle.
#include "platform/graph.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/host.h"

namespace korvo {

namespace {

constexpr int W = ScreenWidth, H = ScreenHeight;

uint8_t fb[W * H];
std::atomic<uint64_t> generation{0};

// Power-on values of the sequencer registers in the 640 x 350 mode.
constexpr std::array<uint8_t, 5> kSequencerDefaults = {0x03, 0x01, 0x0F, 0x00, 0x06};

struct GraphState {
    bool open = false;
    int result = grOk;
    std::string whyNotDetected;
    uint8_t colour = 15;
    uint8_t fillColour = 15;
    int font = DefaultFont, direction = HorizDir, size = 1;
    int horiz = LeftText, vert = TopText;
    bool failDriver = false, failFont = false;
    uint8_t seqIndex = 0;
    std::array<uint8_t, 5> seq = kSequencerDefaults;
};

GraphState gs;

// Set by the pixel writers of the running operation when a byte changed.
bool changed = false;

void Finish() {
    if (!changed) return;
    changed = false;
    MarkFrameChanged();
    NoteActivity();
}

inline void Plot(long long x, long long y, uint8_t c) {
    if (x < 0 || x >= W || y < 0 || y >= H) return;
    uint8_t& p = fb[y * W + x];
    if (p != c) {
        p = c;
        changed = true;
    }
}

// Row x1..x2 (x1 <= x2) at y, clipped.
void Span(long long x1, long long x2, long long y, uint8_t c) {
    if (y < 0 || y >= H) return;
    x1 = std::max(x1, 0LL);
    x2 = std::min(x2, (long long)W - 1);
    if (x1 > x2) return;
    uint8_t* p = fb + y * W + x1;
    size_t n = size_t(x2 - x1 + 1);
    if (!changed) {
        static uint8_t rows[16][W];
        static bool filled = false;
        if (!filled) {
            for (int k = 0; k < 16; ++k) std::memset(rows[k], k, W);
            filled = true;
        }
        changed = std::memcmp(p, rows[c & 15], n) != 0;
    }
    std::memset(p, c, n);
}

// Column y1..y2 (y1 <= y2) at x, clipped.
void Column(long long x, long long y1, long long y2, uint8_t c) {
    if (x < 0 || x >= W) return;
    y1 = std::max(y1, 0LL);
    y2 = std::min(y2, (long long)H - 1);
    for (long long y = y1; y <= y2; ++y) {
        uint8_t& p = fb[y * W + x];
        if (p != c) {
            p = c;
            changed = true;
        }
    }
}

// Bresenham's line from one end to the other, both included, visiting only
// the part of the major axis inside [lo, hi] of that axis. The walk always
// starts at the end with the smaller major coordinate, so a line covers the
// same pixels whichever way round it is given; y at step i of an x-major
// line is y1 + round(i * dy / dx) with halves rounded forward, which makes a
// 45-degree line the exact diagonal.
template <class PlotFn>
void Raster(long long x1, long long y1, long long x2, long long y2, long long xlo, long long xhi,
            long long ylo, long long yhi, PlotFn plot) {
    long long ax = x2 > x1 ? x2 - x1 : x1 - x2;
    long long ay = y2 > y1 ? y2 - y1 : y1 - y2;
    bool xMajor = ax >= ay;
    if (!xMajor) {
        std::swap(x1, y1);
        std::swap(x2, y2);
        std::swap(ax, ay);
        std::swap(xlo, ylo);
        std::swap(xhi, yhi);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    long long step = y2 >= y1 ? 1 : -1;
    if (ax == 0) {
        if (x1 >= xlo && x1 <= xhi && y1 >= ylo && y1 <= yhi) xMajor ? plot(x1, y1) : plot(y1, x1);
        return;
    }
    long long from = std::max(0LL, xlo - x1), to = std::min(ax, xhi - x1);
    if (from > to) return;
    long long den = 2 * ax;
    __int128 num = (__int128)2 * from * ay + ax;
    long long q = (long long)(num / den), r = (long long)(num % den);
    for (long long i = from; i <= to; ++i) {
        long long x = x1 + i, y = y1 + step * q;
        if (y >= ylo && y <= yhi) xMajor ? plot(x, y) : plot(y, x);
        r += 2 * ay;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
}

void DrawLine(long long x1, long long y1, long long x2, long long y2, uint8_t c) {
    if (y1 == y2) return Span(std::min(x1, x2), std::max(x1, x2), y1, c);
    if (x1 == x2) return Column(x1, std::min(y1, y2), std::max(y1, y2), c);
    Raster(x1, y1, x2, y2, 0, W - 1, 0, H - 1, [c](long long x, long long y) { Plot(x, y, c); });
}

// ---- fonts ----

struct BitmapFont {
    uint8_t rows[GlyphCount + 1][8];  // the last one: the box for other characters
    BitmapFont() {
        for (int g = 0; g < GlyphCount; ++g)
            for (int r = 0; r < 8; ++r) {
                uint8_t bits = 0;
                const char* s = Font8x8[g][r];
                for (int c = 0; c < 8 && s[c]; ++c)
                    if (s[c] == '#') bits |= uint8_t(0x80 >> c);
                rows[g][r] = bits;
            }
        const uint8_t box[8] = {0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
        std::memcpy(rows[GlyphCount], box, 8);
    }
    const uint8_t* Glyph(unsigned char ch) const {
        return ch >= FirstGlyph && ch <= LastGlyph ? rows[ch - FirstGlyph] : rows[GlyphCount];
    }
};

const BitmapFont& Bitmap() {
    static const BitmapFont font;
    return font;
}

struct StrokePoint {
    int x, y;
};
struct StrokeRun {
    std::vector<StrokePoint> points;
};
struct ParsedStrokeGlyph {
    int advance = 0;
    std::vector<StrokeRun> runs;
};

struct StrokeFont {
    ParsedStrokeGlyph glyphs[GlyphCount + 1];  // the last one: the box
    StrokeFont() {
        for (int g = 0; g < GlyphCount; ++g) glyphs[g] = Parse(SmallFontGlyphs[g]);
        glyphs[GlyphCount] = Parse({6, "00-40-47-07-00"});
    }
    static ParsedStrokeGlyph Parse(const StrokeGlyph& src) {
        ParsedStrokeGlyph out;
        out.advance = src.advance;
        StrokeRun run;
        for (const char* p = src.strokes;; ++p) {
            if (*p >= '0' && *p <= '9' && p[1] >= '0' && p[1] <= '9') {
                run.points.push_back({p[0] - '0', p[1] - '0'});
                ++p;
            } else if (*p == '-') {
                continue;
            } else {
                if (!run.points.empty()) out.runs.push_back(std::move(run));
                run = StrokeRun{};
                if (*p == 0) break;
            }
        }
        return out;
    }
    const ParsedStrokeGlyph& Glyph(unsigned char ch) const {
        return ch >= FirstGlyph && ch <= LastGlyph ? glyphs[ch - FirstGlyph] : glyphs[GlyphCount];
    }
};

const StrokeFont& Stroke() {
    static const StrokeFont font;
    return font;
}

// Grid units to pixels for the stroked font: 2 * size / 7 pixels a unit,
// rounded, so size 7 is exactly two pixels a unit and capitals are 2 * size
// pixels tall.
inline long long StrokeScale(long long units, int size) { return (units * 4 * size + 7) / 14; }

int StrokeAdvanceUnits(const std::string& text) {
    const StrokeFont& f = Stroke();
    long long units = 0;
    for (unsigned char ch : text) units += f.Glyph(ch).advance;
    return int(units);
}

// Maps the text's own coordinates (u along the text, v down across it,
// relative to the top-left corner of its box) to the screen and plots.
struct TextPen {
    long long x0, y0;  // screen point of the box's top-left corner
    bool vertical;
    uint8_t colour;
    void Dot(long long u, long long v) const {
        if (vertical)
            Plot(x0 + v, y0 - u, colour);
        else
            Plot(x0 + u, y0 + v, colour);
    }
    void Block(long long u, long long v, int n) const {
        if (!vertical) {
            for (int j = 0; j < n; ++j) Span(x0 + u, x0 + u + n - 1, y0 + v + j, colour);
            return;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) Dot(u + i, v + j);
    }
};

void DrawBitmapText(const TextPen& pen, const std::string& text, int n) {
    const BitmapFont& f = Bitmap();
    long long u = 0;
    for (unsigned char ch : text) {
        const uint8_t* rows = f.Glyph(ch);
        for (int r = 0; r < 8; ++r) {
            uint8_t bits = rows[r];
            for (int c = 0; bits; ++c, bits = uint8_t(bits << 1))
                if (bits & 0x80) {
                    if (n == 1)
                        pen.Dot(u + c, r);
                    else
                        pen.Block(u + c * n, r * n, n);
                }
        }
        u += 8 * n;
    }
}

// The pixels of one glyph, in the text's own coordinates, with the glyph
// starting `units` grid units along the text.
template <class DotFn>
void RasterGlyph(const ParsedStrokeGlyph& g, long long units, int size, DotFn dot) {
    const long long big = 1LL << 40;
    const int n = int(std::max<long long>(1, StrokeScale(1, size)));
    for (const StrokeRun& run : g.runs) {
        const std::vector<StrokePoint>& pts = run.points;
        if (pts.size() == 1) {
            long long u = StrokeScale(units + pts[0].x, size), v = StrokeScale(pts[0].y, size);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) dot(u + i, v + j);
            continue;
        }
        for (size_t i = 1; i < pts.size(); ++i)
            Raster(StrokeScale(units + pts[i - 1].x, size), StrokeScale(pts[i - 1].y, size),
                   StrokeScale(units + pts[i].x, size), StrokeScale(pts[i].y, size), -big, big, -big, big,
                   dot);
    }
}

// Where a size is a whole number of pixels a grid unit (size 7, the status
// line's, is two), a glyph looks the same wherever it stands, so its pixels
// are worked out once and reused: the status line is redrawn on every key.
struct GlyphPixels {
    std::vector<std::pair<int16_t, int16_t>> dots;
    std::vector<int32_t> offsets;  // the dots as v * W + u
    int minU = 0, maxU = 0, minV = 0, maxV = 0;
    bool ready = false;
};

const GlyphPixels& CachedGlyph(int index, const ParsedStrokeGlyph& g, int size) {
    static std::vector<GlyphPixels> cache;
    size_t slot = size_t(size) * (GlyphCount + 1) + size_t(index);
    if (cache.size() <= slot) cache.resize(slot + 1);
    GlyphPixels& c = cache[slot];
    if (!c.ready) {
        RasterGlyph(g, 0, size, [&c](long long u, long long v) { c.dots.push_back({int16_t(u), int16_t(v)}); });
        std::sort(c.dots.begin(), c.dots.end());
        c.dots.erase(std::unique(c.dots.begin(), c.dots.end()), c.dots.end());
        for (auto [u, v] : c.dots) {
            c.offsets.push_back(int32_t(v) * W + u);
            c.minU = std::min<int>(c.minU, u), c.maxU = std::max<int>(c.maxU, u);
            c.minV = std::min<int>(c.minV, v), c.maxV = std::max<int>(c.maxV, v);
        }
        c.ready = true;
    }
    return c;
}

void DrawStrokeText(const TextPen& pen, const std::string& text, int size) {
    const StrokeFont& f = Stroke();
    const bool wholeUnits = size > 0 && size <= 64 && (4 * size) % 14 == 0;
    const long long unitPixels = 4LL * size / 14;
    long long units = 0;
    for (unsigned char ch : text) {
        const ParsedStrokeGlyph& g = f.Glyph(ch);
        if (wholeUnits) {
            int index = ch >= FirstGlyph && ch <= LastGlyph ? ch - FirstGlyph : GlyphCount;
            const long long u0 = units * unitPixels;
            const GlyphPixels& px = CachedGlyph(index, g, size);
            const long long left = pen.x0 + u0 + px.minU, right = pen.x0 + u0 + px.maxU;
            const long long top = pen.y0 + px.minV, bottom = pen.y0 + px.maxV;
            if (!pen.vertical && left >= 0 && right < W && top >= 0 && bottom < H) {
                // Wholly on the screen: no clipping per pixel.
                uint8_t* base = fb + (pen.y0 * W + pen.x0 + u0);
                bool any = false;
                for (int32_t off : px.offsets) {
                    any |= base[off] != pen.colour;
                    base[off] = pen.colour;
                }
                changed |= any;
            } else {
                for (auto [u, v] : px.dots) pen.Dot(u0 + u, v);
            }
        } else {
            RasterGlyph(g, units, size, [&pen](long long u, long long v) { pen.Dot(u, v); });
        }
        units += g.advance;
    }
}

// Offset of the text's box from the reference point for a justification.
long long JustifyOffset(int how, int extent, bool horizontalAxis) {
    if (how == CenterText) return extent / 2;
    if (horizontalAxis ? how == RightText : how == BottomText) return extent;
    return 0;
}

const char* BaseMessage(int code) {
    switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "Graphics not opened yet";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound: return "Driver file not found";
    case grInvalidDriver: return "Driver not valid";
    case grNoLoadMem: return "Not enough memory to load the driver";
    case grNoScanMem: return "Out of memory while filling";
    case grNoFloodMem: return "Out of memory while flood filling";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory to load the font";
    case grInvalidMode: return "Graphics mode not supported by the driver";
    case grError: return "Graphics operation failed";
    case grIOerror: return "Graphics input or output failed";
    case grInvalidFont: return "Font not valid";
    case grInvalidFontNum: return "No font with that number";
    default: return nullptr;
    }
}

void SetResult(int code) { gs.result = code; }

}  // namespace

// ---- set-up ----

void ResetGraphics() {
    gs = GraphState{};
    changed = false;
    std::memset(fb, 0, sizeof fb);
    MarkFrameChanged();
}

void SetRegistrationFailure(bool driver, bool font) {
    gs.failDriver = driver;
    gs.failFont = font;
}

int RegisterBGIdriver() {
    if (gs.failDriver) {
        SetResult(grInvalidDriver);
        return grInvalidDriver;
    }
    return EGA;
}

int RegisterBGIfont() {
    if (gs.failFont) {
        SetResult(grInvalidFont);
        return grInvalidFont;
    }
    return SmallFont;
}

void InitGraph(int driver, int mode, const std::string& /*path: driver is linked in*/) {
    if (driver != Detect && driver != EGA) return SetResult(grInvalidDriver);
    if (driver == EGA && mode != EGAHi) return SetResult(grInvalidMode);
    if (!gs.open) {
        Host* host = CurrentHost();
        std::string why;
        if (!host) why = "no display host";
        if (!host || !host->OpenDisplay(why)) {
            gs.whyNotDetected = why;
            return SetResult(grNotDetected);
        }
    }
    gs.open = true;
    gs.colour = 15;
    gs.fillColour = 15;
    gs.font = DefaultFont;
    gs.direction = HorizDir;
    gs.size = 1;
    gs.horiz = LeftText;
    gs.vert = TopText;
    // Setting the mode reprograms the sequencer, which also lights the screen.
    if (gs.seq[1] & 0x20) changed = true;
    gs.seq = kSequencerDefaults;
    for (int y = 0; y < H; ++y) Span(0, W - 1, y, 0);
    Finish();
    SetResult(grOk);
}

int GraphResult() {
    int r = gs.result;
    gs.result = grOk;
    return r;
}

std::string GraphErrorMsg(int code) {
    const char* base = BaseMessage(code);
    if (!base) return "Graphics error " + std::to_string(code);
    std::string msg = base;
    if (code == grNotDetected && !gs.whyNotDetected.empty()) msg += " (" + gs.whyNotDetected + ")";
    return msg;
}

void CloseGraph() {
    if (!gs.open) return;
    gs.open = false;
    if (gs.seq[1] & 0x20) changed = true;
    gs.seq = kSequencerDefaults;
    Finish();
    if (Host* host = CurrentHost()) host->CloseDisplay();
}

bool GraphOpen() { return gs.open; }

// ---- drawing ----

int GetMaxX() { return W - 1; }
int GetMaxY() { return H - 1; }

void SetColor(int colour) { gs.colour = uint8_t(colour & 15); }
int GetColor() { return gs.colour; }

void SetFillStyle(int pattern, int colour) {
    if (pattern < 0 || pattern > 12) return SetResult(grError);
    gs.fillColour = pattern == EmptyFill ? 0 : uint8_t(colour & 15);
}

void PutPixel(int x, int y, int colour) {
    Plot(x, y, uint8_t(colour & 15));
    Finish();
}

int GetPixel(int x, int y) {
    if (x < 0 || x >= W || y < 0 || y >= H) return 0;
    return fb[y * W + x];
}

void Line(int x1, int y1, int x2, int y2) {
    DrawLine(x1, y1, x2, y2, gs.colour);
    Finish();
}

void Rectangle(int x1, int y1, int x2, int y2) {
    long long l = std::min(x1, x2), r = std::max(x1, x2);
    long long t = std::min(y1, y2), b = std::max(y1, y2);
    Span(l, r, t, gs.colour);
    Span(l, r, b, gs.colour);
    Column(l, t, b, gs.colour);
    Column(r, t, b, gs.colour);
    Finish();
}

void Bar(int x1, int y1, int x2, int y2) {
    long long l = std::min(x1, x2), r = std::max(x1, x2);
    long long t = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), H - 1);
    for (long long y = t; y <= b; ++y) Span(l, r, y, gs.fillColour);
    Finish();
}

void ClearDevice(int colour) {
    uint8_t c = uint8_t(colour & 15);
    for (int y = 0; y < H; ++y) Span(0, W - 1, y, c);
    Finish();
}

// ---- text ----

void SetTextStyle(int font, int direction, int size) {
    if (font != DefaultFont && font != SmallFont) {
        // Only the two linked fonts exist; like a missing font file, fall
        // back to the bitmap font.
        SetResult(font >= 0 && font <= 10 ? grFontNotFound : grInvalidFontNum);
        font = DefaultFont;
    }
    gs.font = font;
    gs.direction = direction == VertDir ? VertDir : HorizDir;
    gs.size = std::clamp(size, 1, 10);
}

void SetTextJustify(int horiz, int vert) {
    if (horiz < LeftText || horiz > RightText || vert < BottomText || vert > TopText)
        return SetResult(grError);
    gs.horiz = horiz;
    gs.vert = vert;
}

int TextWidth(const std::string& text) {
    if (gs.font == SmallFont) return int(StrokeScale(StrokeAdvanceUnits(text), gs.size));
    return int(text.size()) * 8 * gs.size;
}

int TextHeight(const std::string& /*text*/) {
    if (gs.font == SmallFont) return int(StrokeScale(SmallFontBottom, gs.size)) + 1;
    return 8 * gs.size;
}

void OutTextXY(int x, int y, const std::string& text) {
    if (text.empty()) return;
    long long du = JustifyOffset(gs.horiz, TextWidth(text), true);
    long long dv = JustifyOffset(gs.vert, TextHeight(text), false);
    TextPen pen;
    pen.vertical = gs.direction == VertDir;
    pen.colour = gs.colour;
    if (pen.vertical) {
        pen.x0 = x - dv;
        pen.y0 = y + du;
    } else {
        pen.x0 = x - du;
        pen.y0 = y - dv;
    }
    if (gs.font == SmallFont)
        DrawStrokeText(pen, text, gs.size);
    else
        DrawBitmapText(pen, text, gs.size);
    Finish();
}

// ---- saved rectangles ----

unsigned ImageSize(int x1, int y1, int x2, int y2) {
    unsigned long long w = (unsigned long long)(std::max(x1, x2) - (long long)std::min(x1, x2)) + 1;
    unsigned long long h = (unsigned long long)(std::max(y1, y2) - (long long)std::min(y1, y2)) + 1;
    unsigned long long size = 6 + 4 * h * ((w + 7) / 8);
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(size);
}

void GetImage(int x1, int y1, int x2, int y2, void* block) {
    if (!block) return;
    long long l = std::min(x1, x2), r = std::max(x1, x2);
    long long t = std::min(y1, y2), b = std::max(y1, y2);
    // Only as much as the header can describe is stored.
    long long w = std::min(r - l + 1, 65536LL), h = std::min(b - t + 1, 65536LL);
    uint8_t* out = static_cast<uint8_t*>(block);
    out[0] = uint8_t((w - 1) & 0xFF);
    out[1] = uint8_t(((w - 1) >> 8) & 0xFF);
    out[2] = uint8_t((h - 1) & 0xFF);
    out[3] = uint8_t(((h - 1) >> 8) & 0xFF);
    uint8_t* p = out + 4;
    long long rowBytes = (w + 1) / 2;
    for (long long row = 0; row < h; ++row, p += rowBytes) {
        long long y = t + row;
        long long from = std::max(0LL, -l), to = std::min(w - 1, W - 1 - l);
        if (y >= 0 && y < H && from == 0 && to == w - 1) {
            // The whole row is on the screen: pack pairs straight through.
            const uint8_t* s = fb + y * W + l;
            long long pairs = w / 2;
            for (long long k = 0; k < pairs; ++k) p[k] = uint8_t(s[2 * k] << 4 | s[2 * k + 1]);
            if (w & 1) p[pairs] = uint8_t(s[w - 1] << 4);
            continue;
        }
        // Partly off the screen: what is off reads as 0.
        std::memset(p, 0, size_t(rowBytes));
        if (y < 0 || y >= H) continue;
        const uint8_t* src = fb + y * W;
        for (long long i = from; i <= to; ++i) {
            uint8_t v = src[l + i];
            p[i >> 1] |= (i & 1) ? v : uint8_t(v << 4);
        }
    }
}

void PutImage(int x, int y, const void* block, int mode) {
    if (!block) return;
    const uint8_t* in = static_cast<const uint8_t*>(block);
    long long w = (in[0] | (in[1] << 8)) + 1;
    long long h = (in[2] | (in[3] << 8)) + 1;
    const uint8_t* p = in + 4;
    long long rowBytes = (w + 1) / 2;
    long long from = std::max(0LL, -(long long)x), to = std::min(w - 1, W - 1 - (long long)x);
    uint8_t row[W];
    for (long long r = 0; r < h; ++r, p += rowBytes) {
        long long ty = (long long)y + r;
        if (ty < 0 || ty >= H || from > to) continue;
        size_t n = size_t(to - from + 1);
        long long i = from;
        if (i & 1) row[0] = p[i++ >> 1] & 15;
        for (; i < to; i += 2) {
            uint8_t b = p[i >> 1];
            row[i - from] = uint8_t(b >> 4);
            row[i - from + 1] = b & 15;
        }
        if (i == to) row[i - from] = uint8_t(p[i >> 1] >> 4);
        uint8_t* dst = fb + ty * W + x + from;
        switch (mode) {
        case XorPut: for (size_t i = 0; i < n; ++i) row[i] ^= dst[i]; break;
        case OrPut: for (size_t i = 0; i < n; ++i) row[i] |= dst[i]; break;
        case AndPut: for (size_t i = 0; i < n; ++i) row[i] &= dst[i]; break;
        case NotPut: for (size_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i] & 15); break;
        default: break;
        }
        if (!changed) changed = std::memcmp(dst, row, n) != 0;
        std::memcpy(dst, row, n);
    }
    Finish();
}

// ---- sequencer ----

void PortOut(uint16_t port, uint8_t value) {
    if (port == 0x3C4) {
        gs.seqIndex = value;
    } else if (port == 0x3C5 && gs.seqIndex < gs.seq.size()) {
        bool wasBlank = DisplayBlanked();
        gs.seq[gs.seqIndex] = value;
        if (DisplayBlanked() != wasBlank) {
            changed = true;
            Finish();
        }
    }
}

uint8_t PortIn(uint16_t port) {
    if (port == 0x3C4) return gs.seqIndex;
    if (port == 0x3C5 && gs.seqIndex < gs.seq.size()) return gs.seq[gs.seqIndex];
    return 0xFF;  // nothing answers
}

bool DisplayBlanked() { return (gs.seq[1] & 0x20) != 0; }

// ---- for hosts ----

const uint8_t* Framebuffer() { return fb; }
uint64_t FrameGeneration() { return generation.load(std::memory_order_acquire); }
void MarkFrameChanged() { generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace korvo
