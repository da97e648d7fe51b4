#include "platform/Fonts.h"

#include <QFont>
#include <QStringList>

namespace qb {

void installFontSubstitutions()
{
    // Liberation Sans has Arial's metrics; the Windows dialog faces are close to it.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    for (const char *face : {"Arial", "Microsoft Sans Serif", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
                             "Tahoma"}) {
        const QString name = QString::fromLatin1(face);
        if (QFont::substitutes(name).isEmpty())
            QFont::insertSubstitutions(name, sans);
    }
}

} // namespace qb
