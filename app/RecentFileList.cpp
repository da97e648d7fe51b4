#include "app/RecentFileList.h"

#include "pages/Products.h"
#include "platform/Profile.h"

namespace {
const QString kSection = QStringLiteral("Recent File List");
QString valueName(int i) { return QStringLiteral("File%1").arg(i + 1); }
} // namespace

namespace {
QStringList storedList()
{
    QStringList paths;
    for (int i = 0; i < CRecentFileList::kSize; ++i) {
        const QString p = qb::Profile::getString(kSection, valueName(i));
        if (!p.isEmpty())
            paths.append(p);
    }
    return paths;
}
} // namespace

void CRecentFileList::ReadList()
{
    m_paths = storedList();
    m_added.clear();
    m_removed.clear();
}

void CRecentFileList::WriteList()
{
    // Another designer window may have written the list since this one read
    // it: its entries stay, this window's changes go over them.
    qb::Profile::syncWithDisk();
    QStringList merged = storedList();
    for (const QString &path : m_removed)
        merged.removeAll(path);
    for (const QString &path : m_added) {
        merged.removeAll(path);
        merged.prepend(path);
    }
    while (merged.size() > kSize)
        merged.removeLast();
    m_paths = merged;
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < kSize; ++i)
        values.append({valueName(i), m_paths.value(i)});
    qb::Profile::writeStrings(kSection, values);
    // Stored now: a later write takes no older change of this window over a newer one of another.
    m_added.clear();
    m_removed.clear();
}

void CRecentFileList::Add(const QString &path)
{
    if (path.isEmpty())
        return;
    m_paths.removeAll(path);
    m_paths.prepend(path);
    while (m_paths.size() > kSize)
        m_paths.removeLast();
    m_added.removeAll(path);
    m_added.append(path);
    m_removed.removeAll(path);
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    const QString path = m_paths.takeAt(index);
    m_added.removeAll(path);
    m_removed.append(path);
}

QString CRecentFileList::MenuText(int index) const
{
    return QStringLiteral("&%1 %2").arg(index + 1).arg(m_paths.value(index));
}

bool CRecentFileList::RecentEntryEnabled(int index, const QString &text, int productType)
{
    // Photo prints have no project file to reopen.
    if (index == 0 || productType < ProductBook || productType >= ProductPhotoPrints)
        return false;
    return text.indexOf(QLatin1String(productLabels(productType).extension), 1) >= 1;
}
