// A text laid out into its box shows whole lines only: a line that would reach
// below the box is left out (never drawn across the frame's edge), and the
// text is marked as not fitting; blank lines at the end lose nothing. When not
// even the first line fits, the part of it inside the box is shown.
#include "document/PictureObj.h"

#include <gtest/gtest.h>

namespace {

TEST(TextWholeLines, NoLineReachesBelowTheBox)
{
    // Liberation Sans at 40 units: a line is about 46 high, its glyphs reach about 45 below its top.
    const struct {
        const char *name;
        const char *text;
        int width, height;
        bool leftOut;
        int lines; // drawn whole
    } cases[] = {
        {"five lines in room for five", "a\r\nb\r\nc\r\nd\r\ne", 600, 240, false, 5},
        {"the sixth starts inside but would end below", "a\r\nb\r\nc\r\nd\r\ne\r\nf", 600, 240, true, 5},
        {"one line in a box lower than a line", "Hallo", 600, 30, true, 0},
        {"a blank last line loses nothing", "a\r\n\r\n", 600, 60, false, 1},
        {"wrapped words count as lines", "eins zwei drei vier fuenf sechs sieben acht", 200, 100, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CPictureObj o;
        o.SetTextFlag(1);
        const PageRect box{0, 0, c.width, c.height};
        o.SetBoundsRect(box);
        o.SetAreaRect(box);
        o.SetText({QStringLiteral("Liberation Sans"), QString::fromLatin1(c.text), 40, 8, 0});
        o.GetPath()->clearPoints();
        o.BuildTextPath();
        EXPECT_EQ(o.TextLeftOut(), c.leftOut);
        const QRectF ink = o.m_path.bounds();
        EXPECT_FALSE(ink.isEmpty()) << "the text does not vanish";
        EXPECT_LE(ink.bottom(), box.bottom + 0.01);
        if (c.lines == 0)
            continue;
        EXPECT_GT(ink.bottom(), box.top + 46 * (c.lines - 1)) << "the lines that fit are all drawn";
        EXPECT_LE(ink.bottom(), box.top + 46 * c.lines);
    }
}

} // namespace
