#include "order/OrderPacking.h"

#include "document/DrelmoDoc.h"
#include "document/PageCaptions.h"
#include "document/ObjectRecords.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "document/PosterDesignPicture.h"
#include "order/OrderDescription.h"
#include "order/OrderPricing.h"
#include "order/PictureChecks.h"
#include "order/ShopData.h"
#include "pages/BookPages.h"
#include "view/DrelmoView.h"
#include "pages/OrderArchive.h"
#include "pages/Products.h"
#include "platform/Archive.h"
#include "platform/Clock.h"
#include "platform/ImageLoader.h"
#include "platform/PictureVerdicts.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/SafeFile.h"
#include "platform/UprightJpeg.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QSet>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace OrderPacking {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }

// The message that a file or folder of the order could not be made: the
// language's words, what it was, and why.
void tellNotWritten(const CDrelmoDoc &doc, TextKey key, const QString &what, int err)
{
    QString all = text(doc, key) + QLatin1Char('\n') + what;
    if (const QString why = doc.WriteFaultText(err); !why.isEmpty())
        all += QLatin1Char('\n') + why;
    qb::messageBox(all);
}

void writeTypedPath(qb::Archive &ar, const qb::GraphicsPath &path)
{
    ar.writeInt32(path.pointCount());
    for (int k = 0; k < path.pointCount(); ++k) {
        ar.writeFloat(float(path.points()[k].x()));
        ar.writeFloat(float(path.points()[k].y()));
        ar.writeByte(path.types()[k]);
    }
}

void writeRect(qb::Archive &ar, const QRectF &r)
{
    ar.writeFloat(float(r.x()));
    ar.writeFloat(float(r.y()));
    ar.writeFloat(float(r.width()));
    ar.writeFloat(float(r.height()));
}

// A calendar page's grid and presentation, in the order the print shop reads
// them; the grid's line count and vertical alignment do not travel.
void writeCalendar(qb::Archive &ar, const CPictureObjList &p)
{
    for (const qb::GraphicsPath *path : {&p.m_pathTitle, &p.m_pathWeekdays, &p.m_pathDays, &p.m_pathTable,
                                         &p.m_pathWeekNumbers, &p.m_pathWeekNumberCells, &p.m_pathWeekdayCells,
                                         &p.m_pathHolidayCells, &p.m_pathDayCells, &p.m_pathNotes})
        writeTypedPath(ar, *path);
    for (const QString *font : {&p.m_strTitleFont, &p.m_strWeekdayFont, &p.m_strDayFont, &p.m_strWeekNumberFont})
        ar.writeString(*font);
    for (int size : {p.m_nTitleFontSize, p.m_nWeekdayFontSize, p.m_nDayFontSize, p.m_nWeekNumberFontSize})
        ar.writeInt32(size);
    for (COLORREF c : {p.m_clrTitle, p.m_clrWeekdays, p.m_clrDays, p.m_clrWeekNumbers, p.m_clrTable})
        ar.writeInt32(int32_t(c));
    ar.writeInt32(p.m_nMonthCode);
    ar.writeInt32(p.m_nYear);
    ar.writeBool(p.m_bShowTable);
    ar.writeBool(p.m_bShowWeekdays);
    ar.writeBool(p.m_bShowWeekNumbers);
    writeRect(ar, p.m_rcYear);
    ar.writeBool(p.m_bYearVertical);
    ar.writeInt32(p.m_nYearAlign);
    writeRect(ar, p.m_rcMonth);
    ar.writeBool(p.m_bMonthVertical);
    ar.writeInt32(p.m_nMonthAlign);
    ar.writeInt32(p.m_nGridSplit);
    writeRect(ar, p.m_rcGrid);
    ar.writeInt32(p.m_nWeekdayPos);
    ar.writeInt32(p.m_nWeekNumberPos);
    ar.writeInt32(p.m_nGridAlign);
    for (COLORREF c : {p.m_clrWeekNumberCells, p.m_clrWeekdayCells, p.m_clrHolidayCells, p.m_clrDayCells, p.m_clrNotes})
        ar.writeInt32(int32_t(c));
    for (bool on : {p.m_bFillWeekNumberCells, p.m_bFillWeekdayCells, p.m_bFillHolidayCells, p.m_bFillDayCells,
                    p.m_bFillNotes})
        ar.writeBool(on);
}

