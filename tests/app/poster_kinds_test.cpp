// The poster kinds of the shipped catalogue as a user meets them in the
// running designer: the poster start's dialog chooses each kind by its place
// in the list; a large poster (its number above 1034) is named a wall
// picture wherever the project's kind is chosen or its texts change - by the
// poster start, by the product properties and by a change of language - and
// its preview shows the margin its mounting corners take.
#include "ComboKeys.h"
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "app/DlgPreferences.h"
#include "app/DrelmoApp.h"
#include "panels/BuchProterity.h"
#include "panels/DlgFormatPoster.h"
#include "panels/DlgHGB.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>

namespace {

using qbtest::WizardWindows;

// The shipped kinds in the order of the catalogue.
const struct Kind {
    const char *name;
    int number;
    bool large;
    bool scrapbook;
} kKinds[] = {{"Poster", 9, false, false},
              {"Leinwand", 22, false, false},
              {"Scrapbook-Poster", 87, false, true},
              {"Gro\u00dfposter", 1035, true, false}};

class PosterKinds : public WizardWindows {
protected:
    static QPushButton *buttonWithText(QWidget *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == text)
                return b;
        return nullptr;
    }
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }
    // The poster's kind chosen in its product properties by its place, and OK clicked.
    void chooseKindInProperties(int place)
    {
        bool ran = false;
        m_driver.then("CBuchProterity", [&](QWidget *w) {
            auto *dialog = static_cast<CBuchProterity *>(w);
            ASSERT_NO_FATAL_FAILURE(qbtest::chooseByKeys(dialog->FormatCombo(), place));
            clickIn(dialog, buttonWithText(dialog, text(TextKey::ButtonOK)));
            ran = true;
        });
        frame()->OnCommand(ID_BOOK_PROPERTIES);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000)) << m_driver.seen.join(',').toStdString();
        QTest::qWait(50);
    }
    // Edit > Settings, the language with this identifier picked, OK clicked.
    void chooseLanguage(const char *languageId)
    {
        bool ran = false;
        m_driver.then("CDlgPreferences", [&](QWidget *w) {
            auto *dialog = static_cast<CDlgPreferences *>(w);
            const CLanguageTexts &t = *doc().m_pTexts;
            for (int i = 0; i < t.GetLanguageCount(); ++i)
                if (t.LanguageID(i) == QLatin1String(languageId))
                    dialog->LanguageList()->setCurrentIndex(i);
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QAbstractButton *ok = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    ok = b;
            ASSERT_TRUE(ok);
            clickIn(dialog, ok);
            ran = true;
        });
        frame()->OnCommand(ID_SETTINGS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000)) << m_driver.seen.join(',').toStdString();
        QTest::qWait(50);
    }
    void closeDesigner()
    {
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
};

// The poster start (the designer started on a poster with its wizard on): each
// kind, chosen by its place in the kind list with the arrow keys, lists its
// own formats; the last one clicked and "Weiter >" clicked, the project is a
// poster of that kind and size, a large poster is titled a wall picture and a
// scrapbook poster is laid out by its design.
TEST_F(PosterKinds, TheStartGivesEachKindByItsPlace)
{
    for (int place = 0; place < int(std::size(kKinds)); ++place) {
        const Kind &kind = kKinds[place];
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031));
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
        QString clicked;
        QStringList offered;
        bool ran = false;
        m_driver.then("CDlgFormatPoster", [&](QWidget *w) {
            auto *dialog = static_cast<CDlgFormatPoster *>(w);
            QComboBox *kinds = dialog->KindCombo();
            for (int i = 0; i < kinds->count(); ++i)
                offered << kinds->itemText(i);
            ASSERT_NO_FATAL_FAILURE(qbtest::chooseByKeys(kinds, place));
            QListWidget *list = dialog->FormatList();
            ASSERT_GT(list->count(), 0) << "the kind lists no format";
            QListWidgetItem *last = list->item(list->count() - 1);
            list->scrollToItem(last);
            clickIn(dialog, list->viewport(), list->visualItemRect(last).center());
            clicked = last->text();
            clickIn(dialog, buttonWithText(dialog, text(TextKey::ButtonNext)));
            ran = true;
        });
        m_app = std::make_unique<CDrelmoApp>();
        ASSERT_TRUE(qb::startProgram(*m_app, {QStringLiteral("/poster")}, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 20000)) << m_driver.seen.join(',').toStdString();
        QTest::qWait(50);
        EXPECT_EQ(offered, (QStringList{QStringLiteral("Poster"), QStringLiteral("Leinwand"), QStringLiteral("Scrapbook-Poster"),
                                        QString::fromUtf8("Gro\u00dfposter")}));
        const FormatRecord &f = doc().m_formats[doc().m_nFormat];
        EXPECT_EQ(f.m_nIdNr, kind.number) << f.m_strName.toStdString();
        EXPECT_EQ(f.m_strName, clicked);
        EXPECT_EQ(QSize(doc().m_nPageWidth, doc().m_nPageHeight), QSize(f.m_nPageWidth, f.m_nPageHeight));
        EXPECT_EQ(doc().m_strDefaultName, text(kind.large ? TextKey::MainText31 : TextKey::MainText30));
        // A scrapbook poster is laid out by its design, and its backgrounds
        // pane offers the designs in place of the colours.
        EXPECT_EQ(doc().m_bScrapbook, kind.scrapbook);
        EXPECT_EQ(doc().m_pages[0]->m_strBackgroundLeft.isEmpty(), !kind.scrapbook);
        auto *pane = frame()->findChild<CDlgHGB *>();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->List()->isHidden(), !kind.scrapbook);
        EXPECT_EQ(pane->Picker()->isHidden(), kind.scrapbook);
        closeDesigner();
    }
}

