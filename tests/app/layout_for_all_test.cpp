// The layout pane's "für alle" as a user works with it in the running
// designer: the button clicked at its point of the main window lays the current
// spread's arrangement on the other pages, and one Ctrl+Z puts every page back
// as it was; Redo from the Edit menu brings the arrangement back on all of them.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

#include "app/MainFrame.h"
#include "panels/DlgLayout.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"

#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <sstream>
#include <tuple>

namespace {

class LayoutForAll : public qbtest::DesignerWindow {
protected:
    // What a page holds, in its list order: kind, picture and place of each object.
    using Page = std::vector<std::tuple<bool, bool, QString, int, int, int, int>>;
    std::vector<Page> pages() const
    {
        std::vector<Page> out;
        for (int s = 0; s <= doc().m_nPageCount; ++s) {
            Page p;
            for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects()) {
                const PageRect b = o->GetBoundsRect();
                p.emplace_back(o->m_bText != 0, o->m_bPlaceholder, o->m_strPicturePath, b.left, b.top, b.right, b.bottom);
            }
            out.push_back(p);
        }
        return out;
    }
};

TEST_F(LayoutForAll, OneUndoPutsEveryPageBackAndRedoTheArrangement)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    ASSERT_GE(doc().m_nPageCount, 4);
    // Photos on three spreads; the second spread, shown, arranged in a way of its own.
    const int W = doc().m_formats[doc().m_nFormat].m_nPageWidth, H = doc().m_formats[doc().m_nFormat].m_nPageHeight;
    m_view->GoToPage(3);
    ASSERT_TRUE(placePhoto(QStringLiteral("drei.jpg"), Qt::darkGreen, QPointF(W * 0.3, H * 0.6)));
    m_view->GoToPage(1);
    ASSERT_TRUE(placePhoto(QStringLiteral("eins.jpg"), Qt::darkBlue, QPointF(W * 0.7, H * 0.3)));
    m_view->GoToPage(2);
    ASSERT_TRUE(placePhoto(QStringLiteral("links.jpg"), Qt::darkRed, QPointF(W * 0.2, H * 0.25)));
    ASSERT_TRUE(placePhoto(QStringLiteral("rechts.jpg"), Qt::darkYellow, QPointF(W * 0.8, H * 0.7)));
    const std::vector<Page> before = pages();

    ASSERT_TRUE(paneSwitch(3));
    click(paneSwitch(3));
    auto *pane = frame()->findChild<CDlgLayout *>();
    ASSERT_TRUE(pane && pane->isVisible());
    QPushButton *forAll = pane->findChild<QPushButton *>(QStringLiteral("applyToAll"));
    ASSERT_TRUE(forAll && forAll->isVisible());
    click(forAll);
    const std::vector<Page> arranged = pages();
    int changed = 0;
    for (size_t s = 0; s < before.size(); ++s)
        changed += arranged[s] != before[s];
    ASSERT_GE(changed, 3) << "the arrangement reached the other pages";
    ASSERT_NE(arranged[3], before[3]);
    EXPECT_EQ(doc().m_nCurrentPage, 2);

    clickBesideThePage();
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
    QTest::qWait(30);
    const std::vector<Page> undone = pages();
    for (size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(undone[s], before[s]) << "page slot " << s << " is not back as it was";

    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_EDIT_REDO));
    QTest::qWait(30);
    const std::vector<Page> redone = pages();
    for (size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(redone[s], arranged[s]) << "page slot " << s << " did not take the arrangement again";
}

