#include "order/OrderFiles.h"

#include "document/DrelmoDoc.h"
#include "order/OrderDescription.h"
#include "order/OrderPacking.h"
#include "order/OrderWizardLines.h"
#include "order/PictureChecks.h"
#include "order/ZipArchiveWriter.h"
#include "pages/OrderArchive.h"
#include "platform/Archive.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/SafeFile.h"

#include "netlib/base/SourceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace OrderFiles {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }

void fileMessage(const CDrelmoDoc &doc, TextKey key, const char *caption)
{
    qb::messageBox(text(doc, key), QLatin1String(caption));
}

std::unique_ptr<qb::ProgressWindow> progressWindow(const CDrelmoDoc &doc, int range, TextKey heading)
{
    qb::ProgressRequest req = doc.StandardProgress();
    auto p = qb::createProgressWindow(req);
    p->GoModal();
    p->SetRange(0, range, 1);
    p->SetText(text(doc, heading) + QLatin1Char('\n') + text(doc, TextKey::progressedwait));
    return p;
}

void cancelled(const CDrelmoDoc &doc)
{
    const QString t = text(doc, TextKey::progressedabort);
    qb::messageBox(t, t);
}

QString source(const QString &entry) { return OrderPacking::EntrySource(entry); }
QString copyName(const QString &entry) { return OrderPacking::EntryCopyName(entry); }

// Upright copies made for one order, removed when it is written or given up.
struct TurnedCopies {
    QStringList paths;
    TurnedCopies() = default;
    TurnedCopies(const TurnedCopies &) = delete;
    TurnedCopies &operator=(const TurnedCopies &) = delete;
    ~TurnedCopies()
    {
        for (const QString &p : paths)
            QFile::remove(p);
    }
};

} // namespace

namespace {

// Whole megabytes beyond the limit: exactly the limit, and anything short of
// the next whole megabyte, is not beyond it.
bool beyondLimit(uint64_t bytes, uint64_t limitMB) { return bytes / 1024 / 1024 > limitMB; }

} // namespace

bool ExceedsFolderLimit(const QStringList &entries, uint64_t limitMB)
{
    uint64_t sum = 0;
    for (const QString &e : entries) {
        // Measured without waiting: a FIFO or device in a picture's place counts nothing.
        struct stat st {};
        const int fd = source(e).isEmpty() ? -1 : SourceFile::OpenRegular(QFile::encodeName(source(e)).toStdString(), nullptr, &st);
        if (fd >= 0) {
            sum += uint64_t(st.st_size);
            ::close(fd);
        }
    }
    return beyondLimit(sum, limitMB);
}

namespace {

// A picture that went not into the order although its check found it sound:
// the file is no longer the one checked (changed, replaced, gone) — trying
// again checks it anew — or, when it still is, the order's file could not be written.
bool changedSinceChecked(const QString &path, const SourceIdentity &judged)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return judged.fileKnown && !SourceFile::Change(st, judged).empty();
}

// The pictures of one pass that did not go into the order, told in one
// message when the pass ends rather than once per use of a picture.
struct NotWritten {
    QStringList changed; // as the user finds them: "file (page)"
    QStringList failed;  // the source paths
    void add(const CDrelmoDoc &doc, qsizetype entry, const SourceIdentity &judged)
    {
        const QString src = source(doc.m_orderFileEntries.value(entry));
        const QString line = OrderPacking::NamedPicture(doc, entry);
        if (changedSinceChecked(src, judged)) {
            if (!changed.contains(line))
                changed << line;
        } else if (!failed.contains(src)) {
            failed << src;
        }
    }
    bool empty() const { return changed.isEmpty() && failed.isEmpty(); }
    // True when the message said what to do (try again with the pictures as they are now).
    bool tell(const CDrelmoDoc &doc, const char *caption) const
    {
        if (!changed.isEmpty()) {
            qb::messageBox(text(doc, TextKey::MessagesPackPicturesChanged) + QStringLiteral("\n\n") +
                               changed.join(QLatin1Char('\n')),
                           QLatin1String(caption), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
            return true;
        }
        if (!failed.isEmpty())
            qb::messageBox(text(doc, TextKey::MessagesStrings36) + QLatin1Char('\n') + failed.join(QLatin1Char('\n')),
                           QLatin1String(caption));
        return false;
    }
};

} // namespace

