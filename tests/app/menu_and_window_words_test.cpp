// Words the user meets in both languages, in the program as it starts: every
// menu of the menu bar opened by a click on its title names each entry by an
// access key of its own, for every product; "Data upload" opens a window
// titled for the HTTP upload, not the FTP transfer; a calendar's week-number
// cells carry the German ordinal dot only in German; a picture dropped on an
// empty poster page asks in the program's language, spelled right.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "document/CalendarGrid.h"
#include "panels/PicListForm.h"
#include "platform/CommandTarget.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "transfer/LeftoverOrdersDialog.h"

#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>

#include <map>

using namespace qbtest;

namespace {

struct Language {
    int id;
    const char *name;
};
const Language kLanguages[] = {{1031, "German"}, {2057, "English"}};

class MenuAndWindowWords : public DesignerWindow {
protected:
    void startIn(const Language &language, const char *product)
    {
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language.id);
        ASSERT_NO_FATAL_FAILURE(start(product));
    }
    void stop()
    {
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
    // The access key of a menu text: the letter after a single '&', lower case; none: a null character.
    static QChar accessKey(const QString &text)
    {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != u'&')
                continue;
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
        return {};
    }
};

// Two entries of one open menu on the same key: the key picks the first and
// the user never reaches the second by keyboard.
TEST_F(MenuAndWindowWords, EveryMenuGivesEachEntryAnAccessKeyOfItsOwn)
{
    for (const Language &language : kLanguages) {
        for (const char *product : {"/buch", "/kalender", "/karte", "/poster", "/fotos"}) {
            SCOPED_TRACE(std::string(language.name) + " " + product);
            ASSERT_NO_FATAL_FAILURE(startIn(language, product));
            QMenuBar *bar = frame()->menuBar();
            std::map<QChar, QString> titles;
            for (QAction *title : bar->actions()) {
                QMenu *menu = title->menu();
                if (!menu || !title->isVisible())
                    continue;
                const QChar titleKey = accessKey(title->text());
                EXPECT_FALSE(titleKey.isNull()) << qPrintable(title->text());
                EXPECT_TRUE(titles.emplace(titleKey, title->text()).second)
                    << qPrintable(title->text()) << " and " << qPrintable(titles[titleKey]);
                click(bar, bar->actionGeometry(title).center());
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000))
                    << qPrintable(title->text());
                std::map<QChar, QString> taken;
                for (QAction *a : menu->actions()) {
                    if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
                        continue;
                    const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
                    const QChar key = accessKey(text);
                    if (key.isNull())
                        continue;
                    EXPECT_TRUE(taken.emplace(key, text).second)
                        << "in " << qPrintable(title->text()) << ": " << qPrintable(text) << " and "
                        << qPrintable(taken[key]) << " on " << qPrintable(QString(key));
                }
                menu->close();
                QTest::qWait(20);
            }
            stop();
        }
    }
}

// Order > Data upload opens the window that sends by HTTP: its title and
// heading say so, in the program's language.
TEST_F(MenuAndWindowWords, DataUploadWindowIsTitledForTheUpload)
{
    const struct {
        Language language;
        const char *title;
    } rows[] = {{kLanguages[0], "Datenübertragung per HTTP"}, {kLanguages[1], "Data transfer by HTTP"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language.name);
        ASSERT_NO_FATAL_FAILURE(startIn(row.language, "/buch"));
        ModalDriver driver;
        QString title;
        driver.then("CDialog_HTTP", [&](QWidget *w) {
            title = w->windowTitle();
            static_cast<QDialog *>(w)->reject();
        });
        chooseMenuCommand(ID_UPLOAD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty() && driver.steps.empty(); }, 5000));
        EXPECT_EQ(title, QString::fromUtf8(row.title));
        stop();
    }
}

// The week numbers of the calendar the program opens on: "53." is German,
// English writes "53".
TEST_F(MenuAndWindowWords, WeekNumbersCarryTheOrdinalDotOnlyInGerman)
{
    const struct {
        Language language;
        const char *first;
        bool dot;
    } rows[] = {{kLanguages[0], "53.", true}, {kLanguages[1], "53", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language.name);
        ASSERT_NO_FATAL_FAILURE(startIn(row.language, "/kalender"));
        // A month page of the calendar, made to show January 2027, which begins in week 53 of 2026.
        CPictureObjList *month = nullptr;
        for (CPictureObjList *candidate : doc().m_pages)
            if (!month && candidate->m_nMonthCode >= 1 && !candidate->m_rcGrid.isEmpty())
                month = candidate;
        ASSERT_TRUE(month);
        CPictureObjList &p = *month;
        p.m_nMonthCode = 1;
        p.m_nYear = 2027;
        p.m_bShowWeekNumbers = true;
        p.m_nWeekNumberPos = 3;
        std::vector<qb::PlacedText> placed;
        qb::CalendarGrid grid(p);
        grid.setTrace(&placed);
        ASSERT_TRUE(grid.BuildCalendarGrid());
        QStringList weeks;
        for (const qb::PlacedText &t : placed)
            if (t.layer == QLatin1String("weeknumbers"))
                weeks << t.text;
        ASSERT_FALSE(weeks.isEmpty());
        EXPECT_EQ(weeks.first(), QLatin1String(row.first));
        for (const QString &w : weeks)
            EXPECT_EQ(w.endsWith(QLatin1Char('.')), row.dot) << qPrintable(w);
        stop();
    }
}

// A picture dropped on an empty poster page: the question whether it fills the page.
TEST_F(MenuAndWindowWords, FillThePosterQuestionSpeaksTheProgramsLanguage)
{
    const struct {
        Language language;
        const char *question;
    } rows[] = {{kLanguages[0], "Wollen Sie das Bild über die ganze Seite platzieren?"},
                {kLanguages[1], "Do you want to place the picture over the whole page?"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language.name);
        ASSERT_NO_FATAL_FAILURE(startIn(row.language, "/poster"));
        ASSERT_EQ(page().GetCount(), 0);
        // The question answered No, as the user would who keeps the picture's size.
        QStringList asked;
        qb::setWarningHandler([&](const qb::WarningRequest &w) {
            asked << w.message;
            return qb::WarningAnswer{2, 0};
        });
        const auto restore = qScopeGuard([] { qb::setWarningHandler(nullptr); });
        // The picture list's drag of its first picture, let go over the page as
        // the platform delivers it (the list's drag ends at once offscreen).
        doc().m_strPictureFolder = qpath("bilder");
        QDir().mkpath(doc().m_strPictureFolder);
        QImage photo(600, 400, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        ASSERT_TRUE(photo.save(doc().m_strPictureFolder + QStringLiteral("/foto.jpg")));
        doc().m_folderPictures = {QStringLiteral("foto.jpg")};
        doc().m_bDragPicture = true;
        doc().m_nDragPicture = 0;
        ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, m_view->rect().center()),
                                      CPicListForm::kPictureMimeType, 0));
        ASSERT_EQ(page().GetCount(), 1);
        EXPECT_EQ(asked, QStringList{QString::fromUtf8(row.question)});
        stop();
    }
}

} // namespace
