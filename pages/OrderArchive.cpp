/*
 * Maps product types to the file extensions used when an order is packed, and back. The archive
 * names share one list, so writing and recognising an archive cannot drift apart, while the packed
 * project inside has its own extension per product.
 */
#include "pages/OrderArchive.h"

#include "pages/ProductType.h"


namespace qb {

QString orderArchiveExtension(int productType)
{
    // Relies on the list's order: entry 1 is the calendar's, entry 0 serves everything else.
    return orderArchiveExtensions().at(productType == ProductCalendar ? 1 : 0);
}

const QStringList &orderArchiveExtensions()
{
    static const QStringList extensions{QStringLiteral(".dqb"), QStringLiteral(".dqk")};
    return extensions;
}

bool isOrderArchiveName(const QString &fileName)
{
    // The strict length test rejects a file named just ".dqb".
    for (const QString &ext : orderArchiveExtensions())
        if (fileName.size() > ext.size() && fileName.endsWith(ext, Qt::CaseSensitive))
            return true;
    return false;
}

QString packedProjectExtension(int productType)
{
    switch (productType) {
    case ProductBook: return QStringLiteral(".qgb");
    case ProductCalendar: return QStringLiteral(".qka");
    case ProductPoster: return QStringLiteral(".qpb");
    case ProductCards: return QStringLiteral(".qkr");
    case ProductPhotoPrints: return QStringLiteral(".xml");
    default: return QString();
    }
}

int productOfPackedProject(const QString &extension)
{
    // Inverts packedProjectExtension by trying each type, so a new product must be added here as
    // well.
    for (int type : {ProductBook, ProductCalendar, ProductPoster, ProductCards, ProductPhotoPrints})
        if (!extension.isEmpty() && packedProjectExtension(type) == extension)
            return type;
    return -1;
}

bool isOrderSummaryFile(const QString &fileName) { return fileName == QLatin1String(".quenbrook-order"); }

} // namespace qb
