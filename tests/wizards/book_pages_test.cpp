// The book wizard's cover, caption and last pages, the text dialog and the
// calendar preview, offscreen: a walk to the last page that generates the
// book, the generate-once protocol and the mends of these pages.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"
#include "document/QualityIcons.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"
#include "view/FontPreviewCombo.h"
#include "view/HyperLink.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookWizard.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardPreview.h"
#include "wizards/WizardStarter.h"
#include "wizards/WizardTextDialog.h"
#include "wizards/WizardText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QLabel>
#include <QRadioButton>
#include <QComboBox>
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <QFileInfo>

using namespace qb::wizard;

namespace {

class BookPagesTest : public qbtest::ProductTest {
protected:
    BookPagesTest() : ProductTest("/buch") {}
    QString folderOf(int count, QSize size = {640, 480})
    {
        for (int i = 0; i < count; ++i) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(QColor(30 * i, 100, 150));
            img.save(QString::fromStdString(m_pics / ("bild" + std::to_string(10 + i) + ".jpg")), "JPG");
        }
        return QString::fromStdString(m_pics.path().string());
    }
    int ordinaryFormat()
    {
        for (int i = 0; i < CDrelmoDoc::kFormats && !doc().m_formats[i].m_strName.isEmpty(); ++i)
            if (!IsCcFormat(doc().m_formats[i]) && !IsScrapbookFormat(doc().m_formats[i]))
                return i;
        return -1;
    }
    // Format, design, cover, pictures, last page.
    void walkToLastPage(CAssisten_Buch &sheet, int format, int pictures)
    {
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(format, true);
        sheet.PressNext();
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 *page = sheet.PicturePage();
        page->SetFolder(folderOf(pictures));
        qbtest::waitForThumbnails(page->m_pLoader);
        QList<int> rows;
        for (int i = 0; i < pictures; ++i)
            rows << i;
        page->AddPictures(rows);
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
    }
    int placedPictures()
    {
        int n = 0;
        for (int s = 1; s <= doc().m_nPageCount; ++s)
            for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects())
                n += !o->m_bText && !o->m_bPlaceholder && !o->m_strPicturePath.isEmpty();
        return n;
    }

    qbtest::TempDir m_pics;
};

// From the starter through every page to the last page, whose cart button
// generates the book, and the starter keeps it.
TEST_F(BookPagesTest, WalkToTheEndAndGenerate)
{
    const int format = ordinaryFormat();
    ASSERT_GE(format, 0);
    int carts = 0, previews = 0;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.addToCart = [&] {
        ++carts;
        // The cart takes a finished book.
        EXPECT_EQ(placedPictures(), 3);
        return true;
    };
    hooks.preview = [&] { ++previews; };
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        walkToLastPage(sheet, format, 3);
        CAssistent_Buch4 *last = sheet.LastPage();
        // Cancel is off on the last page.
        EXPECT_FALSE(sheet.Button(CWizardSheet::kIdCancel)->isEnabled());
        last->m_pPreviewButton->click();
        last->m_pPreviewButton->click();
        EXPECT_EQ(previews, 2);
        EXPECT_EQ(last->m_nGenerations, 1); // generated once
        EXPECT_TRUE(doc().m_bWizardFinished);
        last->m_pOrder->click();
        EXPECT_EQ(last->m_nGenerations, 1); // the cart takes the previewed book
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    EXPECT_EQ(carts, 1);
    EXPECT_EQ(placedPictures(), 3);
    EXPECT_EQ(doc().m_nFormat, format);
    EXPECT_TRUE(doc().IsModified());
}

