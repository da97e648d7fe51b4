// Page size of the current page, the picture-folder listing and the
// language's data folder.
#include "document/DrelmoDoc.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
// Extra size of a calendar cover with a register ("KPH"): it wraps the register tabs.
constexpr int kRegisterCoverExtraWidth = 650;
constexpr int kRegisterCoverExtraHeight = 425;
} // namespace

// Sets the document's page size from the format for the page in m_nCurrentPage, so that has to be
// set first, as ApplyPageLayoutToAllPages does for books. A format index outside the table leaves
// the size unchanged.
void CDrelmoDoc::SetPageSize()
{
    if (m_nFormat < 0 || m_nFormat >= kFormats)
        return;
    const FormatRecord &f = m_formats[m_nFormat];
    switch (m_nProductType) {
    case ProductBook:
        m_nPageHeight = m_nCurrentPage == 0 ? f.m_nCoverHeight : f.m_nPageHeight;
        m_nPageWidth = m_nCurrentPage == 0 ? f.m_nCoverWidth : f.m_nPageWidth;
        break;
    case ProductCalendar: {
        const QSize size = CalendarPageSize(m_nCurrentPage);
        m_nPageHeight = size.height();
        m_nPageWidth = size.width();
        break;
    }
    case ProductPoster:
    case ProductCards:
        m_nPageHeight = f.m_nPageHeight;
        m_nPageWidth = f.m_nPageWidth;
        break;
    default:
        break; // photo prints keep their size
    }
}

// Works for a given page without touching the document's state. An invalid format index gives a
// default QSize, whose width and height are -1.
QSize CDrelmoDoc::CalendarPageSize(int page) const
{
    if (m_nFormat < 0 || m_nFormat >= kFormats)
        return {};
    const FormatRecord &f = m_formats[m_nFormat];
    QSize size(f.m_nPageWidth, f.m_nPageHeight);
    // A "KPH" format of 2100 x 2970 gives 2750 x 3395 for page 0 and stays 2100 x 2970 for the
    // others.
    if (page == 0 && f.m_strCode == QLatin1String("KPH"))
        size += QSize(kRegisterCoverExtraWidth, kRegisterCoverExtraHeight);
    return size;
}

// Judges by the end of the name alone, in capitals or small letters; the file is not opened.
bool CDrelmoDoc::IsPictureFile(const QString &name)
{
    static const char *const three[] = {"bmp", "gif", "jpg", "png", "tif", "wmf", "emf"};
    static const char *const four[] = {"jpeg", "tiff", "exif"};
    const QString end3 = name.right(3);
    const QString end4 = name.right(4);
    for (const char *e : three)
        if (name.size() >= 3 && end3.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *e : four)
        if (name.size() >= 4 && end4.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Lists the pictures of a folder, sorted by m_nSortOption, for the picture list or for the wizard.
// Each has its own list of names, but the folder is remembered in m_strPictureFolder in both
// cases.
void CDrelmoDoc::ScanPictureFolder(const QString &folder, bool wizard)
{
    // The picture list's fill thread reads the list: stop it before the list changes.
    if (!wizard && Ui().stopPictureListFill)
        Ui().stopPictureListFill();

    m_strPictureFolder = folder;
    QStringList &names = wizard ? m_wizardPictures : m_folderPictures;
    std::vector<qint64> wizardTimes;
    // Names and times run in parallel: the same index means the same file. The wizard's times
    // serve only the sorting and are dropped at the end.
    std::vector<qint64> &times = wizard ? wizardTimes : m_folderPictureTimes;
    names.clear();
    times.clear();

    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries) {
        if (fi.isDir() || !IsPictureFile(fi.fileName()))
            continue;
        names.append(fi.fileName());
        times.push_back(fi.lastModified().toMSecsSinceEpoch());
    }

    // The sorts take the first and last index, both included; an empty folder gives last = -1.
    const int last = static_cast<int>(names.size()) - 1;
    switch (m_nSortOption) {
    case 1:
        // The name sorts get the times too, so that they move along with their names; the date
        // sorts use them as the key.
        SortNamesDescending(names, 0, last, &times);
        break;
    case 2:
        SortByDateAscending(names, 0, last, times);
        break;
    case 3:
        SortByDateDescending(names, 0, last, times);
        break;
    default:
        SortNamesAscending(names, 0, last, &times);
        break;
    }

    // The fill starts again only now, when the list is complete and sorted.
    if (!wizard && Ui().startPictureListFill) {
        m_nPictureListState = 2;
        Ui().startPictureListFill();
    }
}

// The folder ends in a slash, which LoadHolidayList and LoadHolidays rely on when they append a
// file name: "de" gives "res/de/" below the program folder, an empty name just "res/".
void CDrelmoDoc::SetResFolder(const QString &subFolder)
{
    m_strResFolder = GetProgramFile(QString(), QString(), QString()) + QStringLiteral("res/");
    if (!subFolder.isEmpty())
        m_strResFolder += subFolder + QLatin1Char('/');
}
