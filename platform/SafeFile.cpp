#include "platform/SafeFile.h"

#include "netlib/base/FileReplacer.h"

#include <QFile>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error)
{
    std::string why;
    if (replaceFileContent(QFile::encodeName(path).toStdString(), content.constData(), size_t(content.size()), &why))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(why.c_str());
    return false;
}

} // namespace qb