// The quality the wizard reports is the quality the page view marks: the
// book generated through the last page is rated picture by picture as the page
// view rates it, and at the boundaries of the rule both agree exactly.
TEST_F(BookPagesTest, WizardReportAndPageViewRateAlike)
{
    CDrelmoView view(nullptr, &doc());
    const bool warnings = doc().m_bWarnings;
    doc().m_bWarnings = false; // the view's own level-2 warning is not under test
    auto viewLevel = [&](const CPictureObj &o) {
        CPictureObj copy;
        o.CopyTo(&copy);
        copy.m_nQuality = -1;
        view.CheckPrintQuality(&copy);
        return copy.m_nQuality;
    };

    // At each boundary: 1.5 page units per shown pixel is still good, a hair
    // more is fair, a hair less than 3 is fair, 3 is poor - for whole
    // pictures, pictures cropped to their frame and page backgrounds.
    struct Case {
        int w, h;      // the frame on the page
        int pw, ph;    // the picture's pixels
        QRect crop;    // the part shown; empty: the whole picture
        bool background;
        int level;
    } cases[] = {
        {1500, 1000, 1000, 800, {}, false, 0},
        {1501, 1000, 1000, 800, {}, false, 1},
        {2999, 1000, 1000, 800, {}, false, 1},
        {3000, 1000, 1000, 800, {}, false, 2},
        {1000, 1200, 1000, 800, {}, false, 0},
        {1000, 1201, 1000, 800, {}, false, 1},
        {1000, 2400, 1000, 800, {}, false, 2},
        // Half the width shown across the frame: twice the page units per pixel.
        {750, 1000, 1000, 800, {0, 0, 500, 800}, false, 0},
        {751, 1000, 1000, 800, {0, 0, 500, 800}, false, 1},
        {1499, 1000, 1000, 800, {250, 0, 500, 800}, false, 1},
        {1500, 1000, 1000, 800, {250, 0, 500, 800}, false, 2},
        {1000, 1200, 1000, 800, {0, 200, 1000, 400}, false, 2},
        {1500, 1200, 1000, 800, {}, true, 0},
        {1501, 1200, 1000, 800, {}, true, 1},
        {3000, 1200, 1000, 800, {}, true, 2},
    };
    for (const Case &c : cases) {
        CPictureObj o;
        o.SetImageSize(c.pw, c.ph);
        o.m_rcCrop = c.crop.isEmpty() ? QRect(0, 0, c.pw, c.ph) : c.crop; // as a loaded picture has
        o.m_bBackground = c.background;
        const PageRect r(200, 300, 200 + c.w, 300 + c.h);
        o.SetBoundsRect(r);
        o.SetAreaRect(r);
        o.SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom), QPointF(r.left, r.bottom));
        o.m_nQuality = -1;
        RateObjectQuality(&o);
        EXPECT_EQ(o.m_nQuality, c.level) << c.w << "x" << c.h << " of " << c.pw << "x" << c.ph;
        EXPECT_EQ(viewLevel(o), c.level) << c.w << "x" << c.h << " of " << c.pw << "x" << c.ph;
    }

    // A book of pictures from tiny to large, generated by the last page's preview.
    const std::vector<int> widths = {160, 320, 480, 640, 900, 1200, 1600, 2400, 3600};
    for (size_t i = 0; i < widths.size(); ++i) {
        QImage img(QSize(widths[i], widths[i] * 3 / 4), QImage::Format_RGB32);
        img.fill(QColor(20 * int(i), 90, 160));
        ASSERT_TRUE(img.save(QString::fromStdString(m_pics / ("q" + std::to_string(10 + i) + ".jpg")), "JPG"));
    }
    const int format = ordinaryFormat();
    ASSERT_GE(format, 0);
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.preview = [] {};
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(format, true);
        sheet.PressNext();
        sheet.PressNext();
        sheet.PressNext();
        CAssistent_Buch3 *page = sheet.PicturePage();
        page->SetFolder(QString::fromStdString(m_pics.path().string()));
        qbtest::waitForThumbnails(page->m_pLoader);
        QList<int> rows;
        for (int i = 0; i < int(widths.size()); ++i)
            rows << i;
        page->AddPictures(rows);
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        qb::clearShownWarnings();
        qb::queueWarningAnswer(qb::WarningAnswer{1, 0});
        sheet.LastPage()->m_pPreviewButton->click();
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    doc().m_bWarnings = false;
    ASSERT_EQ(qb::shownWarnings().size(), 1); // some of them print poorly
    const QStringList lines = qb::shownWarnings()[0].message.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    const QString fair = Text(doc(), TextKey::Ass4Text26), poor = Text(doc(), TextKey::Ass4Text25);
    std::set<int> seen;
    int placed = 0;
    for (int s = 1; s <= doc().m_nPageCount; ++s) {
        for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects()) {
            if (o->m_bText || o->m_bPlaceholder || o->m_strPicturePath.isEmpty())
                continue;
            ++placed;
            const QString name = QFileInfo(o->m_strPicturePath).fileName();
            EXPECT_EQ(o->m_nQuality, viewLevel(*o)) << name.toStdString();
            seen.insert(o->m_nQuality);
            QString reported;
            for (const QString &l : lines)
                if (l.startsWith(name + QLatin1Char('\t')))
                    reported = l;
            if (o->m_nQuality == 0)
                EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
            else
                EXPECT_TRUE(reported.endsWith(o->m_nQuality == 2 ? poor : fair)) << name.toStdString() << ": " << reported.toStdString();
        }
    }
    EXPECT_EQ(placed, int(widths.size()));
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2})) << "the pictures should span every level";
    doc().m_bWarnings = warnings;
}

