/*
 * Lists folders in a fixed order and finds files whose names differ in case from the path asked
 * for. matchFiles() and findPathCaseInsensitive() both build on listFolder(), so they inherit its
 * sorting.
 */
#include "platform/DirList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace qb {

void sortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        // Names equal but for case still need a fixed order: "A.lng" comes before "a.lng", since
        // byte 41 is below 61.
        return a.toUtf8() < b.toUtf8();
    });
}

QStringList listFolder(const QString &folder, EntryKind kind)
{
    QDir::Filters filters = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (kind != EntryKind::Folders)
        filters |= QDir::Files;
    if (kind != EntryKind::Files)
        filters |= QDir::Dirs;
    QStringList names = QDir(folder).entryList(filters, QDir::NoSort);
    sortNames(names);
    return names;
}

QStringList matchFiles(const QString &folder, const QString &mask)
{
    // The converted pattern is anchored, so the mask must cover the whole name: "*.lng" does not
    // match "a.lng.bak".
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &name : listFolder(folder, EntryKind::Files))
        if (re.match(name).hasMatch())
            out << name;
    return out;
}

QString fromWindowsPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:\Pics\a.jpg" ends as "/Pics/a.jpg".
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter())
        p.remove(0, 2);
    return p;
}

QString findPathCaseInsensitive(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QStringLiteral(".");
    for (const QString &part : parts) {
        // An exact name wins over one differing in case. Each component's choice is final; the
        // search never goes back to try a sibling folder.
        const QString direct = QDir(cur).filePath(part);
        if (QFileInfo::exists(direct)) {
            cur = direct;
            continue;
        }
        QString found;
        for (const QString &name : listFolder(cur)) {
            if (name.compare(part, Qt::CaseInsensitive) == 0) {
                found = name;
                break;
            }
        }
        if (found.isEmpty())
            return QString();
        cur = QDir(cur).filePath(found);
    }
    // Removes the "./" that starting from "." put in front, so a relative path stays in the
    // caller's form.
    if (!absolute && cur.startsWith(QLatin1String("./")))
        cur.remove(0, 2);
    return cur;
}

} // namespace qb
