#include "platform/Profile.h"

#include <QSettings>
#include <memory>

namespace qb {

namespace {
std::unique_ptr<QSettings> s_profile;
std::unique_ptr<QSettings> s_maker;

QSettings &profile()
{
    if (!s_profile)
        s_profile = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QStringLiteral("quenbrook"),
                                                QStringLiteral("quenbrookweb Designer"));
    return *s_profile;
}

QSettings &maker()
{
    if (!s_maker)
        s_maker = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                              QStringLiteral("quenbrook"), QStringLiteral("quenbrook"));
    return *s_maker;
}

// QSettings treats '/' and '\' in keys as group separators; the profile's names
// never contain them, so section/key maps one to one.
QString keyOf(const QString &section, const QString &key) { return section + QLatin1Char('/') + key; }

bool flush(QSettings &s)
{
    s.sync();
    return s.status() == QSettings::NoError;
}
} // namespace

QString Profile::getString(const QString &section, const QString &key, const QString &fallback)
{
    const QVariant v = profile().value(keyOf(section, key));
    return v.isValid() ? v.toString() : fallback;
}

int Profile::getInt(const QString &section, const QString &key, int fallback)
{
    const QVariant v = profile().value(keyOf(section, key));
    if (!v.isValid())
        return fallback;
    // Like GetProfileInt: leading digits count, anything else gives 0.
    const QString s = v.toString().trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        neg = s[i++] == QLatin1Char('-');
    long long n = 0;
    while (i < s.size() && s[i].isDigit() && n < 0x7fffffffLL)
        n = n * 10 + s[i++].digitValue();
    if (n > 0x7fffffffLL)
        n = 0x7fffffffLL;
    return static_cast<int>(neg ? -n : n);
}

bool Profile::contains(const QString &section, const QString &key)
{
    return profile().contains(keyOf(section, key));
}

bool Profile::hasSection(const QString &section)
{
    return profile().childGroups().contains(section, Qt::CaseInsensitive);
}

bool Profile::writeString(const QString &section, const QString &key, const QString &value)
{
    profile().setValue(keyOf(section, key), value);
    return flush(profile());
}

bool Profile::writeInt(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

QString Profile::getMakerValue(const QString &name, const QString &fallback)
{
    const QVariant v = maker().value(name);
    return v.isValid() ? v.toString() : fallback;
}

bool Profile::writeMakerValue(const QString &name, const QString &value)
{
    maker().setValue(name, value);
    return flush(maker());
}

QString Profile::profilePath() { return profile().fileName(); }
QString Profile::makerPath() { return maker().fileName(); }

void Profile::reset()
{
    s_profile.reset();
    s_maker.reset();
}

} // namespace qb
