// The calendar pages of a project as a whole: when a new calendar gets its
// grids, the register pages of the "KPH" format, and the holidays that mark
// the days of a page.
#include "pages/DocFixture.h"

#include "document/DocumentObserver.h"
#include "document/PictureObjList.h"

using qbtest::DocTest;

namespace {

class CalendarPages : public DocTest {
protected:
    void TearDown() override
    {
        setActiveDocument(nullptr);
        DocTest::TearDown();
    }
    // Slots whose day numbers were built.
    static QList<int> builtSlots(const CDrelmoDoc &doc)
    {
        QList<int> out;
        for (int i = 0; i < int(doc.m_pages.size()); ++i)
            if (!doc.m_pages[i]->m_pathDays.isEmpty())
                out << i;
        return out;
    }
};

const QList<int> kMonthSlots = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// At start-up there is no main window: the new project leaves the grids to the
// rest of the start. Later new projects build them at once and refresh the
// layout pane.
TEST_F(CalendarPages, NewCalendarGetsItsGridsOnceTheStartIsComplete)
{
    int refreshed = 0;
    bool window = false;
    DocumentUi ui;
    ui.mainWindowExists = [&] { return window; };
    ui.refreshLayoutPane = [&] { ++refreshed; };
    CDrelmoDoc::SetUi(ui);

    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_TRUE(builtSlots(*doc).isEmpty());
    EXPECT_EQ(refreshed, 0);
    // The year title of a new page is sized as the grid sizes its texts.
    const CPictureObjList &p = *doc->m_pages[4];
    EXPECT_EQ(p.m_nTitleFontSize, CPictureObjList::GetFittingFontSize(int(p.m_rcYear.width()), int(p.m_rcYear.height()),
                                                                      "Arial", QString::number(p.m_nYear)));
    doc->CompleteStartUp();
    EXPECT_EQ(builtSlots(*doc), kMonthSlots);
    EXPECT_EQ(refreshed, 1);

    window = true;
    doc->m_pages[3]->m_pathDays.reset();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(builtSlots(*doc), kMonthSlots);
    EXPECT_EQ(refreshed, 2);
}

// Pages of other products carry the page's default month code; they get no calendar.
TEST_F(CalendarPages, OtherProductsGetNoGrid)
{
    for (const char *product : {"/buch", "/poster", "/karte"}) {
        auto doc = makeDoc({QString::fromLatin1(product)});
        ASSERT_TRUE(doc->OnNewDocument());
        doc->CompleteStartUp();
        EXPECT_TRUE(doc->RebuildCalendarPages());
        EXPECT_TRUE(builtSlots(*doc).isEmpty()) << product;
    }
}

// "KPH" calendars rule their pages 13 to 21 with the register captions at the
// size of page 1, and leave the current page and its size as they were.
TEST_F(CalendarPages, RegisterPagesOfTheKphFormat)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->OnNewDocument());
    const int kph = qbtest::formatWithCode(*doc, "KPH");
    ASSERT_GE(kph, 0);
    doc->m_nFormat = kph;
    doc->m_nCurrentPage = 0;
    doc->SetPageSize();
    const int coverWidth = doc->m_nPageWidth, coverHeight = doc->m_nPageHeight;
    const FormatRecord &f = doc->m_formats[kph];
    ASSERT_GT(coverWidth, f.m_nPageWidth); // the cover of this format is larger than its pages

    EXPECT_TRUE(doc->RebuildCalendarPages());
    for (int slot = 12; slot <= 22; ++slot) {
        const QRectF table = doc->m_pages[slot]->m_pathTable.bounds();
        const bool register_ = slot >= 13 && slot <= 21;
        EXPECT_EQ(!doc->m_pages[slot]->m_pathTable.isEmpty(), register_ || slot == 12) << slot;
        if (register_) {
            EXPECT_TRUE(doc->m_pages[slot]->m_pathDays.isEmpty()) << slot;
            // Ruled from near the top to near the bottom of page 1's size, not the cover's.
            EXPECT_GE(table.top(), 0) << slot;
            EXPECT_LE(table.bottom(), f.m_nPageHeight) << slot;
            EXPECT_GT(table.height(), f.m_nPageHeight * 0.9) << slot;
            EXPECT_GT(table.width(), f.m_nPageWidth / 2) << slot; // two ruled columns
        }
    }
    EXPECT_EQ(doc->m_nCurrentPage, 0);
    EXPECT_EQ(doc->m_nPageWidth, coverWidth);
    EXPECT_EQ(doc->m_nPageHeight, coverHeight);

    // Any other format leaves those pages without a table.
    doc->m_nFormat = 0;
    EXPECT_TRUE(doc->RebuildCalendarPages());
    EXPECT_TRUE(doc->m_pages[13]->m_pathTable.isEmpty());
}

