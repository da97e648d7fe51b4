/*
 * Shows the page layouts of one category as draggable thumbnails and passes the dragged one on
 * through fields of the document. The list's row is the key throughout: OnSelChangeCategory adds
 * one item per entry of the category's index table, and ArmDrag reads the same table at the
 * dragged row. OnBeginDrag arms the document first, then runs the Qt drag, and clears the flag
 * again when nobody took the drop. The document comes through a callback and may be null.
 * RefreshPanels rebuilds the thumbnails before it refills the list.
 */
#include "panels/DlgLayout.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "panels/DlgColor.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/PaneSwitches.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QDrag>
#include <QGroupBox>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

namespace {

// Replaces the item drag that QListWidget would start by itself: the panel gets the row and builds
// its own drag, because the document has to be armed before the drag begins.
class LayoutListWidget : public QListWidget {
public:
    LayoutListWidget(QWidget *parent, std::function<void(int)> beginDrag)
        : QListWidget(parent), m_beginDrag(std::move(beginDrag))
    {
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        // Without a current item there is no row to report, so no drag starts.
        if (QListWidgetItem *item = currentItem())
            m_beginDrag(row(item));
    }

private:
    std::function<void(int)> m_beginDrag;
};

// Category i's thumbnails and its table of layout indices (ending at the first negative entry).
std::pair<const CImageList *, const int *> category(const CDrelmoDoc &d, int i)
{
    // The default branch stands for category 7. Callers check for 0 to 7 first, since any other
    // number would also end up there.
    switch (i) {
    case 0: return {&d.m_ilLayouts1, d.m_layoutIndex1};
    case 1: return {&d.m_ilLayouts2, d.m_layoutIndex2};
    case 2: return {&d.m_ilLayouts3, d.m_layoutIndex3};
    case 3: return {&d.m_ilLayouts4, d.m_layoutIndex4};
    case 4: return {&d.m_ilLayouts5, d.m_layoutIndex5};
    case 5: return {&d.m_ilLayouts6, d.m_layoutIndex6};
    case 6: return {&d.m_ilLayouts7, d.m_layoutIndex7};
    default: return {&d.m_ilLayouts8, d.m_layoutIndex8};
    }
}

// The first three categories have the larger index tables, the other five the smaller ones.
// Reading a small table with the large bound could run past its end.
int categorySize(int i) { return i < 3 ? CDrelmoDoc::kLayoutIndexLarge : CDrelmoDoc::kLayoutIndexSmall; }

} // namespace

