/*
 * Lets the user pick a poster kind and one of its formats, and writes the choice into the document
 * at once, not on OK. Choosing a kind refills the format list and selects its first entry;
 * OnFormatChanged then turns the selected text back into a record of the format table and stores
 * its index and page size. The constructor leaves both lists empty, so OnInitDialog has to run
 * before the dialog is shown. Cancel puts nothing back here.
 */
#include "panels/DlgFormatPoster.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Callers take a negative number to mean that there is no such kind: the format list then stays
// empty and no format is stored.
int CDlgFormatPoster::KindNumber(int kind) const { return m_doc.PosterKindNumber(kind); }

CDlgFormatPoster::CDlgFormatPoster(CDrelmoDoc &doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    m_fontHeading = QFont(QStringLiteral("Tahoma"));
    m_fontHeading.setPixelSize(20);
    m_fontHeading.setWeight(QFont::Normal);
    const CLanguageTexts *t = doc.m_pTexts.get();
    setWindowTitle(QLatin1String(CDrelmoDoc::kAppTitle));
    m_comboKind = new QComboBox(this);
    m_listFormat = new QListWidget(this);
    auto *buttons = new QDialogButtonBox(this);
    // Without language texts the buttons fall back to German captions.
    QPushButton *next = buttons->addButton(t ? t->Text(TextKey::ButtonNext) : QStringLiteral("Weiter >"), QDialogButtonBox::AcceptRole);
    next->setDefault(true);
    buttons->addButton(t ? t->Text(TextKey::ButtonCancel) : QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(200); // the heading is painted above the controls
    layout->addWidget(m_comboKind);
    layout->addWidget(m_listFormat);
    layout->addWidget(buttons);
    resize(420, 460);
    // Both signals come from the user alone, so filling the lists in code does not touch the
    // document.
    connect(m_comboKind, &QComboBox::activated, this, [this] { OnKindChanged(); });
    connect(m_listFormat, &QListWidget::itemClicked, this, [this] { OnFormatChanged(); });
}

void CDlgFormatPoster::OnInitDialog()
{
    m_comboKind->clear();
    // Entries are added in the order of PosterKinds(), which lets the index in the box serve as
    // the argument of KindNumber.
    for (const CDrelmoDoc::PosterKind &kind : m_doc.PosterKinds())
        m_comboKind->addItem(m_doc.m_articles[kind.article].m_strName);
    m_listFormat->clear();
    const int first = KindNumber(0);
    if (first >= 0)
        for (int f = 0; f < CDrelmoDoc::kFormats; ++f)
            if (m_doc.m_formats[f].m_nIdNr == first && !m_doc.m_formats[f].m_strName.isEmpty())
                m_listFormat->addItem(m_doc.FormatName(f));
    m_comboKind->setCurrentIndex(m_comboKind->count() ? 0 : -1);
    m_nPageWidth = m_doc.m_formats[0].m_nPageWidth;
    m_nPageHeight = m_doc.m_formats[0].m_nPageHeight;
    if (m_doc.m_nFormat >= 0 && m_doc.m_nFormat < m_listFormat->count())
        m_listFormat->setCurrentRow(m_doc.m_nFormat);
}

void CDlgFormatPoster::OnKindChanged()
{
    const int k = m_comboKind->currentIndex();
    if (k < 0 || k >= CDrelmoDoc::kFormats)
        return;
    m_doc.m_nFormat = k;
    const int number = KindNumber(k);
    // The title follows the kind chosen (a large poster is a wall picture),
    // not whichever format lies at the kind's place in the format table.
    if (m_doc.m_pTexts)
        m_doc.m_strDefaultName =
            m_doc.m_pTexts->Text(CDrelmoDoc::IsLargePosterNumber(number) ? TextKey::MainText31 : TextKey::MainText30);
    // The list must be emptied first, or formats of the previous kind would remain and find no
    // match under the new number.
    m_listFormat->clear();
    if (number >= 0)
        for (int f = 0; f < CDrelmoDoc::kFormats; ++f)
            if (m_doc.m_formats[f].m_nIdNr == number && !m_doc.m_formats[f].m_strName.isEmpty())
                m_listFormat->addItem(m_doc.FormatName(f));
    if (m_listFormat->count())
        m_listFormat->setCurrentRow(0);
    // setCurrentRow emits no itemClicked, so the new selection is applied by hand. When a record
    // matches, this also replaces the kind's index put into m_nFormat above with the format's
    // index in the table.
    OnFormatChanged();
}

// List items carry only their text, not a table index, so the record is found again by kind number
// and displayed name. With no current item or no valid kind, the document stays as it is.
void CDlgFormatPoster::OnFormatChanged()
{
    const QListWidgetItem *item = m_listFormat->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    const int number = KindNumber(m_comboKind->currentIndex());
    if (number < 0)
        return;
    // The loop does not stop at a match: if records 3 and 8 share number and name, the size and
    // index of 8 remain.
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f) {
        const FormatRecord &fr = m_doc.m_formats[f];
        if (fr.m_nIdNr != number || fr.m_strName.isEmpty() || m_doc.FormatName(f) != name)
            continue;
        m_nPageWidth = fr.m_nPageWidth;
        m_nPageHeight = fr.m_nPageHeight;
        m_doc.m_nPageWidth = m_nPageWidth;
        m_doc.m_nPageHeight = m_nPageHeight;
        m_doc.m_nFormat = f; // the last match wins
    }
}

void CDlgFormatPoster::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(m_fontHeading);
    p.setPen(QColor(105, 121, 151));
    // Both corners belong to the rectangle, making it 234 wide and 190 high; it ends at 199,
    // within the 200 pixels the layout keeps free. A longer heading or larger font needs both
    // changed together.
    p.drawText(QRect(QPoint(16, 10), QPoint(249, 199)), Qt::AlignVCenter | Qt::TextWordWrap,
               m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::Ass_Pos3Text1) : QString());
}
