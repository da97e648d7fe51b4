// The packed project of a calendar for the print shop, read back by a small
// reader in Python written from the record tables alone; and the page-number
// outline of a photo book's pages.
#include "order/OrderPacking.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "pages/DocFixture.h"
#include "platform/Archive.h"
#include "view/DrelmoView.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarGenerator.h"

#include <QFile>
#include <QImage>

#include <sstream>

using namespace qbtest;

namespace {

// Reads a packed book, calendar or card project and prints one line per page
// (label, month code, year, object count, copy names) and a last line "end"
// with the bytes left over.
const char *const kReader = R"(
import sys
from packed_project import Packed
r = Packed(open(sys.argv[1], 'rb').read())
product = sys.argv[2]
n = r.head()
if product == 'book':
    r.book_head()
last = n - 1 if product == 'cards' else n
for i in range(last + 1):
    label = r.string()
    r.i32(); r.string()
    if product != 'calendar': r.string()
    r.i32(); r.take('iiii')
    month = year = '-'
    extra = ''
    if product == 'book':
        extra = ' numbers=%d' % r.typed()
    if product == 'calendar':
        paths = [r.typed() for _ in range(10)]
        fonts = [r.string() for _ in range(4)]
        sizes = [r.i32() for _ in range(4)]
        [r.i32() for _ in range(5)]
        month = r.i32(); year = r.i32()
        [r.u8() for _ in range(3)]
        r.take('ffff'); r.u8(); r.i32(); r.take('ffff'); r.u8(); r.i32(); r.i32(); r.take('ffff'); r.i32(); r.i32(); r.i32()
        [r.i32() for _ in range(5)]
        flags = [r.u8() for _ in range(5)]
        assert all(f in (0, 1) for f in flags)
        extra = ' days=%d font=%s size=%d' % (paths[2], fonts[0], sizes[0])
    names = []
    for _ in range(r.i32()): r.obj(names)
    print('%s|%s|%s|%d|%s%s' % (label, month, year, len(names), ','.join(names), extra))
print('end', len(r.d) - r.p)
)";

class CalendarPackTest : public DocTest {
protected:
    std::vector<std::string> readBack(CDrelmoDoc &doc, const char *product)
    {
        qb::Archive ar;
        EXPECT_TRUE(OrderPacking::WritePackedProject(doc, ar));
        const std::string file = path("packed.bin");
        writeFile(file, std::string(ar.data().constData(), size_t(ar.data().size())));
        const auto r = runPackedReader(kReader, shellQuote(file) + " " + product);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(CalendarPackTest, CalendarPagesTravelWithTheirGridAndDates)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    setActiveDocument(doc.get());
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = false;
    using namespace qb::wizard;
    CalendarFormatChoices formats;
    InitCalendarFormats(formats, *doc);
    formats.m_nSelectedItem = -1;
    ChooseCalendarFormat(formats, *doc, formatWithCode(*doc, "K5"), true);
    ChooseStartYear(*doc, 2026 - kFirstWizardYear);
    ChooseStartPeriod(*doc, 10); // November
    CalendarLayoutChoices layout;
    ActivateLayoutPage(layout, *doc);
    QStringList pictures;
    for (int i = 0; i < 3; ++i) {
        QImage img(900, 600, QImage::Format_RGB32);
        img.fill(QColor(60 * i, 80, 120));
        pictures << qpath("p" + std::to_string(i) + ".png");
        ASSERT_TRUE(img.save(pictures.back()));
    }
    pictures << pictures[0]; // the same picture twice gets two copy names
    CalendarGeneratorInput in;
    in.pageCount = 13;
    in.picturesPerPage = 1;
    in.pictures = pictures;
    in.askReport = false;
    ASSERT_EQ(GenerateCalendar(*doc, in), CalendarGenerated::Done);
    doc->m_nCurrentPage = 4;
    doc->SetPageSize();

    const auto lines = readBack(*doc, "calendar");
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.back(), "end 0");
    EXPECT_EQ(lines[0].substr(0, lines[0].find("|", 6) + 1), "Cover|0|");
    const char *const want[] = {"Page 1|11|2026|1|Pix1.jpg", "Page 2|12|2026|1|Pix2.jpg", "Page 3|1|2027|1|Pix3.jpg",
                                "Page 4|2|2027|1|Pix4.jpg",  "Page 5|3|2027|"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[size_t(i + 1)].rfind(want[i], 0), 0u) << lines[size_t(i + 1)];
    // The day grid's outline travels with the page, and the page's fonts.
    EXPECT_EQ(lines[1].find(" days=0 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" font=Arial "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[13].rfind("Page 13|", 0), 0u);
    ASSERT_EQ(doc->m_orderFileEntries.size(), 4);
    EXPECT_EQ(doc->m_orderFileEntries[3], QStringLiteral("Pix4.jpg%&%") + pictures[0]);
    EXPECT_EQ(doc->m_nCurrentPage, 4);
    setActiveDocument(nullptr);
}

// Every page of a book carries its page-number outline, the cover's empty.
TEST_F(CalendarPackTest, BookPagesCarryTheirPageNumberOutline)
{
    auto doc = makeDoc({QStringLiteral("/buch")});
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = false;
    doc->m_bPageNumbers = false; // the outline travels whatever the setting
    doc->m_nPageNumberSize = 56;
    doc->m_nPageNumberPosition = 1;
    const auto lines = readBack(*doc, "book");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "end 0");
    EXPECT_NE(lines[0].find(" numbers=0"), std::string::npos) << lines[0];
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find(" numbers=0"), std::string::npos) << lines[i];
}

} // namespace
