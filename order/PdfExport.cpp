#include "order/PdfExport.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "order/PdfEngine.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryFile>
#include <QUrl>

namespace PdfExport {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }

const FormatRecord &formatOf(const CDrelmoDoc &doc)
{
    static const FormatRecord none;
    return doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats ? doc.m_formats[doc.m_nFormat] : none;
}

// The closed line through (d, d), (d, H - d), (W - d, H - d), (W - d, d).
void inset(QPainter &p, int W, int H, int d)
{
    p.drawPolyline(QPolygon({{d, d}, {d, H - d}, {W - d, H - d}, {W - d, d}, {d, d}}));
}
void outline(QPainter &p, int W, int H) { inset(p, W, H, 0); }
void rectLine(QPainter &p, int l, int t, int r, int b)
{
    p.drawPolyline(QPolygon({{l, t}, {l, b}, {r, b}, {r, t}, {l, t}}));
}

void discs(QPainter &p, const QList<QPoint> &at, int size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    for (const QPoint &c : at)
        p.drawEllipse(QRect(c.x(), c.y(), size, size));
    p.restore();
}

// The guide lines of page i: edges, bleed, spine and folds.
void drawGuides(const CDrelmoDoc &doc, int i, QPainter &p, int W, int H)
{
    const FormatRecord &f = formatOf(doc);
    const int N = doc.m_nPageCount, b = f.m_nPageBleed, c = f.m_nCoverBleed, e = f.m_nPageEdges;
    const QString code = f.m_strCode;
    p.save();
    QPen pen(Qt::black, 0, Qt::SolidLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (doc.m_nProductType) {
    case ProductBook:
        outline(p, W, H);
        if (i != 0) {
            p.drawLine(W / 2, 0, W / 2, H);
            const int shift = e == 4 ? b : 0;
            if (e == 3 || e == 4) {
                if (i != N)
                    rectLine(p, W / 2 + shift, b, W - b, H - b);
                if (i != 1)
                    rectLine(p, b, b, W / 2 - shift, H - b);
            }
        } else {
            int s = 0;
            for (int k = 0; k < FormatRecord::kBackTexts; ++k)
                if (f.m_backTextX[k] <= 2 * N - 2)
                    s = f.m_backTextY[k];
            if (code == QLatin1String("Sb") || code == QLatin1String("Sbc"))
                rectLine(p, c - s / 2 + 62, c, W + s / 2 - c - 62, H - c);
            else
                inset(p, W, H, c);
            p.drawLine(W / 2 - s / 2, c, W / 2 - s / 2, H - c);
            p.drawLine(W / 2 + s / 2, c, W / 2 + s / 2, H - c);
            if (code == QLatin1String("FG") || code == QLatin1String("QX")) {
                p.drawLine(W / 2 - s / 2 - 320, c, W / 2 - s / 2 - 320, H - c);
                p.drawLine(W / 2 + s / 2 + 320, c, W / 2 + s / 2 + 320, H - c);
            }
        }
        break;
    case ProductCalendar:
        outline(p, W, H);
        if (code == QLatin1String("KPH")) {
            int d = b;
            if (i == 0) {
                d = b + 154;
                p.drawLine(W / 2 - 41, d, W / 2 - 41, H - d);
                p.drawLine(W / 2 + 41, d, W / 2 + 41, H - d);
            } else {
                p.drawLine(W / 2, 0, W / 2, H);
            }
            if (e == 4)
                inset(p, W, H, d);
        } else if (e == 4) {
            inset(p, W, H, b);
        }
        break;
    case ProductPoster:
        outline(p, W, H);
        inset(p, W, H, f.m_nIdNr == 1031 || f.m_nIdNr == 1032 ? 0 : 197);
        break;
    case ProductCards:
        outline(p, W, H);
        inset(p, W, H, 35);
        if (f.m_nFolding == 2)
            p.drawLine(0, H / 2, W, H / 2);
        else if (f.m_nFolding == 1)
            p.drawLine(W / 2, 0, W / 2, H);
        break;
    default:
        break;
    }
    p.restore();
}

void drawCalendarBindingMarks(const CDrelmoDoc &doc, QPainter &p, int W)
{
    const FormatRecord &f = formatOf(doc);
    const QString code = f.m_strCode;
    if (code.contains(QLatin1String("KP")))
        return;
    QList<QPoint> at;
    const bool kt = code.contains(QLatin1String("KT"));
    if (!kt) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawPie(QRect(W / 2 - 118, f.m_nPageBleed - 118, 236, 236), 0, 180 * 16);
        p.restore();
    }
    for (int x = W / 2 - (kt ? 46 : 190); x > 53; x -= 92)
        at << QPoint(x, 70);
    for (int x = W / 2 + (kt ? 46 : 144); x < W - 100; x += 92)
        at << QPoint(x, 70);
    discs(p, at, 46);
}

