/*
 * Translates the desktop's locale into a numeric language identifier through a table, and into a
 * list of names for its region.
 */
#include "platform/SystemLanguage.h"

#include <QLocale>

namespace qb {

int systemLanguageId()
{
    const QLocale l = QLocale::system();
    struct Entry {
        QLocale::Language language;
        QLocale::Territory territory; // AnyTerritory: the language's main identifier
        int id;
    };
    // The first match wins, so a language's rows with a territory must stand before its
    // AnyTerritory row: Austrian German gives 3079, while German in Germany falls through to 1031.
    static const Entry table[] = {
        {QLocale::German, QLocale::Austria, 3079},     {QLocale::German, QLocale::Switzerland, 2055},
        {QLocale::German, QLocale::AnyTerritory, 1031}, {QLocale::English, QLocale::UnitedKingdom, 2057},
        {QLocale::English, QLocale::AnyTerritory, 1033}, {QLocale::French, QLocale::AnyTerritory, 1036},
        {QLocale::Italian, QLocale::AnyTerritory, 1040}, {QLocale::Spanish, QLocale::AnyTerritory, 3082},
        {QLocale::Dutch, QLocale::AnyTerritory, 1043},   {QLocale::Polish, QLocale::AnyTerritory, 1045},
    };
    for (const Entry &e : table)
        if (e.language == l.language() && (e.territory == QLocale::AnyTerritory || e.territory == l.territory()))
            return e.id;
    return 0;
}

QStringList systemRegionNames()
{
    const QLocale desktop = QLocale::system();
    const QLocale::Territory region = desktop.territory();
    if (region == QLocale::AnyTerritory)
        return {};
    QStringList names{QLocale::territoryToString(region), desktop.nativeTerritoryName()};
    // "Schweiz" for a German program on a French-Swiss desktop.
    const QLocale inProgramLanguage(QLocale().language(), region);
    // QLocale falls back to another territory when the language has no locale in this region;
    // without the check, that other country's name would be listed.
    if (inProgramLanguage.territory() == region)
        names << inProgramLanguage.nativeTerritoryName();
    names.removeAll(QString());
    // An English program on an en_GB desktop collects "United Kingdom" three times and returns it
    // once.
    names.removeDuplicates();
    return names;
}

} // namespace qb
