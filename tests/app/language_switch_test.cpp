// The designer's language, chosen in Settings while a project is open, as the
// user meets it: everything the main window, its tool panes, its menus and the
// windows behind them show speaks the new language at once, and switching
// back shows exactly what was shown before. Also the texts of Qt's own file
// dialog (its dates) and the quality report's columns in both languages.
#include "DesignerFixture.h"
#include "FileDialogPick.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "WindowTexts.h"

#include "app/AboutDlg.h"
#include "app/DlgPreferences.h"
#include "app/Warnungen.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "view/SplashScreenEx.h"
#include "wizards/WizardSheet.h"
#include "wizards/BookGenerator.h"

#include <QAbstractProxyModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetrics>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <string_view>

using namespace qbtest;

namespace {

class LanguageSwitch : public DesignerTest {
protected:
    void start(const char *product)
    {
        ASSERT_NO_FATAL_FAILURE(startDesigner({QLatin1String(product)}));
        doc().m_bWarnings = false;
        // Wide enough for the view's header line with the product's summary.
        frame()->resize(1400, 950);
        // The window's own round of command states (every 200 ms) tells the
        // cart button's tip whether a cart waits, as the user sees it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString tip = frame()->Action(ID_CART)->toolTip();
                return tip == text(TextKey::TooltipsText62) || tip == text(TextKey::TooltipsText63);
            },
            10000));
    }
    const CLanguageTexts &texts() const { return *doc().m_pTexts; }
    QString text(TextKey key) const { return texts().Text(key); }

    // Edit > Settings, the language picked in its list, OK clicked.
    void chooseLanguage(const char *languageId)
    {
        ModalDriver driver;
        driver.then("CDlgPreferences", [&](QWidget *w) {
            auto *dialog = static_cast<CDlgPreferences *>(w);
            for (int i = 0; i < texts().GetLanguageCount(); ++i)
                if (texts().LanguageID(i) == QLatin1String(languageId))
                    dialog->LanguageList()->setCurrentIndex(i);
            QAbstractButton *ok = nullptr;
            for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons())
                if (dialog->findChild<QDialogButtonBox *>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    ok = b;
            ASSERT_TRUE(ok);
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              ok->mapTo(dialog, ok->rect().center()));
        });
        frame()->OnCommand(ID_SETTINGS);
        EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
        QApplication::processEvents();
    }

    // What a window shows: its drawn texts, title, the entries of its lists
    // and the tips of its controls.
    static QStringList shownIn(QWidget &w)
    {
        QStringList out = drawnTexts(w) << w.windowTitle();
        // The picture folders' tree lists the computer's folders, which other
        // programs change meanwhile: its entries are no text of the program.
        for (auto *tree : w.findChildren<QTreeView *>())
            if (tree->isVisibleTo(&w) && qobject_cast<QFileSystemModel *>(tree->model()))
                for (const QString &entry : drawnTexts(*tree))
                    out.removeAll(entry);
        for (QWidget *c : w.findChildren<QWidget *>()) {
            if (!c->isVisibleTo(&w))
                continue;
            if (auto *combo = qobject_cast<QComboBox *>(c))
                for (int i = 0; i < combo->count(); ++i)
                    out << combo->itemText(i);
            if (!c->toolTip().isEmpty())
                out << c->toolTip();
        }
        return out;
    }
    // Everything the main window shows with each of its tool panes in front
    // (each brought there by a click on its switch), its menus, and the
    // product's properties and About windows.
    QStringList shownEverywhere()
    {
        QStringList out;
        for (int pane = 1; pane <= 6; ++pane) {
            QPushButton *sw = nullptr;
            for (auto *b : frame()->findChildren<QPushButton *>(QStringLiteral("switch%1").arg(1000 + pane)))
                if (b->isVisible())
                    sw = b;
            if (!sw)
                continue; // the product has no such pane
            QTest::mouseClick(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              sw->mapTo(frame(), sw->rect().center()));
            QApplication::processEvents();
            out << shownIn(*frame());
        }
        for (QAction *menu : frame()->menuBar()->actions()) {
            out << menu->text();
            for (QAction *a : menu->menu()->actions())
                if (!a->isSeparator() && a->isVisible())
                    out << a->text().section(QLatin1Char('\t'), 0, 0) << a->toolTip();
        }
        ModalDriver driver;
        // Photo prints have no properties to show: their entry is greyed.
        const bool properties = frame()->UpdateCommand(ID_BOOK_PROPERTIES).m_bEnabled;
        for (const char *kind : {"CBuchProterity", "CAboutDlg"})
            if (properties || kind != std::string_view("CBuchProterity"))
                driver.then(kind, [&](QWidget *w) {
                    QApplication::processEvents();
                    out << shownIn(*w);
                    static_cast<QDialog *>(w)->reject();
                });
        frame()->OnCommand(ID_BOOK_PROPERTIES);
        frame()->OnCommand(ID_APP_ABOUT);
        EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
        out.removeAll(QString());
        return out;
    }
    QString menuText(int id) const { return frame()->Action(id)->text(); }
};

