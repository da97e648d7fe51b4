#include "panels/PicListForm.h"

#include "document/PictureObj.h"

#include "panels/PictureCard.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// A list whose drags are the pane's own picture drags.
class PictureListWidget : public QListWidget {
public:
    explicit PictureListWidget(std::function<void(int)> beginDrag) : m_beginDrag(std::move(beginDrag)) {}

protected:
    void startDrag(Qt::DropActions) override
    {
        if (QListWidgetItem *item = currentItem())
            m_beginDrag(row(item));
    }

private:
    std::function<void(int)> m_beginDrag;
};

// A list item is its card and nothing else: the card carries the picture's
// name. The style draws a selected item's caption highlighted, and the empty
// caption of a card became a small blue bar below it, which stayed after
// every drag (the press selects the card) like a mark where a drop would land.
class PictureCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        const QRect card = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &o, o.widget);
        const QIcon::Mode mode = !(o.state & QStyle::State_Enabled)   ? QIcon::Disabled
                                 : (o.state & QStyle::State_Selected) ? QIcon::Selected
                                                                      : QIcon::Normal;
        o.icon.paint(painter, card, o.decorationAlignment, mode, QIcon::Off);
    }
};
} // namespace

CPicListForm::CPicListForm(QWidget *parent, std::function<CDrelmoDoc *()> doc)
    : QWidget(parent), m_doc(std::move(doc))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(233, 233, 233));
    setPalette(pal);

    m_List = new PictureListWidget([this](int row) { OnBeginDrag(row); });
    m_List->setObjectName(QStringLiteral("pictureList"));
    m_List->setViewMode(QListView::IconMode);
    m_List->setIconSize(qb::kPictureCardSize);
    m_List->setGridSize(QSize(120, 145));
    m_List->setMovement(QListView::Static);
    m_List->setResizeMode(QListView::Adjust);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setDragEnabled(true);
    m_List->setUniformItemSizes(true);
    m_List->setItemDelegate(new PictureCardDelegate(m_List));
    // The list takes no drops. During its own drag the item view drew its drop
    // mark at no place, a dot in the list's top left corner, and nothing
    // painted it away once the drag was over.
    m_List->setDropIndicatorShown(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_List);

    connect(&m_loader, &CThumbnailLoader::cardReady, this, &CPicListForm::OnCardReady, Qt::QueuedConnection);
    connect(&m_loader, &CThumbnailLoader::fillFinished, this, [this](quint64 generation) {
        if (generation != m_loader.Generation())
            return;
        m_bFillRunning = false;
        emit fillFinished();
    }, Qt::QueuedConnection);
}

CPicListForm::~CPicListForm() { m_loader.Stop(); }

void CPicListForm::StartFillThread()
{
    CDrelmoDoc *doc = m_doc ? m_doc() : nullptr;
    if (!doc)
        return;
    doc->m_nPictureListState = 2;
    WaitForFillThread();

    m_folder = doc->m_strPictureFolder;
    m_names = doc->m_folderPictures;
    const int n = int(m_names.size());
    m_cards.assign(n, Card());
    m_marks.assign(n, -1);

    const QString waiting = doc->m_pTexts ? doc->m_pTexts->Text(TextKey::MainText21) : QString();
    const QIcon placeholder(QPixmap::fromImage(qb::drawPlaceholderCard(waiting)));
    m_List->setUpdatesEnabled(false);
    m_List->clear();
    for (int i = 0; i < n; ++i)
        m_List->addItem(new QListWidgetItem(placeholder, QString()));
    m_List->setUpdatesEnabled(true);
    doc->m_nPictureListState = 1;
    if (n > 0)
        m_List->scrollToItem(m_List->item(0));

    m_bFillRunning = true;
    // The main window stays minimised while a wizard started with the
    // program is in front: decoding the remembered folder for it took the
    // cores from the wizard whose product the user waits for. A pane of its
    // own (no window around it) fills at once.
    if (!WindowSeen()) {
        if (!m_bFillWaitsForShow)
            window()->installEventFilter(this);
        m_bFillWaitsForShow = true;
        return;
    }
    // The loader gets copies: the fill never reads the project.
    m_loader.Start(m_folder, m_names, doc->m_usedPictures);
}

bool CPicListForm::WindowSeen() const
{
    return isWindow() || (window()->isVisible() && !window()->isMinimized());
}

