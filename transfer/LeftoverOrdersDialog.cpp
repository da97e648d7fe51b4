#include "transfer/LeftoverOrdersDialog.h"

#include "transfer/BurnDialog.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "transfer/TransferText.h"
#include "pages/OrderArchive.h"
#include "pages/Products.h"
#include "pages/ProductType.h"
#include "transfer/WaitingOrder.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace {

const QColor kLeftoverBackground(233, 233, 233);
const QColor kBand(214, 214, 214);
const QColor kInk(0, 85, 160);
constexpr int kBandHeight = 79;
// The window's smallest size. It opens as wide as its lists need for their
// rows, which name an order's file, product, day and recipient on one line,
// where the screen has the room; what the user makes it larger by goes to
// the two lists.
constexpr QSize kSmallest(630, 536);
// The left panel (group box 1059) as high as the window lets it be; the right
// one (group box 1060) fills the rest of the window.
QRect leftPanel(QSize window) { return QRect(10, 97, 195, window.height() - 109); }
QRect rightPanel(QSize window) { return QRect(219, 97, window.width() - 230, window.height() - 109); }
// Inside the right panel: the margin before the first list, the room between
// the lists for ">", and the margin after the second list.
constexpr int kListLeft = 24, kListGap = 40, kListRight = 18;
int listWidth(const QRect &panel) { return (panel.width() - kListLeft - kListGap - kListRight) / 2; }

QFont tahoma(int pixels, int weight, bool italic = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

// The order picture of every list item: a sheet with a folded corner.
QImage orderPicture()
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(kInk);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(2, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(2, 14)}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
    for (int y = 6; y <= 12; y += 2)
        p.drawLine(4, y, 11, y);
    return img;
}

// A row of either list: the text shown, and the name of the order's file or
// folder in the order folder, which the row stands for.
constexpr int kNameRole = Qt::UserRole + 1;

QListWidgetItem *orderItem(const QIcon &icon, const QString &name, const QString &shown)
{
    auto *item = new QListWidgetItem(icon, shown);
    item->setData(kNameRole, name);
    item->setToolTip(shown);
    return item;
}

} // namespace

