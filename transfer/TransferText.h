// Language texts of the transfer dialogs are printf-style formats read from
// a file, filled by the project's text formatter (platform/TextFormat.h).
#pragma once
#include "platform/TextFormat.h"

#include <QString>
#include <QVariantList>

namespace qb::transfer {

// The text filled from args; "/n" becomes a line break.
inline QString FormatText(const QString &format, const QVariantList &args) { return qb::FormatText(format, args, qb::SlashN::LineBreak); }

} // namespace qb::transfer

// The names the FTP sending code uses for the same two steps.
inline QString FormatTransferText(const QString &format, const QVariantList &args)
{
    return qb::transfer::FormatText(format, args);
}
// "/n" in a language text stands for a line break.
inline QString WithLineBreaks(QString text) { return text.replace(QLatin1String("/n"), QLatin1String("\n")); }