// Each product in German, then English, then German again: in English nothing
// German is left (the calendar's week and year words, the yes/no lists, the
// pane switches' tips, the header with the page count, the About subtitle, the
// design templates' heading...), the two entries that name the product name
// it, and back in German every text is the one shown before the switch.
TEST_F(LanguageSwitch, EveryTextFollowsTheChosenLanguage)
{
    const struct {
        const char *product;
        TextKey properties, order;
    } products[] = {
        {"/buch", TextKey::WorkBookProterity, TextKey::OrderBook},
        {"/kalender", TextKey::WorkCalendarProperties, TextKey::OrderCalendar},
        {"/karte", TextKey::WorkCardProperties, TextKey::OrderCards},
        {"/poster", TextKey::WorkPosterProperties, TextKey::OrderPoster},
        {"/fotos", TextKey::WorkPhotoPrintsProperties, TextKey::OrderPhotoPrints},
    };
    for (const auto &p : products) {
        SCOPED_TRACE(p.product);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031);
        ASSERT_NO_FATAL_FAILURE(start(p.product));
        const QStringList german = shownEverywhere();
        EXPECT_EQ(menuText(ID_BOOK_PROPERTIES), text(p.properties));
        EXPECT_EQ(menuText(ID_ADD_TO_CART), text(p.order));

        chooseLanguage("2057");
        ASSERT_EQ(text(TextKey::ButtonYes), QStringLiteral("Yes"));
        QStringList english = shownEverywhere();
        EXPECT_EQ(KeyNameCheck(texts()).keyNamesIn(english), QStringList());
        QStringList left = germanIn(english);
        // The formats' names come from the catalogue, the same in every language.
        left.removeIf([&](const QString &t) {
            for (const FormatRecord &f : doc().m_formats)
                if (!f.m_strName.isEmpty() && t.contains(f.m_strName))
                    return true;
            return false;
        });
        left.removeDuplicates();
        EXPECT_EQ(left, QStringList());
        EXPECT_EQ(menuText(ID_BOOK_PROPERTIES), text(p.properties));
        EXPECT_EQ(menuText(ID_ADD_TO_CART), text(p.order));

        chooseLanguage("1031");
        QStringList again = shownEverywhere();
        QStringList before = german;
        std::sort(before.begin(), before.end());
        std::sort(again.begin(), again.end());
        before.removeDuplicates();
        again.removeDuplicates();
        QStringList lost, added;
        for (const QString &t : before)
            if (!again.contains(t))
                lost << t;
        for (const QString &t : again)
            if (!before.contains(t))
                added << t;
        EXPECT_EQ(added, QStringList()) << "shown only after the way through English";
        EXPECT_EQ(lost, QStringList()) << "shown only before";
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// What the program shows beyond the main window once English was chosen in
// Settings: every page of the product's wizard (its buttons, the card
// wizard's last page, the calendar wizard's way out) and the message for a
// project file that cannot be opened. Nothing German is left in them.
TEST_F(LanguageSwitch, WizardsAndMessagesFollowTheChosenLanguage)
{
    const struct {
        const char *product, *sheet, *project;
    } products[] = {
        {"/buch", "CAssisten_Buch", "album.qgb"},
        {"/kalender", "CAssisten_Kal", "jahr.qka"},
        {"/karte", "CAssisten_Kart", "gruss.qkr"},
    };
    for (const auto &p : products) {
        SCOPED_TRACE(p.product);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031);
        ASSERT_NO_FATAL_FAILURE(start(p.product));
        chooseLanguage("2057");
        ASSERT_EQ(text(TextKey::ButtonYes), QStringLiteral("Yes"));
        // "Start the wizard again?" Yes; every other box is confirmed.
        QStringList messages;
        qb::setMessageHandler([&](const qb::MsgRequest &r) {
            messages << r.text;
            return r.buttons == qb::MsgButtons::YesNo ? qb::MsgResult::Yes : qb::MsgResult::Ok;
        });
        QStringList shown;
        int pages = 0;
        ModalDriver driver;
        driver.then(p.sheet, [&](QWidget *w) {
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet);
            for (int i = 0; i < sheet->PageCount(); ++i) {
                if (!sheet->SetActivePage(i))
                    continue;
                QApplication::processEvents();
                ++pages;
                shown << shownIn(*sheet);
            }
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        frame()->OnCommand(ID_WIZARD);
        EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
        EXPECT_GT(pages, 3);
        shown.removeAll(QString());
        EXPECT_EQ(KeyNameCheck(texts()).keyNamesIn(shown), QStringList());
        QStringList left = germanIn(shown);
        left.removeDuplicates();
        EXPECT_EQ(left, QStringList());

        // A folder under a project's name: the file cannot be read.
        const QString unreadable = qpath(p.project);
        ASSERT_TRUE(QDir().mkpath(unreadable));
        messages.clear();
        doc().SetModifiedFlag(false);
        qb::queueFileDialogAnswer(unreadable);
        frame()->OnCommand(ID_FILE_OPEN);
        ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
        EXPECT_TRUE(messages[0].contains(unreadable)) << messages[0].toStdString();
        EXPECT_EQ(germanIn(messages), QStringList());
        EXPECT_EQ(KeyNameCheck(texts()).keyNamesIn(messages), QStringList());
        QDir(unreadable).removeRecursively();

        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// The calendar's start after English was chosen: the loading steps its splash
// shows, the one while the calendar pages are made included, are English.
TEST_F(LanguageSwitch, TheCalendarsStartStepsSpeakTheChosenLanguage)
{
    struct SplashSteps : QObject {
        QStringList texts;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (auto *s = qobject_cast<CSplashScreenEx *>(o);
                s && (e->type() == QEvent::Paint || e->type() == QEvent::Show))
                texts << s->Text();
            return false;
        }
    } steps;
    qApp->installEventFilter(&steps);
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057);
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    qApp->removeEventFilter(&steps);
    steps.texts.removeDuplicates();
    const QString making = text(TextKey::procedureKal);
    EXPECT_EQ(making, QStringLiteral("Creating the calendar pages"));
    EXPECT_TRUE(std::any_of(steps.texts.begin(), steps.texts.end(),
                            [&](const QString &t) { return t.endsWith(QLatin1Char('\n') + making); }))
        << steps.texts.join(" | ").toStdString();
    EXPECT_EQ(germanIn(steps.texts), QStringList());
}

// Qt's own file dialog (File > Open) writes a file's date in the language the
// program speaks, not in the system's: German after German was chosen,
// English after English.
TEST_F(LanguageSwitch, FileDialogDatesSpeakTheProgramsLanguage)
{
    const QString folder = qpath("bilder");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/urlaub.qgb");
    const QDateTime when(QDate(2025, 3, 5), QTime(10, 30));
    ASSERT_TRUE(qbtest::writeFileChangedAt(file, when));
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031);
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const struct {
        const char *id;
        QLocale locale;
    } languages[] = {{"1031", QLocale(QLocale::German, QLocale::Germany)}, {"2057", QLocale(QLocale::English)},
                     {"1031", QLocale(QLocale::German, QLocale::Germany)}};
    for (const auto &lang : languages) {
        SCOPED_TRACE(lang.id);
        chooseLanguage(lang.id);
        QString shown;
        ModalDriver driver;
        driver.then("QFileDialog", [&](QWidget *w) {
            auto *dialog = static_cast<QFileDialog *>(w);
            shown = qbtest::dateShownFor(dialog, folder, file);
            dialog->reject();
        });
        frame()->OnCommand(ID_FILE_OPEN);
        EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
        EXPECT_EQ(shown, lang.locale.toString(when.toLocalTime(), QLocale::ShortFormat));
    }
}