CLeftoverOrdersDialog::CLeftoverOrdersDialog(CDrelmoDoc &doc, const QString &title, int cdItems, QWidget *parent)
    : QDialog(parent), m_doc(doc)
{
    setMinimumSize(kSmallest);
    resize(kSmallest);
    setSizeGripEnabled(true);
    // Orders chosen for the CD go through the CD writing dialog; tests put a
    // scripted burn in its place.
    m_burn = [this, cdItems](const QStringList &items, quint64 bytes) {
        CBurn_Dialog burn(this);
        for (int i = 0; i < items.size() && i < cdItems; ++i)
            burn.m_strItems[i] = items[i];
        burn.m_nNeededBytes = bytes;
        return burn.DoModal() == QDialog::Accepted && !burn.m_bFailed;
    };
    m_orderPicture = orderPicture();
    m_cmbFolder = new QComboBox(this);
    m_listOrders = new QListWidget(this);
    m_listSelection = new QListWidget(this);
    for (QListWidget *l : {m_listOrders, m_listSelection}) {
        l->setViewMode(QListView::ListMode);
        l->setIconSize(QSize(16, 16));
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // An order's row names its file, product, day and recipient on one
        // line, never cut: a row wider than the list scrolls sideways (its
        // tip shows it whole too). Wrapped, a row ran over many lines and its
        // file name, which has no place to break, was cut all the same.
        l->setWordWrap(false);
        l->setTextElideMode(Qt::ElideNone);
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        l->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    m_focusAfterFolder = m_listOrders;
    m_btnAdd = new QPushButton(QStringLiteral(">"), this);
    m_btnSend = new QPushButton(QStringLiteral("Daten senden"), this);
    m_btnClose = new QPushButton(QStringLiteral("Schliessen"), this);
    PlaceControls();
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { AddChosen(); });
    connect(m_listOrders, &QListWidget::itemDoubleClicked, this, [this] { AddChosen(); });
    connect(m_btnSend, &QPushButton::clicked, this, [this] { SendClicked(); });
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    m_listSelection->installEventFilter(this);
    m_cmbFolder->installEventFilter(this);
    m_chooseFolder = [this](const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    setWindowTitle(title);
}

void CLeftoverOrdersDialog::PlaceControls()
{
    const QRect panel = rightPanel(size());
    const int w = listWidth(panel);
    const int h = panel.height() - 177;
    m_cmbFolder->setGeometry(panel.x() + kListLeft, panel.y() + 30, panel.width() - 2 * kListLeft, 22);
    m_listOrders->setGeometry(panel.x() + kListLeft, panel.y() + 85, w, h);
    m_btnAdd->setGeometry(panel.x() + kListLeft + w + 5, panel.y() + 85 + h / 2 - 13, kListGap - 10, 26);
    m_listSelection->setGeometry(panel.x() + kListLeft + w + kListGap, panel.y() + 85, w, h);
    m_btnSend->setGeometry(width() - 240, height() - 36, 120, 26);
    m_btnClose->setGeometry(width() - 115, height() - 36, 105, 26);
}

void CLeftoverOrdersDialog::WidenForRows()
{
    const int rows = m_listOrders->sizeHintForColumn(0);
    if (rows <= 0)
        return;
    const int list = rows + 2 * m_listOrders->frameWidth() + m_listOrders->verticalScrollBar()->sizeHint().width() + 4;
    // The window whose lists are that wide: the panels' margins round them. It
    // takes nine tenths of the screen's width at most, so the user can still
    // make it larger.
    int wanted = 230 + kListLeft + kListGap + kListRight + 2 * list;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        wanted = qMin(wanted, screen->availableGeometry().width() * 9 / 10);
    if (wanted > width())
        resize(wanted, height());
}

void CLeftoverOrdersDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

int CLeftoverOrdersDialog::CaptionKey() const
{
    return int(CdMode() ? TextKey::DlgFTPCaptionCD : TextKey::DlgFTPCaption);
}

QString CLeftoverOrdersDialog::Tx(int key) const
{
    return WithLineBreaks(m_doc.m_pTexts->Text(TextKey(key)));
}

void CLeftoverOrdersDialog::OnInitDialog()
{
    m_doc.m_nUploadPartNo = 0;
    m_doc.m_bMd5Retry = 0;
    m_doc.m_bServerErrorSeen = 0;
    OrderFolder() = m_doc.OrderFolder();
    FillOrderList(OrderFolder());
    WidenForRows();
    m_cmbFolder->clear();
    m_cmbFolder->addItem(OrderFolder());
    m_cmbFolder->setCurrentIndex(0);
    m_nTotalSize = 0;
    UpdateSizeText();
    setWindowTitle(Tx(CaptionKey()));
    m_btnSend->setText(Tx(int(CdMode() ? TextKey::DlgFTPText11 : TextKey::DlgFTPText1)));
    m_btnClose->setText(Tx(int(TextKey::ButtonClose)));
    m_listOrders->setFocus(); // the folder box would open its browser when the dialog shows
}

void CLeftoverOrdersDialog::FillOrderList(const QString &folder)
{
    m_listOrders->clear();
    const QIcon icon(QPixmap::fromImage(m_orderPicture));
    const QDir dir(folder);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (fi.isFile()) {
            // Order archives only: "1234.dqb_" files were sent or await the shop's answer.
            if (qb::isOrderArchiveName(fi.fileName()))
                m_listOrders->addItem(orderItem(icon, fi.fileName(), ShownName(fi.fileName(), fi)));
            continue;
        }
        QStringList names = FolderEntries(fi);
        names.removeDuplicates(); // a folder holding both a description and a photo-prints list is one order
        for (const QString &name : names)
            m_listOrders->addItem(orderItem(icon, name, ShownName(name, fi)));
    }
}

QString CLeftoverOrdersDialog::ShownProduct(const qb::WaitingOrder &order) const
{
    // The product as this run's formats name it in the interface's language,
    // when the order is of this run's product; else as that product's formats
    // and catalogue name it in that language, a poster by its size.
    QString name;
    if (order.productType == m_doc.m_nProductType)
        for (int i = 0; i < CDrelmoDoc::kFormats; ++i) {
            const FormatRecord &f = m_doc.m_formats[i];
            if (f.m_nIdNr != order.formatId || f.m_strName.trimmed().isEmpty())
                continue;
            if (order.productType == ProductPoster ? f.m_strCode.trimmed() == order.pageFigure
                                                   : f.m_strName.trimmed() == order.formatName) {
                name = m_doc.FormatName(i).trimmed();
                break;
            }
        }
    if (name.isEmpty())
        name = order.productType == ProductPoster
                   ? m_doc.OtherProductFormatName(ProductPoster, order.pageFigure)
                   : m_doc.OtherProductFormatName(order.productType, order.formatName, order.formatId);
    // What the order itself says is all that is left when the program knows
    // no such format: the project's format name, a poster's size code.
    if (name.isEmpty())
        name = order.productType == ProductPoster ? order.pageFigure : order.formatName;
    if (name.isEmpty())
        name = Tx(int(productLabels(order.productType).askName));
    // A book counts its pages, cards their pieces, as the order wizard names them.
    if (order.productType == ProductBook && !order.pageFigure.isEmpty())
        return QStringLiteral("%1 (%2 %3)").arg(name, order.pageFigure, Tx(int(TextKey::MainText39)));
    if (order.productType == ProductCards && !order.pageFigure.isEmpty())
        return QStringLiteral("%1 (%2 %3)").arg(name, order.pageFigure, Tx(int(TextKey::Bestellen3Pieces)));
    return name;
}