Result Write(CDrelmoDoc &doc, const QString &folder, const QString &number, const QString &description,
             uint64_t limitMB)
{
    Result r;
    r.orderFolder = folder;
    const QString ext = OrderPacking::PackedExtension(doc.m_nProductType);
    const QString archive = folder + QLatin1Char('/') + number + qb::orderArchiveExtension(doc.m_nProductType);
    r.orderPath = archive;
    const QString packedPath = folder + QLatin1Char('/') + number + ext;
    const QString descriptionPath = folder + QLatin1Char('/') + number + QStringLiteral(".qbu");
    // A pass that does not end in a whole order leaves none of its files in
    // the order folder, nor an archive of an earlier pass that could pass for this one.
    struct Leftovers {
        const Result &r;
        QStringList paths;
        ~Leftovers()
        {
            if (!r.complete)
                for (const QString &p : paths)
                    QFile::remove(p);
        }
    } leftovers{r, {archive, packedPath, descriptionPath}};

    qb::Archive packed;
    if (!OrderPacking::WritePackedProject(doc, packed))
        return r;
    // Every picture is checked before anything is written; a missing one too,
    // so that one message names all that would reach the print wrongly. A
    // JPEG stored sideways goes in upright, and a picture with bytes after its
    // end without them, from a file of its own beside the archive that is gone
    // again when this returns.
    QStringList entries = doc.m_orderFileEntries;
    QStringList damaged, changed;
    TurnedCopies turned;
    // The file each picture's check read: the archive takes that file or
    // nothing (a file put in its place meanwhile is refused).
    QList<SourceIdentity> judged(entries.size());
    // The bytes each picture brings into the order, as checked: the mode is
    // chosen by the files the order takes, whatever lies there by then.
    uint64_t checkedBytes = 0;
    // Every picture is read twice, once for the check here and once for the
    // archive or the folder: the bar moves with both.
    auto progress = progressWindow(doc, OrderPacking::PictureProgress::kRange, TextKey::progressedPrSave);
    std::optional<OrderPacking::PictureProgress> bar;
    bar.emplace(*progress, entries, 2);
    QStringList sources;
    for (const QString &e : entries)
        sources << source(e);
    bool stopped = false, writeFailed = false;
    OrderPacking::JudgePictures(
        doc, sources,
        [&](qsizetype i, const OrderPacking::ShopPicture &picture) {
            const QString checked = entries[i];
            judged[i] = picture.file;
            if (picture.why.isEmpty())
                checkedBytes += picture.turned || picture.cut ? uint64_t(picture.bytes.size()) : picture.file.size;
            if (!picture.why.isEmpty()) {
                OrderPacking::NoteRefused(doc, i, picture, damaged, changed);
            } else if ((picture.turned || picture.cut) && damaged.isEmpty() && changed.isEmpty()) {
                const QString path =
                    folder + QStringLiteral("/.upright-") + number + QLatin1Char('-') + copyName(entries[i]);
                if (!qb::writeFileAtomically(path, picture.bytes)) {
                    writeFailed = true;
                    return false;
                }
                turned.paths << path;
                entries[i] = copyName(entries[i]) + QStringLiteral("%&%") + path;
                judged[i] = SourceIdentity(); // our own copy, written just now
            }
            if (!bar->done(checked)) {
                stopped = true;
                return false;
            }
            return true;
        },
        [&] { progress->PeekAndPump(); });
    if (writeFailed) {
        fileMessage(doc, TextKey::MessagesStrings36, "Nr. 5005");
        return r;
    }
    if (stopped) {
        cancelled(doc);
        return r;
    }
    // One message on the pictures and the texts; the window of the packing
    // goes while it is up and comes again, half done, when the order goes on.
    if (!damaged.isEmpty() || !changed.isEmpty() || !OrderPacking::CutTexts(doc).isEmpty()) {
        bar.reset();
        progress.reset();
        if (!OrderPacking::AcceptOrder(doc, damaged, OrderPacking::OrderWay::Wizard, changed)) {
            r.told = true;
            return r;
        }
        progress = progressWindow(doc, OrderPacking::PictureProgress::kRange, TextKey::progressedPrSave);
        bar.emplace(*progress, entries, 2);
        for (const QString &e : entries)
            bar->done(e);
    }
    if (!qb::writeFileAtomically(packedPath, packed.data()))
        return r;
    const QByteArray descriptionBytes = OrderDescription::Encode(description);

    if (beyondLimit(checkedBytes, limitMB)) {
        r.folderMode = true;
        const QString sub = folder + QLatin1Char('/') + number;
        r.orderPath = sub;
        if (!QDir().mkpath(sub))
            fileMessage(doc, TextKey::MessagesStrings35, "Nr. 5125");
        // What this pass put into the sub-folder, taken away again when the
        // order is not complete: a folder order is whole or not there, as an archive is.
        QStringList written;
        auto giveUp = [&] {
            for (const QString &path : written)
                QFile::remove(path);
            QDir().rmdir(sub);
            return r;
        };
        const QString movedPacked = sub + QLatin1Char('/') + number + ext;
        QFile::remove(movedPacked);
        bool complete = QFile::rename(packedPath, movedPacked);
        written << movedPacked;
        const QString movedDescription = sub + QLatin1Char('/') + number + QStringLiteral(".qbu");
        if (!qb::writeFileAtomically(movedDescription, descriptionBytes))
            return giveUp();
        written << movedDescription;
        NotWritten notWritten;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString &e = entries[i];
            const QString src = source(e);
            const QString dst = sub + QLatin1Char('/') + copyName(e);
            QFile::remove(dst);
            // An empty poster frame has a number but no picture to copy. A
            // picture is copied by the archive's rule: the file checked, opened
            // without waiting, a regular file, unchanged while it is read.
            if (!src.isEmpty()) {
                uint64_t copied = 0;
                if (!SourceFile::CopyJudged(QFile::encodeName(src).toStdString(), QFile::encodeName(dst).toStdString(),
                                            judged[i].fileKnown ? &judged[i] : nullptr, &copied, nullptr)) {
                    notWritten.add(doc, i, judged[i]);
                    complete = false;
                    continue;
                }
                written << dst;
                r.size += copied;
            }
            if (!bar->done(e)) {
                cancelled(doc);
                return giveUp();
            }
        }
        if (!complete) {
            bar.reset();
            progress.reset();
            r.told = notWritten.tell(doc, "Nr. 5126");
            return giveUp();
        }
        r.complete = true;
        return r;
    }

    if (!qb::writeFileAtomically(descriptionPath, descriptionBytes))
        return r;
    ZipArchiveHandle *zip = ZipArchiveWriter::Create(archive.toStdString());
    if (!zip) {
        fileMessage(doc, TextKey::MessagesStrings36, "Nr. 5006");
        return r;
    }
    bool complete = true;
    auto add = [&](const QString &name, const QString &path, const char *caption) {
        if (ZipArchiveWriter::AddFile(zip, name.toStdString(), path.toStdString()) != ZipArchiveWriter::Ok) {
            fileMessage(doc, TextKey::MessagesStrings36, caption);
            complete = false;
            return false;
        }
        return true;
    };
    add(number + QStringLiteral(".qbu"), descriptionPath, "Nr. 5016");
    add(number + ext, packedPath, "Nr. 5015");
    NotWritten notWritten;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &e = entries[i];
        if (!source(e).isEmpty()) {
            const std::string name = copyName(e).toStdString(), path = QFile::encodeName(source(e)).toStdString();
            const uint32_t added = judged[i].fileKnown ? ZipArchiveWriter::AddJudgedFile(zip, name, path, judged[i])
                                                       : ZipArchiveWriter::AddFile(zip, name, path);
            if (added != ZipArchiveWriter::Ok) {
                notWritten.add(doc, i, judged[i]);
                complete = false;
                continue;
            }
        }
        if (!bar->done(e)) {
            ZipArchiveWriter::Discard(zip);
            cancelled(doc);
            return r;
        }
    }
    if (!complete) {
        ZipArchiveWriter::Discard(zip);
        bar.reset();
        progress.reset();
        r.told = notWritten.tell(doc, "Nr. 5005");
        return r;
    }
    std::string error;
    if (ZipArchiveWriter::Close(zip, &error) != ZipArchiveWriter::Ok) {
        fileMessage(doc, TextKey::MessagesStrings36, "Nr. 5006");
        return r;
    }
    r.size = uint64_t(QFileInfo(archive).size());
    r.complete = true;
    QFile::remove(descriptionPath);
    QFile::remove(packedPath);
    return r;
}

