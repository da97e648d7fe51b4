// The book wizard run from the designer's menu on camera photos of every
// shape, clicked through as a user does it, ending in "edit the book": every
// picture of the book lies in its frame on its own page, none hangs past the
// spread's edge over another page, and no frame is left empty.
#include "DesignerFixture.h"
#include "FlatJpeg.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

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
#include <QTest>

#include <algorithm>
#include <map>

namespace {

class BookWizardFrames : public qbtest::DesignerTest {
protected:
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
    qbtest::makeBookWithWizard(doc(), m_driver, m_messages, [this] { frame()->OnCommand(ID_WIZARD); },
                               {int(std::size(photos)), 0});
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

// The book's last page with fewer pictures than "Bilder pro Seite" is laid
// out as the others are, by a layout with as many frames as it has pictures,
// inside the page's printable area: no picture keeps its natural place at the
// page's top edge, over the edge and the design's border.
TEST_F(BookWizardFrames, TheShortLastPageIsLaidOut)
{
    const struct {
        int pictures, perPage;
        const char *layout; // the layout the short page takes
    } cases[] = {{5, 2, "1_einzel.lpg"}, {11, 4, "3_reihe.lpg"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictures << " pictures, " << c.perPage << " a page");
        const QString folder = qbtest::makePictures(qpath("fotos"), c.pictures);
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
        ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
        ASSERT_NO_FATAL_FAILURE(qbtest::makeBookWithWizard(
            doc(), m_driver, m_messages, [this] { frame()->OnCommand(ID_WIZARD); }, {-1, c.perPage}));

        // The short page: page m holds pictures (m - 1) * perPage on.
        const int m = c.pictures / c.perPage + 1, onIt = c.pictures % c.perPage;
        const FormatRecord &format = doc().m_formats[doc().m_nFormat];
        const int W = format.m_nPageWidth, H = format.m_nPageHeight, bleed = format.m_nPageBleed;
        const bool right = m % 2 != 0;
        const int spread = right ? (m + 1) / 2 : m / 2 + 1;
        const QRect printable = right ? QRect(QPoint(W / 2, bleed), QPoint(W - bleed - 1, H - bleed - 1))
                                      : QRect(QPoint(bleed, bleed), QPoint(W / 2 - 1, H - bleed - 1));
        std::vector<QRect> boxes;
        for (const CPictureObj *o : doc().m_pages[size_t(spread)]->Objects()) {
            const PageRect b = o->GetBoundsRect();
            if (o->m_bText || o->m_bBackground || o->m_bPlaceholder || (b.left + b.Width() / 2 >= W / 2) != right)
                continue;
            boxes.push_back(QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)));
        }
        ASSERT_EQ(int(boxes.size()), onIt) << "page " << m;
        for (const QRect &b : boxes) {
            EXPECT_TRUE(printable.contains(b)) << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
            for (const QRect &other : boxes)
                EXPECT_TRUE(&other == &b || !other.intersects(b)) << "pictures over each other";
        }
        int layout = -1;
        for (int i = 0; i < doc().m_layouts.size(); ++i)
            if (doc().m_layouts[i].m_strFile == QLatin1String(c.layout))
                layout = i;
        ASSERT_GE(layout, 0);
        const int x0 = right ? W / 2 : 0;
        for (int i = 0; i < onIt; ++i) {
            const PictureFrameRecord &f = doc().m_layouts[layout].m_imageFrames[size_t(i)];
            const QRect frameBox(x0 + int((W / 2) * f.m_fLeft / 100), int(H * f.m_fTop / 100),
                                 int((W / 2) * f.m_fWidth / 100), int(H * f.m_fHeight / 100));
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const QRect &b) {
                return std::abs(b.left() - frameBox.left()) <= 2 && std::abs(b.top() - frameBox.top()) <= 2 &&
                       std::abs(b.width() - frameBox.width()) <= 2 && std::abs(b.height() - frameBox.height()) <= 2;
            })) << "no picture in frame " << i << " of " << c.layout;
        }
        frame()->close();
        m_app.reset();
        qb::setMessageHandler(nullptr);
    }
}

} // namespace
