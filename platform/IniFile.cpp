#include "platform/IniFile.h"

#include "platform/SafeFile.h"
#include "platform/TextCodec.h"

#include <QFile>

#include <algorithm>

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

namespace {

// The file's text, or false when it cannot be read or is larger than the limit.
bool readIniText(const QString &path, QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A read of the limit allocates the limit: ask a file for what it holds
    // (one byte more shows that it grew past it).
    const qint64 want = f.isSequential() ? IniFile::kMaxFileBytes : std::min(f.size(), IniFile::kMaxFileBytes);
    QByteArray bytes = f.read(want + 1);
    if (bytes.size() > want && want < IniFile::kMaxFileBytes)
        bytes += f.read(IniFile::kMaxFileBytes - want); // it grew: on to the limit and one byte more
    if (bytes.size() > IniFile::kMaxFileBytes || f.error() != QFileDevice::NoError)
        return false;
    text = decodeTextFile(bytes);
    return true;
}

// One line as the profile rules read it: nothing (blank, comment, no key), a
// section header with its name, or a key with its value as written.
struct IniLine {
    enum Kind { Nothing, Header, Entry } kind = Nothing;
    QStringView name, value;
};

IniLine readLine(QStringView raw)
{
    const QStringView line = raw.trimmed();
    if (line.isEmpty() || line.front() == QLatin1Char(';'))
        return {};
    if (line.front() == QLatin1Char('[')) {
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        return {IniLine::Header, (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed(), {}};
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return {};
    return {IniLine::Entry, line.left(eq).trimmed(), line.mid(eq + 1)};
}

// Calls f for each line of text in order until it returns false.
template <class F>
void forEachLine(const QString &text, F f)
{
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        if (!f(readLine(QStringView(text).mid(at, end - at))))
            return;
        at = end + 1;
    }
}

} // namespace

bool IniFile::load(const QString &path)
{
    m_sections.clear();
    m_index.clear();
    m_keys.clear();
    QString text;
    if (!readIniText(path, text))
        return false;
    parse(text);
    return true;
}

void IniFile::parse(const QString &text)
{
    // An index, not a pointer: adding sections moves them.
    qsizetype cur = -1;
    forEachLine(text, [&](const IniLine &line) {
        if (line.kind == IniLine::Header) {
            const QString name = line.name.toString();
            if (find(name) >= 0) {
                // Lookups stop at the first section of a name, as Windows does;
                // a repeated one is kept for saving but never read.
                m_sections.push_back(Section{name, {}});
            } else {
                findOrAdd(name);
            }
            cur = static_cast<qsizetype>(m_sections.size()) - 1;
        } else if (line.kind == IniLine::Entry && cur >= 0) {
            const QString key = line.name.toString();
            Section &sec = m_sections[static_cast<size_t>(cur)];
            std::pair<qsizetype, QString> k(cur, key.toLower());
            if (!m_keys.contains(k))
                m_keys.insert(std::move(k), static_cast<qsizetype>(sec.entries.size()));
            sec.entries.emplace_back(key, unquote(line.value.toString()));
        }
        return true;
    });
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
    // One value wanted (a language's name or number at the top of a file of a
    // thousand texts): the lines are read up to it, nothing is indexed.
    QString text;
    if (!readIniText(path, text))
        return fallback;
    const QString wantSection = section.toLower(), wantKey = key.toLower();
    QString found = fallback;
    bool inSection = false;
    forEachLine(text, [&](const IniLine &line) {
        if (line.kind == IniLine::Header) {
            // Only the first section of the name is read.
            if (inSection)
                return false;
            inSection = line.name.toString().toLower() == wantSection;
        } else if (line.kind == IniLine::Entry && inSection && line.name.toString().toLower() == wantKey) {
            found = unquote(line.value.toString());
            return false;
        }
        return true;
    });
    return found;
}

} // namespace qb
