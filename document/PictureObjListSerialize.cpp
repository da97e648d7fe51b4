// The page record of a project file: the page's own fields (calendar attributes,
// the poster's background colour) and its objects, written back-most first and
// read back by inserting each at the head.
#include "document/PictureObjList.h"
#include "document/DrelmoDoc.h"
#include "platform/ImageLoader.h"

#include "platform/LanguageTexts.h"
#include "document/ObjectRecords.h"
#include "document/ProjectIo.h"
#include "pages/ProductType.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/DirList.h"
#include "platform/MessageBox.h"

#include <QFileInfo>
#include <cmath>

namespace {

const QString kVersion1002 = QStringLiteral("Version 1.0.0.2");
const QString kVersion1003 = QStringLiteral("Version 1.0.0.3");
const QString kPosterVersion = QStringLiteral("Version 1.1.6");

// Smallest records, for checking counts against the bytes left before reading.
constexpr qsizetype kMinObjectBytes = 4 + 4 + 16 + 4 + 4 + 4;
constexpr qsizetype kPicturePointBytes = 8;
constexpr qsizetype kTextPointBytes = 9;

QString text(const ProjectIo &io, TextKey key)
{
    return io.texts ? io.texts->Text(key) : QString::fromLatin1(kTextKeys[static_cast<int>(key)].key);
}

bool sameVersion(const QString &v, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (v == QLatin1String(n))
            return true;
    return false;
}

void checkCount(qb::Archive &ar, int32_t count, qsizetype bytesEach)
{
    if (count > 0 && static_cast<qint64>(count) * bytesEach > ar.bytesLeft())
        throw qb::ArchiveError(qb::ArchiveError::Truncated, "count larger than the file");
}

QRect readRectXYWH(qb::Archive &ar)
{
    int32_t l, t, r, b;
    ar.readRectLTRB(l, t, r, b);
    const int64_t w = int64_t(r) - l, h = int64_t(b) - t;
    if (!fitsQRect(l, t, w, h))
        throw qb::ArchiveError(qb::ArchiveError::Shape, "rectangle out of range");
    return QRect(l, t, int(w), int(h));
}

void writeBounds(qb::Archive &ar, const PageRect &r) { ar.writeRectLTRB(r.left, r.top, r.right, r.bottom); }

PageRect readBounds(qb::Archive &ar)
{
    int32_t l, t, r, b;
    ar.readRectLTRB(l, t, r, b);
    // Width and height are taken as right - left and bottom - top everywhere.
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(int64_t(r) - l) || !fits(int64_t(b) - t))
        throw qb::ArchiveError(qb::ArchiveError::Shape, "rectangle out of range");
    return PageRect(l, t, r, b);
}

// Outline points and boxes are drawn and measured; no number is no position.
float readCoordinate(qb::Archive &ar)
{
    const float v = ar.readFloat();
    if (!std::isfinite(v))
        throw qb::ArchiveError(qb::ArchiveError::Shape, "coordinate that is no number");
    return v;
}

void writeBox(qb::Archive &ar, const QRectF &r)
{
    ar.writeFloat(float(r.x()));
    ar.writeFloat(float(r.y()));
    ar.writeFloat(float(r.width()));
    ar.writeFloat(float(r.height()));
}

QRectF readBox(qb::Archive &ar)
{
    const float x = readCoordinate(ar), y = readCoordinate(ar), w = readCoordinate(ar), h = readCoordinate(ar);
    return QRectF(x, y, w, h);
}

// A path is rooted when it starts at the file system's root; a Windows network
// path ("\\server\share") has no drive either, as on Windows.
bool hasDrivePart(const QString &storedPath)
{
    if (storedPath.size() >= 2 && storedPath[1] == QLatin1Char(':') && storedPath[0].isLetter())
        return true;
    if (storedPath.startsWith(QLatin1String("\\\\")) || storedPath.startsWith(QLatin1String("//")))
        return false;
    return storedPath.startsWith(QLatin1Char('/')) || storedPath.startsWith(QLatin1Char('\\'));
}

