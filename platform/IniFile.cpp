#include "platform/IniFile.h"

#include "platform/SafeFile.h"
#include "platform/TextCodec.h"

#include <QFile>

namespace qb {

static QString unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2) {
        const QChar f = v.front();
        if ((f == QLatin1Char('"') || f == QLatin1Char('\'')) && v.back() == f)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

bool IniFile::load(const QString &path)
{
    m_sections.clear();
    m_index.clear();
    m_keys.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes || f.error() != QFileDevice::NoError)
        return false;
    parse(decodeTextFile(bytes));
    return true;
}

void IniFile::parse(const QString &text)
{
    // An index, not a pointer: adding sections moves them.
    qsizetype cur = -1;
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView raw : lines) {
        QStringView line = raw.trimmed();
        if (line.isEmpty() || line.front() == QLatin1Char(';'))
            continue;
        if (line.front() == QLatin1Char('[')) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString();
            if (find(name) >= 0) {
                // Lookups stop at the first section of a name, as Windows does;
                // a repeated one is kept for saving but never read.
                m_sections.push_back(Section{name, {}});
            } else {
                findOrAdd(name);
            }
            cur = static_cast<qsizetype>(m_sections.size()) - 1;
            continue;
        }
        if (cur < 0)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        const QString val = unquote(line.mid(eq + 1).toString());
        Section &sec = m_sections[static_cast<size_t>(cur)];
        std::pair<qsizetype, QString> k(cur, key.toLower());
        if (!m_keys.contains(k))
            m_keys.insert(std::move(k), static_cast<qsizetype>(sec.entries.size()));
        sec.entries.emplace_back(key, val);
    }
}

qsizetype IniFile::find(const QString &section) const
{
    return m_index.value(section.toLower(), -1);
}

qsizetype IniFile::findOrAdd(const QString &section)
{
    const qsizetype at = find(section);
    if (at >= 0)
        return at;
    m_index.insert(section.toLower(), static_cast<qsizetype>(m_sections.size()));
    m_sections.push_back(Section{section, {}});
    return static_cast<qsizetype>(m_sections.size()) - 1;
}

const std::pair<QString, QString> *IniFile::entry(const QString &section, const QString &key) const
{
    const qsizetype s = find(section);
    if (s < 0)
        return nullptr;
    auto it = m_keys.constFind(std::pair(s, key.toLower()));
    return it == m_keys.constEnd() ? nullptr : &m_sections[static_cast<size_t>(s)].entries[static_cast<size_t>(*it)];
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return entry(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const auto *e = entry(section, key);
    return e ? e->second : fallback;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const qsizetype s = findOrAdd(section);
    Section &sec = m_sections[static_cast<size_t>(s)];
    auto it = m_keys.constFind(std::pair(s, key.toLower()));
    if (it != m_keys.constEnd()) {
        sec.entries[static_cast<size_t>(*it)].second = value;
        return;
    }
    m_keys.insert(std::pair(s, key.toLower()), static_cast<qsizetype>(sec.entries.size()));
    sec.entries.emplace_back(key, value);
}

void IniFile::clearSection(const QString &section)
{
    const qsizetype s = findOrAdd(section);
    m_sections[static_cast<size_t>(s)].entries.clear();
    for (auto it = m_keys.begin(); it != m_keys.end();)
        it = it.key().first == s ? m_keys.erase(it) : std::next(it);
}

bool IniFile::save(const QString &path) const
{
    QString text;
    for (const auto &s : m_sections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const auto &[k, v] : s.entries)
            text += k + QLatin1Char('=') + v + QStringLiteral("\r\n");
    }
    return writeFileAtomically(path, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &fallback)
{
    IniFile ini;
    if (!ini.load(path))
        return fallback;
    return ini.value(section, key, fallback);
}

} // namespace qb