void drawBookOverlays(const CDrelmoDoc &doc, int i, QPainter &p, int W, int H)
{
    const FormatRecord &f = formatOf(doc);
    const QString code = f.m_strCode;
    const int N = doc.m_nPageCount;
    if (code == QLatin1String("CC") || code == QLatin1String("CCG")) {
        // Ring binding: the page's outline and the punched holes.
        p.save();
        QPen pen(QColor(214, 214, 214), 0, Qt::DotLine);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        outline(p, W, H);
        p.restore();
        const bool cc = code == QLatin1String("CC");
        const int x = i % 2 == 1 ? (cc ? 1655 : 4868) : 40;
        QList<QPoint> at;
        for (int k = 1; k <= (cc ? 12 : 38); ++k)
            at << QPoint(x, 90 * k);
        discs(p, at, 53);
        return;
    }
    // The half of the first and last spread that is not printed.
    if (i == 1)
        p.fillRect(QRect(0, 0, W / 2, H), QColor(192, 192, 192));
    if (i == N)
        p.fillRect(QRect(W / 2, 0, W - W / 2, H), QColor(192, 192, 192));
    if (code == QLatin1String("HL") && i != 0) {
        QList<QPoint> at;
        for (int k = 1; k <= 32; ++k) {
            if (i != N)
                at << QPoint(W / 2 + 70, 99 * k);
            if (i != 1)
                at << QPoint(W / 2 - 123, 99 * k);
        }
        discs(p, at, 53);
    }
    if ((code == QLatin1String("FG") || code == QLatin1String("QX")) && i == 0) {
        QList<QPoint> at;
        for (int k = 1; k <= 4; ++k)
            at << QPoint(W / 2 + 150, 726 * k) << QPoint(W / 2 - 262, 726 * k);
        discs(p, at, 112);
    }
}

} // namespace

Placement PlaceOnSheet(int W, int H)
{
    Placement r;
    if (W <= 0 || H <= 0)
        return r;
    if (H / 3 < kSheetHeight && W / 3 < kSheetWidth) {
        r.w = W / 3;
        r.h = H / 3;
        r.x = (kSheetWidth - r.w) / 2;
        r.y = (kSheetHeight - r.h) / 2;
        r.scale = 100.0f;
    } else if (float(H) / float(W) > float(kSheetHeight) / float(kSheetWidth)) {
        r.w = int(float(kSheetHeight) / (float(H) / float(W)));
        r.x = (kSheetWidth - r.w) / 2;
        r.y = 25;
        r.h = kSheetHeight - 50;
        r.scale = float(kSheetHeight) * 100.0f / float(H / 3);
    } else {
        r.x = 25;
        r.w = kSheetWidth - 50;
        r.h = int(float(kSheetWidth) * float(H) / float(W));
        r.y = (kSheetHeight - r.h) / 2 + 25;
        r.h -= 50;
        r.scale = float(kSheetWidth) * 100.0f / float(W / 3);
    }
    return r;
}

int SheetCount(const CDrelmoDoc &doc)
{
    switch (doc.m_nProductType) {
    case ProductBook:
    case ProductCalendar:
        return doc.m_nPageCount + 1;
    case ProductPoster:
        return 1;
    case ProductCards:
        return doc.m_nPageCount;
    default:
        return 0;
    }
}

