// Language texts of the transfer dialogs are printf-style formats read from
// a file: they are filled here from a list of values, one checked
// placeholder at a time, never handed whole to the C library's formatter.
#pragma once
#include <QString>
#include <QVariantList>

namespace qb::transfer {

// Fills %d, %i, %u, %s, %f, %g, %e (flags, width and precision allowed) and
// %% in order from args; a placeholder with no value left stays as written.
// "/n" becomes a line break.
QString FormatText(const QString &format, const QVariantList &args);

} // namespace qb::transfer

// The names the FTP sending code uses for the same two steps.
inline QString FormatTransferText(const QString &format, const QVariantList &args)
{
    return qb::transfer::FormatText(format, args);
}
// "/n" in a language text stands for a line break.
inline QString WithLineBreaks(QString text) { return text.replace(QLatin1String("/n"), QLatin1String("\n")); }
