// The book wizard run from the designer's menu on camera photos of every
// shape, clicked through as a user does it, ending in "edit the book": every
// picture of the book lies in its frame on its own page, none hangs past the
// spread's edge over another page, and no frame is left empty.
#include "DesignerFixture.h"
#include "FlatJpeg.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <map>

namespace {

class BookWizardFrames : public qbtest::DesignerTest {
protected:
    // A click at the middle of a widget of the sheet, made at that point of the sheet's window.
    static void click(CWizardSheet &sheet, QWidget *w)
    {
        ASSERT_TRUE(w->isVisible());
        const QPoint at = sheet.mapFromGlobal(w->mapToGlobal(w->rect().center()));
        QWidget *under = sheet.childAt(at);
        ASSERT_TRUE(under && (under == w || w->isAncestorOf(under))) << "something else lies over the button";
        QTest::mousePress(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
        QTest::mouseRelease(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
    }
    qbtest::ModalDriver m_driver;
};

TEST_F(BookWizardFrames, EveryPhotoLiesInItsFrameOnItsPage)
{
    // Sorted by name as the picture page lists them: page m takes the m-th.
    const struct {
        const char *name;
        int w, h;
    } photos[] = {
        {"a_3zu2.jpg", 6000, 4000},      {"b_3zu2.jpg", 6000, 4000},         {"c_hoch.jpg", 4000, 6000},
        {"d_panorama.jpg", 16000, 4000}, {"e_4zu3.jpg", 8000, 6000},         {"f_klein.jpg", 1500, 1000},
        {"g_3zu2.jpg", 6000, 4000},      {"h_hochpanorama.jpg", 1500, 12000}, {"i_flach.jpg", 12000, 1500},
    };
    const QString folder = qpath("fotos");
    QDir().mkpath(folder);
    for (const auto &p : photos)
        qbtest::writeFile((folder + QLatin1Char('/') + QLatin1String(p.name)).toStdString(),
                          qbtest::flatJpeg(p.w, p.h, 200, 120, 40));
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
    // "Start the wizard again?" yes; "save the untouched project first?" no; notes read.
    qb::setMessageHandler([this](const qb::MsgRequest &r) {
        m_messages << r.text;
        if (r.buttons != qb::MsgButtons::YesNo)
            return qb::MsgResult::Ok;
        return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
    });

    bool walked = false;
    m_driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        auto finish = qScopeGuard([&] {
            walked = true;
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            click(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        ASSERT_EQ(pictures.m_pFolderList->count(), int(std::size(photos)));
        click(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), int(std::size(photos)));
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            click(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        click(sheet, sheet.LastPage()->m_pEdit); // the book is made and opened in the designer
    });
    frame()->OnCommand(ID_WIZARD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000));
    ASSERT_GE(doc().m_nPageCount, int(std::size(photos)) / 2 + 1) << m_messages.join('|').toStdString();

    const FormatRecord &format = doc().m_formats[doc().m_nFormat];
    const int W = format.m_nPageWidth, H = format.m_nPageHeight;
    std::map<std::pair<int, bool>, QStringList> picturesOn; // (spread, right half)
    for (int s = 1; s <= doc().m_nPageCount; ++s) {
        for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects()) {
            if (o->m_bBackground)
                continue;
            const PageRect b = o->GetBoundsRect();
            const bool right = b.left + b.Width() / 2 >= W / 2;
            SCOPED_TRACE(testing::Message() << "spread " << s << (right ? " right " : " left ") << b.left << ","
                                            << b.top << "-" << b.right << "," << b.bottom << " "
                                            << qPrintable(QFileInfo(o->m_strPicturePath).fileName()));
            EXPECT_TRUE(b.left >= (right ? W / 2 : 0) && b.right <= (right ? W : W / 2) && b.top >= 0 &&
                        b.bottom <= H)
                << "past its page";
            if (!o->m_bText && !o->m_bPlaceholder)
                picturesOn[{s, right}] << QFileInfo(o->m_strPicturePath).fileName();
        }
    }
    for (size_t i = 0; i < std::size(photos); ++i) {
        const int m = int(i) + 1;
        const std::pair<int, bool> half = m % 2 ? std::pair{(m + 1) / 2, true} : std::pair{m / 2 + 1, false};
        EXPECT_EQ(picturesOn[half], QStringList{QLatin1String(photos[i].name)})
            << "page " << m << " on spread " << half.first << (half.second ? " right" : " left");
    }
    EXPECT_EQ(picturesOn.size(), std::size(photos));
}

} // namespace
