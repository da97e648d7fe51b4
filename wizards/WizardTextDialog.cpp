/*
 * Lets the user edit a text with its font and colour, using three public members as both input and
 * result. The constructor only builds and connects the controls; exec() loads captions and values
 * through OnInitDialog before the modal loop starts. Font and colour choices are written to the
 * members at once, while the text is taken over only in accept(). For that reason exec() keeps
 * copies and puts them back when the dialog is not accepted.
 */
#include "wizards/WizardTextDialog.h"

#include "document/DrelmoDoc.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"
#include "wizards/WizardText.h"

#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace qb::wizard;

CAssistentText::CAssistentText(CDrelmoDoc *doc, QWidget *parent) : QDialog(parent), m_pDoc(doc)
{
    setModal(true);
    // Dialog units of the original layout, at about 1.5 pixels each.
    resize(460, 210);
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setGeometry(10, 10, 280, 156);
    m_pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *fontLabel = new QLabel(this);
    fontLabel->setObjectName(QStringLiteral("fontLabel"));
    fontLabel->setGeometry(300, 9, 150, 14);
    m_pFontBox = new CFontPreviewCombo(this);
    m_pFontBox->setGeometry(300, 28, 150, 24);
    auto *colourLabel = new QLabel(this);
    colourLabel->setObjectName(QStringLiteral("colourLabel"));
    colourLabel->setGeometry(300, 60, 150, 14);
    m_pColour = new CColourPicker(QString(), this);
    m_pColour->setGeometry(300, 79, 150, 22);
    m_pNameLabel = new QLabel(this);
    m_pNameLabel->setGeometry(301, 115, 150, 14);
    m_pNameButton = new QPushButton(this);
    m_pNameButton->setGeometry(300, 136, 150, 22);
    m_pOk = new QPushButton(this);
    m_pOk->setGeometry(292, 178, 75, 24);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(this);
    m_pCancel->setGeometry(375, 178, 75, 24);
    connect(m_pOk, &QPushButton::clicked, this, &CAssistentText::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CAssistentText::reject);
    connect(m_pFontBox, &QComboBox::currentTextChanged, this, [this](const QString &face) {
        if (m_bInitialised)
            OnSelChangeFont(face);
    });
    connect(m_pColour, &CColourPicker::colourAccepted, this, &CAssistentText::OnColourSelEndOK);
    connect(m_pNameButton, &QPushButton::clicked, this, &CAssistentText::OnAddNamePlaceholder);
}

void CAssistentText::OnInitDialog()
{
    const CDrelmoDoc &doc = *m_pDoc;
    setWindowTitle(Text(doc, TextKey::Ass2Text10));
    findChild<QLabel *>(QStringLiteral("fontLabel"))->setText(Text(doc, TextKey::Ass2Text11));
    findChild<QLabel *>(QStringLiteral("colourLabel"))->setText(Text(doc, TextKey::Ass2Text12));
    m_pNameLabel->setText(Text(doc, TextKey::Ass2Text16));
    m_pNameButton->setText(Text(doc, TextKey::Ass2Text17));
    m_pColour->setText(Text(doc, TextKey::Ass2Text13));
    m_pColour->SetDefaultText(Text(doc, TextKey::Ass2Text14));
    m_pColour->SetCustomText(Text(doc, TextKey::Ass2Text15));
    m_pOk->setText(Text(doc, TextKey::ButtonOK));
    m_pCancel->setText(Text(doc, TextKey::ButtonCancel));

    // The edit gets plain "\n" breaks, and accept() turns them back. The conversion is done on a
    // copy, so m_strText keeps its CR LF form while the dialog is open.
    QString shown = m_strText;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_pEdit->setPlainText(shown);

    // The caller's font stays chosen (a frame keeps its face from one edit to
    // the next); a frame that has none yet starts with Arial.
    if (m_strFont.isEmpty())
        m_strFont = QStringLiteral("Arial");
    m_pFontBox->SetFontHeight(15, true);
    m_pFontBox->SetPreviewStyle(0, true);
    int row = m_pFontBox->findText(m_strFont, Qt::MatchExactly);
    // A face that is not installed shows as the family that stands in for it
    // (Arial as Liberation Sans); the frame keeps the face it names.
    if (row < 0)
        row = m_pFontBox->findText(QFontInfo(QFont(m_strFont)).family(), Qt::MatchExactly);
    if (row >= 0)
        m_pFontBox->setCurrentIndex(row);
    else if (m_pFontBox->count() > 0)
        m_pFontBox->setCurrentIndex(m_pFontBox->count() - 1);
    m_fontEdit = QFont(m_strFont, 12);
    m_pEdit->setFont(m_fontEdit);

    m_pColour->SetColour(0);
    m_pColour->SetTextColour(0xFFFFFF);
    m_pColour->SetTrackSelection(true);
    m_pColour->SetColour(m_crText);

    const bool cards = doc.m_nProductType == ProductCards;
    m_pNameLabel->setVisible(cards);
    m_pNameButton->setVisible(cards);
    m_bInitialised = true;
}

int CAssistentText::exec()
{
    // The copies must be taken before OnInitDialog, which already replaces an empty font with
    // Arial. After a cancel the caller thus gets the empty font back, not "Arial".
    const QString text = m_strText, font = m_strFont;
    const COLORREF colour = m_crText;
    OnInitDialog();
    const int result = QDialog::exec();
    if (result != QDialog::Accepted) {
        // The caller's values stay as they were.
        m_strText = text;
        m_strFont = font;
        m_crText = colour;
    }
    return result;
}

void CAssistentText::accept()
{
    // toPlainText separates lines with "\n" alone, so each break gains exactly one "\r": "a\nb"
    // becomes "a\r\nb". The member is set before QDialog::accept ends the modal loop.
    QString t = m_pEdit->toPlainText();
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    m_strText = t;
    QDialog::accept();
}

void CAssistentText::OnSelChangeFont(const QString &face)
{
    // A combo box reports an empty text when it has no current entry; the last chosen face is then
    // kept.
    if (face.isEmpty())
        return;
    m_strFont = face;
    m_fontEdit = QFont(face, 12);
    m_pEdit->setFont(m_fontEdit);
}

void CAssistentText::OnColourSelEndOK(COLORREF colour) { m_crText = colour; }

// The placeholder goes to the end of the text, not to the cursor: "Hallo " becomes "Hallo <NAME>",
// and another click appends a second one. Because setPlainText replaces the whole content, the
// edit's undo history is lost as well.
void CAssistentText::OnAddNamePlaceholder()
{
    m_pEdit->setPlainText(m_pEdit->toPlainText() + QLatin1String("<NAME>"));
}
