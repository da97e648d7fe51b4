#include "transfer/WaitingOrder.h"

#include "pages/OrderArchive.h"
#include "pages/ProductType.h"
#include "platform/Archive.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace qb {

namespace {

// A description is a few dozen short lines; a packed project's header, all
// the list reads of it, is its first few hundred bytes.
constexpr qint64 kDescriptionBytes = 64 * 1024;
constexpr qint64 kHeaderBytes = 4096;
// What is read of an archive to find them: its end record (with the longest
// comment an archive can have, which orders of earlier versions carry) and
// the start of its central directory, where they are the first two entries.
constexpr qint64 kEndRecord = 22, kMaxComment = 0xFFFF;
constexpr qint64 kDirectoryBytes = 64 * 1024;
// Compressed bytes read of one entry: a bound on the reading whatever the
// entry claims, ample for what is taken of it.
constexpr qint64 kEntryBytes = 256 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

quint32 le16(const QByteArray &b, qsizetype at) { return uchar(b[at]) | uchar(b[at + 1]) << 8; }
quint32 le32(const QByteArray &b, qsizetype at) { return le16(b, at) | le16(b, at + 2) << 16; }

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

QDate localDay(time_t seconds) { return QDateTime::fromSecsSinceEpoch(qint64(seconds)).date(); }

QDate dosDay(quint32 dosDate)
{
    return QDate(int(1980 + (dosDate >> 9)), int((dosDate >> 5) & 15), int(dosDate & 31));
}

// The description's lines by key, as the shop reads them: one byte a
// character, "KEY value" up to the line end. The first line of a key counts.
QHash<QString, QString> descriptionLines(const QByteArray &bytes)
{
    QHash<QString, QString> lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString l = QString::fromLatin1(line);
        const QString key = l.left(3);
        if (key.size() == 3 && !lines.contains(key))
            lines.insert(key, l.mid(4));
    }
    return lines;
}

QString joined(const QStringList &parts, QLatin1String between)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(between);
}

// False for bytes that are no description: one names its product's number first.
bool takeDescription(WaitingOrder &order, const QByteArray &bytes)
{
    const QHash<QString, QString> lines = descriptionLines(bytes);
    if (!bytes.startsWith("PID "))
        return false;
    order.formatId = lines.value(QStringLiteral("PID")).trimmed().toInt();
    order.pageFigure = lines.value(QStringLiteral("PAG")).trimmed();
    order.recipient =
        joined({joined({lines.value(QStringLiteral("KVN")), lines.value(QStringLiteral("KNN"))}, QLatin1String(" ")),
                joined({lines.value(QStringLiteral("KPL")), lines.value(QStringLiteral("KOR"))}, QLatin1String(" ")),
                lines.value(QStringLiteral("KLA"))},
               QLatin1String(", "));
    return true;
}

// The format name of a packed book, calendar or card project: its fifth field
// after the version (two cart numbers, two reserved or calendar-start fields).
void takeHeader(WaitingOrder &order, int productType, const QByteArray &bytes)
{
    order.productType = productType;
    if (productType != ProductBook && productType != ProductCalendar && productType != ProductCards)
        return;
    try {
        Archive ar(bytes);
        ar.readString();
        for (int i = 0; i < 4; ++i)
            ar.readInt32();
        order.formatName = ar.readString().trimmed();
    } catch (const ArchiveError &) {
        order.formatName.clear();
    }
}

