// A document and a page view built as the designer builds them, without a main
// window: settings, clock and data folder kept away from the real ones, the
// splash off, message boxes and warnings recorded.
#pragma once
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"

#include <QImage>
#include <QStringList>
#include <QPainter>

namespace qbtest {

// Records what the view asks of the windows around it.
struct RecordingHost : CPageViewHost {
    int minimised = 0;
    int wizards = 0;
    int thumbnailRenders = 0;
    bool HasWizard(int type) const override { return type >= 0 && type <= 3; }
    void RunWizard(int) override { ++wizards; }
    void MinimiseMainWindow() override { ++minimised; }
    void StartThumbnailRender() override { ++thumbnailRenders; }

    // The calls that keep the panels and the strip in step, in order, as text.
    QStringList calls;
    void ShowBackgroundList(int list) override { calls << QStringLiteral("backgrounds %1").arg(list); }
    void LoadCalendarPanels(const CPictureObjList *page, bool enable1301) override
    {
        calls << QStringLiteral("calendar %1 %2").arg(page ? QStringLiteral("page") : QStringLiteral("empty")).arg(enable1301);
    }
    void UpdateStripButtons(int current) override { calls << QStringLiteral("strip %1").arg(current); }
    void EnableTextPanel(bool on) override { calls << QStringLiteral("text panel %1").arg(on); }
    void ResetTextPanel() override { calls << QStringLiteral("text reset"); }
    void FillCalendarSizeLists(int a, int b, int c, int d) override
    {
        calls << QStringLiteral("sizes %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void LoadTextPanel(const QString &text, const QString &, int size, int, COLORREF) override
    {
        calls << QStringLiteral("text load %1 %2").arg(text).arg(size);
    }
    void RelabelPanels() override { calls << QStringLiteral("relabel"); }
    void ApplyPanelPageColourPipette() override { calls << QStringLiteral("page pipette"); }
    void ApplyTextColourPipette() override { calls << QStringLiteral("text pipette"); }
};

class ViewTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        CDrelmoView::SetSplashShown(false);
        qb::clearShownWarnings();
    }
    void TearDown() override
    {
        m_view.reset();
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }

    // A new project of the product behind its switch, with the view's first update done.
    void start(const char *productSwitch, QSize client = QSize(1200, 800))
    {
        m_doc = makeDoc({QString::fromLatin1(productSwitch)});
        ASSERT_TRUE(m_doc->IsStartable());
        setActiveDocument(m_doc.get());
        m_doc->OnNewDocument();
        m_doc->m_bWarnings = false;
        m_view = std::make_unique<CDrelmoView>(nullptr, m_doc.get());
        m_view->SetHost(&m_host);
        m_view->resize(client);
        m_view->OnInitialUpdate();
    }

    // A picture file of one colour, in the test's folder.
    QString pictureFile(const char *name, QColor colour, QSize size = QSize(800, 600))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = qpath(name);
        img.save(path, "PNG");
        return path;
    }

    // Places a picture on the current page, in front, as a drop would.
    CPictureObj *place(const QString &file, PageRect r, double angle = 0)
    {
        auto obj = std::make_unique<CPictureObj>();
        EXPECT_EQ(obj->LoadPicture(file), 1);
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->m_nAngle = int(angle);
        SetTurnedCorners(*obj, r, angle);
        return page().AddHead(std::move(obj));
    }

    CPictureObjList &page() { return *m_doc->m_pages[size_t(m_doc->m_nCurrentPage)]; }

    QImage render(QSize client)
    {
        m_view->resize(client);
        QImage img(client, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        m_view->OnDraw(p, client);
        p.end();
        return img;
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
    std::unique_ptr<CDrelmoView> m_view;
    RecordingHost m_host;
};

// Everything of a page that an edit or a restore can change, as one text.
inline QString fingerprint(const CPictureObjList &page)
{
    QString s = QStringLiteral("colour=%1 bg=%2|%3\n").arg(page.m_clrBackground).arg(page.m_strBackgroundLeft, page.m_strBackgroundRight);
    for (const CPictureObj *o : page.Objects()) {
        const PageRect b = o->m_rcBounds, a = o->m_rcArea;
        s += QStringLiteral("obj text=%1 ph=%2 bg=%3 b=%4,%5,%6,%7 a=%8,%9,%10,%11 angle=%12 flip=%13 file=%14 str=%15 q=%16 pts=")
                 .arg(o->m_bText).arg(o->m_bPlaceholder).arg(o->m_bBackground)
                 .arg(b.left).arg(b.top).arg(b.right).arg(b.bottom)
                 .arg(a.left).arg(a.top).arg(a.right).arg(a.bottom)
                 .arg(o->m_nAngle).arg(o->m_nFlip).arg(o->m_strPicturePath, o->m_strText).arg(o->m_nQuality);
        for (const QPointF &p : o->m_path.points())
            s += QStringLiteral("%1;%2 ").arg(p.x()).arg(p.y());
        s += QLatin1Char('\n');
    }
    return s;
}

} // namespace qbtest
