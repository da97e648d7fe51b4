// The product names of the designer in English, as its users meet them: the
// book and calendar wizards' format lists and design lists, the page header
// and the product properties dialog name formats and designs as the English
// catalogue does; a project saved in English names its format as one saved
// in German, byte for byte, and opens in German with that format.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "panels/BuchProterity.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

// One element's texts of a shipped catalogue file, read here on their own
// (the files are Windows-1252; the names use no letter beyond Latin-1).
QStringList shippedTexts(const QString &folder, const QString &file, const QString &element)
{
    QFile f(qbtest::shippedData() + QStringLiteral("/res/") + folder + QLatin1Char('/') + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
    const QString text = QString::fromLatin1(f.readAll());
    QStringList out;
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(element));
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

QStringList rowsOf(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList treeTexts(const QTreeWidget *tree)
{
    QStringList texts;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        texts << item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return texts;
}

using qbtest::bytesOf;

class EnglishProductNames : public qbtest::DesignerWindow {
protected:
    // The designer started for a product with its interface in a language.
    void startIn(const char *product, int languageId, const char *folder)
    {
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), languageId));
        ASSERT_NO_FATAL_FAILURE(start(product));
        ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String(folder));
        // The wizard is started again (yes), the untouched project not saved.
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
        });
    }
    void stop()
    {
        frame()->close();
        m_app.reset();
    }
    // The product wizard from the menu; `look` sees its sheet, which is then left.
    void inWizard(const char *sheetClass, const std::function<void(CWizardSheet &)> &look)
    {
        bool looked = false;
        m_driver.then(sheetClass, [&](QWidget *w) {
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet) << qPrintable(w->metaObject()->className());
            look(*sheet);
            looked = true;
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_WIZARD));
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, 30000));
    }
    // The product properties dialog from the menu; `use` works in it, then it is left.
    void inProperties(const std::function<void(CBuchProterity &)> &use)
    {
        bool used = false;
        m_driver.then("CBuchProterity", [&](QWidget *w) {
            auto *dialog = static_cast<CBuchProterity *>(w);
            use(*dialog);
            used = true;
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == doc().m_pTexts->Text(TextKey::ButtonOK)) {
                    clickIn(dialog, b);
                    return;
                }
            dialog->reject();
        });
        ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_BOOK_PROPERTIES));
        ASSERT_TRUE(QTest::qWaitFor([&] { return used && m_driver.steps.empty() && !QApplication::activeModalWidget(); },
                                    20000));
    }
    qbtest::ModalDriver m_driver;
};

TEST_F(EnglishProductNames, WizardsHeaderAndPropertiesNameTheEnglishCatalogues)
{
    const struct {
        const char *product, *word, *sheet;
        const char *first;   // the first format's English name
        const char *design;  // a design's English name
        const char *german;  // the German word each of the product's German names holds
    } products[] = {
        {"/buch", "buch", "CAssisten_Buch", "Photo book A4 portrait", "Summer trip", "Fotobuch"},
        {"/kalender", "kalender", "CAssisten_Kal", "Wall calendar A4 portrait", "Garden", "kalender"},
    };
    for (const auto &p : products) {
        SCOPED_TRACE(p.product);
        const QStringList english = shippedTexts(QStringLiteral("English"), QLatin1String(p.word) + ".db",
                                                 QStringLiteral("name"));
        ASSERT_TRUE(english.contains(QLatin1String(p.first)));
        // The design tree names the designs under their categories.
        const QStringList designs =
            shippedTexts(QStringLiteral("English"), QStringLiteral("themen.db"), QStringLiteral("name")) +
            shippedTexts(QStringLiteral("English"), QStringLiteral("themen.db"), QStringLiteral("category"));
        ASSERT_NO_FATAL_FAILURE(startIn(p.product, 2057, "English"));

        ASSERT_NO_FATAL_FAILURE(inWizard(p.sheet, [&](CWizardSheet &sheet) {
            QListWidget *formats = nullptr;
            if (auto *book = qobject_cast<CAssisten_Buch *>(&sheet))
                formats = book->FormatPage()->m_pNormal;
            else if (auto *cal = qobject_cast<CAssisten_Kal *>(&sheet))
                formats = cal->FormatPage()->m_pNormal;
            ASSERT_TRUE(formats);
            const QStringList rows = rowsOf(formats);
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_EQ(rows[0], QLatin1String(p.first));
            for (const QString &r : rows) {
                EXPECT_TRUE(english.contains(r)) << qPrintable(r) << " is not an English catalogue name";
                EXPECT_FALSE(r.contains(QLatin1String(p.german), Qt::CaseInsensitive)) << qPrintable(r);
            }
            // The designs, on the design page of the book or the start page of the calendar.
            QTreeWidget *tree = nullptr;
            if (auto *book = qobject_cast<CAssisten_Buch *>(&sheet)) {
                clickIn(&sheet, sheet.Button(CWizardSheet::kIdNext));
                tree = book->ThemePage()->m_pTree;
            } else if (auto *cal = qobject_cast<CAssisten_Kal *>(&sheet)) {
                clickIn(&sheet, cal->FormatPage()->m_pWizard);
                tree = static_cast<CAssistent_Kal15 *>(cal->GetPage(CAssisten_Kal::kStartPage))->m_pTree;
            }
            ASSERT_TRUE(tree);
            const QStringList shown = treeTexts(tree);
            EXPECT_TRUE(shown.contains(QLatin1String(p.design))) << shown.join('|').toStdString();
            for (const QString &d : shown)
                if (!d.isEmpty() && d.front().isLetter() && !designs.contains(d))
                    ADD_FAILURE() << qPrintable(d) << " is no English design or category name";
        }));

        // The page header over the page names the product's format in English.
        EXPECT_TRUE(m_view->SummaryText().startsWith(QLatin1String(p.first))) << qPrintable(m_view->SummaryText());

        ASSERT_NO_FATAL_FAILURE(inProperties([&](CBuchProterity &dialog) {
            const QStringList items = itemsOf(dialog.FormatCombo());
            ASSERT_FALSE(items.isEmpty());
            EXPECT_EQ(items[0], QLatin1String(p.first));
            for (const QString &i : items)
                EXPECT_TRUE(english.contains(i)) << qPrintable(i) << " is not an English catalogue name";
        }));
        stop();
    }
}