// Takes the picture at path into the object: decoded here, or, when the reader
// defers previews, from its header with the preview listed for the workers.
bool takePicture(CPictureObj &obj, const QString &path, ProjectIo &io)
{
    if (!io.deferPreviews)
        return obj.LoadPicture(path) != 0;
    if (!obj.AdoptProbedPicture(CPictureObj::ProbePicture(path)))
        return false;
    io.pendingPictures.push_back({&obj, path, obj.GetColorMatrix(), QString(), QString()});
    return true;
}

// Loads a picture stored in a project, accepting paths written on Windows and
// names whose case differs on disk.
bool loadStored(CPictureObj &obj, const QString &stored, ProjectIo &io)
{
    if (takePicture(obj, stored, io))
        return true;
    const QString found = qb::findPathCaseInsensitive(qb::fromWindowsPath(stored));
    return !found.isEmpty() && found != stored && takePicture(obj, found, io);
}

// The start of `from` that differs from `to` once their common trailing folders
// and file name are taken away.
void rememberMove(ProjectIo &io, const QString &from, const QString &to)
{
    QStringList a = qb::fromWindowsPath(from).split(QLatin1Char('/'));
    QStringList b = to.split(QLatin1Char('/'));
    while (a.size() > 1 && b.size() > 1 && a.back() == b.back()) {
        a.removeLast();
        b.removeLast();
    }
    io.searchFrom = a.join(QLatin1Char('/'));
    io.searchTo = b.join(QLatin1Char('/'));
}

