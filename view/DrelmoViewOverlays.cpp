// What the view draws around and over the page that is never printed: bleed
// hatching and cut lines, binding holes, the hanger notch, the hint texts over
// covers and folded cards, and the workspace frame with its caption lines.
#include "view/DrelmoView.h"
#include "view/PrintMarks.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The font of the captions above and below the page, whose sizes are measured
// where they are laid out and drawn.
QFont captionFont(int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    return font;
}

const QColor kCutLine(214, 214, 214);
const QColor kHatch(177, 177, 177, 150);
const QColor kOverlayWorkspace(233, 233, 233);

bool isBindingCover(const QString &code)
{
    // DrawOverlays draws binding holes for these codes, DrawPageCaptions leaves the label box off
    // their cover, and BuildHintTextPaths writes a diagonal note there instead of a spine text. A
    // code added here changes all three.
    return code == QLatin1String("Cb") || code == QLatin1String("Pb") || code == QLatin1String("Cbf") ||
           code == QLatin1String("Pbf");
}

// A "F" in the format code after its first character marks the formats with a fold mark.
bool hasFoldMark(const QString &code) { return code.indexOf(QLatin1Char('F'), 1) > 0; }

// The hatching is a device pattern whatever the zoom, as a hatch brush fills.
void hatch(QPainter &p, int x, int y, int w, int h)
{
    // Callers subtract two bleeds from a height, so an empty or negative strip can arrive here and
    // is dropped.
    if (w <= 0 || h <= 0)
        return;
    // Mapped to device pixels before the transform is reset, since afterwards the page scale is
    // gone. The restore brings it back for the next strip.
    const QRectF device = p.transform().mapRect(QRectF(x, y, w, h));
    p.save();
    p.resetTransform();
    p.fillRect(device, QBrush(kHatch, Qt::BDiagPattern));
    p.restore();
}

void dottedLine(QPainter &p, int x1, int y1, int x2, int y2)
{
    p.drawLine(QLineF(x1, y1, x2, y2));
}

// Takes the four edges, not a width and a height. The polyline repeats its first point to close
// the frame and stays unfilled whatever the brush.
void dottedRect(QPainter &p, int l, int t, int r, int b)
{
    p.drawPolyline(QPolygonF({QPointF(l, t), QPointF(l, b), QPointF(r, b), QPointF(r, t), QPointF(l, t)}));
}

} // namespace

// The painter must arrive with the page transform set, because the marks are given in page units.
// The captions come last: their workspace frame is laid out in window pixels and has to cover
// whatever reaches beneath it.
void CDrelmoView::DrawOverlays(QPainter &p)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    const QString code = doc->m_formats[doc->m_nFormat].m_strCode;
    DrawCutOverlay(p);
    if (doc->m_nProductType == ProductBook) {
        if (isBindingCover(code))
            DrawBindingMarks(p);
        else if (code == QLatin1String("FG") || code == QLatin1String("QX"))
            DrawBindingMarksLarge(p);
    } else if (doc->m_nProductType == ProductCalendar) {
        DrawProductMarkers(p);
    }
    if (p.device())
        DrawPageCaptions(p, QSize(p.device()->width(), p.device()->height()));
}