// A large poster is named a wall picture, a poster of another kind a poster,
// by every way its kind or its texts change: chosen in the product
// properties, and renamed in the new language when the language changes.
TEST_F(PosterKinds, ALargePosterIsNamedAWallPictureEveryWay)
{
    ASSERT_NO_FATAL_FAILURE(start("/poster"));
    const struct {
        const char *step;
        int place;                // the kind chosen in the properties; -1: none
        const char *language;     // the language chosen in Settings; nullptr: none
        const char *name;         // the project's name afterwards
    } steps[] = {
        {"large poster chosen", 3, nullptr, "Wandbild"},
        {"English", -1, "2057", "Wall picture"},
        {"canvas chosen", 1, nullptr, "Poster"},
        {"large poster chosen again", 3, nullptr, "Wall picture"},
        {"German", -1, "1031", "Wandbild"},
        {"poster chosen", 0, nullptr, "Poster"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        if (s.place >= 0) {
            ASSERT_NO_FATAL_FAILURE(chooseKindInProperties(s.place));
            EXPECT_EQ(doc().m_formats[doc().m_nFormat].m_nIdNr, kKinds[s.place].number);
        }
        if (s.language) {
            ASSERT_NO_FATAL_FAILURE(chooseLanguage(s.language));
        }
        EXPECT_EQ(doc().m_strDefaultName, QString::fromUtf8(s.name));
    }
    closeDesigner();
}

// The preview (Ctrl+? / Vorschau) of a poster of each kind, chosen in the
// product properties: a large poster's page shows the dotted line of its
// margin 197 units inside its left and right edges, the other kinds none.
TEST_F(PosterKinds, ThePreviewShowsALargePostersMargin)
{
    ASSERT_NO_FATAL_FAILURE(start("/poster"));
    for (int place = 0; place < int(std::size(kKinds)); ++place) {
        const Kind &kind = kKinds[place];
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(chooseKindInProperties(place));
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_nIdNr, kind.number);
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        QImage shown;
        QTransform map;
        bool ran = false;
        m_driver.then("CVorschau", [&](QWidget *w) {
            auto *dialog = static_cast<CVorschau *>(w);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            CVorschauView *view = dialog->View();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !view->FitPending(); }, 5000));
            QTest::qWait(100);
            shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            map = view->LogicalToDevice();
            dialog->reject();
            ran = true;
        });
        ASSERT_TRUE(frame()->OnCommand(ID_PREVIEW));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000)) << m_driver.seen.join(',').toStdString();
        ASSERT_FALSE(shown.isNull());
        // The dotted cut line's pixels in the column of a page x (and the one
        // beside it either way), along the middle third of the page's height.
        auto dotted = [&](int pageX) {
            const int x = map.map(QPointF(pageX, 0)).toPoint().x();
            const int top = map.map(QPointF(0, H / 3)).toPoint().y(), bottom = map.map(QPointF(0, 2 * H / 3)).toPoint().y();
            int n = 0;
            for (int y = std::max(0, top); y < std::min(shown.height(), bottom); ++y)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < shown.width() && (shown.pixel(x + dx, y) & 0xFFFFFF) == 0xD6D6D6)
                        ++n;
            return n;
        };
        EXPECT_GT(dotted(0), 10) << "no outline of the page";
        if (kind.large) {
            EXPECT_GT(dotted(197), 10) << "no margin at the left edge";
            EXPECT_GT(dotted(W - 197), 10) << "no margin at the right edge";
        } else {
            EXPECT_EQ(dotted(197), 0);
            EXPECT_EQ(dotted(W - 197), 0);
        }
    }
    closeDesigner();
}

} // namespace
