#include "app/RecentFileList.h"

#include "platform/Profile.h"

namespace {
const QString kSection = QStringLiteral("Recent File List");
QString valueName(int i) { return QStringLiteral("File%1").arg(i + 1); }
} // namespace

void CRecentFileList::ReadList()
{
    m_paths.clear();
    for (int i = 0; i < kSize; ++i) {
        const QString p = qb::Profile::getString(kSection, valueName(i));
        if (!p.isEmpty())
            m_paths.append(p);
    }
}

void CRecentFileList::WriteList() const
{
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < kSize; ++i)
        values.append({valueName(i), m_paths.value(i)});
    qb::Profile::writeStrings(kSection, values);
}

void CRecentFileList::Add(const QString &path)
{
    if (path.isEmpty())
        return;
    m_paths.removeAll(path);
    m_paths.prepend(path);
    while (m_paths.size() > kSize)
        m_paths.removeLast();
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < m_paths.size())
        m_paths.removeAt(index);
}

QString CRecentFileList::MenuText(int index) const
{
    return QStringLiteral("&%1 %2").arg(index + 1).arg(m_paths.value(index));
}

bool CRecentFileList::RecentEntryEnabled(int index, const QString &text, int productType)
{
    static const char *const extensions[] = {".qgb", ".qka", ".pos", ".qkr"};
    if (index == 0 || productType < 0 || productType > 3)
        return false;
    return text.indexOf(QLatin1String(extensions[productType]), 1) >= 1;
}
