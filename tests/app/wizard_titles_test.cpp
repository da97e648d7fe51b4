// The book and card wizards' titles as a user steps through them in the
// running designer: after every Next and Back the window's title names the
// page shown, each page its own, in German and English (the calendar's walk
// is in wizard_windows_test.cpp).
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "wizards/BookWizard.h"
#include "wizards/CardWizard.h"

#include <initializer_list>
#include <set>
#include <vector>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

// The checks read their texts from doc(), so start() must have run before expectDistinct, title or
// stepThrough is called. Lists of titles are ordered by page index, because stepThrough uses the
// index to look up the expected text.
class WizardTitles : public WizardWindows {
protected:
    // Each page's title differs from every other page's, and none is a key's name.
    void expectDistinct(const std::vector<TextKey> &titles)
    {
        // Equal texts collapse in the set: six keys of which two share a title leave five entries,
        // and the size comparison below fails.
        std::set<QString> distinct;
        for (TextKey k : titles) {
            const QString t = doc().m_pTexts->Text(k);
            EXPECT_FALSE(t.isEmpty());
            // The prefix is compared with upper and lower case kept apart, so a real title that
            // begins with "Assistent" would fail here as well.
            EXPECT_FALSE(t.startsWith(QLatin1String("Ass"))) << "a key shown as its own name";
            distinct.insert(t);
        }
        EXPECT_EQ(distinct.size(), titles.size());
    }
    QString title(TextKey k) const { return doc().m_pTexts->Text(k); }
    // Next (or Back) to each page in turn: the title names each page as it is shown.
    void stepThrough(CWizardSheet &sheet, std::initializer_list<int> pages, const std::vector<TextKey> &titles,
                     bool forward)
    {
        // The list leaves out the page the sheet is on, since each round moves first and compares
        // afterwards. From the theme page, names, layout and last make three Nexts.
        for (int page : pages) {
            forward ? next(sheet) : back(sheet);
            // A step that lands elsewhere ends the walk here, before a title is compared with the
            // wrong page. It leaves only this function, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_EQ(sheet.GetActiveIndex(), page);
            EXPECT_EQ(sheet.windowTitle(), title(titles[size_t(page)]))
                << (forward ? "after Next to page " : "after Back to page ") << page;
        }
    }
};

TEST_F(WizardTitles, BookTitleFollowsThePageShown)
{
    // Written once, before the first start; both languages run with the same 30 pictures.
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 30));
    const std::vector<TextKey> titles = {TextKey::Ass0Caption, TextKey::Ass1Caption, TextKey::Ass2Caption,
                                         TextKey::Ass3Caption, TextKey::Ass35Caption, TextKey::Ass4Caption};
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/buch", language));
        expectDistinct(titles);
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            EXPECT_EQ(sheet.windowTitle(), title(titles[CAssisten_Buch::kFormatPage]));
            ASSERT_NO_FATAL_FAILURE(stepThrough(
                sheet, {CAssisten_Buch::kThemePage, CAssisten_Buch::kCoverPage, CAssisten_Buch::kPicturePage}, titles,
                true));
            CAssistent_Buch3 &pictures = *sheet.PicturePage();
            // The loader gets up to 20 seconds to finish, so that the click on the add-all button
            // does not meet a list still being filled.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pPane->m_pLoader->IsRunning(); }, 20000));
            click(sheet, pictures.m_pPane->m_pAddAll);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
            EXPECT_EQ(sheet.windowTitle(), title(TextKey::Ass4Caption)) << "after Next to the last page";
            // The way back goes from the last page straight to the picture page, as Next came.
            ASSERT_NO_FATAL_FAILURE(stepThrough(sheet,
                                                {CAssisten_Buch::kPicturePage, CAssisten_Buch::kCoverPage,
                                                 CAssisten_Buch::kThemePage, CAssisten_Buch::kFormatPage},
                                                titles, false));
        });
        // Window and program go away before the next round, whose start() brings up the other
        // language.
        frame()->close();
        m_app.reset();
    }
}

TEST_F(WizardTitles, CardTitleFollowsThePageShown)
{
    const std::vector<TextKey> titles = {TextKey::Ass_Kart0Caption, TextKey::Ass_Kart1Caption,
                                         TextKey::Ass_Kart2Caption, TextKey::Ass_Kart3Caption,
                                         TextKey::Ass_Kart4Caption};
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/karte", language));
        expectDistinct(titles);
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kart &>(s);
            EXPECT_EQ(sheet.windowTitle(), title(titles[CAssisten_Kart::kCountPage]));
            // The first step is taken with the wizard button instead of Next, so its index and
            // title are checked here by hand; stepThrough takes over from the theme page.
            click(sheet, sheet.CountPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            EXPECT_EQ(sheet.windowTitle(), title(titles[CAssisten_Kart::kThemePage]));
            ASSERT_NO_FATAL_FAILURE(stepThrough(
                sheet, {CAssisten_Kart::kNamesPage, CAssisten_Kart::kLayoutPage, CAssisten_Kart::kLastPage}, titles,
                true));
            // Unlike the way forward, Back covers the step to the count page too, so four pages
            // are listed against three.
            ASSERT_NO_FATAL_FAILURE(stepThrough(sheet,
                                                {CAssisten_Kart::kLayoutPage, CAssisten_Kart::kNamesPage,
                                                 CAssisten_Kart::kThemePage, CAssisten_Kart::kCountPage},
                                                titles, false));
        });
        frame()->close();
        m_app.reset();
    }
}

} // namespace