// A calendar given another format in the English properties dialog is saved;
// the file names the format as the German designer names it, the German
// designer opens it with that format, and its own save of it is the same bytes.
TEST_F(EnglishProductNames, ASavedProjectDoesNotDependOnTheLanguage)
{
    ASSERT_NO_FATAL_FAILURE(startIn("/kalender", 2057, "English"));
    const int to = qbtest::formatWithCode(doc(), "K7");
    ASSERT_NO_FATAL_FAILURE(inProperties([&](CBuchProterity &dialog) {
        const int row = dialog.FormatCombo()->findText(QStringLiteral("Wall calendar A4 landscape"));
        ASSERT_EQ(row, to);
        choose(dialog.FormatCombo(), row);
    }));
    ASSERT_EQ(doc().m_nFormat, to);
    const QString english = qpath("english.qka"), german = qpath("german.qka");
    ASSERT_TRUE(m_app->SaveProject(english));
    stop();

    ASSERT_NO_FATAL_FAILURE(startIn("/kalender", 1031, "Deutsch"));
    ASSERT_TRUE(m_app->OpenProject(english));
    EXPECT_EQ(doc().m_nFormat, to);
    EXPECT_EQ(doc().m_formats[doc().m_nFormat].m_strName, QStringLiteral("Wandkalender A4 Querformat"));
    EXPECT_TRUE(m_view->SummaryText().startsWith(QStringLiteral("Wandkalender A4 Querformat")))
        << qPrintable(m_view->SummaryText());
    ASSERT_TRUE(m_app->SaveProject(german));
    stop();
    const QByteArray a = bytesOf(english), b = bytesOf(german);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a == b) << "the two saves differ";
    // The format is named in the file as the formats file names it.
    const QString name = QStringLiteral("Wandkalender A4 Querformat");
    EXPECT_TRUE(a.contains(QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2)) ||
                a.contains(name.toLatin1()))
        << "the format's name is not in the file";
}

// The page header over a poster names its size in the interface's language
// alone: "Canvas 40x60", never "Canvas Leinwand 40x60".
TEST_F(EnglishProductNames, ThePosterHeaderNamesTheSizeInOneLanguage)
{
    const struct {
        const char *code, *english, *german;
    } rows[] = {
        {"LW4060", "Canvas 40x60", "Leinwand 40x60"},
        {"GP90140", "Large poster 90x140", "Großposter 90x140"},
        {"PO3045", "Poster 30x45", "Poster 30x45"},
    };
    for (const auto &[id, folder] : {std::pair{2057, "English"}, std::pair{1031, "Deutsch"}}) {
        SCOPED_TRACE(folder);
        ASSERT_NO_FATAL_FAILURE(startIn("/poster", id, folder));
        for (const auto &r : rows) {
            const int f = qbtest::formatWithCode(doc(), r.code);
            ASSERT_GE(f, 0) << r.code;
            doc().m_nFormat = f;
            EXPECT_EQ(m_view->SummaryText(), QString::fromUtf8(id == 2057 ? r.english : r.german)) << r.code;
        }
        stop();
    }
}

} // namespace