// The quality report of the wizards in its warning: the page and verdict
// columns stand one under the other in every row, the header's included, and
// no row is wrapped, with the longest names and words of either language.
TEST_F(LanguageSwitch, QualityReportColumnsLineUp)
{
    for (int language : {1031, 2057}) {
        SCOPED_TRACE(language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        using namespace qb::wizard;
        const QString report = QualityReportHeader(doc()) +
                               QualityReportLine(QStringLiteral("/a/Sommerferien_am_Meer_2024.jpeg"), 112, 2, doc()) +
                               QualityReportLine(QStringLiteral("/a/x.png"), 3, 1, doc()) +
                               QualityReportLine(QStringLiteral("/a/abcdef.jpg"), 24, 2, doc());
        std::vector<std::vector<int>> columns; // per row, where each column starts
        int wrapped = 0, cut = 0;
        ModalDriver driver;
        driver.then("CWarnungen2", [&](QWidget *w) {
            auto *edit = w->findChild<QPlainTextEdit *>();
            QApplication::processEvents();
            for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
                if (!b.text().contains(QLatin1Char('\t')))
                    continue;
                std::vector<int> starts;
                for (int i = 0; i < b.text().size(); ++i)
                    if (b.text()[i] == QLatin1Char('\t')) {
                        QTextCursor c(b);
                        c.setPosition(b.position() + i + 1);
                        starts.push_back(edit->cursorRect(c).x());
                    }
                columns.push_back(starts);
                wrapped += b.layout()->lineCount() > 1;
                QTextCursor end(b);
                end.setPosition(b.position() + b.length() - 1);
                cut += edit->cursorRect(end).x() > edit->viewport()->width();
            }
            static_cast<QDialog *>(w)->accept();
        });
        {
            CWarnungen2 warning; // a child of the main window: gone before the window
            warning.m_strMessage = report;
            warning.DoModal();
        }
        EXPECT_TRUE(driver.steps.empty());
        ASSERT_EQ(columns.size(), 4u) << report.toStdString();
        for (const auto &row : columns) {
            EXPECT_EQ(row.size(), 2u);
            EXPECT_EQ(row, columns.front()) << "a column does not line up";
        }
        EXPECT_LT(columns.front()[0], columns.front()[1]);
        EXPECT_EQ(wrapped, 0);
        EXPECT_EQ(cut, 0);
        frame()->close();
        m_app.reset();
    }
}

