/*
 * Connects the pane's colour button, pipette, picture button and design list to the open document
 * and its page view. Both are fetched through callbacks when a method needs them and may be null,
 * so no pointer to them is stored here. A list entry carries its design number as item data;
 * dragging it or applying it to the pages copies that number into the document's drag fields, from
 * where the drop takes it. Document type and design mode decide which controls are shown, and
 * PlaceControls lays them out again after each such change.
 */
#include "panels/DlgHGB.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "panels/PaneSwitches.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"
#include "view/TextRoom.h"

#include <QDir>
#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

namespace {

// Replaces the list's built-in drag, which would pack up the model's items itself, with a callback
// that receives the row of the current entry. The pane can then fill the document's drag fields
// before the drag runs.
class DesignListWidget : public QListWidget {
public:
    explicit DesignListWidget(QWidget *parent, std::function<void(int)> beginDrag)
        : QListWidget(parent), m_beginDrag(std::move(beginDrag))
    {
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        if (QListWidgetItem *item = currentItem())
            m_beginDrag(row(item));
    }

private:
    std::function<void(int)> m_beginDrag;
};

// The thumbnails of a list kind (the document draws them) and the file table
// whose first entry decides whether a design is listed.
const CImageList *kindImages(const CDrelmoDoc &d, int kind)
{
    // The number in the list's name equals the kind for 1 to 3, but kind 0 uses m_ilThemes4. The
    // default branch stands for kind 3; ShowList turns away values outside 0 to 3 before they get
    // here.
    switch (kind) {
    case 0: return &d.m_ilThemes4;
    case 1: return &d.m_ilThemes1;
    case 2: return &d.m_ilThemes2;
    default: return &d.m_ilThemes3;
    }
}

// Kinds 2 and 3 both test m_pageFiles, so they list the same designs and differ only in their
// thumbnails.
bool listedInKind(const ThemeRecord &t, int kind)
{
    switch (kind) {
    case 0: return !t.m_coverFiles[0].isEmpty();
    case 1: return !t.m_pageRightFiles[0].isEmpty();
    default: return !t.m_pageFiles[0].isEmpty();
    }
}

} // namespace

CDlgHGB::CDlgHGB(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
                 std::function<void(int)> showPane)
    : QWidget(parent), m_doc(std::move(doc)), m_view(std::move(view))
{
    setObjectName(QStringLiteral("CDlgHGB"));
    // The refusal is worked out when the switches ask, with the document of that moment, so a pane
    // built before a project is opened still answers correctly later.
    m_pSwitches = std::make_unique<CPaneSwitches>(
        this,
        [this](int pane) { return CPaneSwitches::Refuses(Doc(), 4, pane); },
        std::move(showPane));
    m_pApplyToAll = new QPushButton(this);
    m_pApplyToAll->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_pApplyToAll->setObjectName(QStringLiteral("applyToAll1299"));
    m_pOwnBackground = new QPushButton(this);
    m_pOwnBackground->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_pOwnBackground->setObjectName(QStringLiteral("ownBackground1300"));
    m_pPicker = new CColourPicker(QString(), this);
    m_pPicker->setObjectName(QStringLiteral("colour1011"));
    m_pPipette = new QPushButton(QStringLiteral("P"), this);
    m_pPipette->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_pPipette->setObjectName(QStringLiteral("pipette1305"));
    m_pPipette->setCheckable(true);
    m_pList = new DesignListWidget(this, [this](int r) { OnBeginDrag(r); });
    m_pList->setObjectName(QStringLiteral("designs1019"));
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setIconSize(QSize(100, 70));
    m_pList->setGridSize(QSize(160, 110));
    m_pList->setMovement(QListView::Static);
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Must follow setMovement: QListView turns dragging off when the movement is set to Static.
    m_pList->setDragEnabled(true);

    connect(m_pList, &QListWidget::itemActivated, this, [this] { OnItemActivate(); });
    connect(m_pApplyToAll, &QPushButton::clicked, this, [this] { OnApplyToAll(); });
    connect(m_pOwnBackground, &QPushButton::clicked, this, [this] { OnOwnBackground(); });
    connect(m_pPicker, &CColourPicker::colourAccepted, this, [this] { OnColourSelEndOK(); });
    connect(m_pPipette, &QPushButton::clicked, this, [this] { OnPipette(); });
    OnInitialUpdate();
}

// Defined here because the header only forward-declares CPaneSwitches, and unique_ptr needs the
// complete type to delete it.
CDlgHGB::~CDlgHGB() = default;

