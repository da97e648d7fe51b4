/*
 * Lets the user pick a frame or card option from the picture files of a folder and shows its
 * picture and price. The constructor only builds the controls; OnInitDialog has to follow, as it
 * fills the list and sets the first count and price for the product type. After that a new choice
 * or count ends in ShowPrice, which also stores the matching article number. The owner reads
 * m_strChoice, m_nCount and m_nArticleNumber, which therefore have to stay in step with what is
 * displayed.
 */
#include "panels/DlgRahmen.h"

#include "document/DrelmoDoc.h"
#include "document/OptionArticle.h"
#include "document/PriceText.h"
#include "pages/ProductType.h"
#include "platform/DirList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The format number of canvas posters, the only posters with a frame choice.
constexpr int kCanvasFormatNumber = 22;
// Upper bound for the spin box, for the first count taken from the page count and for
// OnCountChanged.
constexpr int kMaxCount = 200;
} // namespace

// The dialog keeps a reference to the document, which therefore has to outlive it.
CDlgRahmen::CDlgRahmen(CDrelmoDoc &doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle(QLatin1String(CDrelmoDoc::kAppTitle));
    for (QLabel *&l : m_labels)
        l = new QLabel(this);
    m_comboChoice = new QComboBox(this);
    m_spinCount = new QSpinBox(this);
    m_spinCount->setRange(0, kMaxCount);
    m_labelPrice = new QLabel(this);
    // The order's price page shows a customer who pays no VAT net prices; this
    // dialog comes before the customer's country is known and shows what the
    // catalogue holds, so it says that the price is gross.
    m_labelGross = new QLabel(doc.m_pTexts ? doc.m_pTexts->Text(TextKey::DlgRahmenGross) : QString(), this);
    m_labelGross->setWordWrap(true);
    m_btnInfo = new QPushButton(this);
    m_btnInfo->hide(); // the frame information has no help file here
    // An empty widget that merely reserves room in the grid; paintEvent of the dialog draws the
    // picture at its place.
    m_pictureArea = new QWidget(this);
    m_pictureArea->setFixedSize(240, 180);
    auto *grid = new QGridLayout;
    grid->addWidget(m_labels[0], 0, 0, 1, 2);
    grid->addWidget(m_labels[1], 1, 0);
    grid->addWidget(m_comboChoice, 1, 1);
    grid->addWidget(m_labels[2], 2, 0);
    grid->addWidget(m_spinCount, 2, 1);
    grid->addWidget(m_labels[3], 3, 0);
    grid->addWidget(m_labelPrice, 3, 1);
    grid->addWidget(m_labelGross, 4, 0, 1, 2);
    grid->addWidget(m_pictureArea, 0, 2, 6, 1);
    grid->addWidget(m_btnInfo, 5, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *next = buttons->addButton(doc.m_pTexts ? doc.m_pTexts->Text(TextKey::ButtonNext) : QStringLiteral("Weiter >"),
                                           QDialogButtonBox::AcceptRole);
    next->setDefault(true);
    buttons->addButton(doc.m_pTexts ? doc.m_pTexts->Text(TextKey::ButtonCancel) : QStringLiteral("Abbrechen"),
                       QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // activated is sent for a user's choice and not for setCurrentIndex, so code that selects an
    // entry has to call OnChoiceChanged itself. valueChanged of the spin box is sent in both
    // cases, hence the signal blockers around setValue.
    connect(m_comboChoice, &QComboBox::activated, this, [this] { OnChoiceChanged(); });
    connect(m_spinCount, &QSpinBox::valueChanged, this, [this](int n) { OnCountChanged(n); });
}

QString CDlgRahmen::ArticleName(const QString &choice) { return qb::optionArticleName(choice); }

float CDlgRahmen::Price(const CDrelmoDoc &doc, const QString &choice, int count, int *articleNumber)
{
    const int f = doc.m_nFormat;
    const QString code = f >= 0 && f < CDrelmoDoc::kFormats ? doc.m_formats[f].m_strCode : QString();
    const qb::OptionArticle option = qb::findOptionArticle(doc, choice, code);
    if (articleNumber)
        *articleNumber = option.number;
    return float(count) * option.unitPrice;
}

QString CDlgRahmen::Extension() const
{
    // Any product other than a poster gets the card extension. The same suffix is used to list the
    // files and to load the chosen picture, so it has to be the same in both places.
    return m_doc.m_nProductType == ProductPoster ? QStringLiteral(".ppr") : QStringLiteral(".kru");
}

void CDlgRahmen::OnInitDialog()
{
    const CLanguageTexts *t = m_doc.m_pTexts.get();
    auto text = [t](TextKey k) { return t ? t->Text(k) : QString(); };
    auto fill = [this, &text] {
        // An entry's text and data are both the file name without its last extension:
        // "Oak.small.ppr" becomes "Oak.small". OnChoiceChanged appends the extension again to find
        // the picture.
        const QStringList files = qb::matchFiles(m_doc.m_strResFolder, QStringLiteral("*") + Extension());
        for (const QString &file : files) {
            const QString title = QFileInfo(file).completeBaseName();
            m_comboChoice->addItem(title, title);
        }
        // A canvas may go without a frame: the last entry, whose choice is empty
        // (the order then names no frame).
        if (m_doc.m_nProductType == ProductPoster)
            m_comboChoice->addItem(text(TextKey::DlgRahmenText10), QString());
        // With no entry there is nothing to choose; m_strChoice keeps its value and the caller's
        // own ShowPrice sets the price display.
        if (m_comboChoice->count()) {
            m_comboChoice->setCurrentIndex(0);
            OnChoiceChanged();
        }
    };
    const int f = m_doc.m_nFormat;
    const FormatRecord *format = f >= 0 && f < CDrelmoDoc::kFormats ? &m_doc.m_formats[f] : nullptr;
    switch (m_doc.m_nProductType) {
    case ProductPoster:
        m_labels[0]->setText(text(TextKey::DlgRahmenText1));
        m_labels[1]->setText(text(TextKey::DlgRahmenText3));
        m_btnInfo->setText(text(TextKey::DlgRahmenText7));
        // One poster gets one frame: no count to choose, the price of the one frame.
        m_labels[2]->hide();
        m_spinCount->hide();
        m_labels[3]->setText(text(TextKey::DlgRahmenText6));
        // The count is set before fill, because fill already shows a price through
        // OnChoiceChanged.
        m_nCount = 1;
        if (format && format->m_nIdNr == kCanvasFormatNumber)
            fill();
        // Needed as well as the call inside fill: for a poster of another format fill does not
        // run, and this call then hides the price line if no price is found.
        ShowPrice();
        break;
    case ProductCards:
        m_labels[0]->setText(text(TextKey::DlgRahmenText2));
        m_labels[1]->setText(text(TextKey::DlgRahmenText4));
        m_btnInfo->setText(text(TextKey::DlgRahmenText8));
        m_labels[2]->setText(text(TextKey::DlgRahmenText5));
        m_labels[3]->setText(text(TextKey::DlgRahmenText6));
        // Two pages make one card when the format has double pages: 24 pages give 12 cards, 25
        // also give 12. The result is then held between 0 and kMaxCount.
        m_nCount = format && format->m_bDoublePage ? m_doc.m_nPageCount / 2 : m_doc.m_nPageCount;
        m_nCount = qBound(0, m_nCount, kMaxCount);
        {
            // Blocked because valueChanged would calculate a price while no choice has been made
            // yet.
            const QSignalBlocker block(m_spinCount);
            m_spinCount->setValue(m_nCount);
        }
        fill();
        ShowPrice();
        break;
    default:
        // Other products have neither frame nor option, so the list stays empty and no price is
        // calculated.
        m_comboChoice->setEnabled(false);
        m_btnInfo->setEnabled(false);
        m_labelGross->hide();
        break;
    }
}

float CDlgRahmen::ShowPrice()
{
    // Also sets m_nArticleNumber, so the number belongs to the choice and count just shown.
    const float price = Price(m_doc, m_strChoice, m_nCount, &m_nArticleNumber);
    m_labelPrice->setText(qb::priceText(m_doc, price));
    // A frame the catalogue prices for no format comes with the canvas: no price to show.
    const bool shown = m_doc.m_nProductType != ProductPoster || price > 0;
    m_labels[3]->setVisible(shown);
    m_labelPrice->setVisible(shown);
    m_labelGross->setVisible(shown);
    return price;
}

void CDlgRahmen::OnChoiceChanged()
{
    // The entry for no frame carries empty data, so m_strChoice becomes empty and no picture is
    // read.
    m_strChoice = m_comboChoice->currentData().toString();
    m_picture = QImage();
    // The parts are joined without a separator, so m_strResFolder has to end with one. An
    // unreadable file gives a null image, and paintEvent then leaves the area white.
    if (!m_strChoice.isEmpty())
        m_picture = QImageReader(m_doc.m_strResFolder + m_strChoice + Extension()).read();
    m_bPictureLoaded = !m_picture.isNull();
    update();
    const float price = ShowPrice();
    if (m_doc.m_nProductType != ProductCards)
        return;
    if (price <= 0 && !m_bRetrying) {
        // An option without a price for this format cannot be ordered: back to the first.
        qb::messageBox(m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::DlgRahmenText9) : QString(),
                       QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        // The flag stops the nested call from showing the message and starting over again if the
        // first entry has no price either.
        m_bRetrying = true;
        m_comboChoice->setCurrentIndex(0);
        OnChoiceChanged();
        m_bRetrying = false;
    }
}

void CDlgRahmen::OnCountChanged(int n)
{
    // The spin box already keeps to this range, so the limits matter for direct callers: -3
    // becomes 0 and 250 becomes 200.
    n = n < 1 ? 0 : (n > kMaxCount - 1 ? kMaxCount : n);
    m_nCount = n;
    if (m_spinCount->value() != n) {
        // Writing the corrected number back must not call this method again through valueChanged.
        const QSignalBlocker block(m_spinCount);
        m_spinCount->setValue(n);
    }
    ShowPrice();
}

void CDlgRahmen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The picture is stretched to the area's 240 by 180 pixels, whatever its own proportions are.
    if (m_bPictureLoaded)
        p.drawImage(m_pictureArea->geometry(), m_picture);
}
