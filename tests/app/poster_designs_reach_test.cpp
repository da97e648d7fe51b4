// A scrapbook poster takes its design from the backgrounds pane ("H"). The
// user reaches that pane by a click on its switch from the pane the designer
// opens with: right after the poster start, and again after the saved poster
// is opened anew. The pane then lists the shipped poster designs.
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "panels/DlgFormatPoster.h"
#include "panels/DlgHGB.h"
#include "platform/FileDialog.h"

#include <QComboBox>
#include <QListWidget>

namespace {

using qbtest::WizardWindows;

class PosterDesignsReach : public WizardWindows {
protected:
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        WizardWindows::TearDown();
    }
    // The switch of a pane, on the pane that is shown now.
    QPushButton *shownSwitch(int pane) const
    {
        for (QPushButton *b : frame()->findChildren<QPushButton *>(QStringLiteral("switch%1").arg(1000 + pane)))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // A press and release at a point of the main window.
    void clickMain(QWidget *w)
    {
        ASSERT_TRUE(w && w->isVisible());
        const QPoint at = frame()->mapFromGlobal(w->mapToGlobal(w->rect().center()));
        QWidget *under = frame()->childAt(at);
        ASSERT_TRUE(under && (under == w || w->isAncestorOf(under))) << "something lies over the switch";
        QTest::mousePress(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(40);
        QTest::mouseRelease(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(40);
    }
    // "H" clicked on the pane shown: the backgrounds pane comes up and lists
    // the designs, the colours hidden. Returns the names listed.
    QStringList designsAfterClickingH()
    {
        QStringList listed;
        QPushButton *h = shownSwitch(4);
        EXPECT_TRUE(h) << "no H on the pane shown";
        if (!h)
            return listed;
        clickMain(h);
        auto *pane = frame()->findChild<CDlgHGB *>();
        EXPECT_TRUE(pane && pane->isVisible()) << "the backgrounds pane is not shown";
        if (!pane || !pane->isVisible())
            return listed;
        EXPECT_TRUE(pane->List()->isVisible());
        EXPECT_FALSE(pane->Picker()->isVisible());
        // Each design shows its paper, as a book's designs do, each its own.
        QList<QImage> pictures;
        for (int i = 0; i < pane->List()->count(); ++i) {
            listed << pane->List()->item(i)->text();
            const QImage shown = pane->List()->item(i)->icon().pixmap(QSize(100, 70)).toImage();
            int coloured = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    coloured += shown.pixel(x, y) != qRgb(255, 255, 255) && qAlpha(shown.pixel(x, y)) > 0;
            EXPECT_GT(coloured, 1000) << "a blank picture for " << listed.back().toStdString();
            EXPECT_FALSE(pictures.contains(shown)) << listed.back().toStdString() << " shows another design's picture";
            pictures << shown;
        }
        // The pane offers no colour, and names none: nothing is drawn where
        // the colour's caption stands beside a colour.
        const QImage drawn = pane->grab().toImage();
        int marks = 0;
        for (int y = 80; y < 100; ++y)
            for (int x = 25; x < drawn.width() - 20; ++x)
                marks += qGray(drawn.pixel(x, y)) < 128;
        EXPECT_EQ(marks, 0) << "a caption of a colour the pane does not offer";
        return listed;
    }
    // The shipped poster designs by name.
    QStringList shippedDesigns() const
    {
        QStringList names;
        for (int i = 0; i < doc().m_themes.size(); ++i)
            names << doc().m_themes[i].m_strName;
        return names;
    }
};

TEST_F(PosterDesignsReach, TheDesignsPaneIsOneClickAwayFromTheStartAndAfterReopening)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031));
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    bool chosen = false;
    m_driver.then("CDlgFormatPoster", [&](QWidget *w) {
        auto *dialog = static_cast<CDlgFormatPoster *>(w);
        QComboBox *kinds = dialog->KindCombo();
        const int place = kinds->findText(QStringLiteral("Scrapbook-Poster"));
        ASSERT_GT(place, 0);
        kinds->setFocus();
        QTest::keyClick(kinds, Qt::Key_Home);
        for (int i = 0; i < place; ++i)
            QTest::keyClick(kinds, Qt::Key_Down);
        ASSERT_EQ(kinds->currentIndex(), place);
        QListWidget *list = dialog->FormatList();
        ASSERT_GT(list->count(), 0);
        clickIn(dialog, list->viewport(), list->visualItemRect(list->item(0)).center());
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == doc().m_pTexts->Text(TextKey::ButtonNext)) {
                clickIn(dialog, b);
                chosen = true;
            }
    });
    m_app = std::make_unique<CDrelmoApp>();
    ASSERT_TRUE(qb::startProgram(*m_app, {QStringLiteral("/poster")}, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 20000)) << m_driver.seen.join(',').toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame()));
    QTest::qWait(100);
    ASSERT_TRUE(doc().m_bScrapbook) << "a scrapbook poster";
    const QStringList shipped = shippedDesigns();
    ASSERT_EQ(shipped.size(), 2) << "the two shipped poster designs";
    EXPECT_EQ(designsAfterClickingH(), shipped) << "from the start";

    // Saved, the program ended, the poster opened anew.
    const QString saved = qpath("scrap.pos");
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return saved; });
    frame()->OnCommand(ID_FILE_SAVE_AS);
    ASSERT_TRUE(QFileInfo::exists(saved));
    frame()->close();
    m_app.reset();
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(startDesigner({saved}));
    QTest::qWait(100);
    ASSERT_TRUE(doc().m_bScrapbook);
    EXPECT_EQ(designsAfterClickingH(), shipped) << "after reopening";
}

} // namespace
