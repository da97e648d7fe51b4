#include "pages/OrderArchive.h"

#include "pages/ProductType.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace qb {

QString orderArchiveExtension(int productType)
{
    return orderArchiveExtensions().at(productType == ProductCalendar ? 1 : 0);
}

const QStringList &orderArchiveExtensions()
{
    static const QStringList extensions{QStringLiteral(".dqb"), QStringLiteral(".dqk")};
    return extensions;
}

bool isOrderArchiveName(const QString &fileName)
{
    for (const QString &ext : orderArchiveExtensions())
        if (fileName.size() > ext.size() && fileName.endsWith(ext, Qt::CaseSensitive))
            return true;
    return false;
}

namespace {

const QByteArray kSummaryMarker = QByteArrayLiteral("quenbrook order");

// The lines of orderSummaryComment, whether from an archive's comment or a folder's file.
OrderSummary summaryFromLines(const QByteArray &bytes)
{
    OrderSummary out;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != kSummaryMarker)
        return out;
    out.product = QString::fromUtf8(lines[1]);
    out.date = QDate::fromString(QString::fromLatin1(lines[2]), Qt::ISODate);
    out.recipient = QString::fromUtf8(lines[3]);
    return out;
}

} // namespace

QByteArray orderSummaryComment(const OrderSummary &summary)
{
    auto line = [](const QString &s) { return s.simplified().toUtf8(); };
    return kSummaryMarker + '\n' + line(summary.product) + '\n' + summary.date.toString(Qt::ISODate).toLatin1() + '\n' +
           line(summary.recipient);
}

const QString &orderSummaryFileName()
{
    // Hidden, so that a user looking into the folder sees the order's own files.
    static const QString name = QStringLiteral(".quenbrook-order");
    return name;
}

bool isOrderSummaryFile(const QString &fileName) { return fileName == orderSummaryFileName(); }

bool writeOrderSummary(const QString &orderFolder, const OrderSummary &summary)
{
    return writeFileAtomically(orderFolder + QLatin1Char('/') + orderSummaryFileName(), orderSummaryComment(summary));
}

OrderSummary readOrderSummary(const QString &orderPath)
{
    OrderSummary out;
    if (QFileInfo(orderPath).isDir()) {
        QFile f(orderPath + QLatin1Char('/') + orderSummaryFileName());
        // A few short lines: anything longer is not ours.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 4096)
            return out;
        return summaryFromLines(f.readAll());
    }
    QFile f(orderPath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The end-of-directory record: its signature, 18 more bytes, the
    // comment's length and the comment, which ends the file.
    constexpr qint64 kRecord = 22, kMaxComment = 0xFFFF;
    const qint64 size = f.size();
    const qint64 from = qMax<qint64>(0, size - kRecord - kMaxComment);
    if (size < kRecord || !f.seek(from))
        return out;
    const QByteArray tail = f.read(size - from);
    for (qsizetype at = tail.size() - kRecord; at >= 0; --at) {
        if (tail.at(at) != 'P' || tail.mid(at, 4) != QByteArrayLiteral("PK\x05\x06"))
            continue;
        const int length = uchar(tail.at(at + 20)) | uchar(tail.at(at + 21)) << 8;
        if (at + kRecord + length != tail.size())
            continue;
        return summaryFromLines(tail.mid(at + kRecord, length));
    }
    return out;
}

} // namespace qb