// An entry's data decoded, at most maxOut bytes of it: stored, or deflated
// (raw deflate). Whatever is decoded up to a fault is kept.
QByteArray entryData(int method, const QByteArray &data, qint64 maxOut)
{
    if (method == 0)
        return data.left(maxOut);
    if (method != 8)
        return {};
    QByteArray out(maxOut, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    out.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return out;
}

WaitingOrder readArchive(const QString &path)
{
    WaitingOrder order;
    struct stat st {};
    const Fd fd(openRegularFile(path, false, &st));
    if (!fd.ok())
        return order;
    const qint64 size = qint64(st.st_size);
    const qint64 from = qMax<qint64>(0, size - kEndRecord - kMaxComment);
    QByteArray tail;
    if (size < kEndRecord || !readRegularAt(fd.get(), from, size - from, &tail))
        return order;
    // The end record: its signature, and a comment length that ends the file.
    qsizetype end = -1;
    for (qsizetype at = tail.size() - kEndRecord; at >= 0; --at)
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArrayLiteral("PK\x05\x06") &&
            at + kEndRecord + qsizetype(le16(tail, at + 20)) == tail.size()) {
            end = at;
            break;
        }
    if (end < 0)
        return order;
    const qint64 dirSize = le32(tail, end + 12), dirStart = le32(tail, end + 16);
    if (dirStart + dirSize > from + end)
        return order;
    QByteArray dir;
    if (!readRegularAt(fd.get(), dirStart, qMin(dirSize, kDirectoryBytes), &dir))
        return order;
    bool haveDescription = false, haveHeader = false;
    for (qsizetype at = 0; at + 46 <= dir.size() && !(haveDescription && haveHeader);) {
        if (le32(dir, at) != 0x02014B50)
            break;
        const int method = int(le16(dir, at + 10));
        const quint32 dosDate = le16(dir, at + 14);
        const qint64 compressed = le32(dir, at + 20), local = le32(dir, at + 42);
        const qsizetype nameLength = le16(dir, at + 28);
        const qsizetype next = at + 46 + nameLength + le16(dir, at + 30) + le16(dir, at + 32);
        if (at + 46 + nameLength > dir.size())
            break;
        const QString name = QString::fromLatin1(dir.mid(at + 46, nameLength));
        at = next;
        const QString ext = extensionOf(name);
        const bool description = ext == QLatin1String(".qbu");
        const int type = productOfPackedProject(ext);
        if ((description && haveDescription) || (!description && (type < 0 || haveHeader)))
            continue;
        QByteArray head;
        if (!readRegularAt(fd.get(), local, 30, &head) || head.size() < 30 || le32(head, 0) != 0x04034B50)
            continue;
        QByteArray data;
        const qint64 dataStart = local + 30 + le16(head, 26) + le16(head, 28);
        if (!readRegularAt(fd.get(), dataStart, qMin(compressed, kEntryBytes), &data))
            continue;
        if (description) {
            if (!takeDescription(order, entryData(method, data, kDescriptionBytes)))
                continue;
            order.date = dosDay(dosDate);
            haveDescription = true;
        } else {
            takeHeader(order, type, entryData(method, data, kHeaderBytes));
            haveHeader = true;
        }
    }
    if (!haveDescription)
        return WaitingOrder();
    return order;
}

WaitingOrder readFolder(const QString &folder, const QString &name)
{
    WaitingOrder order;
    const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok() || name.isEmpty())
        return order;
    const QByteArray base = QFile::encodeName(name);
    // A cart item's description keeps its pending name until the shop releases the item.
    for (const char *ext : {".qbu", ".qbu_"}) {
        struct stat st {};
        const Fd description(openRegularFileAt(dir.get(), base + ext, &st));
        QByteArray bytes;
        if (!description.ok() || !readRegularAt(description.get(), 0, kDescriptionBytes, &bytes) ||
            !takeDescription(order, bytes))
            continue;
        order.date = localDay(st.st_mtim.tv_sec);
        break;
    }
    if (!order.known())
        return order;
    for (int type : {ProductBook, ProductCalendar, ProductPoster, ProductCards, ProductPhotoPrints}) {
        const Fd packed(openRegularFileAt(dir.get(), base + QFile::encodeName(packedProjectExtension(type))));
        QByteArray bytes;
        if (packed.ok() && readRegularAt(packed.get(), 0, kHeaderBytes, &bytes)) {
            takeHeader(order, type, bytes);
            break;
        }
    }
    return order;
}

bool hidden(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // the direction marks and overrides, joiners
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

WaitingOrder readWaitingOrder(const QString &path, const QString &name)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return WaitingOrder();
    if (S_ISDIR(st.st_mode))
        return readFolder(path, name);
    return readArchive(path);
}

QString shownText(const QString &text, int maxChars)
{
    QString out;
    int shown = 0;
    for (char32_t c : text.toUcs4()) {
        if (shown >= maxChars) {
            out += QChar(0x2026);
            break;
        }
        if (hidden(c))
            out += QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
        else
            out += QString::fromUcs4(&c, 1);
        ++shown;
    }
    return out;
}

} // namespace qb