// A book made by the wizard from the designer's menu, two pictures a page,
// clicked through as a user does; then worked on in the designer.
class WizardBook : public qbtest::DesignerWindow {
protected:
    void makeBook(int pictures, int perPage)
    {
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                                 qbtest::makePictures(qpath("fotos"), pictures));
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        ASSERT_NO_FATAL_FAILURE(qbtest::makeBookWithWizard(
            doc(), m_driver, m_messages, [this] { ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_WIZARD)); },
            {pictures, perPage}));
        ASSERT_GE(doc().m_nPageCount, 4) << m_messages.join('|').toStdString();
        doc().m_bWarnings = false;
    }
    // Where each picture of the book lies: its file and the box around it, page slot by page slot.
    using Places = std::map<std::pair<int, QString>, PageRect>;
    Places places() const
    {
        Places out;
        for (int s = 0; s <= doc().m_nPageCount; ++s)
            for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects())
                if (!o->m_bText && !o->m_bPlaceholder && !o->m_bBackground)
                    out[{s, QFileInfo(o->m_strPicturePath).fileName()}] = o->GetBoundsRect();
        return out;
    }
    // The same read from a project file by `qbtool project dump`.
    static Places placesIn(const std::string &project)
    {
        const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                   qbtest::qbtool() + " project dump " + qbtest::shellQuote(project));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        Places out;
        std::istringstream in(r.out);
        int slot = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("page ", 0) == 0) {
                slot = std::stoi(line.substr(5));
                continue;
            }
            int l = 0, t = 0, rt = 0, b = 0;
            char path[1024] = {};
            if (std::sscanf(line.c_str(), "  picture bounds=%d,%d,%d,%d points=%*d path=\"%1023[^\"]", &l, &t, &rt, &b,
                            path) == 5)
                out[{slot, QFileInfo(QString::fromUtf8(path)).fileName()}] = PageRect(l, t, rt, b);
        }
        return out;
    }
    static QPointF centre(const PageRect &r) { return QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0); }
    // The pictures that moved by more than `slack` page units.
    static QStringList moved(const Places &before, const Places &after, double slack)
    {
        QStringList out;
        for (const auto &[key, box] : before) {
            const auto it = after.find(key);
            if (it == after.end()) {
                out << QStringLiteral("%1 on slot %2 is gone").arg(key.second).arg(key.first);
                continue;
            }
            const QPointF d = centre(it->second) - centre(box);
            if (std::abs(d.x()) > slack || std::abs(d.y()) > slack)
                out << QStringLiteral("%1 on slot %2 by %3,%4").arg(key.second).arg(key.first).arg(d.x()).arg(d.y());
        }
        return out;
    }
    // The spread shown after clicks on the view's "next page" button.
    void showSpread(int spread)
    {
        QAbstractButton *next = m_view->Button(CDrelmoView::CmdNextPage);
        ASSERT_TRUE(next);
        for (int i = 0; i < 10 && doc().m_nCurrentPage < spread; ++i)
            click(next);
        ASSERT_EQ(doc().m_nCurrentPage, spread);
    }
    // A picture of the current spread picked with a click at its middle.
    CPictureObj *pick(const QString &name)
    {
        for (CPictureObj *o : page().Objects())
            if (!o->m_bText && QFileInfo(o->m_strPicturePath).fileName() == name) {
                click(m_view, middleOf(*o));
                EXPECT_EQ(m_view->Selected(), o) << qPrintable(name);
                return o;
            }
        ADD_FAILURE() << "no " << qPrintable(name) << " on the spread";
        return nullptr;
    }
    // The pictures of one half of the current spread, in reading order of where they lie.
    QStringList half(bool right) const
    {
        std::vector<std::pair<QPointF, QString>> found;
        const int W = doc().m_nPageWidth;
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && !o->m_bPlaceholder && !o->m_bBackground && (centre(o->GetBoundsRect()).x() > W / 2) == right)
                found.emplace_back(centre(o->GetBoundsRect()), QFileInfo(o->m_strPicturePath).fileName());
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
            return a.first.y() + a.first.x() < b.first.y() + b.first.x();
        });
        QStringList out;
        for (const auto &f : found)
            out << f.second;
        return out;
    }
    // The layout panel's drag of a layout let go over a point of the view, as
    // the platform delivers it (the panel's drag ends at once offscreen).
    void dropLayout(int layout, QPointF pagePoint)
    {
        doc().m_bDragLayout = true;
        doc().m_nDragLayout = layout;
        doc().m_bDragDoubleLayout = false;
        const QPoint client = m_view->Mapping().ToDeviceF(pagePoint).toPoint();
        QMimeData data;
        data.setData(QLatin1String(CDlgLayout::kLayoutMimeType), QByteArray::number(layout));
        QDragEnterEvent enter(client, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(client), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &drop);
        EXPECT_FALSE(doc().m_bDragLayout);
    }
    // A command of the menu that a right click on an object opens, chosen with a click in the menu.
    void fromObjectMenu(const CPictureObj &o, int command)
    {
        bool chosen = false;
        QTimer::singleShot(200, frame(), [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->data().toInt() == command) {
                    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      menu->actionGeometry(a).center());
                    chosen = true;
                    return;
                }
            menu->close();
        });
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, pointOver(m_view, middleOf(o)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 3000)) << "the object menu offered command " << command;
        QTest::qWait(30);
    }
    int layoutNamed(const char *file) const
    {
        for (int i = 0; i < doc().m_layouts.size(); ++i)
            if (doc().m_layouts[i].m_strFile == QLatin1String(file))
                return i;
        return -1;
    }

    qbtest::ModalDriver m_driver;
};

