/*
 * Scales a frame of colour numbers to 32-bit pixels, redoing only what changed since the last
 * call. Configure works out the taps and the source-to-output column ranges and sizes the caches,
 * and Update relies on all of them. Update first compares each source row with prev_ and has
 * ScaleRow refresh the changed span in hcache_, then builds the affected output rows from one or
 * two cached rows. The dirty ranges carry the result of the first pass to the second.
 */
#include "hosts/common/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvo::common {

namespace {

// Blend two pixels byte lane by byte lane; w = 0..256 is the share of q.
inline uint32_t Lerp(uint32_t p, uint32_t q, uint32_t w) {
    uint32_t iw = 256 - w;
    // The weights add up to 256, so a lane reaches at most 255 * 256 = 65280 and never carries
    // into its neighbour.
    uint32_t rb = (((p & 0x00FF00FFu) * iw + (q & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    uint32_t ag = (((p >> 8) & 0x00FF00FFu) * iw + ((q >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::Taps(int in, int out) {
    std::vector<Tap> taps(out > 0 ? out : 0);
    if (in <= 0 || out <= 0) return taps;
    int k = std::max(1, out / in);  // the whole-number prescale
    int mid = in * k;
    for (int o = 0; o < out; ++o) {
        // Centre of output pixel o in the prescaled image.
        double u = (o + 0.5) * mid / out - 0.5;
        Tap t{0, 0, 0};
        if (u <= 0) {
            t.a = t.b = 0;
        } else if (u >= mid - 1) {
            t.a = t.b = uint16_t(in - 1);
        } else {
            // From 640 to 1600, k is 2 and mid 1280: output 1 has u = 0.7 and lies inside source
            // pixel 0, output 2 has u = 1.5 and blends pixels 0 and 1 with w = 128.
            int i0 = int(std::floor(u));
            int a = i0 / k, b = (i0 + 1) / k;
            int w = int(std::lround((u - i0) * 256));
            if (a == b || w == 0) {
                b = a;
                w = 0;
            } else if (w >= 256) {
                a = b;
                w = 0;
            }
            t.a = uint16_t(a);
            t.b = uint16_t(b);
            t.w = uint16_t(w);
        }
        taps[o] = t;
    }
    return taps;
}

void SharpScaler::Configure(int outW, int outH, const uint32_t palette[16]) {
    outW_ = std::max(0, outW);
    outH_ = std::max(0, outH);
    std::memcpy(pal_, palette, sizeof pal_);
    colTaps_ = Taps(SrcW, outW_);
    rowTaps_ = Taps(SrcH, outH_);

    // colFirst_[x]: first output column reading a source column >= x;
    // colLast_[x]: last output column reading a source column <= x. So the
    // output columns touched by a source range [x0, x1] lie within
    // [colFirst_[x0], colLast_[x1]].
    colFirst_.assign(SrcW, outW_);
    colLast_.assign(SrcW, -1);
    // Taps never step backwards along the axis, so one forward and one backward pass are enough.
    for (int x = 0, o = 0; x < SrcW; ++x) {
        while (o < outW_ && colTaps_[o].b < x) ++o;
        colFirst_[x] = o;
    }
    for (int x = SrcW - 1, o = outW_ - 1; x >= 0; --x) {
        while (o >= 0 && colTaps_[o].a > x) --o;
        colLast_[x] = o;
    }

    hcache_.assign(size_t(SrcH) * size_t(outW_), 0);
    prev_.assign(size_t(SrcW) * SrcH, 0);
    // The zeroed prev_ could match a real frame, so the next Update must redraw everything.
    hasFrame_ = false;
    dirtyX0_.assign(SrcH, 0);
    dirtyX1_.assign(SrcH, -1);
}

void SharpScaler::ScaleRow(int y, const uint8_t* src, int x0, int x1) {
    uint32_t* out = hcache_.data() + size_t(y) * outW_;
    for (int o = x0; o <= x1; ++o) {
        const Tap& t = colTaps_[o];
        uint32_t p = pal_[src[t.a] & 15];
        if (t.w) p = Lerp(p, pal_[src[t.b] & 15], t.w);
        out[o] = p;
    }
}

// Unless everything is redrawn, dst must still hold the previous output, since unchanged pixels
// are not written. The returned list is reused by the next call.
const std::vector<DirtyRect>& SharpScaler::Update(const uint8_t* frame, uint8_t* dst, int pitch,
                                                  bool full) {
    rects_.clear();
    if (!Configured() || outW_ == 0 || outH_ == 0) return rects_;
    if (!hasFrame_) full = true;

    // Which source rows changed, and where; refresh their cached scaled rows.
    bool any = false;
    for (int y = 0; y < SrcH; ++y) {
        const uint8_t* row = frame + size_t(y) * SrcW;
        uint8_t* old = prev_.data() + size_t(y) * SrcW;
        int x0 = 0, x1 = SrcW - 1;
        if (!full) {
            // A difference found here is also what stops the two scans below.
            if (std::memcmp(row, old, SrcW) == 0) {
                // Ranges persist between calls, so an unchanged row has to clear its own.
                dirtyX0_[y] = 0;
                dirtyX1_[y] = -1;
                continue;
            }
            while (row[x0] == old[x0]) ++x0;
            while (row[x1] == old[x1]) --x1;
        }
        std::memcpy(old, row, SrcW);
        int o0 = colFirst_[x0], o1 = colLast_[x1];
        // When shrinking, a source column may be read by no output: at 160 wide, column 0 gives
        // the range 0 to -1.
        if (o0 > o1) {
            dirtyX0_[y] = 0;
            dirtyX1_[y] = -1;
            continue;
        }
        ScaleRow(y, row, o0, o1);
        dirtyX0_[y] = o0;
        dirtyX1_[y] = o1;
        any = true;
    }
    hasFrame_ = true;
    if (!any) return rects_;

    // Output rows: a copy of one cached row or a blend of two.
    DirtyRect cur{0, 0, 0, 0};
    bool open = false;
    for (int o = 0; o < outH_; ++o) {
        const Tap& t = rowTaps_[o];
        int lo = dirtyX0_[t.a], hi = dirtyX1_[t.a];
        // A change in either source row forces the blend again; the other row's cached pixels are
        // still valid.
        if (t.w && dirtyX0_[t.b] <= dirtyX1_[t.b]) {
            if (lo > hi) {
                lo = dirtyX0_[t.b];
                hi = dirtyX1_[t.b];
            } else {
                lo = std::min(lo, dirtyX0_[t.b]);
                hi = std::max(hi, dirtyX1_[t.b]);
            }
        }
        if (lo > hi) {
            if (open) rects_.push_back(cur);
            open = false;
            continue;
        }
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(o) * pitch);
        const uint32_t* ra = hcache_.data() + size_t(t.a) * outW_;
        if (!t.w) {
            std::memcpy(out + lo, ra + lo, size_t(hi - lo + 1) * 4);
        } else {
            const uint32_t* rb = hcache_.data() + size_t(t.b) * outW_;
            for (int x = lo; x <= hi; ++x) out[x] = Lerp(ra[x], rb[x], t.w);
        }
        if (open) {
            // The open rectangle grows to the union of its rows' spans.
            int x0 = std::min(cur.x, lo), x1 = std::max(cur.x + cur.w - 1, hi);
            cur.x = x0;
            cur.w = x1 - x0 + 1;
            cur.h = o - cur.y + 1;
        } else {
            cur = {lo, o, hi - lo + 1, 1};
            open = true;
        }
    }
    if (open) rects_.push_back(cur);
    return rects_;
}

}  // namespace korvo::common
