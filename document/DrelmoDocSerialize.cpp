// The project file of the document: the header of each product and, per page,
// the page entry followed by the page's record. Reading fills pages made for
// the purpose and takes them into the document only when the whole file was
// read, so a damaged file or a cancel leaves the open project untouched.
#include "document/DrelmoDoc.h"

#include "platform/LanguageTexts.h"
#include "document/PictureObjList.h"
#include "document/PictureLoading.h"
#include "document/ProjectIo.h"
#include "document/PosterDesignPicture.h"
#include "pages/CalendarTime.h"
#include "pages/Products.h"
#include "platform/Archive.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "platform/MessageBox.h"
#include "platform/SafeFile.h"
#include "platform/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileInfo>

namespace {

const char *const kVersions[] = {"Version 2.0.0.3", "Version 1.0.0.2", "Version 1.1.6", "Version 1.0.0.5"};
const QString kNoDesign = QStringLiteral("keine Designvorlage");
constexpr qsizetype kLegacyPointBytes = 9;

// The extension as the branch test sees it: from the last dot of the file name,
// compared case-sensitively.
QString extensionOf(const QString &fileName)
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

// The poster's background mode for a design's paper.
const QString kCoverMode = QStringLiteral("Umschlag");

bool branchMatches(const QString &fileName, int productType)
{
    if (productType < 0 || productType > ProductCards)
        return false;
    return extensionOf(fileName) == QLatin1String(productLabels(productType).extension);
}

// A message of the language filled with its values; values are never read as a format.
QString messageText(const CLanguageTexts *texts, TextKey key, const QVariantList &values)
{
    return qb::FormatText(texts ? texts->Text(key) : QString::fromLatin1(kTextKeys[int(key)].key), values,
                          qb::SlashN::LineBreak);
}

// Why a project file could not be read, as the user is told it.
TextKey projectFaultKey(qb::ArchiveError::Reason reason)
{
    switch (reason) {
    case qb::ArchiveError::Truncated: return TextKey::ProjectFaultTruncated;
    case qb::ArchiveError::PageSize: return TextKey::ProjectFaultPageSize;
    case qb::ArchiveError::StartDate: return TextKey::ProjectFaultStartDate;
    case qb::ArchiveError::FormatIndex: return TextKey::ProjectFaultFormat;
    case qb::ArchiveError::PageCount: return TextKey::ProjectFaultPageCount;
    case qb::ArchiveError::Shape: return TextKey::ProjectFaultShape;
    case qb::ArchiveError::Other: break;
    }
    return TextKey::ProjectFaultOther;
}

// A file of another product's kind (or of none) is refused with one message,
// wherever it is met.
void reportWrongFormat(const CLanguageTexts *texts)
{
    qb::messageBox(texts ? texts->Text(TextKey::MessagesStrings55) : QStringLiteral("Falsches Dateiformat"));
}

QString pageLabel(int productType, int entry, int pageCount)
{
    if (productType == ProductCards)
        return QStringLiteral("Page %1").arg(entry);
    if (entry == 0)
        return QStringLiteral("Cover");
    if (entry == 1)
        return QStringLiteral("Page 1");
    if (entry == pageCount)
        return QStringLiteral("Page %1").arg(2 * entry - 2);
    return QStringLiteral("Page %1+%2").arg(2 * entry - 2).arg(2 * entry - 1);
}

// Steps of the progress bar per page.
int stepsPerPage(int productType, bool storing)
{
    if (productType == ProductBook)
        return storing ? 50 : 200;
    return 100;
}

[[noreturn]] void refuse(qb::ArchiveError::Reason reason, const char *why) { throw qb::ArchiveError(reason, why); }

// The header fields a read changes, applied to the document only on success.
struct Header {
    QString version;
    int cart1 = 0, cart2 = 0;
    int startYear = 0, startMonth = 0;
    int format = 0;
    int theme = 0;
    int pageCount = 0;
    bool scrapbook = false;
    bool pageNumbers = false;
    int pageNumberPosition = 0;
    QString pageNumberFont;
    int pageNumberSize = 0;
    unsigned pageNumberColour = 0;
    int pageWidth = 0, pageHeight = 0;
    QString design; // a scrapbook poster's design background
};

} // namespace