// The last page in both languages: the CC formats show the picture of the
// steps that follow with its five captions, the help link and the words beside
// preview and order; the other formats show the words over their three buttons.
// Every one of these is a real text, shown whole.
TEST_F(BookPagesTest, LastPageWordsAndTheCcSteps)
{
    // The shipped catalogue has no CC format: the second format becomes one.
    const int ordinary = ordinaryFormat();
    const int cc = ordinary == 1 ? 2 : 1;
    FormatRecord &ccFormat = doc().m_formats[cc];
    ccFormat = doc().m_formats[ordinary];
    ccFormat.m_strCode = QStringLiteral("CC");
    ccFormat.m_strName = QStringLiteral("Kreativbuch");
    auto whole = [](const QLabel *l) {
        EXPECT_TRUE(l->isVisible()) << l->text().toStdString();
        EXPECT_FALSE(l->text().isEmpty());
        EXPECT_FALSE(l->text().contains(QLatin1String("Ass4Text"))) << l->text().toStdString();
        if (l->wordWrap()) {
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << "clipped: " << l->text().toStdString();
        } else {
            EXPECT_LE(l->sizeHint().width(), l->width()) << "clipped: " << l->text().toStdString();
            EXPECT_LE(l->sizeHint().height(), l->height()) << "clipped: " << l->text().toStdString();
        }
    };
    // The label showing a text, the shown one where two layouts hold it.
    auto labelOf = [](QWidget *page, const QString &text) -> QLabel * {
        QLabel *found = nullptr;
        for (QLabel *l : page->findChildren<QLabel *>())
            if (l->text() == text && (!found || l->isVisible()))
                found = l;
        return found;
    };
    for (const char *language : {"Deutsch", "English"}) {
        SCOPED_TRACE(language);
        bool loaded = false;
        for (int i = 0; i < doc().m_pTexts->GetLanguageCount(); ++i)
            if (doc().m_pTexts->LanguageFolder(i) == QLatin1String(language))
                loaded = doc().m_pTexts->Load(i);
        ASSERT_TRUE(loaded);
        CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
        sheet.show();
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(cc, true);
        sheet.SetActivePage(CAssisten_Buch::kLastPage);
        CAssistent_Buch4 *last = sheet.LastPage();

        // The steps picture from the language's images folder, at its own size.
        ASSERT_NE(last->m_pInfoPicture, nullptr);
        EXPECT_TRUE(last->m_pInfoPicture->isVisible());
        EXPECT_EQ(last->m_pInfoPicture->pixmap().size(), QSize(591, 185));
        EXPECT_EQ(last->m_pInfoPicture->geometry(), QRect(15, 260, 591, 185));
        for (TextKey key : {TextKey::Ass4TextCC4, TextKey::Ass4TextCC5, TextKey::Ass4TextCC6, TextKey::Ass4TextCC7,
                            TextKey::Ass4TextCC8}) {
            QLabel *l = labelOf(last, Text(doc(), key));
            ASSERT_NE(l, nullptr) << int(key);
            whole(l);
            EXPECT_GE(l->y(), last->m_pInfoPicture->geometry().bottom() - 1); // under the picture
        }
        EXPECT_TRUE(last->m_pHelpLink->isVisible());
        auto *help = qobject_cast<CHyperLink *>(last->m_pHelpLink);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->GetURL().startsWith(QStringLiteral("https://")));
        EXPECT_EQ(help->text(), Text(doc(), TextKey::Ass4TextCC9));
        for (auto [way, button] : {std::pair{WayOut::Preview, last->m_pPreviewButton}, std::pair{WayOut::Order, last->m_pOrder}}) {
            QLabel *l = labelOf(last, WayOutCaption(doc(), way));
            ASSERT_NE(l, nullptr);
            whole(l);
            EXPECT_GE(l->x(), button->geometry().right()); // beside its button
            EXPECT_TRUE(l->geometry().contains(QPoint(l->x() + 1, button->geometry().center().y())));
        }
        EXPECT_FALSE(labelOf(last, WayOutCaption(doc(), WayOut::Edit))->isVisible());
        for (QLabel *mark : last->m_qualityMarks)
            EXPECT_FALSE(mark->isVisible());

        // Another format: the steps go, the words stand over the three buttons.
        sheet.FormatPage()->OnFormatChanged(ordinary, true);
        sheet.SetActivePage(CAssisten_Buch::kFormatPage);
        sheet.SetActivePage(CAssisten_Buch::kLastPage);
        EXPECT_FALSE(last->m_pInfoPicture->isVisible());
        EXPECT_FALSE(last->m_pHelpLink->isVisible());
        EXPECT_FALSE(labelOf(last, Text(doc(), TextKey::Ass4TextCC8))->isVisible());
        // The legend shows the very marks the page view puts on pictures of each level.
        for (int level = 0; level < 3; ++level) {
            QLabel *mark = last->m_qualityMarks[size_t(level)];
            EXPECT_TRUE(mark->isVisible());
            EXPECT_EQ(mark->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                      QualityIcon(QualityIconForLevel(level)).convertToFormat(QImage::Format_ARGB32));
        }
        for (auto [way, button] : {std::pair{WayOut::Edit, last->m_pEdit}, std::pair{WayOut::Preview, last->m_pPreviewButton},
                                   std::pair{WayOut::Order, last->m_pOrder}}) {
            QLabel *over = labelOf(last, WayOutCaption(doc(), way));
            ASSERT_NE(over, nullptr);
            whole(over);
            EXPECT_LE(over->geometry().bottom(), button->y());
            EXPECT_LT(std::abs(over->geometry().center().x() - button->geometry().center().x()), 20);
        }
        sheet.hide();
    }
}

