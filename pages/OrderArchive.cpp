#include "pages/OrderArchive.h"

#include "pages/ProductType.h"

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

} // namespace qb