// The block under m_bFirstUpdate runs once, from the constructor; the rest runs on every call and
// adapts the pane to the product type of the current document.
void CDlgHGB::OnInitialUpdate()
{
    const CDrelmoDoc *d = Doc();
    if (m_bFirstUpdate) {
        m_bWideThumbs = m_nListKind == 0 || m_nListKind == 2;
        SetTexts();
        m_pPicker->SetColour(0xFFFFFF);
        m_pPicker->SetTrackSelection(true);
        m_pPicker->SetWindowSize(3); // a longer drop-down arrow; the pane places the button itself
        // Until this point PlaceControls returns at once, also when SetTexts calls it just above;
        // the call at the end of this method does the first real layout.
        m_bFirstUpdate = false;
    }
    const int type = d ? d->m_nProductType : 0;
    m_pSwitches->ApplyProductType(type);
    m_pApplyToAll->setVisible(type != ProductPoster);
    // A new poster starts white; a scrapbook poster takes only its designs, any
    // other poster none at all.
    if (type == ProductPoster) {
        m_pPicker->SetColour(0xFFFFFF);
        SetDesignMode(d->m_bScrapbook);
    }
    PlaceControls();
}

void CDlgHGB::SetTexts()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    const CLanguageTexts &t = *d->m_pTexts;
    m_pApplyToAll->setText(t.Text(TextKey::MainText27));
    m_pApplyToAll->setToolTip(t.Text(TextKey::TooltipsText58));
    m_pOwnBackground->setText(t.Text(TextKey::MainText28));
    m_pOwnBackground->setToolTip(t.Text(TextKey::TooltipsText59));
    m_pPicker->setText(t.Text(TextKey::MainText11));
    m_pPicker->SetDefaultText(t.Text(TextKey::MainText16));
    m_pPicker->SetCustomText(t.Text(TextKey::MainText17));
    m_pSwitches->SetTexts(&t);
    PlaceControls(); // the texts of another language may need other room
    update();
}

// The design number goes into the item because a filtered list has gaps: if only designs 0 and 2
// are listed, row 1 stands for design 2. The number must be a valid index into m_themes. A null
// thumbnail leaves an entry with just its name.
void CDlgHGB::AddEntry(int design, const QImage &thumb)
{
    const CDrelmoDoc *d = Doc();
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), d ? d->m_themes[design].m_strName : QString());
    item->setData(Qt::UserRole, design);
    m_pList->addItem(item);
}

void CDlgHGB::ShowList(int kind)
{
    const CDrelmoDoc *d = Doc();
    if (kind < 0 || kind > 3)
        return;
    // Kind and thumbnail width are stored even when no document is open; the list is then left
    // empty. OnBeginDrag later uses the width for the drag picture.
    m_nListKind = kind;
    m_bWideThumbs = kind == 0 || kind == 2;
    m_pList->clear();
    m_pList->setIconSize(m_bWideThumbs ? QSize(100, 70) : QSize(50, 70));
    if (!d)
        return;
    const CImageList *images = kindImages(*d, kind);
    // There may be fewer thumbnails than designs: with 12 designs and 10 pictures, designs 10 and
    // 11 are still listed if they have a file, but without a picture.
    for (int i = 0; i < int(d->m_themes.size()); ++i)
        if (listedInKind(d->m_themes[i], kind))
            AddEntry(i, i < images->GetImageCount() ? images->Image(i) : QImage());
    m_pList->update();
}

// Unlike ShowList this does not ask whether a design has files for a kind, so here row and design
// number are equal.
void CDlgHGB::FillDesignList()
{
    const CDrelmoDoc *d = Doc();
    m_pList->setIconSize(QSize(100, 70));
    m_pList->setGridSize(QSize(160, 110));
    // Refilled, never appended: a language switch fills the list again.
    m_pList->clear();
    if (!d)
        return;
    for (int i = 0; i < int(d->m_themes.size()); ++i)
        AddEntry(i, i < d->m_ilThemes4.GetImageCount() ? d->m_ilThemes4.Image(i) : QImage());
}

void CDlgHGB::SetDesignMode(bool designOnly)
{
    const CDrelmoDoc *d = Doc();
    if (designOnly) {
        m_pPicker->hide();
        m_pPipette->hide();
        m_pApplyToAll->hide();
        m_pOwnBackground->hide();
        m_pList->show();
    } else {
        m_pPicker->show();
        m_pPipette->show();
        // A missing document counts as no poster. For a poster the list and the button for all
        // pages are hidden, while picker, pipette and own picture remain.
        const bool poster = d && d->m_nProductType == ProductPoster;
        m_pApplyToAll->setVisible(!poster);
        m_pList->setVisible(!poster);
        m_pOwnBackground->show();
    }
    PlaceControls();
}