// Finish with the edit button: the starter's fill builds the book.
TEST_F(BookPagesTest, EditButtonLetsTheStarterFill)
{
    const int format = ordinaryFormat();
    StarterHooks hooks;
    hooks.firstStart = true;
    int counter = 40; // the page view's running object number
    hooks.objectCounter = &counter;
    int generations = -1;
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        walkToLastPage(sheet, format, 4);
        sheet.LastPage()->m_pOn->click();
        sheet.LastPage()->m_pSize->setCurrentText(QStringLiteral("36"));
        sheet.LastPage()->m_pEdit->click();
        generations = sheet.LastPage()->m_nGenerations;
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    EXPECT_EQ(generations, 0);
    EXPECT_EQ(placedPictures(), 4);
    // The fill numbers its objects on from the view's counter.
    int lowest = 1 << 30, created = 0;
    for (int s = 0; s <= doc().m_nPageCount; ++s)
        for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects())
            if (!o->m_bPlaceholder && !o->m_strPicturePath.isEmpty()) {
                lowest = std::min(lowest, o->m_nReserved1);
                ++created;
            }
    EXPECT_EQ(lowest, 40);
    EXPECT_EQ(counter, 40 + created);
    EXPECT_TRUE(doc().m_bPageNumbers);
    EXPECT_EQ(doc().m_nPageNumberSize, 144);
}

TEST_F(BookPagesTest, OfflineOrderGeneratesFirstAndBackStartsAgain)
{
    const int format = ordinaryFormat();
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    int orders = 0;
    sheet.m_finishHooks.orderOffline = [&] {
        ++orders;
        EXPECT_TRUE(doc().m_bWizardFinished);
        EXPECT_EQ(placedPictures(), 2);
    };
    walkToLastPage(sheet, format, 2);
    CAssistent_Buch4 *last = sheet.LastPage();
    EXPECT_TRUE(last->m_pOffline->isHidden());
    last->RevealOfflineOrder();
    EXPECT_FALSE(last->m_pOffline->isHidden());

    // Preview, Back: the project starts over with the kept format; preview generates again.
    last->m_pPreviewButton->click();
    EXPECT_EQ(placedPictures(), 2);
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_EQ(doc().m_nFormat, format);
    EXPECT_EQ(placedPictures(), 0);
    sheet.PressNext();
    last->m_pOffline->click();
    EXPECT_EQ(orders, 1);
    EXPECT_EQ(last->m_nGenerations, 2);
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultFinish);
}

