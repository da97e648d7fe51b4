// The card designs as the card wizard shows them, chosen by clicks: each
// design's front picture has the shape of the chosen card's page and pixels
// enough for it (not a thumbnail stretched over the card), and on the imprint
// card (K18) the design's photo frame ends above the imprint band at the foot
// of the outside, where the shop prints over it; no text frame lies across
// the design's band.
#include "CardWizardWalk.h"
#include "WizardWindows.h"

#include "platform/ImageLoader.h"
#include "wizards/CardChoices.h"
#include "wizards/CardWizard.h"

#include <QTreeWidget>

namespace {

using qbtest::WizardWindows;

// The height of the imprint band the designer draws on K18's outside, in page units.
constexpr int kImprintBand = 272;

TEST_F(WizardWindows, CardDesignPicturesFitTheCardAndKeepClearOfTheImprint)
{
    ASSERT_NO_FATAL_FAILURE(start("/karte"));
    int checked = 0;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kart &>(s);
        for (const char *code : {"K18", "PKA6", "KKA6Q"}) {
            SCOPED_TRACE(code);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kCountPage);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.CountPage()->m_pFormats, code));
            const FormatRecord &format = doc().m_formats[doc().m_nFormat];
            click(sheet, sheet.CountPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            QTreeWidget *tree = sheet.ThemePage()->m_pTree;
            for (const char *design : {"Dankesch\u00f6n", "Geburtstag"}) {
                SCOPED_TRACE(design);
                QTreeWidgetItem *item =
                    tree->findItems(QString::fromUtf8(design), Qt::MatchExactly | Qt::MatchRecursive).value(0);
                ASSERT_TRUE(item);
                tree->scrollToItem(item);
                click(sheet, tree->viewport(), tree->visualItemRect(item).center());
                ASSERT_EQ(tree->currentItem(), item);
                const int theme = doc().m_nTheme;
                // The picture as the design's file holds it, against the page it covers.
                const QSize picture = qb::imageFileSize(qb::wizard::CardThemeFile(doc(), theme, false));
                ASSERT_TRUE(picture.isValid());
                const double pageShape = double(format.m_nPageWidth) / format.m_nPageHeight;
                EXPECT_NEAR(double(picture.width()) / picture.height(), pageShape, 0.01 * pageShape)
                    << picture.width() << "x" << picture.height() << " on a page of " << format.m_nPageWidth << "x"
                    << format.m_nPageHeight;
                // At least 150 pixels to the inch (page units are 1/300 inch).
                EXPECT_GE(picture.width() * 2, format.m_nPageWidth - 2);
                ASSERT_NO_FATAL_FAILURE(qbtest::toCardLayoutPage(sheet));
                CAssistent_Kart3 &layout = *sheet.LayoutPage();
                if (QLatin1String(code) == QLatin1String("K18")) {
                    const QRect card = qb::wizard::CardPreview(picture.width(), picture.height()).rect();
                    const int bandTop =
                        card.top() + card.height() * (format.m_nPageHeight - kImprintBand) / format.m_nPageHeight;
                    int pictures = 0;
                    for (int slot : {0, 1, 2, 3, 4}) {
                        const QRect r = layout.m_slotRegion[size_t(slot)];
                        if (r.isEmpty())
                            continue;
                        ++pictures;
                        EXPECT_LE(r.bottom(), bandTop) << "photo frame " << slot << " at " << r.y() << "+"
                                                       << r.height() << " runs under the band from " << bandTop;
                    }
                    EXPECT_GE(pictures, 1);
                }
                // The design's band, the rows of the picture in its frame's
                // colour, shown where the preview shows the picture: no text
                // frame of the front lies across it (the thank-you card's blue
                // band ran through its greeting).
                const QImage art = qb::loadImageFile(qb::wizard::CardThemeFile(doc(), theme, false));
                ASSERT_FALSE(art.isNull());
                const QRgb band = art.pixel(0, 0);
                int bandTop = -1, bandBottom = -1;
                for (int y = 2; y < art.height() - 2; ++y)
                    if (art.pixel(art.width() / 2, y) == band) {
                        if (bandTop < 0)
                            bandTop = y;
                        bandBottom = y;
                    }
                ASSERT_GE(bandTop, 0) << "the design has its band";
                const QRect card = qb::wizard::CardPreview(art.width(), art.height()).rect();
                const QRect shownBand(card.left(), card.top() + card.height() * bandTop / art.height(), card.width(),
                                      std::max(1, card.height() * (bandBottom + 1 - bandTop) / art.height()));
                int texts = 0;
                for (int slot = 10; slot < 15; ++slot) {
                    const QRect r = layout.m_slotRegion[size_t(slot)];
                    if (r.isEmpty())
                        continue;
                    ++texts;
                    EXPECT_FALSE(r.intersects(shownBand)) << "text frame " << slot << " at " << r.y() << "+" << r.height()
                                                          << " crosses the band at " << shownBand.y() << "+"
                                                          << shownBand.height();
                }
                EXPECT_GE(texts, 1);
                ++checked;
                back(sheet);
                back(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            }
            back(sheet);
        }
    });
    EXPECT_EQ(checked, 6);
}

} // namespace
