// Folder listings in one order on every machine: by name, case-insensitively,
// ties broken by byte order. Parts of the program that number what they find
// (languages, layouts, designs) rely on this order.
#pragma once
#include <QString>
#include <QStringList>

namespace qb {

enum class EntryKind { Any, Files, Folders };

// Names (not paths) of the folder's entries, "." and ".." excluded, sorted.
// An empty list when the folder cannot be read.
QStringList listFolder(const QString &folder, EntryKind kind = EntryKind::Any);
// Names of the files matching a wildcard mask ("*.lng"; case-insensitive), sorted.
QStringList matchFiles(const QString &folder, const QString &mask);
// Sorts names as listFolder does.
void sortNames(QStringList &names);

// A path read from a file made on Windows: '\' becomes '/', a drive letter is dropped.
QString fromWindowsPath(const QString &path);
// The path itself when it exists, else the first case-insensitive match of each
// component below the first that exists; empty when nothing matches.
QString findPathCaseInsensitive(const QString &path);

} // namespace qb
