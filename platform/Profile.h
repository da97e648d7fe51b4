// The designer's settings: the application profile (sections "Settings",
// "Bestellung", "Ordner", the recent-file list ...) and the values kept directly
// under the maker's key ("cartID", ...). Stored as INI files in the XDG config
// folder, organisation "quenbrook", application "quenbrookweb Designer".
// Tests point XDG_CONFIG_HOME at a temporary folder before the first call.
//
// Profile writes land in memory and reach the disk together (a file lock and
// two syncs each time): at a quiet moment after the last write, at the
// application's end, and through flush() before another process may read
// them (Desktop::startProgram flushes). Values under the maker's key, which
// the shop code checks as it writes them, reach the disk at once.
#pragma once
#include <QString>
#include <QList>
#include <QStringList>
#include <utility>

namespace qb {

class Profile {
public:
    static QString getString(const QString &section, const QString &key, const QString &fallback = QString());
    static int getInt(const QString &section, const QString &key, int fallback);
    // Whether a value, or any value of a section, is stored (the registry's
    // "key exists" and "value exists").
    static bool contains(const QString &section, const QString &key);
    static bool hasSection(const QString &section);
    static bool writeString(const QString &section, const QString &key, const QString &value);
    static bool writeInt(const QString &section, const QString &key, int value);
    // Several values of one section in one go, in this order.
    static bool writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values);
    // Puts the writes still in memory on disk; false (with a warning on
    // stderr) when the file could not be written.
    static bool flush();
    // Puts the pending writes on disk and takes in what other programs (a
    // second designer window) stored since: a read after it sees their values.
    static bool syncWithDisk();

    // Values under the maker's key, shared by the designer and the launcher.
    static QString getMakerValue(const QString &name, const QString &fallback = QString());
    static bool writeMakerValue(const QString &name, const QString &value);

    // Where the two files live (for tests and diagnostics).
    static QString profilePath();
    static QString makerPath();
    // Writes what is pending and forgets cached stores, e.g. after a test
    // changed XDG_CONFIG_HOME.
    static void reset();
};

} // namespace qb