QString SizeText(const QString &pattern, uint64_t size, QChar decimalSeparator)
{
    const float mb = float(size) / 1024.0f / 1024.0f;
    return qb::FormatText(pattern, {double(mb)}, qb::SlashN::LineBreak, decimalSeparator);
}

QString TimeText(const QString &pattern, uint64_t size)
{
    const uint64_t k = size / 128;
    const qlonglong h1 = qlonglong(k / 192 / 3600), m1 = qlonglong(k / 192 / 60) - h1 * 60;
    const qlonglong h2 = qlonglong(k / 64 / 3600), m2 = qlonglong(k / 64 / 60) - h2 * 60;
    return OrderWizardLines::Format(pattern, {h1, m1, h2, m2});
}

bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

qb::CopyOutcome CopyUnderProgress(const QString &source, const QString &destination, qb::ProgressWindow &progress,
                                  qint64 &position, int unitsPerBlock)
{
    const qint64 start = position;
    bool cancelled = false;
    const qb::CopyOutcome outcome = qb::copyFileWhole(source, destination, [&](qint64 copied) {
        position = start + copied / 4096 * unitsPerBlock;
        progress.SetPos(int(qMin<qint64>(position, INT_MAX)));
        progress.PeekAndPump();
        cancelled = progress.IsCancelled();
        return cancelled;
    });
    return cancelled ? qb::CopyOutcome::Cancelled : outcome;
}