TEST_F(BookPagesTest, CancelledOrDeclinedGenerationNeverReachesTheCart)
{
    const int format = ordinaryFormat();
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    int carts = 0;
    sheet.m_finishHooks.addToCart = [&] {
        ++carts;
        return true;
    };
    walkToLastPage(sheet, format, 2);
    CAssistent_Buch4 *last = sheet.LastPage();
    qb::setProgressCancelAfter(10);
    last->m_pOrder->click();
    qb::setProgressCancelAfter(-1);
    EXPECT_EQ(carts, 0);
    EXPECT_FALSE(sheet.IsEnded());
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_EQ(placedPictures(), 0);

    // Tiny pictures: the quality report comes; declining it goes back to the cover page.
    for (int i = 0; i < 2; ++i) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(sheet.PicturePage()->m_choices.chosen[i], "JPG");
    }
    qb::queueWarningAnswer(qb::WarningAnswer{2, 0});
    last->m_pOrder->click();
    EXPECT_EQ(carts, 0);
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_EQ(doc().m_nFormat, format);
}

TEST_F(BookPagesTest, TextDialogKeepsTheCallersFont)
{
    const QStringList families = CFontPreviewCombo::ListedFamilies();
    ASSERT_GE(families.size(), 2);
    const QString face = families.value(1);
    {
        CAssistentText dlg(&doc());
        dlg.m_strText = QStringLiteral("Zeile 1\r\nZeile 2");
        dlg.m_strFont = face;
        dlg.m_crText = 0x123456;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.m_pFontBox->currentText(), face);
        EXPECT_EQ(dlg.m_pEdit->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
        EXPECT_TRUE(dlg.m_pNameButton->isHidden()); // not a card
        EXPECT_EQ(dlg.windowTitle(), Text(doc(), TextKey::Ass2Text10));
        dlg.accept();
        EXPECT_EQ(dlg.m_strFont, face);
        EXPECT_EQ(dlg.m_strText, QStringLiteral("Zeile 1\r\nZeile 2"));
        EXPECT_EQ(dlg.m_crText, 0x123456u);
    }
    {
        // A new frame starts with Arial; a picked face and colour come back.
        CAssistentText dlg(&doc());
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.m_strFont, QStringLiteral("Arial"));
        dlg.m_pFontBox->setCurrentText(face);
        dlg.OnColourSelEndOK(0xFF);
        dlg.m_pEdit->setPlainText(QString());
        dlg.accept();
        EXPECT_EQ(dlg.m_strFont, face);
        EXPECT_EQ(dlg.m_crText, 0xFFu);
        EXPECT_TRUE(dlg.m_strText.isEmpty());
    }
    {
        // Cards: each click appends one more placeholder.
        doc().m_nProductType = ProductCards;
        CAssistentText dlg(&doc());
        dlg.m_strText = QStringLiteral("Liebe ");
        dlg.OnInitDialog();
        EXPECT_FALSE(dlg.m_pNameButton->isHidden());
        dlg.m_pNameButton->click();
        dlg.m_pNameButton->click();
        dlg.accept();
        EXPECT_EQ(dlg.m_strText, QStringLiteral("Liebe <NAME><NAME>"));
        doc().m_nProductType = ProductBook;
    }
}

TEST_F(BookPagesTest, CoverGeometryAndPlaceholderSizes)
{
    struct Case {
        int pw, ph;
        CoverGeometry g;
    } cases[] = {
        {540, 400, {540, 400, 0, 0}},
        {1000, 1000, {400, 400, 70, 0}},
        {2000, 500, {540, 135, 0, 132}},
        {0, 0, {540, 400, 0, 0}}, // no cover picture: no ratio of nothing
    };
    for (const Case &c : cases) {
        const CoverGeometry g = ComputeCoverGeometry(c.pw, c.ph);
        EXPECT_EQ(std::tie(g.W, g.H, g.offX, g.offY), std::tie(c.g.W, c.g.H, c.g.offX, c.g.offY)) << c.pw << "x" << c.ph;
    }
    auto huge = [](int) { return QSizeF(1e6, 1e6); };
    EXPECT_EQ(PlaceholderPointSize(PlaceholderKind::Picture, 10, 10, huge), 1); // ends at 1 point
    EXPECT_EQ(PlaceholderPointSize(PlaceholderKind::Text, 10, 10, huge), 7);
    auto small = [](int p) { return QSizeF(p, p); };
    EXPECT_EQ(PlaceholderPointSize(PlaceholderKind::Picture, 100, 100, small), 19);
    // A measured width below 5 stops the picture search.
    EXPECT_EQ(PlaceholderPointSize(PlaceholderKind::Picture, 1, 1, [](int p) { return QSizeF(p < 15 ? 4 : 100, 1); }), 13);
}