void CDrelmoView::DrawCutOverlay(QPainter &p)
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const int w = doc->m_nPageWidth, h = doc->m_nPageHeight;
    const int cur = doc->m_nCurrentPage, count = doc->m_nPageCount;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // A cosmetic pen of width 0 stays one pixel wide at every zoom.
    QPen pen(kCutLine, 0, Qt::DotLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    switch (doc->m_nProductType) {
    case ProductBook:
        if (cur == 0) {
            const int b = f.m_nCoverBleed, s = SpineWidth();
            // With a spine, the side margin shrinks by half the spine's width: bleed 30 and spine
            // 24 give 30 + 62 - 12 = 80. Without one it is the plain bleed. CheckBleedWarning
            // repeats the 62 - spine / 2 for two formats, so change both together.
            const int d = s < 1 ? b : b + 62 - s / 2;
            hatch(p, 0, 0, w, b);
            // The side strips run only between the top and bottom ones. The hatch colour is
            // translucent, so overlapping corners would come out darker.
            hatch(p, 0, b, d, h - 2 * b);
            hatch(p, w - d, b, d, h - 2 * b);
            hatch(p, 0, h - b, w, b);
            dottedRect(p, d, b, w - d, h - b);
            if (s >= 1) {
                dottedLine(p, w / 2 - s / 2, b, w / 2 - s / 2, h - b);
                dottedLine(p, w / 2 + s / 2, b, w / 2 + s / 2, h - b);
                if (f.m_strCode == QLatin1String("FG") || f.m_strCode == QLatin1String("QX")) {
                    dottedLine(p, w / 2 - s / 2 - 320, b, w / 2 - s / 2 - 320, h - b);
                    dottedLine(p, w / 2 + s / 2 + 320, b, w / 2 + s / 2 + 320, h - b);
                }
            }
        } else {
            const int b = f.m_nPageBleed, edges = f.m_nPageEdges;
            // A book of one page counts as first, never as last. The first page fills only the
            // right half of the spread and the last only the left, so the frames further down
            // leave out the other half.
            const bool first = cur == 1, last = !first && cur == count;
            if (edges == 3 || edges == 4) {
                for (const QRect &r : qb::marks::bookSpreadBleed(w, h, b, first, last))
                    hatch(p, r.x(), r.y(), r.width(), r.height());
                // Four edges mean that the pages are cut at the middle too. With w 4000 and b 30,
                // an inner spread is hatched from 1970 to 2030, and the frames end and begin at
                // those same places through the inset; first and last pages get only their own
                // side.
                if (edges == 4) {
                    if (first)
                        hatch(p, w / 2, b, b, h - 2 * b);
                    else if (last)
                        hatch(p, w / 2 - b, b, b, h - 2 * b);
                    else
                        hatch(p, w / 2 - b, b, 2 * b, h - 2 * b);
                }
            }
            dottedLine(p, w / 2, 0, w / 2, h);
            const int inset = edges == 4 ? b : 0;
            if (edges == 3 || edges == 4) {
                if (!last)
                    dottedRect(p, w / 2 + inset, b, w - b, h - b);
                if (!first)
                    dottedRect(p, b, b, w / 2 - inset, h - b);
            }
        }
        break;
    case ProductCalendar: {
        const int b = f.m_nPageBleed;
        for (const QRect &r : qb::marks::calendarCutMargin(f, w, h))
            hatch(p, r.x(), r.y(), r.width(), r.height());
        dottedRect(p, 0, 0, w, h);
        const bool cover = cur == 0;
        for (const QLine &l : qb::marks::calendarFoldLines(f.m_strCode, cover, w, h, b))
            dottedLine(p, l.x1(), l.y1(), l.x2(), l.y2());
        // The cover of this format has its frame 154 further in, so a bleed of 30 gives 184.
        // DrawPageCaptions places its label by the same sum.
        const int d = cover && f.m_strCode == QLatin1String("KPH") ? b + 154 : b;
        if (f.m_nPageEdges == 4)
            dottedRect(p, d, d, w - d, h - d);
        break;
    }
    case ProductPoster:
        dottedRect(p, 0, 0, w, h);
        if (CDrelmoDoc::IsLargePoster(f)) {
            dottedRect(p, 197, 197, w - 197, h - 197);
            // The mounting corners: from the edges to the inset corner, and the diagonal.
            const QPoint corners[4][4] = {
                {{110, 0}, {197, 197}, {0, 110}, {79, 79}},
                {{w - 110, 0}, {w - 197, 197}, {w, 110}, {w - 79, 79}},
                {{0, h - 110}, {197, h - 197}, {110, h}, {79, h - 79}},
                {{w, h - 110}, {w - 197, h - 197}, {w - 110, h}, {w - 79, h - 79}},
            };
            // Each row holds the two edge points at index 0 and 2, the inset corner between them
            // at 1, and the outer start of the diagonal at 3. The order matters, as the polyline
            // passes through the inset corner.
            for (const auto &c : corners) {
                p.drawPolyline(QPolygon({c[0], c[1], c[2]}));
                p.drawLine(c[3], c[1]);
            }
        }
        break;
    case ProductCards:
        dottedRect(p, 0, 0, w, h);
        dottedRect(p, 35, 35, w - 35, h - 35);
        if (f.m_nFolding == 2)
            dottedLine(p, 0, h / 2, w, h / 2);
        else if (f.m_nFolding == 1)
            dottedLine(p, w / 2, 0, w / 2, h);
        break;
    default:
        break;
    }
    // The cases leave by break, not return, so that this restore always matches the save before
    // the switch.
    p.restore();
}