// Where the user finds each entry of the last WritePackedProject, beside the
// document's entry list (written and read on the user-interface thread only).
QStringList &entryPages()
{
    static QStringList pages;
    return pages;
}

struct Writer {
    CDrelmoDoc &doc;
    qb::Archive &ar;
    int counter = 1;
    int page = 0;

    QString takeCopyName(const CPictureObj &obj)
    {
        const QString name = QStringLiteral("Pix%1.jpg").arg(counter++);
        QString source = obj.m_strPicturePath;
        if (doc.m_nProductType == ProductBook && !obj.m_strLoadedPath.isEmpty())
            source = obj.m_strLoadedPath;
        // An empty frame shows no picture, whatever path it still remembers.
        if (obj.m_bPlaceholder && !obj.m_bMissing)
            source.clear();
        doc.m_orderFileEntries.append(name + QStringLiteral("%&%") + source);
        entryPages().append(ObjectPageCaption(doc, page, obj.GetBoundsRect()));
        return name;
    }

    // The project's object records, each picture named by its copy. Every
    // poster frame has its number, an empty one too (its entry has no
    // source), so the numbers the shop reads do not shift. A missing or
    // damaged picture is named, so the copy finds it and the user learns
    // which to replace, rather than the print leaving it out.
    void objects(CPictureObjList &page, bool poster)
    {
        ObjectRecordRule rule;
        rule.poster = rule.shopPoster = poster;
        rule.pictureName = [this, poster](qb::Archive &a, CPictureObj &obj) {
            const bool named = poster || !obj.m_bPlaceholder || obj.m_bMissing;
            a.writeString(named ? takeCopyName(obj) : QString());
        };
        WriteObjectRecords(ar, page, rule);
    }

    QString label(int i, int n) const
    {
        if (doc.m_nProductType == ProductCards)
            return QStringLiteral("Page %1").arg(i);
        if (i == 0)
            return QStringLiteral("Cover");
        if (doc.m_nProductType == ProductCalendar)
            return QStringLiteral("Page %1").arg(i);
        if (i == 1)
            return QStringLiteral("Page 1");
        if (i == n)
            return QStringLiteral("Page %1").arg(2 * n - 2);
        return QStringLiteral("Page %1+%2").arg(2 * i - 2).arg(2 * i - 1);
    }
};

} // namespace

namespace {

// The reason a sound picture's bytes would reach the print as another format
// than its name says, in the user's words; empty when none.
QString formatReason(const CDrelmoDoc &doc, const QString &path, const QByteArray &data)
{
    const QByteArray content = qb::pictureFormat(data);
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpe") || suffix == QLatin1String("jfif"))
        suffix = QStringLiteral("jpeg");
    if (suffix == QLatin1String("tif"))
        suffix = QStringLiteral("tiff");
    if (!suffix.isEmpty() && QString::fromLatin1(content) != suffix) {
        const QString said = doc.m_pTexts ? doc.m_pTexts->Text(TextKey::PictureFaultWrongExtension)
                                          : QStringLiteral("a %1 picture with the extension .%2");
        return said.arg(QString::fromLatin1(content).toUpper(), QFileInfo(path).suffix());
    }
    return QString();
}

} // namespace

QString EntryCopyName(const QString &entry) { return entry.section(QStringLiteral("%&%"), 0, 0); }

QString EntrySource(const QString &entry) { return entry.section(QStringLiteral("%&%"), 1); }

QString DamagedPictureReason(const CDrelmoDoc &doc, const QString &path) { return ReadShopPicture(doc, path).why; }

