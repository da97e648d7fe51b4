// The sheet every wizard shares, the thumbnail loader and the text filler.
#include "app/QtTestApp.h"
#include "HeldReads.h"
#include "TestUtil.h"

#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"
#include "wizards/WizardText.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <QScopeGuard>

namespace {

// Checks the paging and ending of CWizardSheet, the background loading of thumbnails and the
// filling of text patterns. For the sheet, scripted pages write their calls into one shared log,
// and the tests compare that log and the active index after each press. The loader works on real
// files, with one read held back to fix the order in which rows arrive. The text functions are
// checked by plain tables.
struct Log {
    QStringList calls;
};

// A page whose handlers are scripted: next may jump before the default step.
class ScriptPage : public CWizardPage {
public:
    ScriptPage(Log &log, int id) : m_log(log), m_id(id) {}
    void OnInitPage() override { m_log.calls << QStringLiteral("init %1").arg(m_id); }
    void OnSetActive() override { m_log.calls << QStringLiteral("active %1").arg(m_id); }
    // Sheet() is the page's inherited access to its sheet, not the struct of that name below. The
    // jump happens inside the handler, before the sheet acts on the returned value.
    int OnWizardNext() override
    {
        if (jumpTo >= 0)
            Sheet()->SetActivePage(jumpTo);
        return nextResult;
    }
    bool OnQueryCancel() override { return allowCancel; }
    void OnCancel() override { m_log.calls << QStringLiteral("cancel %1").arg(m_id); }
    int jumpTo = -1;
    int nextResult = kDefaultStep;
    bool allowCancel = true;

private:
    Log &m_log;
    int m_id;
};

// The log is declared before the sheet and so is destroyed after it; the pages keep a reference to
// it. The constructor starts the sheet, so page 0 is already set up and active when a test begins.
struct Sheet {
    Log log;
    CWizardSheet sheet{QStringLiteral("t")};
    std::vector<ScriptPage *> pages;
    explicit Sheet(int n)
    {
        for (int i = 0; i < n; ++i) {
            pages.push_back(new ScriptPage(log, i));
            sheet.AddPage(pages.back());
        }
        sheet.Start();
    }
};

TEST(WizardSheet, NextStepsOnFromThePageAHandlerMadeActive)
{
    Sheet s(6);
    s.sheet.PressNext();
    EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
    // A page that skips its neighbour activates the page before the wanted one.
    s.pages[1]->jumpTo = 2;
    // Page 1 makes page 2 active and returns the default step, which is counted from the page now
    // active: 2 + 1 = 3.
    s.sheet.PressNext();
    EXPECT_EQ(s.sheet.GetActiveIndex(), 3);
    s.pages[3]->nextResult = CWizardPage::kStay;
    s.sheet.PressNext();
    EXPECT_EQ(s.sheet.GetActiveIndex(), 3);
    s.sheet.PressBack();
    EXPECT_EQ(s.sheet.GetActiveIndex(), 2);
    // Each page is set up once, however often it is shown.
    EXPECT_EQ(s.log.calls.filter(QStringLiteral("init 2")).size(), 1);
    // Once when page 1 jumped to it on the way to 3, and once when Back returned to it.
    EXPECT_EQ(s.log.calls.filter(QStringLiteral("active 2")).size(), 2);
}

TEST(WizardSheet, CancelAsksTheActivePageAndTellsEveryCreatedPage)
{
    Sheet s(5);
    s.sheet.PressNext();
    s.sheet.PressNext();
    s.pages[2]->allowCancel = false;
    s.sheet.PressCancel();
    EXPECT_FALSE(s.sheet.IsEnded());
    s.pages[2]->allowCancel = true;
    s.sheet.PressCancel();
    ASSERT_TRUE(s.sheet.IsEnded());
    EXPECT_EQ(s.sheet.Result(), CWizardSheet::kResultCancel);
    // Pages 3 and 4 were never reached and are not told. Each of the others appears once, so the
    // refused cancel before told nobody.
    EXPECT_EQ(s.log.calls.filter(QStringLiteral("cancel")),
              (QStringList{QStringLiteral("cancel 0"), QStringLiteral("cancel 1"), QStringLiteral("cancel 2")}));
}

TEST(WizardSheet, ResultCodes)
{
    // The codes are written as numbers, so a changed constant in the sheet is noticed here. Escape
    // gives 2, not the 0 that QDialog itself uses for a rejected dialog.
    struct Case {
        const char *how;
        int result;
    } cases[] = {{"finish", 12325}, {"destroy", 0}, {"escape", 2}};
    for (const Case &c : cases) {
        Sheet s(2);
        if (QByteArray(c.how) == "finish")
            s.sheet.EndSheet(CWizardSheet::kResultFinish);
        else if (QByteArray(c.how) == "destroy")
            s.sheet.DestroySheet();
        else
            static_cast<QDialog &>(s.sheet).reject();
        EXPECT_EQ(s.sheet.Result(), c.result) << c.how;
        // Nothing moves after the end.
        s.sheet.PressNext();
        EXPECT_EQ(s.sheet.Result(), c.result) << c.how;
    }
    EXPECT_FALSE(Sheet(1).sheet.Button(CWizardSheet::kIdFinish)->isVisible());
}

TEST(WizardThumbnails, FitIntoTheBox)
{
    // The box is 100 x 75 and a QRect's corners are inclusive. 3000 x 4000 scales by 75 / 4000 to
    // 56 x 75, so it starts at (100 - 56) / 2 = 22 and ends at 77. A side of zero gives an empty
    // rectangle.
    struct Case {
        int w, h;
        QRect r;
    } cases[] = {
        {4000, 3000, QRect(QPoint(0, 0), QPoint(99, 74))},
        {3000, 4000, QRect(QPoint(22, 0), QPoint(77, 74))},
        {4000, 1000, QRect(QPoint(0, 25), QPoint(99, 49))},
        {0, 100, QRect()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CWizardThumbnailLoader::FitRect(c.w, c.h), c.r) << c.w << "x" << c.h;
}

TEST(WizardThumbnails, EveryRowArrivesAndBrokenFilesGiveNoPicture)
{
    qbtest::TempDir dir;
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        QImage img(i % 2 ? 300 : 400, i % 2 ? 400 : 300, QImage::Format_RGB32);
        img.fill(QColor(200, 30 * i, 0));
        names << QStringLiteral("p%1.jpg").arg(i);
        img.save(QString::fromStdString(dir / names.back().toStdString()), "JPG");
    }
    QFile broken(QString::fromStdString(dir / "z_broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    names << QStringLiteral("z_broken.jpg");

    CWizardThumbnailLoader loader;
    std::map<int, QImage> got;
    bool finished = false;
    QObject::connect(&loader, &CWizardThumbnailLoader::ThumbnailReady, [&](int, int row, const QImage &img) { got[row] = img; });
    QObject::connect(&loader, &CWizardThumbnailLoader::Finished, [&](int) { finished = true; });
    // The worker of the first row is held back at its read of the picture
    // until every other row has arrived, as a slow disk holds it: it is never
    // the last worker to finish.
    qbtest::holdReads("/p0.jpg");
    // Declared after the loader, so it runs before the loader is destroyed: if an ASSERT leaves
    // the test early, no worker stays stuck in its read.
    const auto released = qScopeGuard([] { qbtest::releaseReads(); });
    loader.Start(QString::fromStdString(dir.path().string()), names, 3);
    // Six of the seven rows, the broken file among them, since it is reported too, with a null
    // picture. The events processed next give a signal sent too early the chance to show itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == size_t(names.size() - 1); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished) << "finished while a row was still on its way";
    EXPECT_TRUE(loader.IsRunning());
    qbtest::releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    EXPECT_FALSE(loader.IsRunning());
    ASSERT_EQ(got.size(), size_t(names.size()));
    EXPECT_TRUE(got[6].isNull());
    // A tall picture sits centred on white.
    EXPECT_EQ(got[1].size(), QSize(100, 75));
    // Row 1 is 300 x 400 and fills columns 22 to 77 of the thumbnail, so column 5 is margin and
    // column 50 is picture.
    EXPECT_EQ(got[1].pixel(5, 37), qRgb(255, 255, 255));
    EXPECT_NE(got[1].pixel(50, 37), qRgb(255, 255, 255));
    // A stop with nothing running returns at once; a new start drops the old rows.
    EXPECT_TRUE(loader.Stop());
    got.clear();
    // Stopped straight after the start; processing the events afterwards would deliver any row
    // still waiting in the queue.
    loader.Start(QString::fromStdString(dir.path().string()), names, 2);
    loader.Stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
}

TEST(WizardText, PlaceholdersFilledInOrder)
{
    using qb::wizard::FormatText;
    // A placeholder without an argument stays as written, a doubled percent sign becomes one, and
    // widths pad on the left, or on the right with a minus.
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"%d Seiten von %d", {7, 24}, "7 Seiten von 24"},
        {"%s %d S. %s %.2f", {QStringLiteral("Buch"), 24, QStringLiteral("EUR"), 19.9}, "Buch 24 S. EUR 19.90"},
        {"100%% %s %s", {QStringLiteral("a")}, "100% a %s"},
        {"%5d|%-3d|", {42, 7}, "   42|7  |"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args).toStdString(), c.expected) << c.format;
    // The breaks are written with forward slashes, and /r/n becomes one line break, not two.
    EXPECT_EQ(qb::wizard::LineBreaks(QStringLiteral("a/nb/r/nc")), QStringLiteral("a\nb\nc"));
}

} // namespace