std::unique_ptr<qb::ProgressWindow> CDrelmoDoc::CreateFileProgress(bool storing, int range) const
{
    qb::ProgressRequest request = StandardProgress();
    auto progress = qb::createProgressWindow(request);
    progress->GoModal();
    progress->SetRange(0, range, 1);
    progress->SetText(m_pTexts->Text(storing ? TextKey::progressedSave : TextKey::progressedLoad) + QLatin1Char('\n') +
                      m_pTexts->Text(TextKey::progressedwait));
    return progress;
}

// K steps with the cancel test after each; true when the user cancelled.
static bool stepPage(qb::ProgressWindow &progress, int steps)
{
    for (int i = 0; i < steps; ++i) {
        progress.StepIt();
        progress.PeekAndPump(true);
        if (progress.IsCancelled())
            return true;
    }
    return false;
}

CDrelmoDoc::SerializeResult CDrelmoDoc::Serialize(qb::Archive &ar)
{
    if (!branchMatches(ar.m_strFileName, m_nProductType)) {
        reportWrongFormat(m_pTexts.get());
        return SerializeResult::WrongFormat;
    }
    m_strVersion = QLatin1String(kVersions[m_nProductType]);
    return ar.IsStoring() ? Store(ar) : Load(ar);
}

CDrelmoDoc::SerializeResult CDrelmoDoc::Store(qb::Archive &ar)
{
    ProjectIo io;
    io.productType = m_nProductType;
    io.version = m_strVersion;
    io.copyPictures = m_bCopyPictures;
    io.projectPath = ar.m_strFilePath;
    io.texts = m_pTexts.get();
    const FormatRecord &format = m_formats[m_nFormat >= 0 && m_nFormat < kFormats ? m_nFormat : 0];

    if (m_nProductType == ProductPoster) {
        int n = format.m_nIdNr;
        if (n >= 1031 && n <= 1036)
            n -= 1031; // other formats keep their idNr, which the reader takes as the code
        ar.writeString(QStringLiteral("%1;%2").arg(m_strVersion).arg(n));
        ar.writeInt32(m_nPageWidth);
        ar.writeInt32(m_nPageHeight);
        CPictureObjList &page = *m_pages[0];
        {
            // The design's paper stands in the file as a picture, and in the file only.
            const PosterDesignPicture design(*this);
            page.Serialize(ar, io);
        }
        // The poster keeps the background it shows: saving it takes nothing away.
        page.SetPageRect(0, 0, m_nPageWidth, m_nPageHeight);
        return SerializeResult::Done;
    }

    const int entries = m_nProductType == ProductCards ? m_nPageCount : m_nPageCount + 1;
    if (entries < 0 || entries > int(m_pages.size()))
        return SerializeResult::WrongFormat;
    const int k = stepsPerPage(m_nProductType, true);
    auto progress = CreateFileProgress(true, (m_nPageCount + 1) * k);

    ar.writeString(m_strVersion);
    ar.writeInt32(m_nCartNumber1);
    ar.writeInt32(m_nCartNumber2);
    if (m_nProductType == ProductCalendar) {
        ar.writeInt32(m_nStartYear);
        ar.writeInt32(m_nStartMonth);
    } else {
        ar.writeInt32(0);
        ar.writeInt32(0);
    }
    ar.writeString(format.m_strName);
    ar.writeInt32(m_nFormat);
    if (m_nTheme < 0 || m_nTheme >= ThemeCount())
        m_nTheme = 0;
    ar.writeString(kNoDesign);
    ar.writeInt32(m_nTheme);
    ar.writeInt32(m_nPageCount);
    if (m_nProductType == ProductBook) {
        ar.writeBool(m_bPageNumbers);
        ar.writeInt32(m_nPageNumberPosition);
        ar.writeString(m_strPageNumberFont);
        ar.writeInt32(m_nPageNumberSize);
        ar.writeUInt32(m_crPageNumber);
    }

    for (int i = 0; i < entries; ++i) {
        CPictureObjList &page = *m_pages[i];
        ar.writeString(pageLabel(m_nProductType, i, m_nPageCount));
        ar.writeUInt32(page.m_clrBackground);
        ar.writeString(page.m_strBackgroundLeft);
        if (m_nProductType != ProductCalendar)
            ar.writeString(page.m_strBackgroundRight);
        ar.writeInt32(page.m_nDesign);
        ar.writeRect(page.m_rcBackground);
        if (m_nProductType != ProductCards)
            ar.writeInt32(0);
        page.Serialize(ar, io);
        if (stepPage(*progress, k)) {
            if (m_nProductType == ProductBook)
                qb::messageBox(QStringLiteral("Storage Error"), m_pTexts->Text(TextKey::progressedabort));
            else
                qb::messageBox(QStringLiteral("Speicherung abgebrochen"), QStringLiteral("Erstellung abgebrochen"));
            return SerializeResult::Cancelled;
        }
    }
    progress.reset();

    if (m_bWarnings && (m_nProductType == ProductBook || m_nProductType == ProductCalendar)) {
        const QString what = m_pTexts->Text(m_nProductType == ProductBook ? TextKey::MessagesMovePicturesBook
                                                                          : TextKey::MessagesMovePicturesCalendar);
        const qb::WarningAnswer answer =
            qb::showWarning(m_pTexts->Text(TextKey::MessagesMovePictures).arg(what), qb::WarningKind::Notice);
        qb::setWarningsShown(m_bWarnings, !answer.dontShowAgain);
    }
    return SerializeResult::Done;
}