QString CLeftoverOrdersDialog::ShownName(const QString &name, const QFileInfo &order) const
{
    // What the order's files say is shown escaped and bounded, its name too:
    // none of it may forge a line of its own or reorder the row.
    const QString shownName = qb::shownText(name);
    const qb::WaitingOrder read = qb::readWaitingOrder(order.absoluteFilePath(), order.isDir() ? name : QString());
    if (!read.known())
        return shownName;
    const QString product = qb::shownText(ShownProduct(read));
    const QString day = read.date.toString(Tx(int(TextKey::DlgFTPDateFormat)));
    // A cart item goes to the shop's customer, whom the packing did not know.
    if (read.recipient.isEmpty())
        return Tx(int(TextKey::DlgFTPOrderSummaryNoRecipient)).arg(shownName, product, day);
    return Tx(int(TextKey::DlgFTPOrderSummary)).arg(shownName, product, day, qb::shownText(read.recipient, 120));
}

quint64 CLeftoverOrdersDialog::EntrySize(const QString &path)
{
    // Sizes only, taken from the folder's entries: nothing is opened.
    const QFileInfo fi(path);
    if (fi.isFile())
        return quint64(qMax<qint64>(0, qb::regularFileSize(path)));
    quint64 total = 0;
    if (fi.isDir())
        for (const QFileInfo &inner : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
            if (!qb::isOrderSummaryFile(inner.fileName())) // not sent
                total += quint64(qMax<qint64>(0, qb::regularFileSize(inner.absoluteFilePath())));
    return total;
}

void CLeftoverOrdersDialog::UpdateSizeText()
{
    m_strSizeText = qb::FormatText(Tx(int(TextKey::DlgFTPText10)), {double(float(m_nTotalSize) / 1024 / 1024)},
                                   qb::SlashN::LineBreak, qb::DecimalSeparator(Tx(int(TextKey::MainDecimalSeparator))));
    update();
}

void CLeftoverOrdersDialog::AddChosen()
{
    if (m_listOrders->selectedItems().isEmpty())
        return;
    m_listSelection->clearSelection();
    for (int row = 0; row < m_listOrders->count(); ++row) {
        QListWidgetItem *item = m_listOrders->item(row);
        if (!item->isSelected())
            continue;
        const QString name = item->data(kNameRole).toString();
        const QString path = OrderFolder() + QLatin1Char('/') + name;
        QListWidgetItem *added = orderItem(QIcon(QPixmap::fromImage(m_orderPicture)), name, item->text());
        m_listSelection->addItem(added);
        SelectedPaths() << path;
        // Remembered, so a removal takes away what the addition counted.
        const quint64 size = EntrySize(path);
        m_sizes << size;
        m_nTotalSize += size;
        OnEntryAdded();
        added->setSelected(true);
        item->setSelected(false);
    }
    UpdateSizeText();
    m_listSelection->setFocus();
    m_listSelection->scrollToBottom();
}

void CLeftoverOrdersDialog::RemoveChosen()
{
    int last = -1;
    for (int row = m_listSelection->count() - 1; row >= 0; --row) {
        if (!m_listSelection->item(row)->isSelected())
            continue;
        const quint64 size = m_sizes.value(row);
        m_nTotalSize = m_nTotalSize >= size ? m_nTotalSize - size : 0;
        SelectedPaths().removeAt(row);
        m_sizes.removeAt(row);
        delete m_listSelection->takeItem(row);
        last = row;
    }
    if (last >= 0 && m_listSelection->count())
        m_listSelection->item(qMin(last, m_listSelection->count() - 1))->setSelected(true);
    UpdateSizeText();
}

void CLeftoverOrdersDialog::DropSent(const std::vector<bool> &sent)
{
    QStringList &paths = SelectedPaths();
    // From the end, so rows, paths and sizes stay in step.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (size_t(i) >= sent.size() || !sent[size_t(i)])
            continue;
        paths.removeAt(i);
        OnSentEntryDropped(i);
        m_nTotalSize -= qMin(m_nTotalSize, m_sizes.value(i));
        m_sizes.removeAt(i);
        delete m_listSelection->takeItem(int(i));
    }
    UpdateSizeText();
}

