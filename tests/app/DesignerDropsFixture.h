// The designer on its start path with the picture list's and the layout
// panel's drops: each drop is armed as the panel's drag start arms it and then
// arrives at the view as the platform delivers it (the panels' drags end at
// once on the offscreen platform): a drag-enter and a drop event carrying the
// panel's data.
#pragma once
#include "DesignerFixture.h"
#include "QtTestApp.h"
#include "view/ViewFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "order/OrderPacking.h"
#include "panels/DlgHGB.h"
#include "panels/DlgLayout.h"
#include "panels/PicListForm.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include "TestUtil.h"

namespace qbtest {

class DesignerDrops : public qbtest::DesignerTest {
protected:
    void startBook()
    {
        ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
        doc().m_bWarnings = false; // no warning windows in between
    }

    // A panel's data let go over the view at a page point.
    void dropOnView(const char *mimeType, int index, QPoint pagePoint)
    {
        QPoint client = m_view->Mapping().ToDeviceF(QPointF(pagePoint)).toPoint();
        for (int dx = -3; dx <= 3; ++dx)
            if (m_view->Mapping().ToPage(client + QPoint(dx, 0)).x() == pagePoint.x()) {
                client += QPoint(dx, 0);
                break;
            }
        QMimeData data;
        data.setData(QLatin1String(mimeType), QByteArray::number(index));
        QDragEnterEvent enter(client, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(client), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &drop);
        EXPECT_FALSE(m_view->IsDropPending()) << "every drop ends the drag";
    }
    // The layout panel's drag of a layout (single-page), let go over the view.
    void dropLayout(int layout, QPoint pagePoint)
    {
        doc().m_bDragLayout = true;
        doc().m_nDragLayout = layout;
        doc().m_bDragDoubleLayout = false;
        dropOnView(CDlgLayout::kLayoutMimeType, layout, pagePoint);
        EXPECT_FALSE(doc().m_bDragLayout);
    }
    // The picture list's drag of picture `index` of the folder, let go over the view.
    void dropPicture(int index, QPoint pagePoint)
    {
        doc().m_bDragPicture = true;
        doc().m_nDragPicture = index;
        dropOnView(CPicListForm::kPictureMimeType, index, pagePoint);
        EXPECT_FALSE(doc().m_bDragPicture);
    }
    int singleLayout(int images) const
    {
        for (int i = 0; i < doc().m_layouts.size(); ++i)
            if (doc().m_layouts[i].m_bSinglePage && doc().m_layouts[i].m_nImageCount == images)
                return i;
        return -1;
    }
    struct Count {
        int empty = 0, filled = 0;
    };
    Count framesIn(const PageRect &r) const
    {
        Count c;
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && !o->m_bBackground && CPictureObjList::IsCentreInside(o->GetBoundsRect(), r))
                ++(o->m_bPlaceholder ? c.empty : c.filled);
        return c;
    }
    bool undoEnabled() const
    {
        frame()->UpdateCommandStates();
        return frame()->Action(ID_EDIT_UNDO)->isEnabled();
    }
    void undo() const
    {
        ASSERT_TRUE(undoEnabled());
        frame()->Action(ID_EDIT_UNDO)->trigger();
    }
    // A damaged picture as a drop leaves it: on the page as a missing picture
    // (an empty frame keeping the file and its size) and named in one message
    // that says what is wrong and what to do.
    void expectTakenAsDamaged(const CPictureObj *o, QSize size, const QString &name, qb::PictureFault fault) const
    {
        ASSERT_TRUE(o) << "the damaged photo is on the page, marked";
        EXPECT_TRUE(o->m_bMissing);
        EXPECT_TRUE(o->m_bPlaceholder);
        EXPECT_EQ(o->GetPreview(), nullptr);
        EXPECT_EQ(o->GetImageSize(), size);
        ASSERT_EQ(m_messages.size(), 1) << m_messages.join(QLatin1Char('|')).toStdString();
        const QString said = m_messages[0];
        EXPECT_TRUE(said.contains(name)) << said.toStdString();
        EXPECT_TRUE(said.contains(doc().PictureFaultText({fault, {}, {}}))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("ersetzen"))) << said.toStdString();
    }
    QString jpeg(const QString &name, QSize size, QColor colour) const
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString p = doc().m_strPictureFolder + QLatin1Char('/') + name;
        EXPECT_TRUE(img.save(p, "JPEG", 80));
        return p;
    }
};

} // namespace qbtest