TEST_F(BookPagesTest, CoverPageSlotsAndPictures)
{
    const int format = ordinaryFormat();
    doc().m_nFormat = format;
    ThemeRecord theme = doc().m_themes.value(0);
    theme.m_picItems = {};
    theme.m_textItems = {};
    for (int i = 0; i < 3; ++i)
        theme.m_picItems[size_t(i)] = PictureFrameRecord{float(55 + 12 * i), 10, 10, 20, 0};
    theme.m_textItems[0] = TextFrameRecord{60, 80, 30, 10, 0, QStringLiteral("Arial"), 0};
    doc().m_themes[0] = theme;
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    sheet.Start();
    sheet.ThemePage()->m_choices.m_nTheme = 0;
    sheet.SetActivePage(CAssisten_Buch::kCoverPage);
    CAssistent_Buch2 *cover = sheet.CoverPage();
    for (int s = 0; s < 3; ++s)
        EXPECT_FALSE(cover->m_slotImage[size_t(s)].isNull()) << s;
    EXPECT_TRUE(cover->m_slotImage[3].isNull());
    EXPECT_FALSE(cover->m_slotImage[10].isNull());
    EXPECT_TRUE(cover->m_slotImage[11].isNull());
    cover->grab(); // paints, which makes the frames clickable
    EXPECT_EQ(cover->SlotAt(cover->SlotFrame(1).center()), 1);
    EXPECT_EQ(cover->SlotAt(QPoint(2, 2)), -1);

    // A picture that cannot be decoded is told and not stored.
    QFile bad(QString::fromStdString(m_pics / "bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xd8 nothing");
    bad.close();
    qb::clearShownMessages();
    EXPECT_FALSE(cover->SetSlotPicture(0, bad.fileName()));
    EXPECT_EQ(qb::shownMessages().size(), 1);
    EXPECT_TRUE(cover->m_choices.m_strPicture[0].isEmpty());
    const QString good = folderOf(1) + QStringLiteral("/bild10.jpg");
    qb::queueFileDialogAnswer(good);
    cover->EditSlot(1);
    EXPECT_EQ(cover->m_choices.m_strPicture[1], good);

    // A text through the dialog; deleting it keeps font and colour.
    cover->m_textDialog = [](CAssistentText &dlg) {
        dlg.OnInitDialog();
        dlg.m_pEdit->setPlainText(QStringLiteral("Titel"));
        dlg.OnColourSelEndOK(0xFF0000);
        dlg.accept();
        return int(QDialog::Accepted);
    };
    cover->EditSlot(10);
    EXPECT_EQ(cover->m_choices.m_strText[0], QStringLiteral("Titel"));
    EXPECT_EQ(cover->m_choices.m_crText[0], 0xFF0000u);
    cover->m_nMenuSlot = 10;
    cover->OnDeleteSlot();
    EXPECT_TRUE(cover->m_choices.m_strText[0].isEmpty());
    EXPECT_EQ(cover->m_choices.m_strFont[0], QStringLiteral("Arial"));
    EXPECT_EQ(cover->m_choices.m_crText[0], 0xFF0000u);

    // Another design: placeholders again, the choices stay for the generator.
    sheet.SetActivePage(CAssisten_Buch::kThemePage);
    sheet.ThemePage()->m_choices.m_nTheme = 1;
    sheet.SetActivePage(CAssisten_Buch::kCoverPage);
    EXPECT_EQ(cover->m_choices.m_strPicture[1], good);
    EXPECT_EQ(sheet.Inputs().cover, &cover->m_choices);
}

TEST_F(BookPagesTest, CaptionPageAndTheCcStartOver)
{
    FormatRecord &cc = doc().m_formats[1];
    cc.m_strCode = QStringLiteral("CC");
    cc.m_strName = QStringLiteral("Kreativbuch");
    doc().m_nFormat = 1;
    const QString folder = folderOf(2);
    doc().m_selectedPictures = {folder + QStringLiteral("/bild10.jpg"), folder + QStringLiteral("/bild11.jpg")};
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    sheet.Start();
    doc().m_nFormat = 1; // the format page starts on format 0
    sheet.PicturePage()->m_choices.m_nPageCount = 36;
    sheet.PicturePage()->m_choices.m_bCcFileNameCaptions = true;
    sheet.PicturePage()->m_choices.m_bCcPageNumbers = true;
    sheet.SetActivePage(CAssisten_Buch::kCaptionPage);
    CAssistent_Buch35 *page = sheet.CaptionPage();
    EXPECT_EQ(page->m_choices.m_astrCaptions[0], QStringLiteral("bild10.jpg"));
    EXPECT_EQ(page->m_choices.m_astrCaptions[1], QStringLiteral("bild11.jpg"));
    EXPECT_TRUE(page->m_choices.m_astrCaptions[2].isEmpty());
    EXPECT_EQ(page->m_choices.m_abPageNumber[207], 1);
    // Four quarter turns are a full turn.
    for (int i = 0; i < 4; ++i)
        page->OnRotate(90);
    EXPECT_EQ(page->m_choices.m_anRotation[0], 0);
    // Typing clears the file-name flag; a long text is cut to 72 characters and "...".
    page->m_pCaption->setMaxLength(1000);
    page->OnCaptionChange(QString(80, QLatin1Char('x')));
    EXPECT_EQ(page->m_choices.m_astrCaptions[0], QString(72, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(page->m_choices.m_abFileNameCaption[0], 0);
    for (int i = 0; i < 40; ++i)
        page->OnNextPage();
    EXPECT_EQ(page->m_choices.m_nCurrentPage, 35); // stops at the last page
    page->OnAlign(2);
    // The start-over clears every page's entry, the last ones too.
    page->m_choices.m_astrCaptions[200] = QStringLiteral("spät");
    page->m_choices.m_anRotation[207] = 90;
    page->m_choices.m_abFullPathCaption[150] = 1;
    qb::queueWarningAnswer(qb::WarningAnswer{1, 0});
    EXPECT_FALSE(page->OnQueryCancel());
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
    for (int i = 0; i < BookCaptionChoices::kPages; ++i) {
        EXPECT_TRUE(page->m_choices.m_astrCaptions[size_t(i)].isEmpty()) << i;
        EXPECT_EQ(page->m_choices.m_anRotation[size_t(i)], 0) << i;
        EXPECT_EQ(page->m_choices.m_abFullPathCaption[size_t(i)], 0) << i;
        EXPECT_EQ(page->m_choices.m_anAlignment[size_t(i)], 0) << i;
        EXPECT_EQ(page->m_choices.m_abPageNumber[size_t(i)], 0) << i;
    }
    EXPECT_TRUE(doc().m_selectedPictures.isEmpty());
    EXPECT_TRUE(sheet.PicturePage()->m_choices.chosen.isEmpty());

    // The picture page's start-over clears every page too, not only the first 35.
    doc().m_nFormat = 1;
    page->m_choices.m_astrCaptions[120] = QStringLiteral("weit hinten");
    page->m_choices.m_abFileNameCaption[36] = 1;
    sheet.SetActivePage(CAssisten_Buch::kPicturePage);
    doc().m_nFormat = 1;
    qb::queueWarningAnswer(qb::WarningAnswer{1, 0});
    EXPECT_FALSE(sheet.PicturePage()->OnQueryCancel());
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
    EXPECT_TRUE(page->m_choices.m_astrCaptions[120].isEmpty());
    EXPECT_EQ(page->m_choices.m_abFileNameCaption[36], 0);
    // Answered no, nothing changes and the wizard stays.
    page->m_choices.m_astrCaptions[5] = QStringLiteral("bleibt");
    doc().m_nFormat = 1;
    qb::queueWarningAnswer(qb::WarningAnswer{2, 0});
    EXPECT_FALSE(sheet.PicturePage()->OnQueryCancel());
    EXPECT_EQ(page->m_choices.m_astrCaptions[5], QStringLiteral("bleibt"));
}

// A CC book through the picture, caption and last pages: one picture a page,
// file names as captions, page numbers, the second picture turned.
TEST_F(BookPagesTest, CcBookWalk)
{
    FormatRecord &cc = doc().m_formats[1];
    cc = doc().m_formats[0];
    cc.m_strCode = QStringLiteral("CC");
    cc.m_strName = QStringLiteral("Kreativbuch");
    cc.m_nMinPages = 36;
    cc.m_nMaxPages = 36;
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    int carts = 0;
    sheet.m_finishHooks.addToCart = [&] {
        ++carts;
        return true;
    };
    sheet.Start();
    sheet.FormatPage()->OnFormatChanged(1, true);
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
    CAssistent_Buch3 *pictures = sheet.PicturePage();
    EXPECT_FALSE(pictures->m_pCcOptions->isHidden());
    pictures->SetFolder(folderOf(3));
    qbtest::waitForThumbnails(pictures->m_pLoader);
    pictures->AddPictures({0, 1, 2});
    pictures->m_pCcFileNames->click();
    pictures->m_pCcPageNumbers->click();
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCaptionPage);
    CAssistent_Buch35 *captions = sheet.CaptionPage();
    EXPECT_EQ(captions->m_choices.m_astrCaptions[2], QStringLiteral("bild12.jpg"));
    captions->OnNextPage();
    captions->OnRotate(90);
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
    EXPECT_TRUE(sheet.LastPage()->m_pEdit->isHidden());
    sheet.LastPage()->m_pOrder->click();
    EXPECT_EQ(carts, 1);
    EXPECT_EQ(doc().m_nPageCount, 35);
    for (int i = 0; i < 3; ++i) {
        QStringList texts;
        int pictureObjects = 0;
        for (const CPictureObj *o : doc().m_pages[size_t(i)]->Objects()) {
            if (o->m_bText)
                texts << o->m_strText;
            else
                ++pictureObjects;
        }
        EXPECT_EQ(pictureObjects, 1) << i;
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QString::number(i + 1), QStringLiteral("bild1%1.jpg").arg(i)})) << i;
    }
    // The turned page shows its picture on its side: taller than wide, from a landscape photo.
    const PageRect turned = doc().m_pages[1]->GetTail()->GetBoundsRect();
    EXPECT_GT(turned.Height(), turned.Width());
    // Pages without a picture still carry their number.
    EXPECT_EQ(doc().m_pages[20]->GetCount(), 1);
}

