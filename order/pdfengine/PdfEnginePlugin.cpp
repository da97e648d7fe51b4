// The PDF engine plug-in. The designer binds these functions by name at run
// time (order/PdfEngine.h) and starts an engine with WPDF_InitializeEx and its
// parameter block (order/PdfEngineParams.h); each other function takes the
// handle that start returned. Pages are drawn through QPdfWriter at 100 units
// per inch, so a sheet of 1169 x 828 units is a landscape sheet of 841.68 x
// 596.16 points.
//
// Texts arrive as UTF-8; images as a pointer to a QImage that stays the
// caller's. Functions the designer looks up but never calls answer 0.
#include "order/PdfEngineParams.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <algorithm>
#include <vector>
#include <utility>

#define WPDF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr double kUnitsPerInch = PdfEngineParams::kUnitsPerInch;

struct Engine {
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    bool pageOpen = false;
    bool firstPage = true;
    bool failed = false;
    QString fileName;
    std::set<std::pair<int, int>> sheetSizes; // in engine units
};

Engine *engineOf(intptr_t handle) { return reinterpret_cast<Engine *>(handle); }

void closeDocument(Engine *e)
{
    if (e->painter && e->painter->isActive())
        e->painter->end();
    e->painter.reset();
    e->writer.reset();
    e->pageOpen = false;
    e->firstPage = true;
}

QPageLayout sheetLayout(int width, int height)
{
    // Defined in inches: a size in points would be rounded to whole points.
    const QPageSize size(QSizeF(width / kUnitsPerInch, height / kUnitsPerInch), QPageSize::Inch, QString(),
                         QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QByteArray mediaBox(double width, double height)
{
    return "/MediaBox [0 0 " + QByteArray::number(width, 'f', 6) + ' ' + QByteArray::number(height, 'f', 6) + ']';
}

// QPdfWriter states a sheet's size in whole points; 1169 x 828 units would
// become 842 x 596. The exact size is written over the rounded one where both
// take the same number of bytes, so no offset in the file moves. The file is
// gone through in blocks: a proof of hundreds of sheets is never held whole.
bool exactMediaBoxes(const QString &fileName, const std::set<std::pair<int, int>> &sizes)
{
    std::vector<std::pair<QByteArray, QByteArray>> swaps; // rounded, exact
    qsizetype longest = 0;
    for (const auto &[w, h] : sizes) {
        const double pw = w * 72.0 / kUnitsPerInch, ph = h * 72.0 / kUnitsPerInch;
        QByteArray rounded = mediaBox(qRound(pw), qRound(ph)), exact = mediaBox(pw, ph);
        if (rounded == exact || rounded.size() != exact.size())
            continue;
        longest = std::max(longest, rounded.size());
        swaps.emplace_back(std::move(rounded), std::move(exact));
    }
    if (swaps.empty())
        return true;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    constexpr qint64 kBlock = 1 << 20;
    // Each block is read with the overlap a match needs to end in it; matches
    // that start in the overlap belong to the next block.
    for (qint64 at = 0;; at += kBlock) {
        if (!f.seek(at))
            return false;
        const QByteArray block = f.read(kBlock + longest - 1);
        for (const auto &[rounded, exact] : swaps)
            for (qsizetype i = block.indexOf(rounded); i >= 0 && i < kBlock; i = block.indexOf(rounded, i + 1))
                if (!f.seek(at + i) || f.write(exact) != exact.size())
                    return false;
        if (block.size() <= kBlock)
            break;
    }
    return f.flush();
}

} // namespace

WPDF_EXPORT intptr_t WPDF_Initialize()
{
    // QPdfWriter needs a GUI application for its fonts; the host has one.
    if (!QGuiApplication::instance())
        return 0;
    return reinterpret_cast<intptr_t>(new Engine);
}

// An engine for a block it can honour; 0 for any other (see
// PdfEngineParams::Fault).
WPDF_EXPORT intptr_t WPDF_InitializeEx(PdfEngineParams params)
{
    if (params.Fault())
        return 0;
    return WPDF_Initialize();
}

WPDF_EXPORT void WPDF_Finalize(intptr_t handle)
{
    if (Engine *e = engineOf(handle)) {
        // A document never ended stays unfinished; the caller removes the file.
        e->painter.reset();
        e->writer.reset();
        delete e;
    }
}

WPDF_EXPORT void WPDF_FinalizeAll() {}

WPDF_EXPORT int WPDF_BeginDoc(intptr_t handle, const char *fileName, int mode)
{
    Engine *e = engineOf(handle);
    if (!e || !fileName || !*fileName || e->writer)
        return 0;
    e->writer = std::make_unique<QPdfWriter>(QString::fromUtf8(fileName));
    e->writer->setResolution(int(kUnitsPerInch));
    e->writer->setCreator(QStringLiteral("quenbrook"));
    e->writer->setPageLayout(sheetLayout(1169, 828));
    e->fileName = QString::fromUtf8(fileName);
    e->sheetSizes.clear();
    e->firstPage = true;
    e->failed = false;
    return 1;
}

WPDF_EXPORT int WPDF_StartPageEx(intptr_t handle, int width, int height, int rotation)
{
    Engine *e = engineOf(handle);
    if (!e || !e->writer || e->pageOpen || width <= 0 || height <= 0)
        return 0;
    if (!e->writer->setPageLayout(sheetLayout(width, height)))
        e->failed = true;
    e->sheetSizes.insert({width, height});
    if (e->firstPage) {
        e->painter = std::make_unique<QPainter>();
        if (!e->painter->begin(e->writer.get())) {
            e->failed = true;
            return 0;
        }
        e->firstPage = false;
    } else if (!e->writer->newPage()) {
        e->failed = true;
        return 0;
    }
    e->pageOpen = true;
    return 1;
}

WPDF_EXPORT int WPDF_StartPage(intptr_t handle) { return WPDF_StartPageEx(handle, 1169, 828, 0); }

WPDF_EXPORT int WPDF_EndPage(intptr_t handle)
{
    Engine *e = engineOf(handle);
    if (!e || !e->pageOpen)
        return 0;
    e->pageOpen = false;
    return 1;
}

// 1 when the file is complete.
WPDF_EXPORT int WPDF_EndDoc(intptr_t handle)
{
    Engine *e = engineOf(handle);
    if (!e || !e->writer)
        return 0;
    bool ok = !e->failed && !e->firstPage;
    if (e->painter && e->painter->isActive())
        ok = e->painter->end() && ok;
    closeDocument(e);
    if (ok)
        ok = exactMediaBoxes(e->fileName, e->sheetSizes);
    return ok ? 1 : 0;
}

WPDF_EXPORT int WPDF_DrawBMP(intptr_t handle, int x, int y, int width, int height, const void *bitmap)
{
    Engine *e = engineOf(handle);
    if (!e || !e->pageOpen || !bitmap)
        return 0;
    const QImage &image = *static_cast<const QImage *>(bitmap);
    // Opaque pixels keep the image a single picture without a transparency mask.
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    e->painter->drawImage(QRect(x, y, width, height), opaque);
    return 1;
}

static void setTextFont(QPainter &p)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
}

