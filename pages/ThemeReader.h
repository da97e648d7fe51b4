// Reading the design files of a product ("Themen/<product>/*.pgt", calendars
// "*.kat", posters "*.spt", cards "*.krt") and applying a language's design
// index ("themen.db"), which renames, regroups or hides ("keine") designs.
// The document's LoadThemes and LoadThemeIndex are these.
#pragma once
#include "pages/ThemeRecord.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace qb {

bool themeFolderOf(int productType, QString &subFolder, QString &mask);

// Parses one design file into a fresh record. formatCodes holds the codes of the
// document's 70 formats (missing or empty codes are looked up as "file_");
// designFolder is where the file names inside point to. The category, when the
// file names one, is appended to categories. False when the file cannot be read.
bool readThemeFile(const QString &path, const QString &designFolder, const QStringList &formatCodes,
                   int productType, ThemeRecord &record, QStringList &categories);

// Appends one record per design file of the product, ordered by path compared
// case-sensitively by character code; then sorts categories. On a file that
// cannot be read: shows "Datei <path> kann nicht gelesen werden." and returns false.
bool loadThemes(const QString &programFolder, int productType, const QStringList &formatCodes,
                QVector<ThemeRecord> &themes, QStringList &categories);

// Applies resFolder + "themen.db"; false (nothing changed) when it cannot be read.
bool loadThemeIndex(const QString &resFolder, QVector<ThemeRecord> &themes, QStringList &categories);

// The category of the design that gives no background (the book or card
// without a design), offered apart from the others.
inline QString noneDesignCategory() { return QStringLiteral("1_keine"); }

// The first none design among the designs; -1 when none is loaded.
inline int noneDesignIndex(const QVector<ThemeRecord> &themes)
{
    for (int k = 0; k < themes.size(); ++k)
        if (themes[k].m_strCategory == noneDesignCategory())
            return k;
    return -1;
}

// Ascending by UTF-16 code units, case-sensitive.
void sortCaseSensitive(QStringList &list);

} // namespace qb
