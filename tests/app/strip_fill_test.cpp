// The page strip gets its items and thumbnails when a project comes in (the
// start, File > Open), not when the page view happens to draw: a view that
// draws nothing meanwhile (a minimised window) still leaves a filled strip,
// and drawing an unchanged window again makes no item and starts no render.
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"

#include <QAbstractItemModel>
#include <QListWidget>

namespace {

using qbtest::DesignerWindow;

class StripFill : public DesignerWindow {
protected:
    CSeitenVorschau *strip() const { return frame()->findChild<CSeitenVorschau *>(); }
    // The strip once its render has delivered every thumbnail.
    void settle()
    {
        QTest::qWait(50);
        strip()->WaitForThumbnails();
        QTest::qWait(30);
    }
    // Every item has a drawn thumbnail and the captions of the project's pages.
    void expectFilled(const char *how)
    {
        SCOPED_TRACE(how);
        CSeitenVorschau *s = strip();
        ASSERT_EQ(s->List()->count(), doc().m_nPageCount + 1);
        const QStringList captions = CSeitenVorschau::ItemCaptions(doc());
        for (int item = 0; item < s->List()->count(); ++item) {
            EXPECT_FALSE(s->Thumbnail(item).isNull()) << "item " << item << " has no thumbnail";
            EXPECT_EQ(s->List()->item(item)->text(), captions.value(item)) << "item " << item;
        }
    }
    // Draws the whole window, the view and the strip again, as exposes do.
    void repaintAll()
    {
        for (int i = 0; i < 5; ++i) {
            frame()->repaint();
            m_view->repaint();
            strip()->repaint();
            (void)frame()->grab();
            QTest::qWait(20);
        }
    }
};

TEST_F(StripFill, AProjectFillsTheStripAndDrawingStartsNothing)
{
    QDir().mkpath(qpath("bilder"));
    // One picture a page: more pages than a new book has.
    for (int i = 0; i < 40; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 9, 160, 210));
        ASSERT_TRUE(img.save(QStringLiteral("%1/bild%2.jpg").arg(qpath("bilder")).arg(i)));
    }
    const QString book = qpath("reise.qgb");
    const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                               qbtest::qbtool() + " generate book " + qbtest::shellQuote(qpath("bilder").toStdString()) +
                               " " + qbtest::shellQuote(book.toStdString()) + " --design 1");
    ASSERT_EQ(r.exitCode, 0) << r.out;

    // The new book of the start: its strip fills.
    start("/buch");
    settle();
    ASSERT_NO_FATAL_FAILURE(expectFilled("at the start"));
    const int startPages = doc().m_nPageCount;

    CSeitenVorschau *s = strip();
    int itemsMade = 0, rendersDone = 0;
    QObject::connect(s->List()->model(), &QAbstractItemModel::rowsInserted, s,
                     [&](const QModelIndex &, int first, int last) { itemsMade += last - first + 1; });
    QObject::connect(s, &CSeitenVorschau::thumbnailsDone, s, [&] { ++rendersDone; });
    repaintAll();
    settle();
    EXPECT_EQ(itemsMade, 0) << "drawing an unchanged window made strip items";
    EXPECT_EQ(rendersDone, 0) << "drawing an unchanged window rendered the strip";

    // A book opened with File > Open while the page view draws nothing (as
    // in a minimised window): the strip shows it all the same.
    m_view->setUpdatesEnabled(false);
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return book; });
    QTest::keyClick(window(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc().m_strPathName == book; }, 5000)) << "Ctrl+O opened nothing";
    qb::setFileDialogHandler(nullptr);
    ASSERT_NE(doc().m_nPageCount, startPages) << "the test needs books of different page counts";
    settle();
    EXPECT_NO_FATAL_FAILURE(expectFilled("File > Open, the view not drawing"));
    EXPECT_EQ(rendersDone, 1);

    // The view draws again: its first drawing starts nothing either.
    itemsMade = rendersDone = 0;
    m_view->setUpdatesEnabled(true);
    repaintAll();
    settle();
    EXPECT_EQ(itemsMade, 0) << "the view's drawing made strip items";
    EXPECT_EQ(rendersDone, 0) << "the view's drawing rendered the strip";
    ASSERT_NO_FATAL_FAILURE(expectFilled("after the view drew"));
}

} // namespace
