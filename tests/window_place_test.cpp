// The window's first size and the text that keeps its place between runs.
#include <gtest/gtest.h>

#include "hosts/common/window_place.h"

namespace korvo::common {
namespace {

TEST(WindowPlace, FirstSizeIsTheLargestWholeMultipleThatFitsTheWorkArea) {
    struct Case {
        int w, h, frameW, frameH, scale;
    } cases[] = {
        {1920, 1080, 16, 39, 2},   // 1280 x 960 on a 1080-line screen
        {1920, 1040, 16, 39, 2},   // a taskbar below: still fits
        {1920, 990, 16, 39, 1},    // the frame would not fit
        {1280, 1024, 16, 39, 1},
        {2560, 1440, 16, 39, 2},
        {3840, 2160, 16, 39, 4},
        {800, 600, 16, 39, 1},     // too small for even one: still one
        {0, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitScale(c.w, c.h, c.frameW, c.frameH), c.scale) << c.w << "x" << c.h;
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
