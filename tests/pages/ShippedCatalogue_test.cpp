// The shipped layouts and designs against the shipped formats, read by a
// document as the designer reads them: every calendar format finds its
// default layout among its own layouts, every design names a picture that
// exists for every format it serves.
#include "pages/DocFixture.h"

#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"

#include <QFileInfo>

using qbtest::DocTest;

namespace {

class ShippedCatalogue : public DocTest {};

TEST_F(ShippedCatalogue, CalendarFormatsFindTheirDefaultLayouts)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->IsStartable());
    QVector<LayoutRecord> layouts;
    ASSERT_TRUE(qb::loadLayouts(qb::dataFolder(), 1, "bad layout: ", layouts));
    const std::map<QString, QString> defaults = {
        {"K5", "1p001.lpk"},  {"K6", "1p001.lpk"},  {"K7", "1p001.lpk"},  {"K8", "1p001.lpk"},
        {"K1", "1p001.lpk"},  {"K2", "1p001.lpk"},  {"K9", "1pt012.lpk"}, {"KPH", "KP_4.lpk"},
        {"KW1", "2p002.lpk"}, {"KW2", "2p002.lpk"}, {"KW3", "2p006.lpk"}, {"KW4", "2p002.lpk"},
        {"KT1", "1p11.lpk"},  {"KT2", "1p001.lpk"}, {"KT3", "1p05.lpk"},  {"KT4", "2p006.lpk"},
        {"KT5", "2p002.lpk"}, {"KT6", "2p0026.lpk"}, {"KP1", "3p011.lpk"}, {"KP2", "3p001.lpk"},
        {"KP3", "3p011.lpk"}, {"KP4", "3p001.lpk"}, {"KP5", "3p011.lpk"}, {"KP6", "3p001.lpk"},
        {"KXF1", "1p001.lpk"}, {"KXF2", "1p001.lpk"}, {"KGF1", "1p001.lpk"}, {"KGF2", "1p001.lpk"},
        {"KXL1", "1p001.lpk"}, {"KXL2", "1p001.lpk"}};
    int checked = 0;
    for (const FormatRecord &f : doc->m_formats) {
        const auto it = defaults.find(f.m_strCode);
        if (it == defaults.end())
            continue;
        const int index = qb::getLayoutIndex(layouts, f.m_nIdNr, it->second);
        // The index-th layout of this format is the default itself, not the fallback 0.
        int k = -1;
        QString found;
        for (const LayoutRecord &l : layouts)
            if (l.m_strProductIds.contains(QString::number(f.m_nIdNr)) && ++k == index)
                found = l.m_strFile;
        EXPECT_EQ(found, it->second) << f.m_strCode.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, int(defaults.size()));
}

TEST_F(ShippedCatalogue, DesignPicturesExistForEveryFormat)
{
    const struct {
        const char *sw;
        int product;
    } products[] = {{"/buch", 0}, {"/kalender", 1}, {"/poster", 2}, {"/karte", 3}};
    for (const auto &p : products) {
        auto doc = makeDoc({QString::fromLatin1(p.sw)});
        ASSERT_TRUE(doc->IsStartable()) << p.sw;
        QStringList codes;
        for (const FormatRecord &f : doc->m_formats)
            codes << f.m_strCode;
        QVector<ThemeRecord> themes;
        QStringList categories;
        ASSERT_TRUE(qb::loadThemes(qb::dataFolder(), p.product, codes, themes, categories)) << p.sw;
        for (const ThemeRecord &t : themes) {
            int named = 0;
            for (int j = 0; j < ThemeRecord::kEntries; ++j) {
                if (codes[j].isEmpty())
                    continue;
                for (const QString &file : {t.m_coverFiles[size_t(j)], t.m_pageFiles[size_t(j)], t.m_pageRightFiles[size_t(j)]})
                    if (file != "keine") {
                        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
                        ++named;
                    }
            }
            EXPECT_GT(named, 0) << t.m_strFile.toStdString();
        }
    }
}

} // namespace