WPDF_EXPORT int WPDF_TextOut(intptr_t handle, int x, int y, const char *text)
{
    Engine *e = engineOf(handle);
    if (!e || !e->pageOpen || !text)
        return 0;
    setTextFont(*e->painter);
    // (x, y) is the top left of the text line.
    e->painter->drawText(QRect(x, y, 1169 * 4, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromUtf8(text));
    return 1;
}

// alignment: 0 left, 1 right, 2 centred.
WPDF_EXPORT int WPDF_TextRect(intptr_t handle, int x, int y, int width, int height, const char *text, int alignment)
{
    Engine *e = engineOf(handle);
    if (!e || !e->pageOpen || !text || width <= 0 || height <= 0)
        return 0;
    setTextFont(*e->painter);
    const Qt::Alignment h = alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    e->painter->drawText(QRect(x, y, width, height), int(h | Qt::AlignVCenter | Qt::TextSingleLine),
                         QString::fromUtf8(text));
    return 1;
}

// Looked up with the others, not used by the designer.
#define WPDF_UNUSED(name)                                                                                              \
    WPDF_EXPORT int name(intptr_t) { return 0; }
WPDF_UNUSED(WPDF_SetResult)
WPDF_UNUSED(WPDF_StartWatermark)
WPDF_UNUSED(WPDF_StartWatermarkEx)
WPDF_UNUSED(WPDF_EndWatermark)
WPDF_UNUSED(WPDF_DrawWatermark)
WPDF_UNUSED(WPDF_SetSProp)
WPDF_UNUSED(WPDF_SetIProp)
WPDF_UNUSED(WPDF_ExecCommand)
WPDF_UNUSED(WPDF_DrawMetafile)
WPDF_UNUSED(WPDF_DrawDIB)
WPDF_UNUSED(WPDF_DrawJPEG)
WPDF_UNUSED(WPDF_DrawBitmapFile)
WPDF_UNUSED(WPDF_DrawBitmapClone)
WPDF_UNUSED(WPDF_DC)
WPDF_UNUSED(WPDF_MoveTo)
WPDF_UNUSED(WPDF_LineTo)
WPDF_UNUSED(WPDF_Rectangle)
WPDF_UNUSED(WPDF_Hyperlink)
WPDF_UNUSED(WPDF_Bookmark)
WPDF_UNUSED(WPDF_Outline)
WPDF_UNUSED(WPDF_SetTextDefaultAttr)
WPDF_UNUSED(WPDF_SetTextAttr)
WPDF_UNUSED(WPDF_SetTextAttrEx)
WPDF_UNUSED(WPDF_SetPenAttr)
WPDF_UNUSED(WPDF_SetBrushAttr)