// The file a stored path names, when it is there (in its case on disc).
QString existingFile(const QString &stored)
{
    const QString path = qb::fromWindowsPath(stored);
    if (QFileInfo(path).isFile())
        return path;
    const QString found = qb::findPathCaseInsensitive(path);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

// Where the dialog for a picture not found starts: the folder the picture was
// in when that is still there, else the project's own folder; the file's name
// is offered in it.
QString whereToLook(const ProjectIo &io, const QString &shown)
{
    const SplitPath was = splitPath(shown);
    QString folder = was.folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = splitPath(io.projectPath).folder;
    if (folder.isEmpty())
        return was.name + was.extension;
    return folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + was.name + was.extension;
}

// Asks for a picture that could not be found, or that is there (`there`) but
// cannot be used (no picture, or one too large): the message says which, and
// why. An empty answer is a refusal. A picture the file uses more than once is
// asked for once: the later ones take the first answer.
QString askForPicture(ProjectIo &io, const QString &shown, bool poster, const QString &there = QString())
{
    if (const auto known = io.answers.constFind(shown); known != io.answers.constEnd())
        return *known;
    qb::FileDialogRequest req;
    req.initialName = whereToLook(io, shown);
    req.defaultExtension = QStringLiteral("txt");
    const QString masks = QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif,dqh)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif;*.dqh|");
    // The translated text carries placeholders for the path (and the reason);
    // they are filled by substitution, never used as a format.
    QStringList fill{there.isEmpty() ? shown : there};
    if (!there.isEmpty()) {
        qb::PictureStatus status = qb::checkPictureFile(there);
        if (status.ok()) // read now, but not when it was tried: no longer to be told as sound
            status.fault = qb::PictureFault::Unreadable;
        fill << CDrelmoDoc::PictureFaultText(io.texts, status);
    }
    QString message = text(io, there.isEmpty() ? TextKey::MessagesStrings46 : TextKey::MessagesPictureNotUsable);
    message.replace(QLatin1String("/n"), QLatin1String("\n"));
    qsizetype at = 0;
    for (const QString &value : fill) {
        at = message.indexOf(QLatin1String("%s"), at);
        if (at < 0)
            break;
        message.replace(at, 2, value);
        at += value.size();
    }
    qb::messageBox(message, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    if (poster)
        req.filter = text(io, TextKey::MainAllPictures) + masks + text(io, TextKey::MainAllFiles) + QStringLiteral("|*.*|");
    else
        req.filter = text(io, TextKey::Ass2Text8) + masks + text(io, TextKey::Ass2Text9) + QStringLiteral("|*.*|");
    const QString chosen = qb::openFileDialog(req);
    io.answers.insert(shown, chosen);
    return chosen;
}

// False when the user declined to point at the picture.
bool searchMissingPicture(CPictureObj &obj, const QString &stored, ProjectIo &io)
{
    QString p = stored;
    if (loadStored(obj, p, io))
        return true;
    const SplitPath project = splitPath(io.projectPath);
    if (!hasDrivePart(p)) {
        QString rel = qb::fromWindowsPath(p);
        while (rel.startsWith(QLatin1Char('/')))
            rel.remove(0, 1);
        p = project.folder + rel;
        obj.m_strLoadedPath = p;
        if (loadStored(obj, p, io))
            return true;
    }
    const SplitPath file = splitPath(qb::fromWindowsPath(p));
    QString shown;
    const bool remembered = !io.searchTo.isEmpty() || !io.searchFrom.isEmpty();
    if (remembered) {
        QString moved = qb::fromWindowsPath(p);
        if (moved.startsWith(io.searchFrom))
            moved = io.searchTo + moved.mid(io.searchFrom.size());
        p = moved;
        obj.m_strLoadedPath = p;
        shown = p;
        if (loadStored(obj, p, io))
            return true;
    } else {
        shown = p;
        p = project.folder + project.name + QLatin1Char('/') + file.name + file.extension;
        obj.m_strLoadedPath = p;
        if (loadStored(obj, p, io))
            return true;
    }
    // A design's picture from another program folder: this one's, when it has it.
    if (const QString here = designFileHere(stored, io.programFolder, io.formatCode);
        here != stored && loadStored(obj, here, io)) {
        obj.m_strLoadedPath = here;
        return true;
    }
    const QString chosen = askForPicture(io, shown, false, existingFile(stored));
    if (chosen.isEmpty())
        return false;
    if (!remembered)
        rememberMove(io, shown, chosen);
    takePicture(obj, chosen, io);
    obj.m_strLoadedPath = chosen;
    return true;
}

// A picture the user did not point at (its drive not plugged in, say) keeps
// the paths the file gave it, not the places it was looked for, and shows as
// missing: saved so, the next opening looks for it and asks again, and the
// picture returns once its file is there.
void keepAsMissing(CPictureObj &obj, const QString &stored, const QString &second)
{
    obj.m_strPicturePath = stored;
    obj.m_strLoadedPath = second;
    obj.m_bPlaceholder = true;
    obj.m_bMissing = true;
    obj.m_nDamage = qb::PictureFault::None;
}

// The print quality of a picture read from a file: the rule the page applies
// while the picture is edited, the part of the photo cut out by the user
// spread over its frame, so that an opened project marks what it marked when
// saved (a cropped photo was rated whole here, a better mark than the page's).
void rateStoredQuality(CPictureObj &obj)
{
    const int level = PrintQualityLevel(obj);
    obj.m_nQuality = level >= 0 ? level : 0;
}

void writePathFields(qb::Archive &ar, CPictureObj &obj, const ProjectIo &io)
{
    const QString current = obj.m_strLoadedPath.isEmpty() ? obj.m_strPicturePath : obj.m_strLoadedPath;
    if (io.copyPictures == 0) {
        ar.writeString(current);
        ar.writeString(current);
        return;
    }
    if (io.copyPictures != 1) {
        ar.writeString(obj.m_strPicturePath);
        ar.writeString(obj.m_strPicturePath);
        return;
    }
    const SplitPath project = splitPath(io.projectPath);
    QString first;
    if (!obj.m_bPlaceholder) {
        if (obj.m_strLoadedPath.isEmpty())
            obj.m_strLoadedPath = obj.m_strPicturePath;
        const QString source = obj.m_strPicturePath == obj.m_strLoadedPath ? obj.m_strPicturePath : obj.m_strLoadedPath;
        const SplitPath s = splitPath(source);
        const QString target = project.folder + project.name + QLatin1Char('/') + s.name + s.extension;
        if (!CPictureObjList::CopyPictureFile(source, target))
            qb::messageBox(text(io, TextKey::MessagesStrings45));
        first = project.name + QLatin1Char('/') + s.name + s.extension;
    }
    ar.writeString(first);
    ar.writeString(obj.m_strLoadedPath.isEmpty() ? obj.m_strPicturePath : obj.m_strLoadedPath);
}

} // namespace

bool fitsQRect(qint64 x, qint64 y, qint64 w, qint64 h)
{
    auto fits = [](qint64 v) { return v >= INT32_MIN && v <= INT32_MAX; };
    return fits(w) && fits(h) && fits(x + w) && fits(y + h) && fits(x + w - 1) && fits(y + h - 1);
}