void CDlgHGB::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

void CDlgHGB::PlaceControls()
{
    if (m_bFirstUpdate)
        return;
    const int cx = width(), cy = height();
    // The column of buttons is 120 wide and centred. In a pane 200 wide x0 is 40, the buttons
    // reach to 160, the picker covers 40 to 130 and the pipette starts at 138.
    const int x0 = cx / 2 - 60;
    qb::placeWithRoomForText(m_pApplyToAll, QRect(x0, 40, 120, 20), Qt::AlignHCenter);
    qb::placeWithRoomForText(m_pOwnBackground, QRect(x0, 60, 120, 20), Qt::AlignHCenter);
    qb::placeRowWithRoomForText(m_pPicker, QRect(x0, 100, 90, 22), m_pPipette, QRect(cx / 2 + 38, 100, 20, 20));
    // Leaves 20 on the left and 15 on the right and below: a pane of 200 by 400 gives a list of
    // 165 by 240. The lower bound of 0 keeps a very small pane from asking for a negative size.
    m_pList->setGeometry(20, 145, std::max(0, cx - 35), std::max(0, cy - 160));
    // The two captions are painted by paintEvent and are no child widgets, so the pane has to
    // repaint when controls move, appear or disappear.
    update();
}

// The design number is read from the entry, not taken from the row. Without a document or an entry
// the drag fields stay as they were.
void CDlgHGB::ArmDrag(int row)
{
    CDrelmoDoc *d = Doc();
    QListWidgetItem *item = m_pList->item(row);
    if (!d || !item)
        return;
    d->m_bDragBackground = true;
    d->m_nDragBackground = item->data(Qt::UserRole).toInt();
}

void CDlgHGB::OnBeginDrag(int row)
{
    QListWidgetItem *item = m_pList->item(row);
    if (!item || m_pList->selectedItems().isEmpty())
        return; // a drag without a selected entry does not start
    // The fields have to be set before exec, which returns only when the drag is over; a drop is
    // handled while it is still running.
    ArmDrag(row);
    auto *mime = new QMimeData;
    // The drag data holds just the row; the design number travels in the document's fields. The
    // QDrag takes over the mime data, and Qt deletes the QDrag itself after the drag.
    mime->setData(QLatin1String(kDesignMimeType), QByteArray::number(row));
    auto *drag = new QDrag(m_pList);
    drag->setMimeData(mime);
    drag->setPixmap(item->icon().pixmap(m_bWideThumbs ? QSize(100, 70) : QSize(50, 70)));
    if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction)
        OnDragEndedOutside();
}

// Clears the flag but leaves the number, which ArmDrag and OnApplyToAll write anew whenever they
// set the flag.
void CDlgHGB::OnDragEndedOutside()
{
    if (CDrelmoDoc *d = Doc())
        d->m_bDragBackground = false;
}

// Double-clicking an entry or pressing Enter on it applies nothing; the user just gets a message.
void CDlgHGB::OnItemActivate()
{
    const CDrelmoDoc *d = Doc();
    qb::messageBox(d && d->m_pTexts ? d->m_pTexts->Text(TextKey::MessagesStrings16) : QString(), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

// With a selected design this first acts out a drop on the view at point (0, 0), then copies the
// current page's background picture to the other pages. With nothing selected, or without a view,
// the copy takes the picture the page already has.
void CDlgHGB::OnApplyToAll()
{
    CDrelmoDoc *d = Doc();
    CDrelmoView *v = View();
    if (!d)
        return;
    const QList<QListWidgetItem *> selected = m_pList->selectedItems();
    if (!selected.isEmpty() && v) {
        d->m_bDragBackground = true;
        v->ArmPanelDrop();
        d->m_nDragBackground = selected.first()->data(Qt::UserRole).toInt();
        v->OnPanelDrop(QPoint(0, 0));
    }
    // Has to come after the drop, because the current page is the source of the copy.
    d->ApplyBackgroundPictureToAllPages(d->m_nCurrentPage, true);
    d->SetModifiedFlag();
    if (v)
        v->InvalidateAll();
}

void CDlgHGB::OnOwnBackground()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    qb::FileDialogRequest request;
    // The remembered picture folder is only read here, never written back.
    request.initialName = qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QDir::homePath());
    request.defaultExtension = QStringLiteral("txt");
    // Captions and patterns alternate, separated by bars. The extensions stand twice, once in the
    // caption's brackets and once as patterns, so a new format must be added to both.
    request.filter = d->m_pTexts->Text(TextKey::MainAllPictures) +
                     QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif,dqh)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif;*.dqh|") +
                     d->m_pTexts->Text(TextKey::MainAllFiles) + QStringLiteral("|*.*|");
    const QString path = qb::openFileDialog(request);
    // An empty path means that the user left the file dialog without choosing.
    if (path.isEmpty())
        return;
    const qb::MsgResult answer =
        qb::messageBox(d->m_pTexts ? d->m_pTexts->Text(TextKey::MessagesStrings54) : QString(), QString(),
                       qb::MsgButtons::YesNoCancel, qb::MsgIcon::Question);
    if (answer == qb::MsgResult::Cancel)
        return;
    // Yes and No both set the picture and differ in the flag passed on; Cancel has already
    // returned. The document is marked as modified only if it reports success, but the view is
    // redrawn either way.
    if (d->SetBackgroundPicture(path, answer == qb::MsgResult::Yes))
        d->SetModifiedFlag();
    if (CDrelmoView *v = View())
        v->InvalidateAll();
}