QString SheetCaption(const CDrelmoDoc &doc, int i)
{
    const int N = doc.m_nPageCount;
    const FormatRecord &f = formatOf(doc);
    switch (doc.m_nProductType) {
    case ProductBook: {
        const QString page = text(doc, TextKey::MainText3);
        if (i == 0)
            return doc.m_strDefaultName + QLatin1Char(' ') + text(doc, TextKey::MainText2);
        if (i == 1)
            return page + QStringLiteral(" 1");
        if (i < N)
            return QStringLiteral("%1 %2+%3").arg(page).arg(2 * i - 2).arg(2 * i - 1);
        return QStringLiteral("%1 %2").arg(page).arg(2 * N - 2);
    }
    case ProductCalendar: {
        if (i == 0)
            return text(doc, TextKey::MainTextKal0);
        if (i <= 12) {
            int m = doc.m_nStartMonth + i - 1;
            if (m > 12)
                m -= 12;
            return m >= 1 && m <= 12 ? doc.m_strMonthNames[m] : QString();
        }
        return text(doc, TextKey::MainTextKal1);
    }
    case ProductPoster:
        return doc.m_strDefaultName;
    case ProductCards: {
        // A two-up format shows the outside and the inside of each card on two sheets.
        const bool twoUp = f.m_bDoublePage != 0;
        const int card = twoUp ? (i % 2 == 1 ? (i + 1) / 2 : i / 2 + 1) : i + 1;
        return QStringLiteral("%1. %2 %3").arg(card).arg(f.m_strName, text(doc, TextKey::Ass_Kart3Text18));
    }
    default:
        return QString();
    }
}

QString ProposedName(const QString &projectFileName)
{
    const int dot = projectFileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return projectFileName;
    return projectFileName.left(dot) + QStringLiteral(".pdf");
}

