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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    parse(decodeTextFile(f.readAll()));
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
            if (find(name)) {
                // Lookups stop at the first section of a name, as Windows does;
                // a repeated one is kept for saving but never read.
                m_sections.push_back(Section{name, {}, {}});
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
        const QString lk = key.toLower();
        Section &sec = m_sections[static_cast<size_t>(cur)];
        if (!sec.index.contains(lk))
            sec.index.insert(lk, static_cast<qsizetype>(sec.entries.size()));
        sec.entries.emplace_back(key, val);
    }
}

IniFile::Section *IniFile::find(const QString &section)
{
    auto it = m_index.constFind(section.toLower());
    return it == m_index.constEnd() ? nullptr : &m_sections[static_cast<size_t>(*it)];
}

const IniFile::Section *IniFile::find(const QString &section) const
{
    auto it = m_index.constFind(section.toLower());
    return it == m_index.constEnd() ? nullptr : &m_sections[static_cast<size_t>(*it)];
}

IniFile::Section &IniFile::findOrAdd(const QString &section)
{
    if (Section *s = find(section))
        return *s;
    m_index.insert(section.toLower(), static_cast<qsizetype>(m_sections.size()));
    m_sections.push_back(Section{section, {}, {}});
    return m_sections.back();
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    const Section *s = find(section);
    return s && s->index.contains(key.toLower());
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const Section *s = find(section);
    if (!s)
        return fallback;
    auto it = s->index.constFind(key.toLower());
    return it == s->index.constEnd() ? fallback : s->entries[static_cast<size_t>(*it)].second;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section &s = findOrAdd(section);
    auto it = s.index.constFind(key.toLower());
    if (it != s.index.constEnd()) {
        s.entries[static_cast<size_t>(*it)].second = value;
        return;
    }
    s.index.insert(key.toLower(), static_cast<qsizetype>(s.entries.size()));
    s.entries.emplace_back(key, value);
}

void IniFile::clearSection(const QString &section)
{
    Section &s = findOrAdd(section);
    s.entries.clear();
    s.index.clear();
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