void CDrelmoView::DrawBindingMarks(QPainter &p)
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    const int cur = doc->m_nCurrentPage;
    // The first flag is off on the last page, the second on page 1. With 20 pages, page 1 gives
    // true and false, page 20 false and true, the cover and inner pages true twice. The test for
    // page 0 keeps the cover's first flag on even when the page count is 0.
    qb::marks::drawBindingHoles(p, doc->m_nPageWidth / 2, 72, 125, doc->m_nPageHeight - 99,
                                cur != doc->m_nPageCount || cur == 0, cur != 1);
}

void CDrelmoView::DrawBindingMarksLarge(QPainter &p)
{
    const CDrelmoDoc *doc = GetDocument();
    if (doc && doc->m_nCurrentPage == 0)
        qb::marks::drawLargeBindingHoles(p, doc->m_nPageWidth);
}

void CDrelmoView::DrawProductMarkers(QPainter &p)
{
    if (const CDrelmoDoc *doc = GetDocument())
        qb::marks::drawProductMarkers(p, doc->m_formats[doc->m_nFormat], doc->m_nPageWidth, doc->m_nPageWidth - 100);
}

void CDrelmoView::DrawPageCaptions(QPainter &p, QSize client)
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || client.isEmpty())
        return;
    const int w = doc->m_nPageWidth, h = doc->m_nPageHeight;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const QString code = f.m_strCode;
    const int cur = doc->m_nCurrentPage;

    // Marks on the page, in page units.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Draws one box in page units with a label a third of its height, so 264 gives 88. The lower
    // limit of 1 is needed because a font's pixel size must be above zero.
    auto mark = [&](const QRectF &r, QColor fill, const QString &label) {
        p.setPen(QPen(QColor(120, 120, 120), 0));
        p.setBrush(fill);
        p.drawRect(r);
        if (!label.isEmpty()) {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(std::max(1, int(r.height() / 3)));
            p.setFont(font);
            p.setPen(QColor(90, 90, 90));
            p.drawText(r, Qt::AlignCenter, label);
        }
    };
    if (doc->m_nProductType == ProductBook && cur == 0 && !isBindingCover(code)) {
        const int s = SpineWidth(), cb = f.m_nCoverBleed;
        // The middle of the left cover half between bleed and spine. With w 4000, spine 40 and
        // bleed 30 it is (2000 - 20 - 30) / 2 + 30 = 1005, and the box of 375 starts 188 left of
        // it. Its lower edge ends 248 - 189 = 59 above the cut.
        const int c = (w / 2 - s / 2 - cb) / 2 + cb;
        mark(QRectF(c - 188, h - cb - 248, 375, 189), QColor(255, 255, 255, 200), QStringLiteral("quenbrook"));
        if (hasFoldMark(code))
            mark(QRectF(cb + 106, h - cb - 264, 106, 264), QColor(230, 230, 230, 200), QStringLiteral("F"));
    } else if (doc->m_nProductType == ProductBook && cur != 0 && cur == doc->m_nPageCount && hasFoldMark(code)) {
        // On the last page the mark sits in the right half, which holds no page, 24 away from the
        // right and the bottom bleed.
        mark(QRectF(w - f.m_nPageBleed - 130, h - f.m_nPageBleed - 288, 106, 264), QColor(230, 230, 230, 200),
             QStringLiteral("F"));
    } else if (doc->m_nProductType == ProductCalendar && cur == 0 && code == QLatin1String("KPH")) {
        const int e = f.m_nPageBleed + 154;
        mark(QRectF((w / 2 - e - 41) / 2 + e - 188, h - e - 248, 375, 189), QColor(255, 255, 255, 200),
             QStringLiteral("quenbrook"));
    } else if (doc->m_nProductType == ProductCards && f.m_bDoublePage && cur % 2 == 0 && code == QLatin1String("K18")) {
        mark(QRectF(0, h - 272, w, 272), QColor(200, 200, 200, 200), QString());
    }
    p.restore();

    // The workspace frame in window pixels: a title bar above, a footer below.
    p.save();
    // From here on coordinates are window pixels, so the frame keeps its size at any zoom.
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, true);
    const int W = client.width(), H = client.height();
    p.fillRect(QRect(0, 0, W, 7), kOverlayWorkspace);
    QLinearGradient bar(0, 7, 0, 37);
    bar.setColorAt(0, QColor(250, 250, 252));
    bar.setColorAt(1, QColor(214, 220, 230));
    p.setPen(QPen(QColor(160, 168, 180), 1));
    p.setBrush(bar);
    // The half-pixel offsets put a pen one pixel wide exactly on a pixel row; on whole numbers
    // antialiasing would smear it over two.
    p.drawRoundedRect(QRectF(1.5, 7.5, W - 3, 30), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 204, 212), 1));
    p.drawLine(QPointF(1.5, 40), QPointF(1.5, H - 32));
    p.drawLine(QPointF(W - 1.5, 40), QPointF(W - 1.5, H - 32));
    p.setPen(QPen(QColor(160, 168, 180), 1));
    p.drawRoundedRect(QRectF(1.5, H - 30.5, W - 3, 28), 6, 6);

    const QFont font = captionFont(12);
    p.setFont(font);
    p.setPen(QColor(40, 50, 70));
    const FooterHint hint = FooterHintIn(client);
    if (!hint.lines.isEmpty()) {
        p.setFont(captionFont(hint.pixelSize));
        // No single-line flag here, unlike in the title bar: it would turn the line break between
        // two hint lines into a space.
        p.drawText(hint.box, Qt::AlignLeft | Qt::AlignVCenter, hint.lines.join(QLatin1Char('\n')));
        p.setFont(font);
    }
    const QRect title(10, 8, W - 20, 28);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, doc->m_strDefaultName);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, PageCaption());
    p.setFont(font);
    // Name, caption and summary share one strip and are not kept apart by their rectangles, so the
    // summary on the right is given up first when the window is narrow.
    if (W > 650 && doc->m_nProductType != ProductPhotoPrints)
        p.drawText(QRect(0, 8, W - 7, 28), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, SummaryText());
    p.restore();
}