// On a screen 1024 pixels wide, the page view beside its panes is narrower
// than the footer's hint at the footer's font: the hint is drawn whole in
// both languages (smaller, or on two lines), in the strip right of the
// object buttons, as the view's painting lays it out. It was cut off after
// "Hatched margins are cut o".
TEST_F(LanguageSwitch, TheFootersHintIsWholeOnASmallScreen)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    frame()->resize(1024, 740);
    QApplication::processEvents();
    for (const char *language : {"1031", "2057"}) {
        SCOPED_TRACE(language);
        chooseLanguage(language);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->width() < 1024; }, 5000));
        const QString hint = text(TextKey::MainText15);
        const CDrelmoView::FooterHint drawn = m_view->FooterHintIn(m_view->size());
        QFont footer(QStringLiteral("Arial"));
        footer.setPixelSize(12);
        EXPECT_GT(QFontMetrics(footer).horizontalAdvance(hint), drawn.box.width())
            << "the view is wide enough for the hint at the footer's font: nothing here to fit";
        EXPECT_EQ(drawn.lines.join(QLatin1Char(' ')), hint);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(drawn.pixelSize);
        for (const QString &line : drawn.lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), drawn.box.width()) << line.toStdString();
        EXPECT_LE(int(drawn.lines.size()) * QFontMetrics(font).height(), drawn.box.height());
    }
}

} // namespace
