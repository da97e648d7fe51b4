// qbtool doc: builds the project document as the designer does at start-up,
// with ARGS as the designer's command line, runs the new-project reset and the
// rest of the start (layouts, designs, calendar grids) and prints the
// document's state as key=value lines. No window is shown; message
// boxes are printed to stderr as "message: TEXT".
#include "Command.h"
#include "DocSession.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/MessageBox.h"

#include <cstdio>
#include <memory>

static void put(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}
static void put(const char *key, long long value) { std::printf("%s=%lld\n", key, value); }

static QbCommand cmdDoc(
    "doc", "doc [--today YYYY-MM-DD] [--home DATAFOLDER] [--] [DESIGNER-ARGS...]", [](const QbArgs &a) {
        size_t i = 0;
        QDate today;
        QString home;
        for (; i < a.size(); ++i) {
            if (a[i] == "--today" && i + 1 < a.size()) {
                today = QDate::fromString(QString::fromStdString(a[++i]), Qt::ISODate);
                if (!today.isValid())
                    return qbUsage("doc");
            } else if (a[i] == "--home" && i + 1 < a.size()) {
                home = QString::fromLocal8Bit(a[++i].c_str());
            } else if (a[i] == "--") {
                ++i;
                break;
            } else {
                break;
            }
        }
        QStringList designerArgs;
        for (; i < a.size(); ++i)
            designerArgs << QString::fromLocal8Bit(a[i].c_str());

        DocSession session("doc");
        if (today.isValid())
            qb::setFixedNow(QDateTime(today, QTime(12, 0)));
        if (!home.isEmpty())
            qb::setDataFolder(home);
        auto doc = session.makeDocument(designerArgs);
        if (!doc)
            return 1;
        doc->OnNewDocument();
        doc->CompleteStartUp();

        const FormatRecord &f = doc->m_formats[doc->m_nFormat];
        put("productType", doc->m_nProductType);
        put("openedFromCommandLine", doc->m_bOpenedFromCommandLine ? 1 : 0);
        put("version", doc->m_strVersion);
        put("defaultName", doc->m_strDefaultName);
        put("language", doc->m_pTexts->LanguageFolder(doc->m_nLanguage));
        put("languageIndex", doc->m_nLanguage);
        put("languageId", doc->m_pTexts->LanguageID(doc->m_nLanguage));
        put("pageSlots", static_cast<long long>(doc->m_pages.size()));
        int ring = 0;
        for (CPictureObjList *p : doc->m_undoRing)
            ring += p ? 1 : 0;
        put("undoPages", ring);
        put("pageCount", doc->m_nPageCount);
        put("formatIndex", doc->m_nFormat);
        put("formatName", f.m_strName);
        put("formatCode", f.m_strCode);
        put("pageWidth", doc->m_nPageWidth);
        put("pageHeight", doc->m_nPageHeight);
        put("layouts", static_cast<long long>(doc->m_layouts.size()));
        put("designs", static_cast<long long>(doc->ThemeCount()));
        put("articleId", doc->m_articles[0].m_strId);
        put("currency", doc->m_strCurrency);
        if (doc->m_nProductType == ProductCalendar) {
            put("startYear", doc->m_nStartYear);
            put("startMonth", doc->m_nStartMonth);
            put("holidays", static_cast<long long>(doc->m_holidayDates.size()));
            // Every sheet: the cover and the pages after it.
            const int used = std::min<int>(doc->SheetCount(), static_cast<int>(doc->m_pages.size()));
            for (int n = 0; n < used; ++n) {
                std::printf("page.%d.monthCode=%d\n", n, doc->m_pages[n]->m_nMonthCode);
                std::printf("page.%d.year=%d\n", n, doc->m_pages[n]->m_nYear);
                // Points of the day numbers' outlines: 0 when the page has no grid.
                std::printf("page.%d.dayOutline=%d\n", n, doc->m_pages[n]->m_pathDays.pointCount());
            }
        }
        return 0;
    });
