#include "panels/DlgLayout.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class LayoutListWidget : public QListWidget {
public:
    explicit LayoutListWidget(std::function<void(int)> beginDrag) : m_beginDrag(std::move(beginDrag)) {}

protected:
    void startDrag(Qt::DropActions) override
    {
        if (QListWidgetItem *item = currentItem())
            m_beginDrag(row(item));
    }

private:
    std::function<void(int)> m_beginDrag;
};

// Category i's thumbnails and its table of layout indices (ending at the first negative entry).
std::pair<const CImageList *, const int *> category(const CDrelmoDoc &d, int i)
{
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

int categorySize(int i) { return i < 3 ? CDrelmoDoc::kLayoutIndexLarge : CDrelmoDoc::kLayoutIndexSmall; }

} // namespace

CDlgLayout::CDlgLayout(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane)
    : QWidget(parent), m_doc(std::move(doc)), m_showPane(std::move(showPane))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(233, 233, 233));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *row = new QHBoxLayout;
    const char *captions[] = {"O", "T", "L", "H", "K", "C"};
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(QLatin1String(captions[i]));
        b->setObjectName(QStringLiteral("switch%1").arg(1001 + i));
        b->setFixedSize(24, 22);
        connect(b, &QPushButton::clicked, this, [this, i] {
            CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
            const int pane = i + 1;
            if (pane == 3 || !m_showPane || (pane >= 5 && d && d->m_bScrapbook))
                return;
            m_showPane(pane);
        });
        row->addWidget(b);
    }
    row->addStretch();
    layout->addLayout(row);
    m_btnApplyToAll = new QPushButton;
    m_btnApplyToAll->setObjectName(QStringLiteral("applyToAll"));
    connect(m_btnApplyToAll, &QPushButton::clicked, this, [this] {
        if (CDrelmoDoc *d = m_doc ? m_doc() : nullptr)
            d->ApplyPageLayoutToAllPages(d->m_nCurrentPage, true);
    });
    layout->addWidget(m_btnApplyToAll);
    m_Category = new QComboBox;
    layout->addWidget(m_Category);
    m_List = new LayoutListWidget([this](int r) { OnBeginDrag(r); });
    m_List->setViewMode(QListView::IconMode);
    m_List->setIconSize(QSize(103, 74));
    m_List->setGridSize(QSize(140, 100));
    m_List->setMovement(QListView::Static);
    m_List->setResizeMode(QListView::Adjust);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setDragEnabled(true);
    layout->addWidget(m_List);
    connect(m_List, &QListWidget::itemActivated, this, [this] {
        CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
        qb::messageBox(d && d->m_pTexts ? d->m_pTexts->Text(TextKey::MessagesStrings15) : QString(), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    });
    SetTexts();
    m_Category->setCurrentIndex(0);
    connect(m_Category, &QComboBox::currentIndexChanged, this, &CDlgLayout::OnSelChangeCategory);
}

void CDlgLayout::SetTexts()
{
    CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    if (!d || !d->m_pTexts)
        return;
    const int sel = m_Category->currentIndex();
    const QSignalBlocker block(m_Category);
    m_Category->clear();
    const TextKey keys[] = {TextKey::MainLayText1, TextKey::MainLayText2, TextKey::MainLayText3, TextKey::MainLayText4,
                            TextKey::MainLayText5, TextKey::MainLayText6, TextKey::MainLayText7, TextKey::MainLayText8};
    for (TextKey k : keys)
        m_Category->addItem(d->m_pTexts->Text(k));
    m_Category->setCurrentIndex(sel);
    m_btnApplyToAll->setText(d->m_pTexts->Text(TextKey::MainLayText0));
    m_btnApplyToAll->setToolTip(d->m_pTexts->Text(TextKey::TooltipsText57));
}

void CDlgLayout::FillLayoutList() { OnSelChangeCategory(std::max(0, m_Category->currentIndex())); }

void CDlgLayout::OnSelChangeCategory(int i)
{
    CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    m_List->clear();
    if (!d || i < 0 || i > 7)
        return;
    const auto [images, table] = category(*d, i);
    for (int j = 0; j < 100 && j < categorySize(i) && table[j] >= 0; ++j) {
        QImage img = j < images->GetImageCount() ? images->Image(j) : QImage();
        m_List->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(img)), QString()));
    }
}

void CDlgLayout::ArmDrag(int row)
{
    CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    if (!d)
        return;
    d->m_bDragLayout = true;
    const int i = m_Category->currentIndex();
    if (i >= 0 && i <= 7 && row >= 0 && row < categorySize(i)) {
        d->m_nDragLayout = category(*d, i).second[row];
        d->m_bDragDoubleLayout = i == 6;
    }
}

void CDlgLayout::OnBeginDrag(int row)
{
    ArmDrag(row);
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kLayoutMimeType), QByteArray::number(row));
    auto *drag = new QDrag(m_List);
    drag->setMimeData(mime);
    if (QListWidgetItem *item = m_List->item(row))
        drag->setPixmap(item->icon().pixmap(m_List->iconSize()));
    if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction)
        OnDragEndedOutside();
}

void CDlgLayout::OnDragEndedOutside()
{
    if (CDrelmoDoc *d = m_doc ? m_doc() : nullptr)
        d->m_bDragLayout = false;
}
