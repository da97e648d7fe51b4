// Where the book generator puts a picture before the layout takes it, and where
// it stays on the page the pictures run out on: inside its own half of the
// spread, in its own proportion, never larger than the page needs.
#include "wizards/BookGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using qb::wizard::NaturalRect;

TEST(BookNaturalRect, EveryPictureLiesInItsHalfInItsProportion)
{
    struct Spread {
        int W, H;
    } spreads[] = {{4960, 3508}, {7016, 2480}, {3508, 4960}, {5001, 3000}};
    struct Size {
        int w, h;
    } sizes[] = {{6000, 4000}, {4000, 6000}, {1500, 1000}, {3000, 2000}, {4000, 3000}, {8000, 6000},
                 {16000, 4000}, {12000, 1500}, {1500, 12000}, {900, 600}, {2480, 3508}, {2479, 3507},
                 {60000, 4000}, {100000, 10}, {10, 100000}};
    for (const Spread &sp : spreads) {
        for (const Size &s : sizes) {
            for (bool right : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " on " << sp.W << " x " << sp.H
                                                << (right ? " right" : " left"));
                const int half = sp.W / 2;
                const PageRect r = NaturalRect(s.w, s.h, sp.W, sp.H, right);
                EXPECT_EQ(r.left, right ? half : 0);
                EXPECT_EQ(r.top, 0);
                EXPECT_LE(r.right, right ? sp.W : half);
                EXPECT_LE(r.bottom, sp.H);
                // The layout of the half finds it there: its centre lies in the half.
                const int cx = r.left + r.Width() / 2;
                EXPECT_TRUE(cx >= (right ? half : 0) && cx < (right ? sp.W : half)) << cx;
                // Its own size when that fits (a right page's one unit more), else
                // as large as the half takes it, in its proportion.
                const bool fits = s.w < half && s.h < sp.H;
                if (fits) {
                    EXPECT_EQ(r.Width(), s.w + (right ? 1 : 0));
                    EXPECT_EQ(r.Height(), s.h + (right ? 1 : 0));
                } else {
                    EXPECT_TRUE(r.Height() == sp.H || r.Width() >= half - 1) << "not as large as the half takes it";
                    const double scale = std::min(double(half) / s.w, double(sp.H) / s.h);
                    EXPECT_NEAR(r.Width(), s.w * scale, 1.5);
                    EXPECT_NEAR(r.Height(), s.h * scale, 1.5);
                }
            }
        }
    }
}
