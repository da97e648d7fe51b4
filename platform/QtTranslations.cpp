#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qb {

bool applyQtTranslations(const QString &languageCode)
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    const QString code = languageCode.trimmed().toLower();
    // Dates, month names and numbers of Qt's own windows (the file dialog,
    // date fields) follow the language the program speaks, not the system's.
    QLocale::setDefault(code.isEmpty() ? QLocale::system() : QLocale(code));
    if (code.isEmpty() || code == QLatin1String("en"))
        return true;
    auto *translator = new QTranslator;
    // "qt_<code>" names Qt's meta catalogue, which loads qtbase and the rest.
    if (!translator->load(QStringLiteral("qt_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace qb
