// The window's first size and the text that keeps its place between runs.
#include <gtest/gtest.h>

#include "hosts/common/window_place.h"

namespace korvo::common {
namespace {

TEST(WindowPlace, FirstSizeIsTheLargest4To3ThatFitsTheWorkArea) {
    struct Case {
        int w, h, frameW, frameH, clientW, clientH;
    } cases[] = {
        {1366, 768, 16, 39, 972, 729},     // a laptop: 71 % of its width, not 640 x 480
        {1366, 728, 16, 39, 916, 687},     // with a task bar
        {1920, 1080, 16, 39, 1388, 1041},  // not held at 1280 x 960
        {1280, 1024, 16, 39, 1264, 948},   // a 5:4 screen: its width decides
        {3840, 2160, 16, 39, 2828, 2121},
        {656, 519, 16, 39, 640, 480},      // just room for 640 x 480
        {800, 400, 16, 39, 480, 360},      // no room for it: what fits
        {0, 0, 0, 0, 160, 120},            // nothing known: the least window
    };
    for (const Case& c : cases) {
        const ClientSize s = FirstClientSize(c.w, c.h, c.frameW, c.frameH);
        EXPECT_EQ(s.w, c.clientW) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.clientH) << c.w << "x" << c.h;
        EXPECT_EQ(s.w * 3, s.h * 4) << "4:3 on " << c.w << "x" << c.h;
        if (c.w >= 640 + c.frameW && c.h >= 480 + c.frameH) {
            EXPECT_GE(s.w, 640) << c.w << "x" << c.h;
            EXPECT_LE(s.w + c.frameW, c.w) << "fits " << c.w << "x" << c.h;
            EXPECT_LE(s.h + c.frameH, c.h) << "fits " << c.w << "x" << c.h;
        }
    }
}

TEST(WindowPlace, TextRoundTripsAndRejectsWhatNoWindowIs) {
    WindowPlace p;
    p.x = -1200;
    p.y = 40;
    p.w = 1296;
    p.h = 999;
    p.fullscreen = true;
    EXPECT_EQ(PlaceText(p), "-1200,40,1296,999,fullscreen");
    WindowPlace back;
    ASSERT_TRUE(ParsePlace(PlaceText(p), back));
    EXPECT_EQ(PlaceText(back), PlaceText(p));
    ASSERT_TRUE(ParsePlace("10,20,640,480,maximised", back));
    EXPECT_TRUE(back.maximised);
    EXPECT_FALSE(back.fullscreen);

    const char* bad[] = {"", "10,20,640", "10,20,640,480,", "10,20,640,480,huge", "a,20,640,480",
                         "10,20,100,480", "10,20,640,50", "10,20,99999,480",
                         "99999999999999999999,0,640,480", "10,20,640,480x"};
    for (const char* t : bad) {
        WindowPlace q;
        q.x = 7;
        EXPECT_FALSE(ParsePlace(t, q)) << t;
        EXPECT_EQ(q.x, 7) << "left as it was: " << t;
    }
}

}  // namespace
}  // namespace korvo::common
