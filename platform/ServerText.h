// A server's words (a reply line, an error page) shown in a message or on a
// terminal pass through the one escaping of netlib's printableText: a
// carriage return there would forge a line, escapes would colour or retitle.
#pragma once
#include "netlib/base/PrintableText.h"

#include <QString>

namespace qb {

inline QString printableText(const QString &text)
{
    return QString::fromStdString(::printableText(text.toStdString()));
}

} // namespace qb
