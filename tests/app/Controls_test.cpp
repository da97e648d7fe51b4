// The small reusable controls: the hyperlink opens only web and file
// addresses through the desktop, and the font list offers the scalable
// families without vertical forms.
#include "QtTestApp.h"

#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "view/FontPreviewCombo.h"
#include "view/HyperLink.h"

#include <QFontDatabase>
#include <QTest>

namespace {

class RecordingDesktop : public qb::Desktop {
public:
    bool openAddress(const QUrl &address) override
    {
        opened << address;
        return answer;
    }
    bool startProgram(const QString &program, const QStringList &) override
    {
        started << program;
        return false;
    }
    QList<QUrl> opened;
    QStringList started;
    bool answer = true;
};

struct DesktopGuard {
    RecordingDesktop desktop;
    DesktopGuard() { qb::setDesktop(&desktop); }
    ~DesktopGuard() { qb::setDesktop(nullptr); }
};

TEST(HyperLink, OpensOnlyWebAndFileAddressesThroughTheDesktop)
{
    struct Case {
        const char *target;
        bool opened;
    } const cases[] = {
        {"http://www.quenbrook.de/agb", true},
        {"https://www.quenbrook.de", true},
        {"file:///tmp/preise.html", true},
        {"HTTPS://example.org/x", true},
        {"mailto:info@quenbrook.de", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"calc.exe", false},
        {"/usr/bin/xterm -e sh", false},
        {"http:///nohost", false},
        {"", false},
    };
    for (const Case &c : cases) {
        DesktopGuard guard;
        qb::clearShownMessages();
        CHyperLink link(QStringLiteral("AGB"));
        link.SetURL(QString::fromLatin1(c.target));
        EXPECT_EQ(link.OpenTarget(), c.opened) << c.target;
        EXPECT_EQ(link.IsVisited(), c.opened) << c.target;
        EXPECT_EQ(guard.desktop.opened.size(), c.opened ? 1 : 0) << c.target;
        EXPECT_TRUE(guard.desktop.started.isEmpty());
        EXPECT_EQ(qb::shownMessages().size(), c.opened ? 0 : 1) << c.target;
        if (!c.opened)
            EXPECT_TRUE(qb::shownMessages().first().text.startsWith("Der Link ist nicht erreichbar:\n\n"));
    }
}

TEST(HyperLink, ColoursFollowHoverAndVisitedAndAFailedOpenIsReported)
{
    DesktopGuard guard;
    guard.desktop.answer = false;
    CHyperLink link;
    link.SetURL(QStringLiteral("https://www.quenbrook.de"));
    EXPECT_EQ(link.text(), "https://www.quenbrook.de"); // no text of its own: the target
    EXPECT_EQ(link.CurrentColour(), RGBref(0, 0, 238));
    qb::clearShownMessages();
    EXPECT_FALSE(link.OpenTarget());
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(qb::shownMessages().size(), 1);
    guard.desktop.answer = true;
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), RGBref(85, 26, 139));

    EXPECT_EQ(CHyperLink::ErrorText(26), "A sharing violation occurred. ");
    EXPECT_EQ(CHyperLink::ErrorText(4), "Unknown Error (4) occurred.");
}

TEST(FontPreviewCombo, ListsTheScalableFamiliesWithoutVerticalForms)
{
    CFontPreviewCombo combo;
    combo.SetFontHeight(15, true);
    combo.SetPreviewStyle(CFontPreviewCombo::PreviewFaceName, true);
    QStringList listed;
    for (int i = 0; i < combo.count(); ++i)
        listed << combo.itemText(i);
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(combo.currentIndex(), 0);
    int scalable = 0;
    for (const QString &family : QFontDatabase::families()) {
        const bool wanted = QFontDatabase::isScalable(family) && !family.startsWith('@');
        scalable += wanted;
        EXPECT_EQ(listed.contains(family), wanted) << family.toStdString();
    }
    EXPECT_EQ(listed.size(), scalable);
    for (const QString &f : listed)
        EXPECT_FALSE(f.startsWith('@'));

    combo.SelectFace(listed.last().left(3));
    EXPECT_TRUE(combo.currentText().startsWith(listed.last().left(3)));
    combo.SelectFace(QStringLiteral("\x01no such face"));
    EXPECT_EQ(combo.currentIndex(), 0);
}

} // namespace
