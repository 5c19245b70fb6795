// "Sharp bilinear" scaling of the 640 x 350 colour-number screen into a
// 32-bit pixel area: conceptually nearest-neighbour up by a whole factor per
// axis, then bilinear to the final size, so every source pixel keeps a solid
// core and only the seams between pixels are blended.
//
// Done on the CPU with precomputed taps. Each source row is scaled
// horizontally once and cached; an output row is a copy of one cached row or
// a blend of two. Only the parts of the picture whose source pixels changed
// are recomputed, and the changed output rectangles are reported so that
// only they are sent to the screen.
#pragma once
#include <cstdint>
#include <vector>

namespace korvo::common {

struct DirtyRect {
    int x, y, w, h;  // in output pixels, relative to the scaled area
};

class SharpScaler {
public:
    static constexpr int SrcW = 640;
    static constexpr int SrcH = 350;

    // Output size of the scaled area and the 16 colours in the target's
    // 32-bit pixel layout (each channel one byte, any order).
    void Configure(int outW, int outH, const uint32_t palette[16]);
    bool Configured() const { return outW_ > 0; }

    // Brings the output up to date with `frame` (640 x 350 colour numbers).
    // `dst` is the top-left pixel of the scaled area, `pitch` its row stride
    // in bytes. With `full`, everything is redrawn. Returns the changed
    // rectangles (empty when nothing changed).
    const std::vector<DirtyRect>& Update(const uint8_t* frame, uint8_t* dst, int pitch, bool full);

    // The last frame given to Update (to redraw after a resize).
    const uint8_t* LastFrame() const { return prev_.data(); }
    bool HasFrame() const { return hasFrame_; }

    // One axis: for each output position, the two source indices and the
    // weight (0..256) of the second. Exposed for checks.
    struct Tap {
        uint16_t a, b;
        uint16_t w;
    };
    static std::vector<Tap> Taps(int in, int out);

private:
    void ScaleRow(int y, const uint8_t* src, int x0, int x1);

    int outW_ = 0, outH_ = 0;
    uint32_t pal_[16] = {};
    std::vector<Tap> colTaps_, rowTaps_;
    // For each source column, the range of output columns that read it.
    std::vector<int> colFirst_, colLast_;
    std::vector<uint32_t> hcache_;  // SrcH rows of outW_ pixels
    std::vector<uint8_t> prev_;
    bool hasFrame_ = false;
    // Per source row: changed column range of this update (x0 > x1: none).
    std::vector<int> dirtyX0_, dirtyX1_;
    std::vector<DirtyRect> rects_;
};

}  // namespace korvo::common