// A picture turned with the view's button, then "für alle": every picture of
// the book stays where it lay, on the spread shown and on all others, and
// the command-line tool's "layout-all" on the same book gives the same pages.
TEST_F(WizardBook, ForAllLeavesEveryPictureInItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(makeBook(12, 2));
    ASSERT_NO_FATAL_FAILURE(showSpread(2));
    const QStringList left = half(false);
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    ASSERT_TRUE(pick(left[0]));
    const int angle = m_view->Selected()->m_nAngle;
    click(m_view->Button(CDrelmoView::CmdRotatePlusButton));
    ASSERT_EQ(m_view->Selected()->m_nAngle, angle + 15);
    const Places before = places();
    const std::string saved = qpath("buch.qgb").toStdString();
    ASSERT_TRUE(doc().OnSaveDocument(QString::fromStdString(saved)));

    ASSERT_TRUE(paneSwitch(3));
    click(paneSwitch(3));
    auto *pane = frame()->findChild<CDlgLayout *>();
    ASSERT_TRUE(pane && pane->isVisible());
    QPushButton *forAll = pane->findChild<QPushButton *>(QStringLiteral("applyToAll"));
    ASSERT_TRUE(forAll && forAll->isVisible());
    click(forAll);
    const Places after = places();
    EXPECT_EQ(moved(before, after, 3), QStringList()) << "pictures changed places";
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(half(false), left);

    const std::string out = qpath("alle.qgb").toStdString();
    const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                               qbtest::qbtool() + " layout-all " + qbtest::shellQuote(saved) + " 2 " +
                               qbtest::shellQuote(out));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Places tool = placesIn(out);
    ASSERT_EQ(tool.size(), after.size());
    EXPECT_EQ(moved(after, tool, 1), QStringList()) << "the pane and the tool arranged the book apart";
}

// A layout dropped on a page that already has it leaves every picture in
// its frame, also after a picture was brought forward; another layout takes
// the pictures in reading order, the top-left one into the top-left frame.
TEST_F(WizardBook, DroppedLayoutTakesThePicturesInReadingOrder)
{
    ASSERT_NO_FATAL_FAILURE(makeBook(12, 2));
    ASSERT_NO_FATAL_FAILURE(showSpread(2));
    const QStringList left = half(false);
    ASSERT_EQ(left.size(), 2);
    CPictureObj *first = pick(left[0]);
    ASSERT_TRUE(first);
    const int listed = page().IndexOf(first);
    ASSERT_NO_FATAL_FAILURE(fromObjectMenu(*first, CDrelmoView::CmdLayerForward));
    ASSERT_EQ(page().IndexOf(first), listed - 1) << "brought forward";
    const Places before = places();

    const int H = doc().m_nPageHeight, W = doc().m_nPageWidth;
    const int same = layoutNamed("2_gekippt.lpg"), other = layoutNamed("2_neben.lpg");
    ASSERT_GE(same, 0);
    ASSERT_GE(other, 0);
    ASSERT_NO_FATAL_FAILURE(dropLayout(same, QPointF(W / 4.0, H / 2.0)));
    EXPECT_EQ(moved(before, places(), 3), QStringList()) << "the same layout moved pictures";

    ASSERT_NO_FATAL_FAILURE(dropLayout(other, QPointF(W / 4.0, H / 2.0)));
    const QStringList sideBySide = half(false);
    EXPECT_EQ(sideBySide, left) << "the top-left picture went into the second frame";
    for (const CPictureObj *o : page().Objects()) {
        if (!o->m_bText && !o->m_bBackground && QFileInfo(o->m_strPicturePath).fileName() == left[0]) {
            EXPECT_LT(centre(o->GetBoundsRect()).x(), W / 4.0) << "the first picture is in the left frame";
        }
    }
}

} // namespace
