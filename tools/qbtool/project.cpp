// qbtool project: new projects, readable listings and re-saving of project files
// through the designer's own reader and writer, without a window.
#include "Command.h"
#include "DocSession.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <cstdio>

namespace {

// The index is shared with kSwitches: "calendar" at 1 selects "/kalender" at 1. A product added to
// one table needs its partner at the same place in the other, and the loop bound of 4 in
// cmdProject raised.
const char *const kProducts[] = {"book", "calendar", "poster", "cards"};
const char *const kSwitches[] = {"/buch", "/kalender", "/poster", "/karte"};

void line(const QString &s) { std::printf("%s\n", s.toUtf8().constData()); }

// Gives the four edges, not a position and a size.
QString rectText(const PageRect &r) { return QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom); }

// Prints key=value lines for the document, then one line for each page slot with that page's
// objects indented below it.
void dump(const CDrelmoDoc &doc)
{
    // Indexed by m_nProductType, so the order must follow the values of that type. "prints" has no
    // partner in kProducts: dump can name it, but "new" cannot create it.
    static const char *const names[] = {"book", "calendar", "poster", "cards", "prints"};
    line(QStringLiteral("version=%1").arg(doc.m_strVersion));
    line(QStringLiteral("product=%1").arg(QLatin1String(names[doc.m_nProductType])));
    line(QStringLiteral("format=%1 %2").arg(doc.m_nFormat).arg(doc.m_formats[doc.m_nFormat].m_strName));
    line(QStringLiteral("pageSize=%1x%2").arg(doc.m_nPageWidth).arg(doc.m_nPageHeight));
    line(QStringLiteral("pageCount=%1").arg(doc.m_nPageCount));
    // Slots are counted from 0, so a page count of 24 normally lists page 0 to page 24. Cards have
    // no extra slot, and a poster has a single one whatever its page count.
    int entries = doc.m_nPageCount + 1;
    if (doc.m_nProductType == ProductCards)
        entries = doc.m_nPageCount;
    if (doc.m_nProductType == ProductPoster)
        entries = 1;
    if (doc.m_nProductType == ProductCalendar)
        line(QStringLiteral("start=%1-%2").arg(doc.m_nStartYear).arg(doc.m_nStartMonth));
    // The second bound ends the listing early when the document holds fewer page lists than its
    // page count calls for.
    for (int i = 0; i < entries && i < int(doc.m_pages.size()); ++i) {
        const CPictureObjList &p = *doc.m_pages[i];
        // The colour is padded to six hex digits, so 255 prints as 0000ff. The rect here is x, y,
        // width and height, unlike the edges that rectText gives for an object's bounds.
        QString head = QStringLiteral("page %1: background=%2 left=\"%3\" right=\"%4\" design=%5 rect=%6,%7,%8,%9")
                           .arg(i)
                           .arg(p.m_clrBackground, 6, 16, QLatin1Char('0'))
                           .arg(p.m_strBackgroundLeft, p.m_strBackgroundRight)
                           .arg(p.m_nDesign)
                           .arg(p.m_rcBackground.x())
                           .arg(p.m_rcBackground.y())
                           .arg(p.m_rcBackground.width())
                           .arg(p.m_rcBackground.height());
        if (doc.m_nProductType == ProductCalendar)
            head += QStringLiteral(" month=%1 year=%2").arg(p.m_nMonthCode).arg(p.m_nYear);
        line(head);
        for (const CPictureObj *o : p.Objects()) {
            // The first flag that is set wins: an object marked both placeholder and background is
            // listed as a placeholder, and one with no flag as a picture.
            const QString kind = o->m_bText ? QStringLiteral("text")
                                 : o->m_bPlaceholder ? QStringLiteral("placeholder")
                                 : o->m_bBackground  ? QStringLiteral("background")
                                                     : QStringLiteral("picture");
            QString s = QStringLiteral("  %1 bounds=%2 points=%3").arg(kind, rectText(o->GetBoundsRect())).arg(o->m_path.pointCount());
            // Text objects have no picture to name. The others show the path they were loaded from
            // and fall back to m_strPicturePath when that is empty.
            if (o->m_bText)
                s += QStringLiteral(" font=\"%1\" size=%2 text=\"%3\"").arg(o->m_strFontName).arg(o->m_nFontSize).arg(o->m_strText);
            else
                s += QStringLiteral(" path=\"%1\" quality=%2").arg(o->m_strLoadedPath.isEmpty() ? o->m_strPicturePath : o->m_strLoadedPath).arg(o->m_nQuality);
            line(s);
        }
    }
}

} // namespace

