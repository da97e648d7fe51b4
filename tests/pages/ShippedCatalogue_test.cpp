// The shipped layouts and designs against the shipped formats, read by a
// document as the designer reads them: every calendar format finds its
// default layout among its own layouts, every design names a picture that
// exists for every format it serves.
#include "pages/DocFixture.h"
#include "pages/ShippedDefaults.h"

#include "platform/LanguageTexts.h"

#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

using qbtest::DocTest;

namespace {

class ShippedCatalogue : public DocTest {};

const struct {
    const char *sw;
    int product;
} kProducts[] = {{"/buch", 0}, {"/kalender", 1}, {"/poster", 2}, {"/karte", 3}};

TEST_F(ShippedCatalogue, CalendarFormatsFindTheirDefaultLayouts)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->IsStartable());
    QVector<LayoutRecord> layouts;
    ASSERT_TRUE(qb::loadLayouts(qb::dataFolder(), 1, "bad layout: ", layouts));
    std::map<QString, QString> defaults;
    for (const qbtest::CalendarDefault &d : qbtest::kCalendarDefaults)
        defaults[QString::fromLatin1(d.code)] = QString::fromLatin1(d.layout);
    int checked = 0;
    for (const FormatRecord &f : doc->m_formats) {
        const auto it = defaults.find(f.m_strCode);
        if (it == defaults.end())
            continue;
        const int index = qb::getLayoutIndex(layouts, f.m_nIdNr, it->second);
        // The index-th layout of this format is the default itself, not the fallback 0.
        const QStringList own = qbtest::layoutsOfFormat(layouts, f.m_nIdNr);
        EXPECT_EQ(index >= 0 && index < own.size() ? own[index] : QString(), it->second) << f.m_strCode.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, int(defaults.size()));
}