// Returns box, font size and lines together, so that the text is drawn with the size it was
// measured in. The lines stay empty without a document or texts, or up to a width of 520, where at
// most 40 pixels would remain; the box is set even then.
CDrelmoView::FooterHint CDrelmoView::FooterHintIn(QSize client) const
{
    FooterHint hint;
    const CDrelmoDoc *doc = GetDocument();
    // The line starts right of the object buttons, which share the footer's strip.
    hint.box = QRect(480, client.height() - 28, client.width() - 480, 24);
    if (!doc || !doc->m_pTexts || client.width() <= 520)
        return hint;
    const QString text = doc->m_pTexts->Text(TextKey::MainText15);
    QFont font;
    // Where the view is narrow (a window on a small screen, panes beside it)
    // a cut hint told only half of what is cut: smaller, then on two lines.
    for (const int size : {12, 11, 10}) {
        // After a loop without success, font and pixelSize both stand at 10, and the two-line and
        // the shortened form below rely on that.
        font = captionFont(size);
        const QFontMetrics metrics(font);
        hint.pixelSize = size;
        if (metrics.horizontalAdvance(text) <= hint.box.width()) {
            hint.lines = QStringList{text};
            return hint;
        }
    }
    const QFontMetrics metrics(font);
    if (2 * metrics.height() <= hint.box.height()) {
        // The words shared between two lines as evenly as they go.
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int best = -1, widest = INT_MAX;
        for (int k = 1; k < words.size(); ++k) {
            // Each break is judged by its wider line, and the smallest of these wins. Words of 30,
            // 20 and 40, spaces aside, give 60 after the first and 50 after the second, so the
            // second is taken. Equal results keep the earlier break, and a single word leaves best
            // at -1.
            const int w = std::max(metrics.horizontalAdvance(words.mid(0, k).join(QLatin1Char(' '))),
                                   metrics.horizontalAdvance(words.mid(k).join(QLatin1Char(' '))));
            if (w < widest) {
                widest = w;
                best = k;
            }
        }
        if (best > 0 && widest <= hint.box.width()) {
            hint.lines = QStringList{words.mid(0, best).join(QLatin1Char(' ')), words.mid(best).join(QLatin1Char(' '))};
            return hint;
        }
    }
    hint.lines = QStringList{metrics.elidedText(text, Qt::ElideRight, hint.box.width())};
    return hint;
}

