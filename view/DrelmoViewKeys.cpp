// The page view's keys: clipboard, order wizard, arrows (in grid steps when
// the grid is on), layer order and delete; and Ctrl+L, which writes the
// current spread's arrangement as two page layouts into the user's data folder.
#include "view/DrelmoView.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/DataFolder.h"
#include "platform/SafeFile.h"

#include <QCursor>
#include <QDir>
#include <QKeyEvent>

int CDrelmoView::GridStep(int edge, int extent, int g, bool forward)
{
    if (g <= 0)
        return 0;
    if (!forward) {
        // The nearest line strictly before the edge; the page's edge before the first line.
        if (edge <= g)
            return -edge;
        int target = 0;
        for (int i = 1; i <= 100 && i * g < extent; ++i)
            if (i * g < edge)
                target = i * g;
        return target - edge;
    }
    for (int i = 1; i <= 100 && i * g < extent; ++i)
        if (i * g > edge)
            return i * g - edge;
    return 0; // no line ahead on the page: the object stays
}

void CDrelmoView::MoveSelectionByKey(int key, bool shift)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    int dx = 0, dy = 0;
    CPictureObj *sel = m_pSelected;
    if (!doc->m_bGrid || !sel || sel->m_bPlaceholder || sel->m_bBackground) {
        const int step = shift ? 50 : 5;
        dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
    } else {
        const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
        const int g = std::max(W, H) / 50;
        const PageRect b = sel->GetBoundsRect();
        if (key == Qt::Key_Left || key == Qt::Key_Right)
            dx = GridStep(b.left, W, g, key == Qt::Key_Right);
        else
            dy = GridStep(b.top, H, g, key == Qt::Key_Down);
    }
    if (!dx && !dy)
        return;
    // Thirty presses that walk a picture into place are one step to undo,
    // while nothing else was edited or undone between them.
    // An edit of every page from a pane takes its step through the document,
    // not through this view, so both counts are watched.
    const quint64 stamp = m_nUndoSteps + doc->m_nUndoSnapshotsTaken;
    const bool sameRun = sel && sel == m_pKeyMoveObject && m_nKeyMoveStep == stamp && doc->m_nUndoCount >= 0;
    MoveSelection(dx, dy, !sameRun);
    m_pKeyMoveObject = sel;
    m_nKeyMoveStep = m_nUndoSteps + doc->m_nUndoSnapshotsTaken;
}

bool CDrelmoView::OnKeyDown(int key, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier;
    bool handled = false;
    if (ctrl && key == Qt::Key_L) {
        ExportLayout();
        handled = true;
    }
    if (ctrl && key == Qt::Key_C) {
        CopySelection();
        handled = true;
    }
    if (ctrl && key == Qt::Key_V) {
        PasteObject();
        handled = true;
    }
    if (ctrl && key == Qt::Key_X) {
        if (CopySelection())
            OnDeleteObject();
        handled = true;
    }
    if (ctrl && key == Qt::Key_W) {
        Host().StartOrderWizard();
        handled = true;
    }
    if (key == Qt::Key_Control || key == Qt::Key_Space) {
        // Both keys change what a drag on a handle does: show it at once.
        const QPoint pt = Mapping().ToPage(mapFromGlobal(QCursor::pos()));
        if (const QCursor *c = QTransformTracker::Cursor(m_Tracker.CursorEntryAt(pt)))
            setCursor(*c);
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        MoveSelectionByKey(key, mods & Qt::ShiftModifier);
        handled = true;
    }
    // The keypad's plus and minus only, so typing elsewhere is not taken.
    if ((mods & Qt::KeypadModifier) && key == Qt::Key_Plus) {
        BringSelectionToFront();
        handled = true;
    }
    if ((mods & Qt::KeypadModifier) && key == Qt::Key_Minus) {
        SendSelectionToBack();
        handled = true;
    }
    return handled;
}

QString CDrelmoView::LayoutExportFolder()
{
    return qb::userDataFolder() + QStringLiteral("/Layouts");
}

QStringList CDrelmoView::ExportLayout()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return {};
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout>\n\t<info>\n"
                                        "\t\t<image_number>%1</image_number>\n"
                                        "\t\t<is_single_page>true</is_single_page>\n\t</info>\n\t<image_items>\n");
    QString items[2];
    int counts[2] = {0, 0};
    const int W = doc->m_nPageWidth;
    for (CPictureObj *o : page->Objects()) {
        float left, top, width, height, angle;
        GetObjectLayoutPercent(o, left, top, width, height, angle);
        const PageRect b = o->GetBoundsRect();
        const int side = b.left + b.Width() / 2 > W / 2 ? 1 : 0;
        items[side] += QString::asprintf("\t\t<image_item>\n\t\t\t<bounds_rect>\n"
                                         "\t\t\t\t<left>%.3f</left>\n\t\t\t\t<top>%.3f</top>\n"
                                         "\t\t\t\t<width>%.3f</width>\n\t\t\t\t<height>%.3f</height>\n"
                                         "\t\t\t</bounds_rect>\n\t\t\t<angle>%.0f</angle>\n\t\t</image_item>\n",
                                         double(left), double(top), double(width), double(height), double(angle));
        ++counts[side];
    }
    // The program folder is not the user's to write: the layouts go to the
    // user's own data folder.
    const QString folder = LayoutExportFolder();
    QDir().mkpath(folder);
    QStringList written;
    for (int side = 0; side < 2; ++side) {
        const QString text = head.arg(counts[side]) + items[side] +
                             QStringLiteral("\t</image_items>\n\t<text_items>\n\n\t</text_items>\n</layout>\n");
        const int number = 2 * doc->m_nCurrentPage - 2 + side;
        const QString path = QDir(folder).filePath(QString::asprintf("layout_%2d.lpg", number));
        int err = 0;
        if (!qb::writeFileAtomically(path, text.toUtf8(), nullptr, &err)) {
            doc->ReportNotSaved(path, err);
            continue;
        }
        written << path;
    }
    return written;
}