void DrawPage(CDrelmoDoc &doc, int i, QPainter &p)
{
    doc.m_nCurrentPage = i;
    doc.SetPageSize();
    if (i < 0 || i >= int(doc.m_pages.size()) || !doc.m_pages[size_t(i)])
        return;
    CPictureObjList &page = *doc.m_pages[size_t(i)];
    const FormatRecord &f = formatOf(doc);
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight, N = doc.m_nPageCount;
    p.save();
    p.setClipRect(QRect(0, 0, W, H), p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.fillRect(QRect(0, 0, W, H), Qt::white);
    switch (doc.m_nProductType) {
    case ProductBook:
        page.SetBackgroundMode(true);
        if (!doc.m_bScrapbook)
            page.DrawBackgroundImage(&p);
        if (i == 1)
            p.fillRect(QRect(0, 0, W / 2, H), Qt::white);
        if (i == N)
            p.fillRect(QRect(W / 2, 0, W - W / 2, H), Qt::white);
        page.Draw(doc.m_nProductType, &p, W, H, false, true, doc.m_bScrapbook);
        drawBookOverlays(doc, i, p, W, H);
        drawGuides(doc, i, p, W, H);
        break;
    case ProductCalendar:
        drawGuides(doc, i, p, W, H);
        page.SetBackgroundMode(true);
        page.DrawBackgroundImage(&p);
        page.FillCalendarAreas(&p);
        page.Draw(doc.m_nProductType, &p, W, H, false, true, false);
        if (f.m_strCode != QLatin1String("KPH"))
            drawCalendarBindingMarks(doc, p, W);
        drawGuides(doc, i, p, W, H);
        break;
    case ProductPoster:
        page.DrawBackgroundImage(&p);
        page.Draw(doc.m_nProductType, &p, W, H, false, true, false);
        drawGuides(doc, i, p, W, H);
        break;
    case ProductCards:
        page.SetBackgroundMode(true);
        page.DrawBackgroundImage(&p);
        page.Draw(doc.m_nProductType, &p, page.m_rcBackground.width(), page.m_rcBackground.height(), false, true,
                  false);
        drawGuides(doc, i, p, W, H);
        break;
    default:
        break;
    }
    p.restore();
}

QImage DrawSheet(CDrelmoDoc &doc, int i, Placement *placement)
{
    doc.m_nCurrentPage = i;
    doc.SetPageSize();
    const Placement at = PlaceOnSheet(doc.m_nPageWidth, doc.m_nPageHeight);
    if (placement)
        *placement = at;
    QImage sheet(kSheetWidth, kSheetHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    if (at.w <= 0 || at.h <= 0)
        return sheet;
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The page is drawn straight at sheet scale rather than at one pixel per
    // page unit and shrunk: the same picture without a bitmap of up to a
    // hundred megabytes per page.
    p.save();
    p.translate(at.x, at.y);
    p.scale(double(at.w) / doc.m_nPageWidth, double(at.h) / doc.m_nPageHeight);
    DrawPage(doc, i, p);
    p.restore();
    p.setPen(QColor(192, 192, 192));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(at.x, at.y, at.w - 1, at.h - 1));
    return sheet;
}

bool IsAvailable() { return !CPdfEngine::FindLibrary().isEmpty(); }

namespace {

// Puts the current page back as it was, whichever way the export ends.
struct PageRestorer {
    CDrelmoDoc &doc;
    int page;
    ~PageRestorer()
    {
        doc.m_nCurrentPage = page;
        doc.SetPageSize();
    }
};

} // namespace

Result Export(CDrelmoDoc &doc, const QString &path, const QString &engineLibrary, QString *error)
{
    auto fail = [&](Result r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    PageRestorer restore{doc, doc.m_nCurrentPage};
    CPdfEngine engine(engineLibrary.isEmpty() ? QString::fromLatin1(CPdfEngine::kLibraryName) : engineLibrary);
    if (!engine.IsReady())
        return fail(Result::NoEngine, engine.ErrorText());
    if (!engine.Initialize())
        return fail(Result::NoEngine, engine.ErrorText());

    // The engine writes a temporary file beside the target; only a complete
    // document is renamed over it, so a failure leaves the old file alone.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(Result::Failed, temp.errorString());
    const QString tempPath = temp.fileName();
    temp.close();
    if (engine.BeginDoc(tempPath, 0) == 0)
        return fail(Result::Failed, QStringLiteral("the PDF engine refused %1").arg(path));

    const int sheets = SheetCount(doc);
    qb::ProgressRequest req;
    req.title = text(doc, TextKey::progressed);
    req.cancelLabel = text(doc, TextKey::ButtonCancel);
    req.confirm = text(doc, TextKey::MessagesStrings17);
    req.background = doc.m_bmpProgress;
    auto progress = qb::createProgressWindow(req);
    progress->GoModal();
    progress->SetRange(0, kStepsPerSheet * (doc.m_nPageCount + 1), 1);
    progress->SetText(text(doc, TextKey::progressedPDF) + QLatin1Char('\n') + text(doc, TextKey::progressedwait));

    for (int i = 0; i < sheets; ++i) {
        engine.StartPageEx(kSheetWidth, kSheetHeight, 0);
        Placement at;
        const QImage sheet = DrawSheet(doc, i, &at);
        engine.DrawBMP(0, 0, kSheetWidth, kSheetHeight, sheet);
        engine.TextOut(at.x, at.y - 20, SheetCaption(doc, i));
        engine.TextRect(at.x, at.y - 20, at.w, 20, text(doc, TextKey::Ass4TextCC9), 2);
        engine.TextRect(at.x, at.y - 20, at.w, 20, QString::asprintf("%.2f %%", double(at.scale)), 1);
        engine.EndPage();
        for (int k = 0; k < kStepsPerSheet; ++k) {
            progress->StepIt();
            progress->PeekAndPump();
            if (progress->IsCancelled())
                return fail(Result::Cancelled, text(doc, TextKey::progressedabort));
        }
    }
    if (engine.EndDoc() == 0)
        return fail(Result::Failed, QStringLiteral("the PDF engine could not complete %1").arg(path));
    engine.Finalize();
    QFile::remove(path);
    if (!QFile::rename(tempPath, path))
        return fail(Result::Failed, QStringLiteral("cannot write %1").arg(path));
    temp.setAutoRemove(false);
    return Result::Done;
}

void OnExportPdf(CDrelmoDoc &doc)
{
    if (!IsAvailable()) {
        qb::messageBox(text(doc, TextKey::MessagesStrings39));
        return;
    }
    qb::FileDialogRequest req;
    req.defaultExtension = QStringLiteral("pdf");
    req.filter = QStringLiteral("PDF-Datei|*.pdf|");
    req.save = true;
    // The proposal is offered only; the project keeps its own name.
    req.initialName = QDir(doc.m_strWorkFolder).filePath(ProposedName(doc.m_strDefaultName));
    const QString path = qb::openFileDialog(req);
    if (path.isEmpty())
        return;
    QString why;
    switch (Export(doc, path, QString(), &why)) {
    case Result::Done:
        qb::desktop().openAddress(QUrl::fromLocalFile(path));
        break;
    case Result::Cancelled:
        qb::messageBox(QStringLiteral("Storage Error"), text(doc, TextKey::progressedabort));
        break;
    case Result::NoEngine:
        qb::messageBox(text(doc, TextKey::MessagesStrings39) + QStringLiteral("\n") + why);
        break;
    case Result::Failed:
        qb::messageBox(text(doc, TextKey::MessagesStrings40) + QStringLiteral("\n") + why);
        break;
    }
}

} // namespace PdfExport
