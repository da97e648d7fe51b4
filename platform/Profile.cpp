#include "platform/Profile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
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

bool syncStore(QSettings &s)
{
    s.sync();
    return s.status() == QSettings::NoError;
}

// How long after the last profile write the writes go to disk: a burst (a
// project opening writes the recent-file list and several settings) costs one
// sync, and the start path none.
constexpr int kQuietMs = 2000;
bool s_pending = false;
QTimer *s_quietTimer = nullptr;

void schedulePendingFlush()
{
    s_pending = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return; // written at the next flush, or when the store goes
    if (!s_quietTimer) {
        s_quietTimer = new QTimer(app);
        s_quietTimer->setSingleShot(true);
        s_quietTimer->setInterval(kQuietMs);
        QObject::connect(s_quietTimer, &QTimer::timeout, [] { Profile::flush(); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { Profile::flush(); });
        QObject::connect(app, &QObject::destroyed, [] { s_quietTimer = nullptr; });
    }
    s_quietTimer->start();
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
    schedulePendingFlush();
    return profile().status() == QSettings::NoError;
}

bool Profile::writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values)
{
    QSettings &s = profile();
    for (const auto &[key, value] : values)
        s.setValue(keyOf(section, key), value);
    schedulePendingFlush();
    return s.status() == QSettings::NoError;
}

bool Profile::flush()
{
    if (!s_pending)
        return true;
    s_pending = false;
    if (s_quietTimer)
        s_quietTimer->stop();
    if (syncStore(profile()))
        return true;
    qWarning("cannot write the settings to %s", qPrintable(profile().fileName()));
    return false;
}

bool Profile::syncWithDisk()
{
    s_pending = false;
    if (s_quietTimer)
        s_quietTimer->stop();
    return syncStore(profile());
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
    return syncStore(maker());
}

QString Profile::profilePath() { return profile().fileName(); }
QString Profile::makerPath() { return maker().fileName(); }

void Profile::reset()
{
    flush();
    s_profile.reset();
    s_maker.reset();
    // QSettings settles the user folder once per process; a changed
    // XDG_CONFIG_HOME or HOME counts only when it is set again here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace qb