CDlgLayout::CDlgLayout(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane)
    : QWidget(parent), m_doc(std::move(doc))
{
    setObjectName(QStringLiteral("CDlgLayout"));
    // The first callback asks CPaneSwitches whether a change from this pane, number 3, to another
    // one is refused. It fetches the document at the time of the question, so a project opened
    // later is taken into account.
    m_pSwitches = std::make_unique<CPaneSwitches>(
        this,
        [this](int pane) { return CPaneSwitches::Refuses(Doc(), 3, pane); },
        std::move(showPane));
    m_btnApplyToAll = new QPushButton(this);
    m_btnApplyToAll->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_btnApplyToAll->setObjectName(QStringLiteral("applyToAll"));
    connect(m_btnApplyToAll, &QPushButton::clicked, this, [this] {
        if (CDrelmoDoc *d = Doc()) {
            // One undo step for all the pages it changes.
            d->ApplyPageLayoutToAllPages(d->m_nCurrentPage, true, true);
            d->SetModifiedFlag();
        }
    });
    m_Category = new QComboBox(this);
    m_Category->setObjectName(QStringLiteral("category1017"));
    m_List = new LayoutListWidget(this, [this](int r) { OnBeginDrag(r); });
    m_List->setObjectName(QStringLiteral("layouts1018"));
    m_List->setViewMode(QListView::IconMode);
    m_List->setIconSize(QSize(103, 74));
    m_List->setMovement(QListView::Static);
    m_List->setResizeMode(QListView::Adjust);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setDragEnabled(true);
    // Activating an item, by double click or Enter, shows a message and applies nothing; a layout
    // is chosen by dragging it.
    connect(m_List, &QListWidget::itemActivated, this, [this] {
        const CDrelmoDoc *d = Doc();
        qb::messageBox(d && d->m_pTexts ? d->m_pTexts->Text(TextKey::MessagesStrings15) : QString(), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    });
    // Runs before the category signal is connected, so choosing category 0 during the set-up does
    // not fill the list yet.
    OnInitialUpdate();
    connect(m_Category, &QComboBox::currentIndexChanged, this, &CDlgLayout::OnSelChangeCategory);
}

CDlgLayout::~CDlgLayout() = default;

void CDlgLayout::SetCalendarPanes(std::function<CDlgHGB *()> backgrounds, std::function<CDlgKal *()> calendar,
                                  std::function<CDlgColor *()> colours)
{
    m_backgrounds = std::move(backgrounds);
    m_calendar = std::move(calendar);
    m_colours = std::move(colours);
}

void CDlgLayout::OnInitialUpdate()
{
    const CDrelmoDoc *d = Doc();
    if (m_bFirstUpdate) {
        m_List->setGridSize(QSize(140, 100));
        // Opens the way for PlaceControls, which does nothing until this flag is set. A resize
        // that arrives earlier is therefore harmless, and the call at the end of this method does
        // the first placing.
        m_bControlsReady = true;
        SetTexts();
        // SetTexts restores the selection it found, which is none while the box is still empty, so
        // the first category has to be chosen here.
        m_Category->setCurrentIndex(0);
        m_bFirstUpdate = false;
    }
    const int type = d ? d->m_nProductType : 0;
    m_pSwitches->ApplyProductType(type);
    // Comes after ApplyProductType so that hiding the button for a poster has the last word.
    if (type == ProductPoster)
        m_pSwitches->Button(4)->hide();
    PlaceControls();
}

void CDlgLayout::SetTexts()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    // Clearing the box loses the selection, so it is kept here and set again below. The signals
    // are blocked meanwhile, because each change of index would otherwise refill the thumbnail
    // list.
    const int sel = m_Category->currentIndex();
    const QSignalBlocker block(m_Category);
    m_Category->clear();
    // The order of the keys is the numbering of the categories: the entry at index i names the
    // tables that category(d, i) returns.
    const TextKey keys[] = {TextKey::MainLayText1, TextKey::MainLayText2, TextKey::MainLayText3, TextKey::MainLayText4,
                            TextKey::MainLayText5, TextKey::MainLayText6, TextKey::MainLayText7, TextKey::MainLayText8};
    for (TextKey k : keys)
        m_Category->addItem(d->m_pTexts->Text(k));
    m_Category->setCurrentIndex(sel);
    m_btnApplyToAll->setText(d->m_pTexts->Text(TextKey::MainLayText0));
    m_btnApplyToAll->setToolTip(d->m_pTexts->Text(TextKey::TooltipsText57));
    m_pSwitches->SetTexts(d->m_pTexts.get());
}

void CDlgLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

void CDlgLayout::PlaceControls()
{
    if (!m_bControlsReady)
        return;
    const CDrelmoDoc *d = Doc();
    const int cx = width(), cy = height();
    // The max calls keep a narrow or low panel from giving negative sizes: at a width of 30 the
    // list would get 30 - 35 = -5 and gets 0 instead.
    m_List->setGeometry(20, 95, std::max(0, cx - 35), std::max(0, cy - 110));
    m_btnApplyToAll->setGeometry(30, 67, std::max(0, cx - 55), 20);
    if (d && d->m_nProductType == ProductCalendar) {
        m_Category->hide();
        // A page count of 0 means a calendar with a single page, where there is no other page to
        // copy the layout to. RefreshPanels uses the same test, and the two have to agree.
        m_btnApplyToAll->setVisible(d->m_nPageCount != 0);
    } else {
        m_Category->setGeometry(30, 40, std::max(0, cx - 55), 21);
        m_Category->show();
        m_btnApplyToAll->show();
    }
    update();
}

// With nothing selected the index is -1, which is raised to 0 so that the first category is shown.
void CDlgLayout::FillLayoutList() { OnSelChangeCategory(std::max(0, m_Category->currentIndex())); }

void CDlgLayout::OnSelChangeCategory(int i)
{
    const CDrelmoDoc *d = Doc();
    // An index outside the eight categories, such as -1 for no selection, leaves the items as they
    // are.
    if (!d || i < 0 || i > 7) {
        m_List->update();
        return;
    }
    m_List->clear();
    const auto [images, table] = category(*d, i);
    // Category 6 holds the layouts for a double page, so its thumbnails are about twice as wide.
    // ArmDrag uses the same number to mark a spread.
    m_List->setIconSize(i == 6 ? QSize(103, 74) : QSize(52, 74));
    for (int j = 0; j < 100 && j < categorySize(i) && table[j] >= 0; ++j) {
        // A missing thumbnail still gives an item, with an empty icon. Skipping it would shift the
        // rows after it, and ArmDrag would then pick the wrong layout from the table.
        QImage img = j < images->GetImageCount() ? images->Image(j) : QImage();
        m_List->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(img)), QString()));
    }
}