CDrelmoDoc::SerializeResult CDrelmoDoc::Load(qb::Archive &ar)
{
    ProjectIo io;
    io.productType = m_nProductType;
    io.copyPictures = m_bCopyPictures;
    io.projectPath = ar.m_strFilePath;
    io.texts = m_pTexts.get();
    io.holidayDates = &m_holidayDates;
    io.programFolder = ProgramFolder();
    // The pictures' previews follow on worker threads once the file is read.
    io.deferPreviews = true;
    Header h;
    h.scrapbook = m_bScrapbook;
    h.startYear = m_nStartYear;
    h.startMonth = m_nStartMonth;
    h.pageWidth = m_nPageWidth;
    h.pageHeight = m_nPageHeight;

    auto freshPage = [this] {
        auto page = std::make_unique<CPictureObjList>();
        page->SetMonthAndDayNames(m_strMonthNames, m_strWeekdayNames, m_strWeekNumberForm);
        return page;
    };
    std::vector<std::unique_ptr<CPictureObjList>> pages;

    if (m_nProductType == ProductPoster) {
        const QString stored = ar.readString();
        const qsizetype semi = stored.indexOf(QLatin1Char(';'));
        int code = 1031;
        if (semi < 0) {
            h.version = stored;
        } else {
            bool ok = false;
            int n = stored.mid(semi + 1).trimmed().toInt(&ok);
            if (!ok)
                n = 0;
            code = n >= 0 && n <= 5 ? 1031 + n : n;
            h.version = stored.left(semi);
        }
        h.pageWidth = ar.readInt32();
        h.pageHeight = ar.readInt32();
        if (h.pageWidth < 0 || h.pageHeight < 0)
            refuse(qb::ArchiveError::PageSize, "negative page size");
        if (h.pageWidth > FormatRecord::kMaxPageUnits || h.pageHeight > FormatRecord::kMaxPageUnits)
            refuse(qb::ArchiveError::PageSize, "page size larger than any page");
        h.format = m_nFormat;
        for (int i = 0; i < kFormats && !m_formats[i].m_strName.isEmpty(); ++i)
            if (m_formats[i].m_nIdNr == code && m_formats[i].m_nPageWidth == h.pageWidth &&
                m_formats[i].m_nPageHeight == h.pageHeight) {
                h.format = i;
                // Only the format the file names: another one's paper has another shape.
                io.formatCode = m_formats[i].m_strCode;
            }
        io.version = h.version;
        pages.push_back(freshPage());
        pages[0]->Serialize(ar, io);
        pages[0]->SetPageRect(0, 0, h.pageWidth, h.pageHeight);
        pages[0]->SetBackgroundImages(QString(), QString());
        CPictureObj *back = nullptr;
        if (h.format >= 0 && h.format < kFormats && IsScrapbookPoster(m_formats[h.format]))
            for (CPictureObj *o : pages[0]->Objects())
                if (PosterDesignPicture::IsDesignPicture(*o))
                    back = o;
        if (back) {
            // The design this program wrote as a picture: the page's background
            // again, from where the picture was found.
            QString file = back->m_strPicturePath;
            for (const PendingPicture &p : io.pendingPictures)
                if (p.obj == back)
                    file = p.path;
            std::erase_if(io.pendingPictures, [back](const PendingPicture &p) { return p.obj == back; });
            if (pages[0]->RemoveObject(back))
                delete back; // handed back by the page
            io.usedPictures.removeAll(file);
            pages[0]->SetBackgroundImages(file, kCoverMode);
            h.design = file;
        }
    } else {
        h.version = ar.readString();
        h.cart1 = ar.readInt32();
        h.cart2 = ar.readInt32();
        const int32_t third = ar.readInt32();
        const int32_t fourth = ar.readInt32();
        if (m_nProductType == ProductCalendar) {
            // Zero and less keep the document's values; beyond the calendar's
            // last year or the 53rd week is no calendar we wrote. A week
            // calendar keeps its start week here, so months are checked once
            // the page count is known.
            if (third > qb::kLastCalendarYear || fourth > 53)
                refuse(qb::ArchiveError::StartDate, "start year or month out of range");
            if (third > 0)
                h.startYear = third;
            if (fourth > 0)
                h.startMonth = fourth;
        }
        const QString formatName = ar.readString();
        h.format = ar.readInt32();
        ar.readString(); // design name, always the same text
        h.theme = ar.readInt32();
        h.pageCount = ar.readInt32();
        if (m_nProductType == ProductCalendar && h.pageCount <= 50 && fourth > 12)
            refuse(qb::ArchiveError::StartDate, "start year or month out of range");
        if (m_nProductType == ProductBook) {
            h.pageNumbers = ar.readBool();
            h.pageNumberPosition = ar.readInt32();
            h.pageNumberFont = ar.readString();
            h.pageNumberSize = ar.readInt32();
            h.pageNumberColour = ar.readUInt32();
        }

        // Format lookup by name: the book takes the first match among the first
        // 20 formats, calendars and cards the last among the first 25.
        const int walk = m_nProductType == ProductBook ? 20 : 25;
        for (int i = 0; i < walk && !m_formats[i].m_strName.isEmpty(); ++i) {
            if (m_formats[i].m_strName != formatName)
                continue;
            h.format = i;
            if (m_nProductType == ProductBook) {
                h.scrapbook = IsScrapbookBookName(formatName);
                break;
            }
        }
        if (h.format < 0 || h.format >= kFormats)
            refuse(qb::ArchiveError::FormatIndex, "format index out of range");
        // A design index outside the loaded designs would index past them later.
        if (h.theme >= ThemeCount())
            h.theme = m_nProductType == ProductBook ? ThemeCount() - 1 : 0;
        if (h.theme < 0)
            h.theme = 0;

        const int entries = m_nProductType == ProductCards ? h.pageCount : h.pageCount + 1;
        if (h.pageCount < 0 || entries > int(m_pages.size()))
            refuse(qb::ArchiveError::PageCount, "more pages than the product holds");

        const int k = stepsPerPage(m_nProductType, false);
        auto progress = CreateFileProgress(false, (h.pageCount + 1) * k);
        io.version = h.version;
        const FormatRecord &format = m_formats[h.format];
        io.formatCode = format.m_strCode;
        for (int i = 0; i < entries; ++i) {
            auto page = freshPage();
            ar.readString(); // the label is for people reading the file
            page->m_clrBackground = ar.readUInt32();
            page->m_strBackgroundLeft = designFileHere(ar.readString(), io.programFolder, io.formatCode);
            if (m_nProductType != ProductCalendar)
                page->m_strBackgroundRight = designFileHere(ar.readString(), io.programFolder, io.formatCode);
            page->m_nDesign = ar.readInt32();
            int32_t l, t, r, b;
            ar.readRectLTRB(l, t, r, b);
            const int64_t w = int64_t(r) - l, hgt = int64_t(b) - t;
            if (w < 0 || hgt < 0 || !fitsQRect(l, t, w, hgt))
                refuse(qb::ArchiveError::Shape, "page rectangle out of range");
            if (m_nProductType == ProductBook) {
                const int fw = i == 0 ? format.m_nCoverWidth : format.m_nPageWidth;
                const int fh = i == 0 ? format.m_nCoverHeight : format.m_nPageHeight;
                if (w == fw && hgt == fh)
                    page->SetPageRect(l, t, int(w), int(hgt));
                else
                    page->SetPageRect(0, 0, fw, fh);
            } else {
                page->SetPageRect(l, t, int(w), int(hgt));
            }
            const QString right =
                m_nProductType == ProductCalendar ? QStringLiteral("Seite") : page->m_strBackgroundRight;
            // Opened only to be written out, the pages keep the names: output
            // composes each background when it draws the page, at the size it
            // draws it, and packing never needs one.
            if (m_bKeepPreviews)
                page->SetBackgroundImages(page->m_strBackgroundLeft, right);
            else
                page->SetBackgroundNames(page->m_strBackgroundLeft, right);
            if (m_nProductType != ProductCards) {
                const int32_t legacy = ar.readInt32();
                if (legacy > 0 && int64_t(legacy) * kLegacyPointBytes > ar.bytesLeft())
                    refuse(qb::ArchiveError::Truncated, "count larger than the file");
                for (int32_t n = 0; n < legacy; ++n) {
                    ar.readInt32();
                    ar.readInt32();
                    ar.readByte();
                }
            }
            page->Serialize(ar, io);
            pages.push_back(std::move(page));
            if (stepPage(*progress, k)) {
                const bool window = Ui().mainWindowExists && Ui().mainWindowExists();
                if (window && m_nProductType == ProductBook)
                    qb::messageBox(m_pTexts->Text(TextKey::MessagesStrings6), m_pTexts->Text(TextKey::MessagesStrings6));
                else if (window)
                    qb::messageBox(QStringLiteral("Laden abgebrochen"), QStringLiteral("Erstellung abgebrochen"));
                return SerializeResult::Cancelled;
            }
        }
        if (m_nProductType == ProductCalendar &&
            (io.version.isEmpty() || io.version == QLatin1String("Version 1.0.0.1")))
            io.version = QStringLiteral("Version 1.0.0.2");
        h.version = io.version;
    }

    // The whole file was read: take it into the document. The pictures the
    // project shown before had placed are no longer in use.
    MarkUsedPictures(false);
    m_usedPictures.clear();
    if (m_nProductType == ProductPoster) {
        m_nPageWidth = h.pageWidth;
        m_nPageHeight = h.pageHeight;
        // The file keeps no scrapbook flag for posters: the format says it, and
        // the project open before must not pass its own on.
        m_bScrapbook = h.format >= 0 && h.format < kFormats && IsScrapbookPoster(m_formats[h.format]);
        // The design whose background the poster shows is the one a format change keeps.
        for (int d = 0; !h.design.isEmpty() && d < ThemeCount(); ++d)
            if (QFileInfo(m_themes[size_t(d)].m_coverFiles[size_t(h.format)]) == QFileInfo(h.design))
                m_nDragBackground = d;
    } else {
        m_nCartNumber1 = h.cart1;
        m_nCartNumber2 = h.cart2;
        m_nStartYear = h.startYear;
        m_nStartMonth = h.startMonth;
        m_nTheme = h.theme;
        m_nPageCount = h.pageCount;
        m_bScrapbook = h.scrapbook;
        if (m_nProductType == ProductBook) {
            m_bPageNumbers = h.pageNumbers;
            // Only outside, centred and inside exist; a damaged value would leave
            // the numbers with no place to be drawn.
            m_nPageNumberPosition = std::clamp(h.pageNumberPosition, 0, 2);
            m_strPageNumberFont = h.pageNumberFont;
            m_nPageNumberSize = h.pageNumberSize;
            m_crPageNumber = h.pageNumberColour;
        }
    }
    m_strVersion = h.version;
    m_nFormat = h.format;
    // The previews still coming for the pages about to go are not wanted.
    CancelPictureLoading();
    for (size_t i = 0; i < pages.size(); ++i) {
        delete m_pages[i];
        m_pages[i] = pages[i].release();
    }
    m_usedPictures += io.usedPictures;
    m_strPictureSearchFolder = io.searchTo;
    StartPictureLoading(std::move(io.pendingPictures));
    return SerializeResult::Done;
}

