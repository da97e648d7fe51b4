// The message for an upload server that cannot be reached, one wording for the
// order wizard, the cart and the dialog of orders left waiting, by FTP and by
// HTTP: it names the host the program tried. With no host known (the shop's
// configuration names none) it speaks of the upload server in general; the
// user is never sent to a configuration file.
#pragma once
#include "platform/TextKeys.h"

#include <QString>

namespace qb {

// text: the language text of a key (each sender has its own reader).
template <class TextOf>
QString NoConnectionText(TextOf text, const QString &host)
{
    QString message = host.trimmed().isEmpty() ? text(TextKey::HTTPClientText9) : text(TextKey::FTPClientText7) + host.trimmed();
    return message.replace(QLatin1String("/n"), QLatin1String("\n"));
}

} // namespace qb
