// Fuzz target for the catalogue XML readers: every input is read as a formats
// file, a holiday rule file, a calendar layout (whose grid is then built for a
// month, a week and a year page), a price catalogue, a design index and a
// design file. Build with -DQB_FUZZ=ON and
// clang; run from the source folder, e.g.
//   QUENBROOK_HOME=data build-fuzz/tests/fuzz/fuzz_catalogue -max_total_time=600 CORPUS/
// The data folder is copied once into a temporary folder, where the inputs are written.
#include "document/CalendarGrid.h"
#include "document/CalendarPageSetup.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"
#include "platform/DataFolder.h"
#include "platform/MessageBox.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).path());
        QFile::copy(src, dst);
    }
}

struct Session {
    Session()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        copyTree(qb::dataPath(QString()), dir.filePath(QStringLiteral("data")));
        qb::setDataFolder(dir.filePath(QStringLiteral("data")));
        qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
        CDrelmoDoc::SetCommandLine({QStringLiteral("/kalender")});
        doc = std::make_unique<CDrelmoDoc>();
    }
    QString write(const QString &relative, const uint8_t *data, size_t size) const
    {
        const QString path = dir.filePath(QStringLiteral("data/") + relative);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(reinterpret_cast<const char *>(data), qint64(size));
        return path;
    }
    std::unique_ptr<QGuiApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<CDrelmoDoc> doc;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Session s;
    s.write(QStringLiteral("Formate/Kalender/formate.fpg"), data, size);
    s.doc->LoadFormats(QStringLiteral("Kalender"));

    s.write(QStringLiteral("res/Deutsch/holidays_public.xml"), data, size);
    s.doc->m_holidayDates.clear();
    s.doc->m_holidayNames.clear();
    s.doc->LoadHolidays(1, 2026);

    LayoutRecord layout;
    if (qb::readLayoutFile(s.write(QStringLiteral("fuzz.lpk"), data, size), layout)) {
        for (int code : {3, 110, 1001}) {
            CPictureObjList page;
            qb::setCalendarGeometry(page, layout, 2480, 3508);
            page.m_nMonthCode = code;
            page.m_nYear = 2026;
            qb::CalendarGrid(page, &s.doc->m_holidayDates).BuildCalendarGrid();
        }
    }

    s.write(QStringLiteral("res/Deutsch/fuzz.db"), data, size);
    s.doc->LoadPriceCatalogue(0, QStringLiteral("fuzz"));

    QVector<ThemeRecord> themes(3);
    QStringList themeCategories;
    s.write(QStringLiteral("res/Deutsch/themen.db"), data, size);
    qb::loadThemeIndex(s.dir.filePath(QStringLiteral("data/res/Deutsch/")), themes, themeCategories);

    ThemeRecord theme;
    QStringList categories;
    qb::readThemeFile(s.write(QStringLiteral("fuzz.tdb"), data, size), s.dir.filePath(QStringLiteral("data")),
                      {QStringLiteral("K1")}, ProductCalendar, theme, categories);
    return 0;
}