SplitPath splitPath(const QString &path)
{
    const QString p = qb::fromWindowsPath(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    SplitPath s;
    s.folder = p.left(slash + 1);
    QString file = p.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        s.extension = file.mid(dot);
        file.truncate(dot);
    }
    s.name = file;
    return s;
}

QString designFileHere(const QString &stored, const QString &programFolder, const QString &formatCode)
{
    if (stored.isEmpty() || programFolder.isEmpty())
        return stored;
    const QString path = qb::fromWindowsPath(stored);
    const qsizetype at = path.lastIndexOf(QLatin1String("/Themen/"), -1, Qt::CaseInsensitive);
    if (at < 0 || QFileInfo::exists(stored) || !qb::findPathCaseInsensitive(path).isEmpty())
        return stored;
    const QString rest = path.mid(at + 8);
    // Only a file below the designs: a stored name must not lead out of them.
    if (rest.isEmpty() || rest.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return stored;
    QString folder = programFolder;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    folder += QStringLiteral("/Themen/");
    auto fileHere = [](const QString &candidate) {
        const QString found = qb::findPathCaseInsensitive(candidate);
        return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
    };
    if (const QString here = fileHere(folder + rest); !here.isEmpty())
        return here;
    // Designs whose one file served every format have a file per format now
    // (the scrapbook posters' "rahmen.png" became "rahmen_SBP3045.png" and
    // so on): a project saved before names the old file.
    if (formatCode.isEmpty() || formatCode.contains(QLatin1Char('/')) || formatCode.contains(QLatin1Char('\\')))
        return stored;
    const SplitPath old = splitPath(rest);
    const QString own = fileHere(folder + old.folder + old.name + QLatin1Char('_') + formatCode + old.extension);
    return own.isEmpty() ? stored : own;
}

void WriteObjectRecords(qb::Archive &ar, CPictureObjList &page, const ObjectRecordRule &rule)
{
    ar.writeInt32(page.GetCount());
    for (int i = page.GetCount() - 1; i >= 0; --i) {
        CPictureObj &obj = *page.GetAt(i);
        ar.writeInt32(obj.m_bText ? 1 : 0);
        if (obj.m_bText) {
            ar.writeString(obj.m_strText);
            ar.writeString(obj.m_strFontName);
            ar.writeInt32(obj.m_nFontSize);
            ar.writeInt32(obj.m_nTextStyle);
            ar.writeUInt32(obj.m_crText);
            writeBounds(ar, obj.GetBoundsRect());
            ar.writeInt32(obj.m_nAngle);
            ar.writeBool(obj.m_bFineScaling);
            ar.writeBool(obj.m_bPlaceholder);
            ar.writeInt32(rule.shopPoster ? 0 : obj.m_nReserved1);
            ar.writeInt32(rule.shopPoster ? 0 : obj.m_nReserved2);
            ar.writeInt32(obj.m_path.pointCount());
            for (int k = 0; k < obj.m_path.pointCount(); ++k) {
                ar.writeFloat(float(obj.m_path.points()[k].x()));
                ar.writeFloat(float(obj.m_path.points()[k].y()));
                ar.writeByte(obj.m_path.types()[k]);
            }
        } else {
            rule.pictureName(ar, obj);
            ar.writeBool(obj.m_bFit);
            ar.writeBool(obj.m_bBackground);
            // A picture kept as missing is no empty frame: the next reading looks for it again.
            ar.writeBool(obj.m_bPlaceholder && !obj.m_bMissing);
            ar.writeInt32(obj.m_nContrast);
            ar.writeInt32(obj.m_nBrightness);
            ar.writeBool(obj.m_bFineScaling);
            ar.writeInt32(int32_t(obj.m_crFrame));
            ar.writeInt32(obj.m_nFrameInset);
            ar.writeInt32(obj.m_nFrameWidth);
            ar.writeInt32(obj.m_nFrameReserved);
            ar.writeBool(obj.m_bReservedFlag);
            writeBounds(ar, obj.GetBoundsRect());
            ar.writeRect(obj.m_rcCrop);
            if (!rule.shopPoster) {
                ar.writeInt32(obj.m_nReserved1);
                ar.writeInt32(obj.m_nReserved2);
            }
            ar.writeInt32(obj.m_path.pointCount());
            for (const QPointF &p : obj.m_path.points()) {
                ar.writeFloat(float(p.x()));
                ar.writeFloat(float(p.y()));
            }
        }
        if (rule.poster) {
            const bool placeholder = obj.m_bPlaceholder && (rule.shopPoster || !obj.m_bMissing);
            ar.writeInt32(placeholder ? 1 : 0);
            ar.writeInt32(placeholder && obj.m_bPlaceholderFit ? 1 : 0);
        }
    }
}

void CPictureObjList::SerializeCalendar(qb::Archive &ar, ProjectIo &io)
{
    const bool full = sameVersion(io.version, {"Version 1.0.0.2", "Version 1.0.0.3"});
    if (ar.IsStoring()) {
        for (const QString *s : {&m_strTitleFont, &m_strWeekdayFont, &m_strDayFont, &m_strWeekNumberFont})
            ar.writeString(*s);
        for (int v : {m_nTitleFontSize, m_nWeekdayFontSize, m_nDayFontSize, m_nWeekNumberFontSize})
            ar.writeInt32(v);
        for (COLORREF c : {m_clrTitle, m_clrWeekdays, m_clrDays, m_clrWeekNumbers, m_clrTable})
            ar.writeUInt32(c);
        ar.writeInt32(m_nMonthCode);
        ar.writeInt32(m_nYear);
        ar.writeBool(m_bShowTable);
        ar.writeBool(m_bShowWeekdays);
        ar.writeBool(m_bShowWeekNumbers);
        ar.writeBool(m_bShowYear);
        writeBox(ar, m_rcYear);
        ar.writeBool(m_bYearVertical);
        ar.writeInt32(m_nYearAlign);
        writeBox(ar, m_rcMonth);
        ar.writeBool(m_bMonthVertical);
        ar.writeInt32(m_nMonthAlign);
        ar.writeInt32(m_nGridSplit);
        ar.writeInt32(m_nGridLines);
        writeBox(ar, m_rcGrid);
        for (int v : {m_nWeekdayPos, m_nWeekNumberPos, m_nGridAlign, m_nGridVAlign, m_nGridFrame, m_nNotesSplit,
                      m_nNotesLines})
            ar.writeInt32(v);
        writeBox(ar, m_rcNotes);
        ar.writeInt32(m_nNotesFrame);
        for (COLORREF c : {m_clrWeekNumberCells, m_clrWeekdayCells, m_clrHolidayCells, m_clrDayCells, m_clrNotes})
            ar.writeUInt32(c);
        for (bool b : {m_bFillWeekNumberCells, m_bFillWeekdayCells, m_bFillHolidayCells, m_bFillDayCells, m_bFillNotes})
            ar.writeBool(b);
        return;
    }
    for (QString *s : {&m_strTitleFont, &m_strWeekdayFont, &m_strDayFont, &m_strWeekNumberFont})
        *s = ar.readString();
    for (int *v : {&m_nTitleFontSize, &m_nWeekdayFontSize, &m_nDayFontSize, &m_nWeekNumberFontSize})
        *v = ar.readInt32();
    for (COLORREF *c : {&m_clrTitle, &m_clrWeekdays, &m_clrDays, &m_clrWeekNumbers, &m_clrTable})
        *c = ar.readUInt32();
    m_nMonthCode = ar.readInt32();
    m_nYear = ar.readInt32();
    m_bShowTable = ar.readBool();
    m_bShowWeekdays = ar.readBool();
    m_bShowWeekNumbers = ar.readBool();
    float yearX;
    if (full) {
        m_bShowYear = ar.readBool();
        yearX = ar.readFloat();
    } else {
        yearX = ar.readFloat();
        if (!(yearX > 0.0f)) {
            // The record does carry the year-shown flag: the four bytes were the
            // flag and three bytes of the box. Both values are dropped.
            ar.readByte();
            yearX = float(m_rcYear.x());
            io.version = kVersion1003;
        }
    }
    const float yearY = readCoordinate(ar), yearW = readCoordinate(ar), yearH = readCoordinate(ar);
    if (!std::isfinite(yearX))
        throw qb::ArchiveError(qb::ArchiveError::Shape, "coordinate that is no number");
    m_rcYear = QRectF(yearX, yearY, yearW, yearH);
    m_bYearVertical = ar.readBool();
    m_nYearAlign = ar.readInt32();
    m_rcMonth = readBox(ar);
    m_bMonthVertical = ar.readBool();
    m_nMonthAlign = ar.readInt32();
    m_nGridSplit = ar.readInt32();
    m_nGridLines = ar.readInt32();
    m_rcGrid = readBox(ar);
    for (int *v : {&m_nWeekdayPos, &m_nWeekNumberPos, &m_nGridAlign, &m_nGridVAlign, &m_nGridFrame, &m_nNotesSplit,
                   &m_nNotesLines})
        *v = ar.readInt32();
    m_rcNotes = readBox(ar);
    m_nNotesFrame = ar.readInt32();
    if (sameVersion(io.version, {"Version 1.0.0.2", "Version 1.0.0.3"})) {
        for (COLORREF *c : {&m_clrWeekNumberCells, &m_clrWeekdayCells, &m_clrHolidayCells, &m_clrDayCells, &m_clrNotes})
            *c = ar.readUInt32();
        for (bool *b : {&m_bFillWeekNumberCells, &m_bFillWeekdayCells, &m_bFillHolidayCells, &m_bFillDayCells,
                        &m_bFillNotes})
            *b = ar.readBool();
    }
    // The grid is not stored: it follows from what was just read.
    BuildCalendarGrid(io.holidayDates);
}

void CPictureObjList::Serialize(qb::Archive &ar, ProjectIo &io)
{
    const int product = io.productType;
    const bool poster = product == ProductPoster;
    const bool newPoster = !poster || io.version == kPosterVersion;
    const bool twoPaths = !sameVersion(io.version, {"Version 2.0.0.2", ""});

    if (ar.IsStoring()) {
        if (product == ProductCalendar)
            SerializeCalendar(ar, io);
        if (poster)
            ar.writeUInt32(m_clrBackground);
        ObjectRecordRule rule;
        rule.poster = poster;
        rule.pictureName = [&io, product](qb::Archive &a, CPictureObj &obj) {
            if (obj.m_bMissing) {
                // As read: the picture comes back once its file does.
                a.writeString(obj.m_strPicturePath);
                if (product == ProductBook || product == ProductCards)
                    a.writeString(obj.m_strLoadedPath);
            } else if (product == ProductBook || product == ProductCards) {
                writePathFields(a, obj, io);
            } else {
                a.writeString(obj.m_strPicturePath);
            }
        };
        WriteObjectRecords(ar, *this, rule);
        return;
    }

    DeleteAll();
    if (poster)
        m_clrBackground = ar.readUInt32();
    if (product == ProductCalendar)
        SerializeCalendar(ar, io);
    const int32_t count = ar.readInt32();
    checkCount(ar, count, kMinObjectBytes);
    for (int32_t n = 0; n < count; ++n) {
        auto obj = std::make_unique<CPictureObj>();
        bool declined = false;
        const int32_t kind = ar.readInt32();
        if (kind == 0) {
            QString stored = ar.readString();
            QString second = stored;
            if (product == ProductBook || product == ProductCards) {
                second = twoPaths ? ar.readString() : stored;
                obj->m_strLoadedPath = second;
                if (product == ProductBook)
                    obj->m_strPicturePath = stored;
            }
            if (newPoster) {
                obj->m_bFit = ar.readBool();
                obj->m_bBackground = ar.readBool();
                obj->m_bPlaceholder = ar.readBool();
                obj->m_nContrast = ar.readInt32();
                obj->m_nBrightness = ar.readInt32();
                obj->m_bFineScaling = ar.readBool();
                obj->m_crFrame = COLORREF(ar.readInt32());
                obj->m_nFrameInset = ar.readInt32();
                obj->m_nFrameWidth = ar.readInt32();
                obj->m_nFrameReserved = ar.readInt32();
                obj->m_bReservedFlag = ar.readBool();
            }
            const QString storedAsRead = stored;
            const size_t pendingBefore = io.pendingPictures.size();
            if (!obj->m_bPlaceholder) {
                if (poster) {
                    if (const QString here = designFileHere(stored, io.programFolder, io.formatCode);
                        here != stored && loadStored(*obj, here, io)) {
                        stored = here;
                    } else if (!loadStored(*obj, stored, io)) {
                        const QString chosen = askForPicture(io, stored, true, existingFile(stored));
                        if (chosen.isEmpty()) {
                            keepAsMissing(*obj, storedAsRead, second);
                            declined = true;
                        } else {
                            takePicture(*obj, stored = chosen, io);
                        }
                    }
                    io.usedPictures.append(stored);
                } else {
                    if (!searchMissingPicture(*obj, stored, io))
                        keepAsMissing(*obj, storedAsRead, second);
                    io.usedPictures.append(obj->m_strLoadedPath);
                }
            }
            // Should the preview not decode later, the picture keeps what the file says of it.
            if (io.pendingPictures.size() > pendingBefore) {
                PendingPicture &pending = io.pendingPictures.back();
                pending.stored = storedAsRead;
                pending.second = second;
            }
            const PageRect bounds = readBounds(ar);
            obj->SetBoundsRect(bounds);
            obj->SetAreaRect(bounds);
            obj->SetTextFlag(0);
            if (newPoster) {
                obj->m_rcCrop = readRectXYWH(ar);
                // A crop made while a phone photo was still shown sideways fits
                // the turned size only: it no longer names a part of the
                // upright picture, which is shown whole instead.
                const QRect upright(0, 0, obj->m_nPixelWidth, obj->m_nPixelHeight);
                if (!obj->m_bPlaceholder && upright.width() != upright.height() &&
                    !upright.contains(obj->m_rcCrop) && upright.transposed().contains(obj->m_rcCrop))
                    obj->m_rcCrop = upright;
            }
            obj->m_nReserved1 = ar.readInt32();
            obj->m_nReserved2 = ar.readInt32();
            const int32_t points = ar.readInt32();
            // Four corners make a picture's outline; anything less is a damaged file.
            if (points < 4)
                throw qb::ArchiveError(qb::ArchiveError::Shape, "picture outline with fewer than four points");
            checkCount(ar, points, kPicturePointBytes);
            QPointF corner[4];
            for (int32_t k = 0; k < points; ++k) {
                const float x = readCoordinate(ar), y = readCoordinate(ar);
                if (k < 4)
                    corner[k] = QPointF(x, y);
            }
            obj->SetCorners(corner[0], corner[1], corner[2], corner[3]);
            rateStoredQuality(*obj);
        } else {
            TextAttributes attrs;
            attrs.text = ar.readString();
            attrs.fontName = ar.readString();
            attrs.fontSize = ar.readInt32();
            attrs.textStyle = ar.readInt32();
            attrs.color = ar.readUInt32();
            obj->SetText(std::move(attrs));
            const PageRect bounds = readBounds(ar);
            obj->SetBoundsRect(bounds);
            obj->SetAreaRect(bounds);
            obj->m_nAngle = ar.readInt32();
            if (newPoster) {
                obj->m_bFineScaling = ar.readBool();
                obj->m_bPlaceholder = ar.readBool();
            }
            obj->m_nReserved1 = ar.readInt32();
            obj->m_nReserved2 = ar.readInt32();
            const int32_t points = ar.readInt32();
            checkCount(ar, points, kTextPointBytes);
            QVector<QPointF> pts;
            QVector<std::uint8_t> types;
            for (int32_t k = 0; k < points; ++k) {
                const float x = readCoordinate(ar), y = readCoordinate(ar);
                pts.append(QPointF(x, y));
                types.append(ar.readByte());
            }
            qb::GraphicsPath path;
            if (points > 0 && !path.setPointsAndTypes(pts, types))
                throw qb::ArchiveError(qb::ArchiveError::Shape, "text outline with unknown point types");
            path.setFillMode(qb::FillMode::Winding);
            obj->SetPath(&path);
            obj->SetTextFlag(1);
        }
        if (poster) {
            const int32_t placeholder = ar.readInt32();
            const int32_t fit = ar.readInt32();
            // The fields were written when the picture was still there; they
            // do not bring back a picture the user has just declined.
            obj->m_bPlaceholder = placeholder == 1 || declined;
            if (placeholder == 1)
                obj->m_bPlaceholderFit = fit == 1;
        }
        AddHead(std::move(obj));
    }
}
