// Lists the layouts and designs of a product as the designer loads them.
#include "Command.h"

#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"
#include "platform/DataFolder.h"
#include "platform/MessageBox.h"

#include <cstdio>

// "buch"/"book"/"0", "kalender"/"calendar"/"1", "poster"/"2", "karte"/"cards"/"3".
static int productOf(const std::string &s)
{
    // The row number is the product number returned, so rows must not be reordered. "kalender",
    // "calendar" and "1" all give 1; the comparison is exact, so "Buch" gives -1.
    static const char *const names[][3] = {
        {"buch", "book", "0"}, {"kalender", "calendar", "1"}, {"poster", "poster", "2"}, {"karte", "cards", "3"}};
    for (int p = 0; p < 4; ++p)
        for (const char *n : names[p])
            if (s == n)
                return p;
    return -1;
}

// Returns the position of the last frame with any non-zero value, plus one, rather than a count of
// such frames: with only frames 0 and 2 set the result is 3, and with none set it is 0. Gaps are
// thus included.
template <typename Frame, size_t N>
static int usedFrames(const std::array<Frame, N> &frames)
{
    int n = 0;
    for (const Frame &f : frames)
        if (f.m_fLeft != 0 || f.m_fTop != 0 || f.m_fWidth != 0 || f.m_fHeight != 0 || f.m_fAngle != 0)
            n = int(&f - frames.data()) + 1;
    return n;
}

// Sends the collected message texts to stderr, keeping them out of the tab-separated listing on
// stdout.
static void printMessages(const char *cmd)
{
    for (const qb::MsgRequest &m : qb::shownMessages())
        qbError(cmd, "%s", m.text.toUtf8().constData());
}

static QbCommand cmdLayouts(
    "layouts", "layouts PRODUCT   (index, file, picture frames, text frames; PRODUCT buch|kalender|poster|karte)",
    [](const QbArgs &a) {
        // A wrong number of arguments and an unknown product both end as -1, so one test covers
        // them.
        const int product = a.size() == 1 ? productOf(a[0]) : -1;
        if (product < 0)
            return qbUsage("layouts");
        QVector<LayoutRecord> layouts;
        // A failed load does not stop the listing: whatever layouts holds is printed, then the
        // messages, and the failure shows in the exit code.
        const bool ok = qb::loadLayouts(qb::dataFolder(), product, QStringLiteral("Cannot read layout "), layouts);
        for (int i = 0; i < layouts.size(); ++i)
            std::printf("%d\t%s\t%d\t%d\n", i, layouts[i].m_strFile.toUtf8().constData(),
                        usedFrames(layouts[i].m_imageFrames), usedFrames(layouts[i].m_textFrames));
        printMessages("layouts");
        return ok ? 0 : 1;
    });

static QbCommand cmdDesigns(
    "designs", "designs PRODUCT [LANGUAGE-FOLDER]   (index, file, category, name after the language's design index)",
    [](const QbArgs &a) {
        // The emptiness test comes first because a[0] may be read only when an argument exists.
        const int product = !a.empty() && a.size() <= 2 ? productOf(a[0]) : -1;
        if (product < 0)
            return qbUsage("designs");
        QVector<ThemeRecord> themes;
        QStringList categories;
        bool ok = qb::loadThemes(qb::dataFolder(), product, QStringList(), themes, categories);
        // The language's index works on the themes already loaded, so it is read only after
        // loadThemes succeeded and a language folder was named.
        if (ok && a.size() == 2)
            qb::loadThemeIndex(qb::dataPath(QStringLiteral("res/") + QString::fromStdString(a[1])), themes,
                               categories);
        for (int i = 0; i < themes.size(); ++i)
            std::printf("%d\t%s\t%s\t%s\n", i, themes[i].m_strFile.toUtf8().constData(),
                        themes[i].m_strCategory.toUtf8().constData(), themes[i].m_strName.toUtf8().constData());
        printMessages("designs");
        return ok ? 0 : 1;
    });