bool ReadPictureBytes(const QString &source, QByteArray &data, SourceIdentity &file, qb::PictureStatus *status,
                      qint64 *tail, bool *changed, bool *jpegEndFound)
{
    if (changed)
        *changed = false;
    file = SourceIdentity();
    *status = qb::PictureStatus();
    *tail = 0;
    // Opened without waiting and only as a regular file: a FIFO or device in
    // a project must neither hold the packing nor be packed.
    struct stat st {};
    const int fd = SourceFile::OpenRegular(QFile::encodeName(source).toStdString(), nullptr, &st);
    if (fd < 0) {
        status->fault = qb::PictureFault::Unreadable;
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The picture's bytes in bounded pieces: a file that is no picture is
    // refused by its first bytes, and nothing after a picture's end is read.
    if (!qb::readPictureFile(source, data, status, tail, jpegEndFound))
        return false;
    // The bytes judged are the file as it was opened, or the file is not
    // taken: one replaced, cut, grown or written to meanwhile is no file
    // anyone chose.
    struct stat now {}, named {};
    const SourceIdentity opened = SourceIdentity::Of(st);
    if (::fstat(fd, &now) != 0 || !SourceFile::Change(now, opened).empty() ||
        ::stat(QFile::encodeName(source).constData(), &named) != 0 || !SourceFile::Change(named, opened).empty()) {
        status->fault = qb::PictureFault::Unreadable;
        // Gone meanwhile is missing; anything else is a file that changed.
        if (changed)
            *changed = ::stat(QFile::encodeName(source).constData(), &named) == 0 && S_ISREG(named.st_mode);
        return false;
    }
    file = opened;
    return true;
}

ShopPicture UnreadablePicture(const CDrelmoDoc &doc, const qb::PictureStatus &status, bool changed)
{
    ShopPicture out;
    out.changed = changed;
    out.why = doc.PictureFaultText(status.ok() ? qb::PictureStatus{qb::PictureFault::Unreadable, {}, {}} : status);
    return out;
}

void NoteRefused(const CDrelmoDoc &doc, qsizetype entry, const ShopPicture &picture, QStringList &damaged,
                 QStringList &changed)
{
    QStringList &list = picture.changed ? changed : damaged;
    const QString line = picture.changed ? NamedPicture(doc, entry) : NamedDamage(doc, entry, picture.why);
    if (!list.contains(line))
        list << line;
}

ShopPicture JudgeShopPicture(const CDrelmoDoc &doc, const QString &source, const QByteArray &data,
                             const SourceIdentity &file, qint64 tail, bool jpegEndFound)
{
    ShopPicture out;
    out.file = file;
    // The one place a picture is judged for the order; a verdict a whole
    // decode reached for this very file stands.
    if (const qb::PictureStatus status =
            qb::knownSoundPicture(file) ? qb::PictureStatus() : qb::checkPictureData(data, jpegEndFound);
        !status.ok()) {
        out.why = doc.PictureFaultText(status);
        return out;
    }
    out.why = formatReason(doc, source, data);
    if (!out.why.isEmpty())
        return out;
    QString turnFailure;
    out.bytes = qb::uprightJpeg(data, &turnFailure);
    out.turned = out.bytes.constData() != data.constData();
    out.cut = tail > 0;
    if (out.bytes.isEmpty())
        out.why = doc.PictureFaultText({qb::PictureFault::Undecodable, {}, turnFailure});
    return out;
}

ShopPicture ReadShopPicture(const CDrelmoDoc &doc, const QString &source, QByteArray *buffer)
{
    QByteArray own;
    QByteArray &data = buffer ? *buffer : own;
    SourceIdentity file;
    qb::PictureStatus status;
    qint64 tail = 0;
    bool changed = false, jpegEndFound = false;
    if (!ReadPictureBytes(source, data, file, &status, &tail, &changed, &jpegEndFound))
        return UnreadablePicture(doc, status, changed);
    return JudgeShopPicture(doc, source, data, file, tail, jpegEndFound);
}

QString NamedPicture(const CDrelmoDoc &doc, qsizetype entry)
{
    const QString source = EntrySource(doc.m_orderFileEntries.value(entry));
    return QStringLiteral("%1 (%2)").arg(QFileInfo(source).fileName(), entryPages().value(entry));
}

QString NamedDamage(const CDrelmoDoc &doc, qsizetype entry, const QString &why)
{
    return QStringLiteral("%1: %2").arg(NamedPicture(doc, entry), why);
}

namespace {

// The first words of a text, as the user would recognise it: at most six
// words and 40 characters, on one line.
QString firstWords(const QString &text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (qsizetype k = 0; k < words.size() && k < 6; ++k) {
        const QString next = out.isEmpty() ? words[k] : out + QLatin1Char(' ') + words[k];
        if (next.size() > 40) {
            if (out.isEmpty())
                out = words[k].left(40);
            break;
        }
        out = next;
    }
    return out.size() < text.simplified().size() ? out + QChar(0x2026) : out;
}

} // namespace

QStringList CutTexts(CDrelmoDoc &doc)
{
    QStringList cut;
    const int type = doc.m_nProductType;
    if (type == ProductPhotoPrints)
        return cut;
    const int last = type == ProductPoster ? 0 : type == ProductCards ? doc.m_nPageCount - 1 : doc.m_nPageCount;
    const int remembered = doc.m_nCurrentPage;
    for (int i = 0; i <= last && i < int(doc.m_pages.size()); ++i) {
        doc.m_nCurrentPage = i;
        doc.SetPageSize();
        const CPictureObjList &page = *doc.m_pages[i];
        // Objects in the order they are drawn, the page's top one last.
        for (int k = page.GetCount() - 1; k >= 0; --k) {
            const CPictureObj &obj = *page.GetAt(k);
            if (!obj.m_bText || obj.m_bPlaceholder || !obj.LinesLeftOut())
                continue;
            cut << text(doc, TextKey::MessagesPackTextLine)
                       .arg(ObjectPageCaption(doc, i, obj.GetBoundsRect()), firstWords(obj.m_strText));
        }
    }
    doc.m_nCurrentPage = remembered;
    doc.SetPageSize();
    return cut;
}

bool AcceptOrder(CDrelmoDoc &doc, const QStringList &damaged, OrderWay way, const QStringList &changed)
{
    const QStringList cut = CutTexts(doc);
    if (damaged.isEmpty() && changed.isEmpty() && cut.isEmpty())
        return true;
    // The texts' "/n" are line breaks; the names and words put in stay as they are.
    auto said = [&doc](TextKey key) { return text(doc, key).replace(QLatin1String("/n"), QLatin1String("\n")); };
    if (!damaged.isEmpty() || !changed.isEmpty()) {
        QStringList parts;
        if (!damaged.isEmpty())
            parts << said(way == OrderWay::Cart ? TextKey::MessagesPackDamaged : TextKey::MessagesPackDamagedOrder) +
                         QStringLiteral("\n\n") + damaged.join(QLatin1Char('\n'));
        // Sound as far as anyone knows: named as changed, to be tried again, never to be replaced.
        if (!changed.isEmpty())
            parts << said(TextKey::MessagesPackPicturesChanged) + QStringLiteral("\n\n") + changed.join(QLatin1Char('\n'));
        QString all = parts.join(QStringLiteral("\n\n"));
        if (!cut.isEmpty())
            all += QStringLiteral("\n\n") + said(TextKey::MessagesPackTextsCutToo) + QStringLiteral("\n\n") +
                   cut.join(QLatin1Char('\n'));
        qb::messageBox(all, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    return qb::messageBox(said(TextKey::MessagesPackTextsCut).arg(cut.join(QLatin1Char('\n'))), QString(),
                          qb::MsgButtons::YesNo, qb::MsgIcon::Warning) == qb::MsgResult::Yes;
}

QString PackedExtension(int productType)
{
    return qb::packedProjectExtension(productType);
}

QString CopyExtension(int productType)
{
    return productType == ProductPoster ? QStringLiteral(".pos") : PackedExtension(productType);
}

bool IsSafePositionNumber(const QString &position)
{
    if (position.isEmpty() || position.size() > 12)
        return false;
    // The shop's item numbers join their two parts with a hyphen ("123456-00042");
    // one that leads could pass for an option where the name is handed on.
    for (qsizetype i = 0; i < position.size(); ++i) {
        const QChar c = position[i];
        if (c == u'-' && i > 0)
            continue;
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

QString CopyName(const QString &productName, const QString &position)
{
    if (productName.isEmpty())
        return position;
    QString name = productName;
    for (QChar &c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u' ';
    return name;
}

QString OrderFolder(const CDrelmoDoc &doc) { return doc.OrderFolder(); }

namespace {

// The packed project into ar, its pictures listed in doc.m_orderFileEntries.
// Without the page numbers (which load the fonts to lay their text) it lists
// the same pictures in the same order, soon enough to begin their checks.
void writePackedProject(CDrelmoDoc &doc, qb::Archive &ar, bool pageNumbers)
{
    doc.m_orderFileEntries.clear();
    entryPages().clear();
    const int type = doc.m_nProductType;
    if (type == ProductPhotoPrints)
        return;
    Writer w{doc, ar};
    const FormatRecord &format = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    if (type == ProductPoster) {
        CPictureObjList *page = doc.m_pages.empty() ? nullptr : doc.m_pages[0];
        ar.writeString(QStringLiteral("%1;%2").arg(doc.m_strVersion).arg(format.m_nIdNr));
        ar.writeInt32(doc.m_nPageWidth);
        ar.writeInt32(doc.m_nPageHeight);
        ar.writeInt32(page ? int32_t(page->m_clrBackground) : 0xFFFFFF);
        if (page) {
            // A scrapbook poster's design is printed as the page shows it: its
            // paper is one of the poster's pictures, copied with the photos.
            const PosterDesignPicture design(doc);
            w.objects(*page, true);
        } else {
            ar.writeInt32(0);
        }
        return;
    }
    const int remembered = doc.m_nCurrentPage;
    const int n = doc.m_nPageCount;
    ar.writeString(doc.m_strVersion);
    ar.writeInt32(10); // the system version code of any platform the table does not list
    ar.writeInt32(0);
    ar.writeInt32(0);
    ar.writeInt32(0);
    ar.writeString(format.m_strName);
    ar.writeInt32(doc.m_nFormat);
    ar.writeString(doc.m_nTheme >= 0 && doc.m_nTheme < doc.m_themes.size() ? doc.m_themes[doc.m_nTheme].m_strName
                                                                          : QString());
    ar.writeInt32(doc.m_nTheme);
    ar.writeInt32(n);
    if (type == ProductBook) {
        ar.writeBool(doc.m_bPageNumbers);
        ar.writeInt32(doc.m_nPageNumberPosition);
        ar.writeString(doc.m_strPageNumberFont);
        ar.writeInt32(doc.m_nPageNumberSize);
        ar.writeInt32(int32_t(doc.m_crPageNumber));
    }
    const int last = type == ProductCards ? n - 1 : n;
    const int shrink = type == ProductBook ? 20 : 10;
    for (int i = 0; i <= last && i < int(doc.m_pages.size()); ++i) {
        ar.writeString(w.label(i, n));
        w.page = i;
        doc.m_nCurrentPage = i;
        doc.SetPageSize();
        CPictureObjList &page = *doc.m_pages[i];
        ar.writeInt32(int32_t(page.m_clrBackground));
        ar.writeString(page.m_strBackgroundLeft);
        if (type != ProductCalendar)
            ar.writeString(page.m_strBackgroundRight);
        ar.writeInt32(page.m_nDesign);
        const QRect r = page.m_rcBackground;
        ar.writeRectLTRB(r.x(), r.y(), r.x() + r.width() - shrink, r.y() + r.height() - shrink);
        if (type == ProductBook) {
            // Every page, the cover included, whatever the page-numbers setting.
            qb::GraphicsPath numbers;
            if (pageNumbers)
                CDrelmoView::LayPageNumbers(doc, numbers);
            writeTypedPath(ar, numbers);
        }
        if (type == ProductCalendar)
            writeCalendar(ar, page);
        w.objects(page, false);
    }
    doc.m_nCurrentPage = remembered;
    doc.SetPageSize();
}

} // namespace

bool WritePackedProject(CDrelmoDoc &doc, qb::Archive &ar)
{
    writePackedProject(doc, ar, true);
    return true;
}

QStringList OrderPictureSources(CDrelmoDoc &doc)
{
    qb::Archive scratch;
    writePackedProject(doc, scratch, false);
    QStringList sources;
    for (const QString &entry : doc.m_orderFileEntries)
        sources << EntrySource(entry);
    return sources;
}

QString CartDescription(const CDrelmoDoc &doc, const QString &position, int delPage)
{
    using namespace OrderDescription;
    const FormatRecord &format = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    QString version = text(doc, TextKey::Version);
    if (version.isEmpty())
        version = QStringLiteral("unknown");
    QString s = Line("PID", QString::number(format.m_nIdNr));
    s += Line("VER", version);
    const QString pag = PageFigureLine(doc.m_nProductType, format.m_strCode, doc.m_nPageCount, format.m_bDoublePage != 0);
    // Photo prints have no page figure; the line repeats the version as before.
    s += pag.isEmpty() ? Line("VER", version) : pag;
    s += Line("BNR", position);
    s += Line("PNR", ShopData::PartnerNumber(doc.m_strResFolder));
    if (delPage > 0)
        s += Line("DEL", QString::number(delPage));
    return s;
}

int TrailingPagesOffer(const CDrelmoDoc &doc)
{
    if (doc.m_nProductType != ProductBook)
        return 0;
    const int n = doc.m_nPageCount;
    const FormatRecord &format = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    const int half = doc.m_nPageWidth / 2;
    int candidate = -1;
    for (int i = 0; i <= n && i < int(doc.m_pages.size()); ++i) {
        const CPictureObjList &page = *doc.m_pages[i];
        int showing = 0;
        bool rightHalf = false;
        for (int k = 0; k < page.GetCount(); ++k) {
            const CPictureObj &obj = *page.GetAt(k);
            if ((obj.m_bText && !obj.m_strText.isEmpty()) || !obj.m_bPlaceholder)
                ++showing;
            if (obj.GetBoundsRect().right > half)
                rightHalf = true;
        }
        if (showing == 0) {
            if (candidate < 0)
                candidate = i;
        } else {
            candidate = rightHalf ? -1 : i;
        }
    }
    if (candidate < 1 || candidate >= n || n < 14 || qb::isRingBoundBook(format.m_strCode))
        return 0;
    const int d = 2 * candidate - 1;
    return d > 24 ? d : 25;
}

int WriteUploadList(const CDrelmoDoc &doc, const QString &itemFolder, const QString &position, const QString &ext)
{
    // A text-mode file like the order description: its lines end in CR LF.
    const QString eol = QStringLiteral("\r\n");
    QString s = position + QStringLiteral(".qbu") + eol + position + ext + eol;
    // The files to send: an empty frame's number has no file behind it.
    for (const QString &entry : doc.m_orderFileEntries)
        if (!EntrySource(entry).isEmpty())
            s += EntryCopyName(entry) + eol;
    qb::writeFileAtomically(itemFolder + QStringLiteral("/upload_liste.txt"), s.toLocal8Bit());
    return 0;
}

namespace {

// The copy never takes the place of a file that is not this project's own.
QString freeCopyPath(const CDrelmoDoc &doc, const QString &folder, const QString &name, const QString &ext)
{
    QString path = folder + QLatin1Char('/') + name + ext;
    const QString own = QFileInfo(doc.m_strPathName).absoluteFilePath();
    for (int k = 2; QFileInfo::exists(path) && QFileInfo(path).absoluteFilePath() != own; ++k)
        path = folder + QLatin1Char('/') + name + QStringLiteral(" (%1)").arg(k) + ext;
    return path;
}

} // namespace

namespace {

// Copies the listed pictures into the item folder, reading each file once: the
// bytes read are judged and written, so a damaged picture is found by the copy
// itself. The checks run on every core, begun by `checks` when it lists these
// pictures (before the packed project was written), and each picture is
// copied as soon as its verdict is in, beside the checks of the next ones.
// A JPEG the camera stored sideways is written upright. All damaged or
// missing pictures are named before giving up, so the user can replace them
// in one go, in the one message before the order is packed (`damaged`; the
// copies made so far are then discarded and no more are made). False when the
// packing cannot go on: a copy failed or the user cancelled (the user was told).
bool copyPictures(CDrelmoDoc &doc, const QString &itemFolder, const QString &itemPath, QStringList &damaged,
                  QStringList &changed, std::unique_ptr<PictureCheckRun> checks)
{
    qb::ProgressRequest req = doc.StandardProgress();
    auto progress = qb::createProgressWindow(req);
    progress->GoModal();
    PictureProgress bar(*progress, doc.m_orderFileEntries);
    progress->SetText(text(doc, TextKey::progressedPrSave) + QLatin1Char('\n') + text(doc, TextKey::progressedwait));
    // Only the copies of a pass that ends well are put in place; the others'
    // temporaries go with the group.
    auto copies = std::make_unique<qb::AtomicFileGroup>();
    QStringList copied; // the name of each copy, in the order written
    bool writeFailed = false, cancelled = false;
    QStringList sources;
    for (const QString &entry : doc.m_orderFileEntries)
        sources << EntrySource(entry);
    if (!checks || checks->sources() != sources)
        checks = std::make_unique<PictureCheckRun>(doc, sources);
    checks->takeAll(
        [&](qsizetype i, const ShopPicture &picture) {
            const QString &entry = doc.m_orderFileEntries[i];
            if (sources[i].isEmpty()) {
                // An empty frame: nothing to copy.
            } else if (!picture.why.isEmpty()) {
                NoteRefused(doc, i, picture, damaged, changed);
                copies.reset(); // the pass cannot end well: nothing of it is kept
            } else if (damaged.isEmpty() && changed.isEmpty()) {
                copied << EntryCopyName(entry);
                if (!copies->add(itemFolder + QLatin1Char('/') + EntryCopyName(entry), picture.bytes)) {
                    writeFailed = true;
                    return false;
                }
            }
            if (!bar.done(entry)) {
                cancelled = true;
                return false;
            }
            return true;
        },
        [&] { progress->PeekAndPump(); });
    checks.reset();
    // The copy in the item that could not be written, and why (a full disk),
    // never the user's own picture, which is sound.
    auto failedWrite = [&] {
        tellNotWritten(doc, TextKey::MessagesStrings36, itemPath + QLatin1Char('/') + copied.value(copies->failed()),
                       copies->errorNumber());
        return false;
    };
    if (writeFailed)
        return failedWrite();
    if (cancelled) {
        qb::messageBox(text(doc, TextKey::progressedabort));
        return false;
    }
    return !damaged.isEmpty() || !changed.isEmpty() || copies->commit() || failedWrite();
}

} // namespace

PictureProgress::PictureProgress(qb::ProgressWindow &window, const QStringList &entries, int passes)
    : m_window(window)
{
    qint64 total = 0;
    for (const QString &entry : entries)
        total += weight(entry);
    m_total = qMax<qint64>(1, total * qMax(1, passes));
    m_window.SetRange(0, kRange, 1);
    m_window.SetPos(0);
}

qint64 PictureProgress::weight(const QString &entry)
{
    // Each pass asks again for the same files: their sizes are read once.
    const QString source = EntrySource(entry);
    if (source.isEmpty())
        return 1;
    auto known = m_sizes.constFind(source);
    if (known == m_sizes.cend())
        known = m_sizes.insert(source, qMax<qint64>(0, QFileInfo(source).size()));
    return 1 + *known;
}

bool PictureProgress::done(const QString &entry)
{
    m_done += weight(entry);
    m_window.SetPos(int(qMin<qint64>(kRange, m_done * kRange / m_total)));
    m_window.PeekAndPump();
    return !m_window.IsCancelled();
}

bool PackOrder(CDrelmoDoc &doc, const QString &position, const QString &productName)
{
    // Without a working folder there is no order folder on this system to pack into.
    if (!IsSafePositionNumber(position) || doc.m_strWorkFolder.isEmpty())
        return false;
    const QString orderFolder = OrderFolder(doc);
    if (!doc.m_strWorkFolder.isEmpty() && !QDir().mkpath(orderFolder))
        qb::messageBox(text(doc, TextKey::MessagesStrings35));
    const QString ext = PackedExtension(doc.m_nProductType);

    // The pictures' checks begin at once and run beside the writing of the
    // packed project (its page numbers load the fonts) and the copying.
    std::unique_ptr<PictureCheckRun> checks;
    if (const QStringList sources = OrderPictureSources(doc); !sources.isEmpty())
        checks = std::make_unique<PictureCheckRun>(doc, sources);
    qb::Archive packed;
    if (!WritePackedProject(doc, packed))
        return false;

    // The item is built beside its folder and takes the folder's place only
    // whole: a position packed again keeps its earlier item until the new one
    // is complete, and a failure or cancel leaves that item as it was (a new
    // position leaves no folder).
    // What killed packs of earlier runs left beside the items goes first.
    qb::removeStaleFolderTemporaries(orderFolder);
    const QString itemPath = orderFolder + QLatin1Char('/') + position;
    qb::FolderReplacer item;
    if (!item.open(itemPath)) {
        tellNotWritten(doc, TextKey::MessagesStrings35, itemPath, item.errorNumber());
        return false;
    }
    const QString itemFolder = item.folder();
    int err = 0;
    if (!qb::writeFileAtomically(itemFolder + QLatin1Char('/') + position + ext, packed.data(), nullptr, &err)) {
        tellNotWritten(doc, TextKey::MessagesStrings36, itemPath + QLatin1Char('/') + position + ext, err);
        return false;
    }
    // The pictures first, then one message on all that would reach the print
    // wrongly, before the project copy is written or anything else is asked:
    // a picture that is missing or damaged stops the packing, a text that
    // does not fit may be ordered anyway.
    QStringList damaged, changed;
    if (!copyPictures(doc, itemFolder, itemPath, damaged, changed, std::move(checks)) ||
        !AcceptOrder(doc, damaged, OrderWay::Cart, changed))
        return false;

    // Project copy in the working folder, written whole or not at all.
    // Photo prints have no project file: nothing to copy, and no
    // wrong-format message for a file the user never asked for.
    if (doc.m_nProductType != ProductPhotoPrints) {
        const bool warnings = doc.m_bWarnings;
        doc.m_bWarnings = false;
        const QString path = freeCopyPath(doc, doc.m_strWorkFolder, CopyName(productName, position),
                                          CopyExtension(doc.m_nProductType));
        qb::Archive ar;
        ar.m_strFileName = QFileInfo(path).fileName();
        ar.m_strFilePath = QFileInfo(path).absoluteFilePath();
        if (doc.Serialize(ar) == CDrelmoDoc::SerializeResult::Done)
            qb::writeFileAtomically(path, ar.data());
        doc.m_bWarnings = warnings;
    }

    int delPage = TrailingPagesOffer(doc);
    if (delPage > 0) {
        const QString question =
            QStringLiteral("Wir haben festgestellt das in Ihrem Buch ab Seite %1 kein Bilder eingefügt wurden.\n"
                           "Möchten Sie das diese Seiten entfernt werden ?\n\nBitte beachten Sie, dass der "
                           "Verkaufspreis des Produkts unverändert bleibt.")
                .arg(delPage);
        if (qb::messageBox(question, QString(), qb::MsgButtons::YesNo, qb::MsgIcon::Question) != qb::MsgResult::Yes)
            delPage = 0;
    }
    // The description carries its pending name from the start, so the cart never sees a final one too early.
    const QByteArray description = OrderDescription::Encode(CartDescription(doc, position, delPage));
    if (!qb::writeFileAtomically(itemFolder + QLatin1Char('/') + position + QStringLiteral(".qbu_"), description,
                                 nullptr, &err)) {
        tellNotWritten(doc, TextKey::MessagesStrings36, itemPath + QLatin1Char('/') + position + QStringLiteral(".qbu_"), err);
        return false;
    }
    WriteUploadList(doc, itemFolder, position, ext);
    if (!item.commit()) {
        tellNotWritten(doc, TextKey::MessagesStrings36, itemPath, item.errorNumber());
        return false;
    }
    return true;
}

} // namespace OrderPacking