// Fills the hint paths for the current page in page units. Adding text appends to a path, so each
// branch resets what it refills; otherwise every rebuild would lay the words over the old ones.
// Pages without a hint of their own leave the paths as they were.
void CDrelmoView::BuildHintTextPaths()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts)
        return;
    const CLanguageTexts &t = *doc->m_pTexts;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const QString code = f.m_strCode;
    const int w = doc->m_nPageWidth, h = doc->m_nPageHeight;
    const int cur = doc->m_nCurrentPage;
    const QString arial = QStringLiteral("Arial");
    auto add = [&](qb::GraphicsPath &path, TextKey key, double x, double y, double size) {
        path.addString(t.Text(key), arial, 0, size, QRectF(x, y, 0, 0), qb::TextAlign::Center);
    };
    auto diagonalNote = [&](double dx, double dy) {
        const double pi = 4 * std::atan(1.0);
        // The slope of the diagonal of one page half: w 4000 and h 2000 give 45 degrees, and
        // turning by 315 makes the text rise to the right, as y grows downwards. The note is built
        // at the origin in a path of its own, so that it turns about its anchor and is moved
        // afterwards.
        const double a = std::atan2(h / 2.0, w / 4.0) * 180 / pi;
        qb::GraphicsPath note;
        add(note, TextKey::MainText7, 0, 0, 150);
        QTransform m;
        m.translate(dx, dy);
        m.rotate(360 - a);
        note.transform(m);
        m_HintPath.addPath(note);
    };
    auto coverLabels = [&](double size, double y) {
        // The labels are centred over the two halves; the negative y used by the callers puts them
        // above the page's top edge.
        add(m_HintPath, TextKey::MainText6, w / 4, y, size);
        add(m_HintPath, TextKey::MainText5, 3 * w / 4, y, size);
    };
    switch (doc->m_nProductType) {
    case ProductBook:
        if (cur == 0 && isBindingCover(code)) {
            m_HintPath.reset();
            diagonalNote(w / 4 - 100, h / 2 - 100);
            coverLabels(120, -140);
        } else if (cur == 0) {
            m_HintPath.reset();
            m_SpineHintPath.reset();
            coverLabels(120, -140);
            add(m_SpineHintPath, TextKey::MainText20, w / 2, 30, 75);
        } else if (cur == 1) {
            m_HintPath.reset();
            // Page 1 has its note in the left half and the last page in the right, each time the
            // half without a page.
            diagonalNote(w / 4 - 100, h / 2 - 100);
        } else if (cur == doc->m_nPageCount) {
            m_HintPath.reset();
            diagonalNote(3 * w / 4 - 100, h / 2 - 100);
        }
        break;
    case ProductCalendar:
        if (cur == 0 && code == QLatin1String("KPH")) {
            m_HintPath.reset();
            m_SpineHintPath.reset();
            coverLabels(120, -140);
            add(m_SpineHintPath, TextKey::MainText20, w / 2, 30, 75);
        }
        break;
    case ProductCards: {
        // Cards with double pages carry the labels on even page numbers only, the others on each
        // page.
        const bool outside = !f.m_bDoublePage || cur % 2 == 0;
        const double size = f.m_bDoublePage ? 100 : 50;
        if (f.m_nFolding == 2 && outside) {
            m_HintPath.reset();
            m_SpineHintPath.reset();
            add(m_HintPath, TextKey::MainText6, h / 4, 40, size);
            add(m_HintPath, TextKey::MainText5, 3 * h / 4, 40, size);
            // Both labels are laid out along the page height first and then turned together, which
            // takes (x, y) to (-y, x). With h 2000, the point (500, 40) lands at (-40, 500), left
            // of the page and reading downwards. A label added after this line would not be
            // turned.
            m_HintPath.transform(QTransform().rotate(90));
        } else if (f.m_nFolding == 1 && outside) {
            m_HintPath.reset();
            m_SpineHintPath.reset();
            coverLabels(100, -140);
        }
        break;
    }
    default:
        break;
    }
}