TEST_F(BookPagesTest, CaptionPagePreviewShowsHolesNumberAndDot)
{
    FormatRecord &cc = doc().m_formats[1];
    cc.m_strCode = QStringLiteral("CCG");
    doc().m_nFormat = 1;
    CAssistent_Buch35 page(&doc());
    page.m_choices.m_abPageNumber[0] = 1;
    const QImage empty = page.DrawPagePreview(0);
    EXPECT_EQ(empty.size(), QSize(500, 354));
    // A small hole of the CCG binding on the left of an even page.
    EXPECT_LT(qGray(empty.pixel(11, 20)), 200);
    EXPECT_EQ(qGray(empty.pixel(100, 200)), 255);
    // A picture shown far larger than its pixels gets the red dot.
    const QString folder = folderOf(1, QSize(60, 40));
    doc().m_selectedPictures = {folder + QStringLiteral("/bild10.jpg")};
    const QImage shown = page.DrawPagePreview(0);
    bool red = false;
    for (int x = 400; x < 500 && !red; ++x)
        for (int y = 25; y < 60 && !red; ++y)
            red = qRed(shown.pixel(x, y)) > 180 && qGreen(shown.pixel(x, y)) < 60 && qBlue(shown.pixel(x, y)) < 60;
    EXPECT_TRUE(red);
}

TEST_F(BookPagesTest, CalendarPreviewScalesAndSkipsEmptyAreas)
{
    CPictureObjList page;
    QTransform t;
    EXPECT_FALSE(CalendarPreviewTransform(page, t)); // no extent: nothing drawn
    const QImage blank = RenderCalendarPreview(page);
    EXPECT_EQ(blank.pixel(225, 225), QColor(233, 233, 233).rgb());

    page.m_rcYear = QRectF(100, 100, 900, 100);
    page.m_rcMonth = QRectF(100, 200, 900, 100);
    page.m_rcGrid = QRectF(100, 300, 900, 100);
    page.m_rcNotes = QRectF(100, 300, 0, 0);
    ASSERT_TRUE(CalendarPreviewTransform(page, t));
    const double s = 445.0 / 900;
    const int m = int((450 - 300 * float(445.0f / 900)) / 2);
    const QPointF p = t.map(QPointF(100, 100));
    EXPECT_NEAR(p.x(), 3 * s, 1e-3);
    EXPECT_NEAR(p.y(), 3 * m * s, 1e-3);
    EXPECT_NEAR(t.map(QPointF(1000, 100)).x() - p.x(), 445, 1e-3);
}

} // namespace