TEST_F(ShippedCatalogue, DesignPicturesExistForEveryFormat)
{
    for (const auto &p : kProducts) {
        auto doc = makeDoc({QString::fromLatin1(p.sw)});
        ASSERT_TRUE(doc->IsStartable()) << p.sw;
        const QStringList codes = qbtest::formatCodes(*doc);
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

// Every shipped design is named by both languages' index, keeps its category
// in the list the wizards group by, and gives each page it serves a
// background: a design that one index left out vanished from that language's
// wizard, and a book design without left and right page pictures blanked the
// pages it was dropped on.
TEST_F(ShippedCatalogue, EveryDesignIsListedInBothLanguagesAndGivesEveryPageABackground)
{
    const auto indexFiles = [](const QString &lang) {
        QFile f(qb::dataFolder() + "/res/" + lang + "/themen.db");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << lang.toStdString();
        const QString text = QString::fromLatin1(f.readAll());
        QStringList files;
        static const QRegularExpression re(QStringLiteral("<file>([^<]*)</file>"));
        for (auto it = re.globalMatch(text); it.hasNext();)
            files << it.next().captured(1);
        return files;
    };
    for (const auto &p : kProducts) {
        SCOPED_TRACE(p.sw);
        auto doc = makeDoc({QString::fromLatin1(p.sw)});
        const QStringList codes = qbtest::formatCodes(*doc);
        QVector<ThemeRecord> shipped;
        QStringList shippedCategories;
        ASSERT_TRUE(qb::loadThemes(qb::dataFolder(), p.product, codes, shipped, shippedCategories));
        for (const char *folder : {"Deutsch", "English"}) {
            const QString lang = QString::fromLatin1(folder);
            SCOPED_TRACE(lang.toStdString());
            const QStringList named = indexFiles(lang);
            for (const ThemeRecord &t : shipped)
                EXPECT_TRUE(named.contains(t.m_strFile)) << t.m_strFile.toStdString();
            QVector<ThemeRecord> themes = shipped;
            QStringList categories = shippedCategories;
            ASSERT_TRUE(qb::loadThemeIndex(qb::dataFolder() + "/res/" + lang + "/", themes, categories));
            for (const ThemeRecord &t : themes) {
                SCOPED_TRACE(t.m_strFile.toStdString());
                EXPECT_TRUE(categories.contains(t.m_strCategory)) << t.m_strCategory.toStdString();
                // Scrapbook designs list their page pictures apart from the formats.
                if (t.m_strCategory.startsWith(QLatin1String("scrap")))
                    continue;
                for (int j = 0; j < ThemeRecord::kEntries; ++j) {
                    if (codes[j].isEmpty() || t.m_coverFiles[size_t(j)] == "keine")
                        continue;
                    EXPECT_NE(t.m_pageFiles[size_t(j)], "keine") << codes[j].toStdString();
                    // Books show two pages side by side, and each needs its own picture.
                    if (p.product == 0) {
                        EXPECT_NE(t.m_pageRightFiles[size_t(j)], "keine") << codes[j].toStdString();
                    }
                }
            }
        }
    }
}

// The document's own lists are what the readers give for its product and
// language, loaded once however often the start is finished; the design paths
// are clean paths below the program folder.
TEST_F(ShippedCatalogue, DocumentLoadsItsProductsLayoutsAndDesignsOnce)
{
    for (const auto &p : kProducts) {
        SCOPED_TRACE(p.sw);
        auto doc = makeDoc({QString::fromLatin1(p.sw)});
        ASSERT_TRUE(doc->OnNewDocument());
        EXPECT_EQ(doc->ThemeCount(), 0);
        doc->CompleteStartUp();
        doc->CompleteStartUp();

        QVector<LayoutRecord> layouts;
        ASSERT_TRUE(qb::loadLayouts(qb::dataFolder(), p.product, QString(), layouts));
        EXPECT_EQ(doc->m_layouts, layouts);

        QVector<ThemeRecord> themes;
        QStringList categories;
        ASSERT_TRUE(qb::loadThemes(qb::dataFolder(), p.product, qbtest::formatCodes(*doc), themes, categories));
        ASSERT_TRUE(qb::loadThemeIndex(doc->m_strResFolder, themes, categories));
        EXPECT_EQ(doc->m_themes, themes);
        EXPECT_EQ(doc->m_themeCategories, categories);
        EXPECT_EQ(doc->ThemeCount(), int(themes.size()));
        EXPECT_GE(doc->ThemeCount(), 2);
        for (const ThemeRecord &t : doc->m_themes)
            for (const QString &file : t.m_coverFiles)
                if (file != "keine") {
                    EXPECT_TRUE(file.startsWith(qb::dataFolder() + "/Themen/")) << file.toStdString();
                    EXPECT_FALSE(file.contains("//")) << file.toStdString();
                }
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    }
    // The German design index renames and hides book designs.
    auto book = makeDoc({QStringLiteral("/buch")});
    book->CompleteStartUp();
    QStringList names;
    for (const ThemeRecord &t : book->m_themes)
        names << t.m_strFile + "=" + t.m_strName;
    EXPECT_EQ(names, (QStringList{"Klassik.pgt=Klassik", "Nacht.pgt=Nacht", "Scrapbook_Retro.pgt=Retro",
                                  "Sommer.pgt=Sommerreise", "ohne_design.pgt=Ohne Design"}));
}

// A book's cover title is set in black until its writer chooses a colour:
// every shipped book design lays its title frame on a light part of its cover
// picture, for every format it dresses. The night design's title was black
// on navy.
TEST_F(ShippedCatalogue, BookDesignsLayTheirTitleOnALightPartOfTheCover)
{
    auto book = makeDoc({QStringLiteral("/buch")});
    book->CompleteStartUp();
    int checked = 0;
    for (const ThemeRecord &t : book->m_themes) {
        const TextFrameRecord &title = t.m_textItems[0];
        if (title.m_fWidth <= 0 || title.m_fHeight <= 0)
            continue;
        for (const QString &file : t.m_coverFiles) {
            if (file.isEmpty() || QFileInfo(file).completeBaseName() == QLatin1String("keine"))
                continue;
            SCOPED_TRACE((t.m_strName + QLatin1Char(' ') + file).toStdString());
            const QImage cover(file);
            ASSERT_FALSE(cover.isNull());
            const QRect under = QRectF(title.m_fLeft * cover.width() / 100, title.m_fTop * cover.height() / 100,
                                       title.m_fWidth * cover.width() / 100, title.m_fHeight * cover.height() / 100)
                                    .toAlignedRect()
                                    .intersected(cover.rect());
            ASSERT_FALSE(under.isEmpty());
            int darkest = 255;
            for (int y = under.top(); y <= under.bottom(); ++y)
                for (int x = under.left(); x <= under.right(); ++x)
                    darkest = std::min(darkest, cover.pixelColor(x, y).lightness());
            EXPECT_GE(darkest, 150) << "a black title would not read there";
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

// The position of a layout counts only the layouts of the chosen format.
TEST_F(ShippedCatalogue, LayoutIndexOfTheChosenFormat)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    doc->CompleteStartUp();
    const struct {
        const char *code;
        const char *file;
    } cases[] = {{"KW3", "2p006.lpk"}, {"K9", "1pt012.lpk"}, {"KP2", "3p001.lpk"}, {"KPH", "KP_4.lpk"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const int format = qbtest::formatWithCode(*doc, c.code);
        ASSERT_GE(format, 0);
        doc->m_nFormat = format;
        const int index = doc->GetLayoutIndex(QString::fromLatin1(c.file));
        const QStringList ofFormat = qbtest::layoutsOfFormat(doc->m_layouts, doc->m_formats[format].m_nIdNr);
        ASSERT_LT(index, ofFormat.size());
        EXPECT_EQ(ofFormat[index], QLatin1String(c.file));
        EXPECT_EQ(doc->GetLayoutIndex(QStringLiteral("nowhere.lpk")), 0);
    }
}

// An unreadable layout or design stops its list with the reader's message;
// what was read before stays, and a later start does not read again.
TEST_F(ShippedCatalogue, UnreadableFilesStopTheirListWithTheMessage)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    ASSERT_TRUE(doc->IsStartable());
    qb::clearShownMessages();
    qb::setDataFolder(qpath("data"));
    const std::string good = "<layout><info><image_number>1</image_number></info></layout>";
    qbtest::writeFile(path("data/Layouts/Kalender/a.lpk"), good);
    qbtest::writeFile(path("data/Layouts/Kalender/b.lpk"), "<layout><info>");
    qbtest::writeFile(path("data/Layouts/Kalender/c.lpk"), good);
    qbtest::writeFile(path("data/Themen/Kalender/x.kat"), "<theme><info><name>X</name></info></theme>");
    qbtest::writeFile(path("data/Themen/Kalender/y.kat"), "<theme>");
    doc->CompleteStartUp();
    ASSERT_EQ(doc->m_layouts.size(), 1);
    EXPECT_EQ(doc->m_layouts[0].m_strFile, "a.lpk");
    ASSERT_EQ(doc->ThemeCount(), 1);
    EXPECT_EQ(doc->m_themes[0].m_strName, "X");
    EXPECT_EQ(messages(), (QStringList{doc->m_pTexts->Text(TextKey::MessagesStrings3) + qpath("data/Layouts/Kalender/b.lpk"),
                                       "Datei " + qpath("data/Themen/Kalender/y.kat") + " kann nicht gelesen werden."}));
    qb::clearShownMessages();
    doc->CompleteStartUp();
    EXPECT_EQ(doc->m_layouts.size(), 1);
    EXPECT_TRUE(messages().isEmpty());
}

} // namespace