namespace {

// The bar's range for bytes: ten steps for every 4096 bytes.
int copyRange(qint64 bytes) { return int(qMin<qint64>(bytes / 4096 * 10, INT_MAX)); }

CopyResult resultOf(qb::CopyOutcome outcome)
{
    switch (outcome) {
    case qb::CopyOutcome::Copied: return CopyResult::Copied;
    case qb::CopyOutcome::Cancelled: return CopyResult::Cancelled;
    case qb::CopyOutcome::Failed: break;
    }
    return CopyResult::Failed;
}

} // namespace

CopyResult CopyForLater(const CDrelmoDoc &doc, const QString &source, const QString &destination)
{
    if (SameFile(source, destination))
        return CopyResult::SameFile;
    const QFileInfo si(source);
    if (!si.exists())
        return CopyResult::Failed;
    CopyResult result = CopyResult::Copied;
    qint64 position = 0;
    if (si.isDir()) {
        // A folder order is copied as a folder of the same files; a folder
        // that a cancelled or failed copy made goes again.
        const QFileInfoList files = QDir(source).entryInfoList(QDir::Files, QDir::Name);
        const bool made = !QFileInfo(destination).exists();
        if (!QDir().mkpath(destination))
            return CopyResult::Failed;
        qint64 bytes = 0;
        for (const QFileInfo &f : files)
            bytes += f.size();
        auto progress = progressWindow(doc, copyRange(bytes), TextKey::progressedcopy);
        QStringList done;
        for (const QFileInfo &f : files) {
            const QString target = destination + QLatin1Char('/') + f.fileName();
            result = resultOf(CopyUnderProgress(f.absoluteFilePath(), target, *progress, position, 10));
            if (result != CopyResult::Copied)
                break;
            done << target;
        }
        if (result != CopyResult::Copied && made) {
            for (const QString &target : done)
                QFile::remove(target);
            QDir().rmdir(destination);
        }
    } else {
        auto progress = progressWindow(doc, copyRange(si.size()), TextKey::progressedcopy);
        result = resultOf(CopyUnderProgress(source, destination, *progress, position, 10));
    }
    if (result == CopyResult::Cancelled)
        cancelled(doc);
    return result;
}

namespace {

// An order's file or folder, gone whole; not one that is the order kept.
void removeOrder(const QString &path, const QString &kept)
{
    if (path.isEmpty() || path == kept || SameFile(path, kept))
        return;
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

void WizardOrders::Written(const QString &orderPath)
{
    removeOrder(m_order, orderPath);
    for (const QString &copy : m_copies)
        removeOrder(copy, orderPath);
    m_order = orderPath;
    m_copies.clear();
}

QStringList WizardOrders::CopiesForLater() const
{
    QStringList there;
    for (const QString &copy : m_copies)
        if (QFileInfo::exists(copy))
            there << copy;
    return there;
}

void WizardOrders::CopiedForLater(const QString &path)
{
    if (!m_copies.contains(path))
        m_copies << path;
}

} // namespace OrderFiles
