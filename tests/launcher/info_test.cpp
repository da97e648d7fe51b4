// The launcher's information dialog with the shipped language folders.
#include "app/QtTestApp.h"

#include "launcher/Info.h"
#include "launcher/StarterTexts.h"
#include "platform/MessageBox.h"

#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Opens the information dialog against the shipped German and English folders, and against a
// folder that does not exist. CStarterTexts gives the dialog its language and a folder path ending
// in a slash gives it the text; the tests read both back from its widgets. Message boxes are
// recorded process-wide, so the failing case clears that record before it builds the dialog.
TEST(LauncherInfo, ShowsTheLanguagesInfoTextAndClosesInItsLanguage)
{
    const QString res = QStringLiteral(QB_SOURCE_DIR "/data/res");
    CStarterTexts texts(res, QStringLiteral("*.lng"));
    struct Case {
        const char *folder;
        const char *close;
        const char16_t *line;
    } cases[] = {{"Deutsch", "Schließen", u"Gestalten Sie Fotobücher"}, {"English", "Close", u"Design photo books"}};
    for (const Case &c : cases) {
        // The language is looked up by its folder name, so the case does not depend on the order
        // in which the table lists the folders.
        for (int i = 0; i < texts.GetLanguageCount(); ++i)
            if (texts.GetLanguageFolder(i) == QLatin1String(c.folder))
                texts.Load(i);
        CInfo info(texts, res + QLatin1Char('/') + QLatin1String(c.folder) + QLatin1Char('/'));
        EXPECT_TRUE(info.Loaded()) << c.folder;
        EXPECT_EQ(info.findChild<QPushButton *>(QStringLiteral("2"))->text(), QString::fromUtf8(c.close));
        EXPECT_TRUE(info.Text()->isReadOnly());
        EXPECT_TRUE(info.Text()->toPlainText().contains(QString::fromUtf16(c.line))) << c.folder;
        EXPECT_FALSE(info.Text()->toPlainText().contains(QLatin1Char('\\'))) << "RTF control words shown";
    }
}

TEST(LauncherInfo, MissingFileIsReportedAndLeavesAnEmptyText)
{
    CStarterTexts texts(QStringLiteral("/nonexistent"), QStringLiteral("*.lng"));
    qb::clearShownMessages();
    CInfo info(texts, QStringLiteral("/nonexistent/Deutsch/"));
    EXPECT_FALSE(info.Loaded());
    EXPECT_TRUE(info.Text()->toPlainText().isEmpty());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_TRUE(qb::shownMessages()[0].text.contains(QLatin1String("info.rtf")));
}

} // namespace