bool CPicListForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_bFillWaitsForShow && watched == window() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
        // The window's state changes before the event comes: it is seen now
        // when it is shown and not minimised.
        if (WindowSeen()) {
            StopWaitingForShow();
            CDrelmoDoc *doc = m_doc ? m_doc() : nullptr;
            // The pictures placed by now (a wizard's product) are marked as they arrive.
            m_loader.Start(m_folder, m_names, doc ? doc->m_usedPictures : QStringList());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CPicListForm::StopWaitingForShow()
{
    if (m_bFillWaitsForShow)
        window()->removeEventFilter(this);
    m_bFillWaitsForShow = false;
}

int CPicListForm::WaitForFillThread()
{
    m_loader.Stop();
    m_bFillRunning = false;
    StopWaitingForShow();
    return 1;
}

void CPicListForm::OnCardReady(quint64 generation, int index, const QImage &card, QSize pixels, const QImage &picture,
                               bool placed)
{
    if (generation != m_loader.Generation() || index < 0 || index >= int(m_cards.size()))
        return;
    m_cards[index] = Card{true, pixels, picture, placed};
    const int mark = m_marks[size_t(index)];
    // A card decoded with an older mark is redrawn from its picture, not
    // decoded again; an unreadable file's card is marked in the page's words.
    const bool unreadable = pixels.width() <= 0 || pixels.height() <= 0;
    const QImage shown = (mark < 0 || bool(mark) == placed) && !unreadable ? card : DrawCard(index, mark < 0 ? placed : mark != 0);
    if (QListWidgetItem *item = m_List->item(index))
        item->setIcon(QIcon(QPixmap::fromImage(shown)));
}

std::vector<int> CPicListForm::CardsOf(const QString &path) const
{
    // The page's name for a file may be spelt otherwise than the pane's
    // (the folder as typed into a wizard, a link): the cards of the file,
    // asking the file system only when no card bears the name as written.
    std::vector<int> cards;
    for (int i = 0; i < int(m_names.size()); ++i)
        if (PicturePath(i) == path)
            cards.push_back(i);
    if (cards.empty()) {
        const CPictureObj::FileSet file({path});
        for (int i = 0; i < int(m_names.size()); ++i)
            if (file.Contains(PicturePath(i)))
                cards.push_back(i);
    }
    return cards;
}

QImage CPicListForm::DrawCard(int index, bool placed) const
{
    const Card &c = m_cards[size_t(index)];
    const CDrelmoDoc *doc = m_doc ? m_doc() : nullptr;
    const QString damaged = doc && doc->m_pTexts ? doc->m_pTexts->Text(TextKey::PictureMarkDamaged) : QString();
    return qb::drawPictureCard(m_names[index], c.pixels, c.picture, placed, damaged);
}

bool CPicListForm::IsCardPlaced(int index) const
{
    if (index < 0 || index >= int(m_cards.size()))
        return false;
    const int mark = m_marks[size_t(index)];
    return mark < 0 ? m_cards[size_t(index)].placed : mark != 0;
}

QString CPicListForm::PicturePath(int index) const { return m_folder + QLatin1Char('/') + m_names.value(index); }

void CPicListForm::UpdateThumbnail(int index, bool placed)
{
    if (index < 0 || index >= int(m_cards.size()))
        return;
    m_marks[size_t(index)] = placed ? 1 : 0;
    const Card &c = m_cards[index];
    if (!c.decoded)
        return; // the card takes the mark when its decode arrives

    const QImage card = DrawCard(index, placed);
    if (QListWidgetItem *item = m_List->item(index))
        item->setIcon(QIcon(QPixmap::fromImage(card)));
}

void CPicListForm::UpdateThumbnails(const QString &path, bool placed)
{
    for (int i : CardsOf(path))
        UpdateThumbnail(i, placed);
}

void CPicListForm::ReloadThumbnail(int index, bool placed)
{
    if (index < 0 || index >= int(m_cards.size()))
        return;
    m_marks[size_t(index)] = placed ? 1 : 0;
    m_loader.Reload(index, placed);
}

void CPicListForm::ReloadThumbnails(const QString &path, bool placed)
{
    for (int i : CardsOf(path))
        ReloadThumbnail(i, placed);
}

QSize CPicListForm::CardPixelSize(int index) const
{
    return index >= 0 && index < int(m_cards.size()) ? m_cards[index].pixels : QSize();
}

bool CPicListForm::IsCardDecoded(int index) const
{
    return index >= 0 && index < int(m_cards.size()) && m_cards[index].decoded;
}

void CPicListForm::OnBeginDrag(int row)
{
    CDrelmoDoc *doc = m_doc ? m_doc() : nullptr;
    if (!doc)
        return;
    doc->m_bDragPicture = true;
    doc->m_nDragPicture = row;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kPictureMimeType), QByteArray::number(row));
    auto *drag = new QDrag(m_List);
    drag->setMimeData(mime);
    if (QListWidgetItem *item = m_List->item(row)) {
        const QPixmap pm = item->icon().pixmap(qb::kPictureCardSize);
        drag->setPixmap(pm);
        drag->setHotSpot(QPoint(pm.width() / 2, pm.height() / 2));
    }
    if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction) {
        // Released over no window that took it: nothing is placed, nothing stays armed.
        doc->m_bDragPicture = false;
    }
}