bool CDrelmoDoc::OnSaveDocument(const QString &path)
{
    qb::Archive ar;
    ar.m_strFileName = QFileInfo(path).fileName();
    ar.m_strFilePath = QFileInfo(path).absoluteFilePath();
    // Nothing reaches the disk unless the whole project was written: a refused
    // or cancelled save leaves any existing file as it was.
    if (Serialize(ar) != SerializeResult::Done)
        return false;
    int err = 0;
    if (!qb::writeFileAtomically(path, ar.data(), nullptr, &err)) {
        ReportNotSaved(path, err);
        return false;
    }
    m_strPathName = path;
    m_strDefaultName = QFileInfo(path).completeBaseName() + ProjectExtension(m_nProductType);
    m_bSavedOnce = true;
    m_bModified = false;
    return true;
}

QString CDrelmoDoc::WriteFaultText(int err) const
{
    switch (err) {
    case 0: return QString();
    case ENOSPC:
    case EDQUOT: return messageText(m_pTexts.get(), TextKey::MessagesNoSpaceLeft, {});
    case ENOENT:
    case ENOTDIR: return messageText(m_pTexts.get(), TextKey::MessagesFolderMissing, {});
    case EACCES:
    case EPERM:
    case EROFS: return messageText(m_pTexts.get(), TextKey::MessagesNoPermission, {});
    case ELOOP: return messageText(m_pTexts.get(), TextKey::MessagesPlaceIsLink, {});
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

void CDrelmoDoc::ReportNotSaved(const QString &path, int err) const
{
    qb::messageBox(messageText(m_pTexts.get(), TextKey::MessagesFileNotSaved, {path, WriteFaultText(err)}), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Error);
}

QString CDrelmoDoc::ProjectExtension(int productType)
{
    return QLatin1String(productLabels(productType).extension);
}

bool CDrelmoDoc::IsProjectFile(const QString &name)
{
    const QString ext = extensionOf(name);
    for (int type = ProductBook; type <= ProductPhotoPrints; ++type)
        if (ext.compare(QLatin1String(productLabels(type).extension), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool CDrelmoDoc::CheckProjectKind(const QString &path) const
{
    if (branchMatches(QFileInfo(path).fileName(), m_nProductType))
        return true;
    reportWrongFormat(m_pTexts.get());
    return false;
}

bool CDrelmoDoc::OnOpenDocument(const QString &path)
{
    if (!CheckProjectKind(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The system's reason would be English whatever the interface speaks.
        qb::messageBox(messageText(m_pTexts.get(), TextKey::MessagesFileNotOpened,
                                   {path, messageText(m_pTexts.get(), TextKey::PictureFaultUnreadable, {})}),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return false;
    }
    // The design index is checked against the loaded designs; at start-up the
    // project is opened before the rest of the start loads them.
    LoadCatalogueOnce();
    qb::Archive ar(file.readAll());
    ar.m_strFileName = QFileInfo(path).fileName();
    ar.m_strFilePath = QFileInfo(path).absoluteFilePath();
    SerializeResult result;
    try {
        result = Serialize(ar);
    } catch (const qb::ArchiveError &e) {
        qb::messageBox(messageText(m_pTexts.get(), TextKey::MessagesFileDamaged,
                                   {path, messageText(m_pTexts.get(), projectFaultKey(e.reason()), {})}),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return false;
    }
    if (result != SerializeResult::Done)
        return false;
    m_strPathName = path;
    m_strDefaultName = QFileInfo(path).completeBaseName() + ProjectExtension(m_nProductType);
    m_bSavedOnce = true;
    // The opened project starts on its first page: the page that was current
    // in the project before may not exist in this one, or be another kind of page.
    m_nCurrentPage = 0;
    if (m_nProductType != ProductPoster) // a poster's size is the one the file stores
        SetPageSize();
    MarkUsedPictures(true);
    m_nUndoCount = m_nRedoCount = -1;
    m_bModified = false;
    NotifyPagesRebuilt();
    return true;
}