// A page's own build marks the holidays of the active document; without one
// no day is a holiday, though Sundays keep their cells.
TEST_F(CalendarPages, PageBuildsWithTheActiveDocumentsHolidays)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->OnNewDocument());
    CPictureObjList &may = *doc->m_pages[5];
    ASSERT_EQ(may.m_nMonthCode, 5);
    ASSERT_TRUE(doc->m_holidayDates.contains(QStringLiteral("01.05.%1").arg(may.m_nYear)));
    ASSERT_TRUE(doc->m_holidayDates.contains(QStringLiteral("14.05.%1").arg(may.m_nYear)));

    ASSERT_TRUE(may.BuildCalendarGrid());
    const qb::GraphicsPath without = may.m_pathHolidayCells;
    EXPECT_FALSE(without.isEmpty());
    EXPECT_FALSE(may.IsHoliday(1, 5, may.m_nYear));

    setActiveDocument(doc.get());
    ASSERT_TRUE(may.BuildCalendarGrid());
    EXPECT_TRUE(may.IsHoliday(1, 5, may.m_nYear));
    EXPECT_FALSE(may.IsHoliday(2, 5, may.m_nYear));
    EXPECT_GT(may.m_pathHolidayCells.pointCount(), without.pointCount());
    // The document's own list gives the same grid as the active document's.
    const qb::GraphicsPath marked = may.m_pathHolidayCells;
    setActiveDocument(nullptr);
    ASSERT_TRUE(may.BuildCalendarGrid(&doc->m_holidayDates));
    EXPECT_TRUE(may.m_pathHolidayCells == marked);
}

// The document tells its observers what changed and nothing else: a new or
// opened project and rebuilt grids, a change of the current page (only a real
// one), applied layouts and a switched language; a removed observer hears
// nothing more.
TEST_F(CalendarPages, ObserversHearWhatChanged)
{
    struct Recorder : DocumentObserver {
        QStringList heard;
        void currentPageChanged(int page) override { heard << QStringLiteral("page %1").arg(page); }
        void pagesRebuilt() override { heard << QStringLiteral("pages"); }
        void layoutApplied(int page) override { heard << QStringLiteral("layout %1").arg(page); }
        void languageSwitched() override { heard << QStringLiteral("language"); }
    } recorder;

    auto doc = makeDoc({QStringLiteral("/kalender")});
    doc->AddObserver(&recorder);
    doc->AddObserver(&recorder);
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("pages")});
    recorder.heard.clear();
    doc->CompleteStartUp();
    EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("pages")});

    recorder.heard.clear();
    doc->SetCurrentPage(3);
    doc->SetCurrentPage(3);
    doc->SetCurrentPage(int(doc->m_pages.size()));
    doc->SetCurrentPage(-1);
    EXPECT_EQ(doc->m_nCurrentPage, 3);
    doc->NotifyLayoutApplied(3);
    doc->NotifyLanguageSwitched();
    EXPECT_EQ(recorder.heard, (QStringList{QStringLiteral("page 3"), QStringLiteral("layout 3"),
                                           QStringLiteral("language")}));

    const QString file = QString::fromStdString(path("k.qka"));
    ASSERT_TRUE(doc->OnSaveDocument(file));
    recorder.heard.clear();
    auto opened = makeDoc({QStringLiteral("/kalender")});
    opened->AddObserver(&recorder);
    ASSERT_TRUE(opened->OnOpenDocument(file));
    EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("pages")});

    recorder.heard.clear();
    doc->RemoveObserver(&recorder);
    opened->RemoveObserver(&recorder);
    doc->SetCurrentPage(4);
    doc->NotifyPagesRebuilt();
    opened->NotifyLanguageSwitched();
    EXPECT_TRUE(recorder.heard.isEmpty());
}

} // namespace