void CDlgLayout::RefreshPanels()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    {
        const QSignalBlocker block(m_Category);
        // The signal is blocked so that the list is not filled from the old thumbnails; the direct
        // call below fills it once the images are rebuilt.
        m_Category->setCurrentIndex(0);
    }
    d->FillLayoutImageList();
    OnSelChangeCategory(0);
    update();
    if (d->m_nProductType != ProductCalendar)
        return;
    CDlgHGB *hgb = m_backgrounds ? m_backgrounds() : nullptr;
    CDlgKal *kal = m_calendar ? m_calendar() : nullptr;
    CDlgColor *colours = m_colours ? m_colours() : nullptr;
    m_Category->hide();
    const bool onePage = d->m_nPageCount == 0;
    if (hgb)
        hgb->ApplyToAllButton()->setVisible(!onePage);
    if (kal)
        kal->ApplyToAllButton()->setVisible(!onePage);
    if (colours)
        colours->ApplyToAllButton()->setVisible(!onePage);
    m_btnApplyToAll->setVisible(!onePage);
    if (onePage) {
        if (colours && d->m_pTexts)
            colours->NotesGroup()->setTitle(d->m_pTexts->Text(TextKey::BookPropertiesText12));
        if (!d->m_pages.empty()) {
            const CPictureObjList &page0 = *d->m_pages[0];
            if (kal)
                kal->LoadFromPage(CDlgKal::SettingsOf(page0));
            if (colours)
                colours->SetColours(CDlgColor::ColoursOf(page0), 0);
        }
    } else {
        if (colours && d->m_pTexts)
            colours->NotesGroup()->setTitle(d->m_pTexts->Text(TextKey::MainDlgColor6));
        // Neutral values: no fonts (the calendar pane stays disabled), the
        // fourth switch on, everything else off.
        CDlgKal::PageSettings neutral;
        // Sizes are quarter points, so 100 stands for 25 points.
        neutral.titleSize = neutral.weekdaySize = neutral.daySize = neutral.weekNumberSize = 100;
        neutral.yearFlag = true;
        if (kal)
            kal->LoadFromPage(neutral);
        if (colours)
            colours->SetColours(CDlgColor::AreaColours{}, d->m_nCurrentPage);
    }
}

void CDlgLayout::ArmDrag(int row)
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    d->m_bDragLayout = true;
    const int i = m_Category->currentIndex();
    if (i >= 0 && i <= 7 && row >= 0 && row < categorySize(i)) {
        // Stores the table's entry and not the row: row 2 of category 6 gives m_layoutIndex7[2]
        // and marks the layout as double.
        d->m_nDragLayout = category(*d, i).second[row];
        d->m_bDragDoubleLayout = i == 6;
    }
}

QSize CDlgLayout::DragImageSize() const
{
    const CDrelmoDoc *d = Doc();
    // Reads the mark that ArmDrag sets, so it gives the right size only after that call.
    return d && d->m_bDragDoubleLayout ? QSize(100, 70) : QSize(50, 70);
}

void CDlgLayout::OnBeginDrag(int row)
{
    if (m_List->selectedItems().isEmpty())
        return; // nothing chosen: no drag
    ArmDrag(row);
    auto *mime = new QMimeData;
    // The data carries the row as decimal text, for instance "12". The layout number itself
    // travels in the document's fields.
    mime->setData(QLatin1String(kLayoutMimeType), QByteArray::number(row));
    auto *drag = new QDrag(m_List);
    drag->setMimeData(mime);
    if (QListWidgetItem *item = m_List->item(row))
        drag->setPixmap(item->icon().pixmap(DragImageSize()));
    // exec returns when the drag is over. IgnoreAction means that no target accepted it; after an
    // accepted drop the flag is left as it is here.
    if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction)
        OnDragEndedOutside();
}

void CDlgLayout::OnDragEndedOutside()
{
    if (CDrelmoDoc *d = Doc())
        d->m_bDragLayout = false;
}

void CDlgLayout::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QColor(233, 233, 233));
    p.fillRect(QRect(QPoint(15, 25), QPoint(W - 10, H - 15)), Qt::white);
    m_frame.Paint(p, size());
    // Painted after the frame, so this white strip covers whatever the frame has drawn in that
    // area behind the category box and the button.
    p.fillRect(QRect(20, 37, W - 35, 100), Qt::white);
}