void CDlgHGB::OnColourSelEndOK()
{
    CDrelmoDoc *d = Doc();
    if (!d || d->m_nCurrentPage < 0 || d->m_nCurrentPage >= int(d->m_pages.size()))
        return;
    // The picker already shows the accepted colour, so it is set back to white to match the
    // refusal.
    if (d->m_bScrapbook) {
        m_pPicker->SetColour(0xFFFFFF);
        return;
    }
    CDrelmoView *v = View();
    // The snapshot must be taken before the colour changes, or undo would bring back the new
    // colour.
    if (v)
        v->TakeUndoSnapshot();
    // The picker takes over the colour that the document returns, which need not be the one
    // requested.
    m_pPicker->SetColour(d->SetCurrentPageColour(m_pPicker->GetColour()));
    d->SetModifiedFlag();
    if (v)
        v->InvalidateAll();
    // With no design selected, a later OnApplyToAll does not drop one onto the page that has just
    // been coloured.
    m_pList->clearSelection();
}

void CDlgHGB::SetPickerColour(COLORREF colour) { m_pPicker->SetColour(colour); }

void CDlgHGB::OnPipette()
{
    const CDrelmoDoc *d = Doc();
    CDrelmoView *v = View();
    // The click has already toggled the checkable button, so a refused click must put it back to
    // the view's state, or to off without a view.
    if (!v || (d && d->m_bScrapbook)) {
        m_pPipette->setChecked(v && v->m_bPipettePageColour);
        return;
    }
    // The view's flag is the state that counts and the button follows it. setChecked does not emit
    // clicked, so this handler is not entered again.
    v->m_bPipettePageColour = !v->m_bPipettePageColour;
    m_pPipette->setChecked(v->m_bPipettePageColour);
    if (v->m_bPipettePageColour)
        v->setCursor(CDrelmoView::PipetteCursor());
    else
        v->unsetCursor();
}

// Resets button and cursor but not the view's m_bPipettePageColour; if that were still set, the
// next click would switch the pipette off instead of on.
void CDlgHGB::ShowPipetteOff()
{
    m_pPipette->setChecked(false);
    if (CDrelmoView *v = View())
        v->unsetCursor();
}

void CDlgHGB::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QColor(233, 233, 233));
    m_frame.Paint(p, size());
    // Painted after the grey ground and the frame, so it covers them; it has the list's left edge
    // and width.
    p.fillRect(QRect(20, 37, W - 35, H - 53), Qt::white);
    const CDrelmoDoc *d = Doc();
    p.setPen(Qt::black);
    // Each caption stands over what it names, and only while that is offered:
    // a scrapbook's pane offers its designs and no colour.
    if (d && d->m_pTexts && !m_pPicker->isHidden())
        p.drawText(QRect(0, 80, W, 20), Qt::AlignCenter | Qt::TextSingleLine, d->m_pTexts->Text(TextKey::MainText10));
    // isHidden tells whether the list itself was hidden; isVisible would also be false while the
    // pane's parent is not shown.
    if (d && d->m_pTexts && !m_pList->isHidden())
        p.drawText(QRect(0, 122, W, 28), Qt::AlignCenter | Qt::TextSingleLine, d->m_pTexts->Text(TextKey::MainText42));
}