void CLeftoverOrdersDialog::SendClicked()
{
    // With nothing chosen a send would report on nothing (and close), and a CD
    // would be burnt empty: the user is told how to choose and can do so here.
    const QStringList &paths = SelectedPaths();
    if (std::none_of(paths.begin(), paths.end(), [](const QString &p) { return !p.isEmpty(); })) {
        qb::messageBox(Tx(int(TextKey::DlgFTPText4)), windowTitle(), qb::MsgButtons::Ok, qb::MsgIcon::Information);
        m_listOrders->setFocus();
        return;
    }
    OnSendButton();
}

void CLeftoverOrdersDialog::OnFolderSetFocus()
{
    if (m_bChoosing)
        return;
    m_bChoosing = true;
    m_listOrders->setFocus();
    const QString chosen = m_chooseFolder ? m_chooseFolder(Tx(int(TextKey::DlgFTPText7)), OrderFolder()) : QString();
    if (!chosen.isEmpty()) {
        OrderFolder() = chosen;
        FillOrderList(OrderFolder());
    }
    m_cmbFolder->clear();
    m_cmbFolder->addItem(OrderFolder());
    m_cmbFolder->setCurrentIndex(0);
    m_focusAfterFolder->setFocus();
    m_bChoosing = false;
}

bool CLeftoverOrdersDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listSelection && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        RemoveChosen();
        return true;
    }
    if (watched == m_cmbFolder && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)) {
        OnFolderSetFocus();
        return event->type() == QEvent::MouseButtonPress; // the drop-down itself does nothing
    }
    return QDialog::eventFilter(watched, event);
}

void CLeftoverOrdersDialog::paintEvent(QPaintEvent *)
{
    const bool cd = CdMode();
    QPainter p(this);
    p.fillRect(rect(), kLeftoverBackground);
    p.fillRect(QRect(0, 0, width(), kBandHeight), kBand);
    if (!m_doc.m_bmpOrderHeader.isNull())
        p.drawImage(QPoint(width() - m_doc.m_bmpOrderHeader.width(), 0), m_doc.m_bmpOrderHeader);
    p.setPen(kInk);
    p.setFont(tahoma(22, 400, true));
    p.drawText(QRect(15, 5, 585, 30), Qt::AlignVCenter, Tx(CaptionKey()));
    p.setFont(tahoma(13, 400));
    p.drawText(QRect(15, 35, 440, 40), Qt::TextWordWrap | Qt::AlignVCenter,
               Tx(int(cd ? TextKey::DlgFTPText12 : TextKey::DlgFTPText2)));

    const QRect left = leftPanel(size());
    p.fillRect(left.adjusted(0, 7, 0, 0), Qt::white);
    const QString steps = QStringLiteral("1.\t") + Tx(int(TextKey::DlgFTPText3)) + QStringLiteral("\n\n2.\t") +
                          Tx(int(TextKey::DlgFTPText4)) + QStringLiteral("\n\n3.\t") +
                          Tx(int(cd ? TextKey::DlgFTPText13 : TextKey::DlgFTPText5)) + QStringLiteral("\n\n") +
                          Tx(int(TextKey::DlgFTPText6));
    p.drawText(QRect(left.x() + 8, left.y() + 30, 172, left.height() - 57),
               Qt::TextWordWrap | Qt::TextExpandTabs, steps);

    const QRect panel = rightPanel(size());
    p.fillRect(panel.adjusted(0, 7, 0, 0), Qt::white);
    p.setFont(tahoma(13, 700));
    const int inner = panel.width() - 2 * kListLeft;
    p.drawText(QRect(m_cmbFolder->x(), panel.y() + 10, inner, 20), Qt::TextWordWrap, Tx(int(TextKey::DlgFTPText7)));
    p.drawText(QRect(m_listOrders->x(), panel.y() + 65, m_listOrders->width(), 20), Qt::TextWordWrap,
               Tx(int(TextKey::DlgFTPText8)));
    p.drawText(QRect(m_listSelection->x(), panel.y() + 65, m_listSelection->width(), 20), Qt::TextWordWrap,
               Tx(int(TextKey::DlgFTPText9)));
    p.drawText(QRect(m_cmbFolder->x(), m_listOrders->geometry().bottom() + 16, inner, 40), Qt::TextWordWrap,
               m_strSizeText);
}