// The first word and the exact number of arguments choose the branch, and each branch returns its
// own exit code.
static QbCommand cmdProject(
    "project",
    "project new book|calendar|poster|cards OUT | project dump FILE | project resave IN OUT | "
    "project place FILE PAGE PICTURE LEFT TOP RIGHT BOTTOM [ANGLE]",
    [](const QbArgs &a) {
        // Has to come first, because the tests below read a[0].
        if (a.empty())
            return qbUsage("project");
        // A fixed day, so that new calendars do not depend on the day the tool runs.
        qb::setFixedNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
        // Declared ahead of the documents, so it outlives the doc variable of whichever branch
        // runs.
        DocSession session("project");
        const QString warningsOff = QStringLiteral("0");
        if (a[0] == "new" && a.size() == 3) {
            // Stays -1 when no product name matches, which ends in the usage text before a
            // document is made.
            int product = -1;
            for (int i = 0; i < 4; ++i)
                if (a[1] == kProducts[i])
                    product = i;
            if (product < 0)
                return qbUsage("project");
            // The document is told its product by the switch, as if it stood on the designer's
            // command line.
            auto doc = session.makeDocument({QLatin1String(kSwitches[product])});
            if (!doc)
                return 1;
            doc->OnNewDocument();
            doc->CompleteStartUp(); // as the designer's start-up: catalogue and calendar grids
            doc->m_bWarnings = false;
            if (!doc->OnSaveDocument(QString::fromLocal8Bit(a[2].c_str())))
                return qbFail("project", "cannot write %s", a[2].c_str());
            return 0;
        }
        if (a[0] == "dump" && a.size() == 2) {
            auto doc = session.openProject(a[1]);
            if (!doc)
                return 1;
            dump(*doc);
            return 0;
        }
        // Nothing is changed between opening and saving, so a difference between IN and OUT comes
        // from the reader and writer alone.
        if (a[0] == "resave" && a.size() == 3) {
            auto doc = session.openProject(a[1]);
            if (!doc)
                return 1;
            doc->m_bWarnings = false;
            if (!doc->OnSaveDocument(QString::fromLocal8Bit(a[2].c_str())))
                return qbFail("project", "cannot write %s", a[2].c_str());
            return 0;
        }
        if (a[0] == "place" && (a.size() == 8 || a.size() == 9)) {
            // A picture placed in front of the page's objects, as a drop would
            // place it: the rectangle in page units, turned by the angle.
            bool ok = true;
            // Holds page, left, top, right, bottom and angle in this order. The zeros matter for
            // the angle, which may be left out.
            int v[6] = {0, 0, 0, 0, 0, 0};
            // Positions of the numbers in the arguments; 3 is skipped because it is the picture's
            // path. "place F 2 P 10 20 110 90" gives v = 2, 10, 20, 110, 90, 0.
            const size_t numbers[] = {2, 4, 5, 6, 7, 8};
            for (size_t k = 0; k < 6; ++k) {
                // Without an angle there are 8 arguments, so index 8 does not exist and v[5] keeps
                // its 0.
                if (numbers[k] >= a.size())
                    break;
                bool good = false;
                v[k] = QString::fromStdString(a[numbers[k]]).toInt(&good);
                // toInt yields 0 for text that is no number, so only the flag tells "x" from "0".
                // One bad number refuses the whole call.
                ok = ok && good;
            }
            if (!ok)
                return qbUsage("project");
            auto doc = session.openProject(a[1]);
            if (!doc)
                return 1;
            // Checked against the page lists that exist, not against the page count.
            if (v[0] < 0 || size_t(v[0]) >= doc->m_pages.size()) {
                std::fprintf(stderr, "qbtool: no page %d\n", v[0]);
                return 1;
            }
            auto obj = std::make_unique<CPictureObj>();
            // Made absolute, so the path noted in the document does not depend on the directory
            // the tool was started in.
            const QString picture = QFileInfo(QString::fromLocal8Bit(a[3].c_str())).absoluteFilePath();
            qb::PictureStatus status;
            if (!obj->LoadPicture(picture, &status)) {
                std::fprintf(stderr, "qbtool: cannot read the picture %s: %s\n", a[3].c_str(),
                             status.text().toUtf8().constData());
                return 1;
            }
            const PageRect r(v[1], v[2], v[3], v[4]);
            // Both rectangles stay unturned; the angle is kept beside them, and the turned corners
            // are worked out from the two.
            obj->SetBoundsRect(r);
            obj->SetAreaRect(r);
            obj->m_nAngle = v[5];
            SetTurnedCorners(*obj, r, v[5]);
            RateObjectQuality(obj.get());
            // The page takes ownership and obj is null afterwards, so every change to the object
            // has to come before this.
            doc->m_pages[size_t(v[0])]->AddHead(std::move(obj));
            doc->m_usedPictures << picture;
            doc->m_bWarnings = false;
            // Goes back into the project file that was opened; there is no separate output name as
            // with resave.
            return doc->OnSaveDocument(QString::fromLocal8Bit(a[1].c_str())) ? 0 : 1;
        }
        // Reached by an unknown word or by a known one with the wrong number of arguments.
        return qbUsage("project");
    });
