/*
 * Edits font, size, style, colour and content of a text, with the document's text fields as the
 * shared state between panel and view. While a text is selected the panel is bound: a change goes
 * into those fields and Apply asks the view to take them over, for typed text after a short pause.
 * Unbound, the panel holds the settings for the next new text, and OnKillFocus collects them when
 * the focus leaves the panel or the insert button is pressed. LoadFromObject fills the controls
 * from an object, and ResetControls takes them back to the unbound state.
 */
#include "panels/DlgText.h"

#include "document/DrelmoDoc.h"
#include "panels/ComboSelect.h"
#include "panels/PaneSwitches.h"
#include "platform/LanguageTexts.h"
#include "view/Buttons.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"
#include "view/FontPreviewCombo.h"
#include "view/TextRoom.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

const QColor kLabelColour(110, 125, 154);

// The insert button's four states: normal, pressed, focused, disabled.
QPixmap insertPicture(QColor top, QColor bottom, QColor border)
{
    QPixmap pm(120, 19);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 19);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(border);
    p.setBrush(g);
    // The half-pixel offset puts the one-pixel outline on pixel centres, and 119 by 18 keeps it
    // inside the 120 by 19 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 119, 18), 4, 4);
    return pm;
}

// The size is in pixels and not in points, because the labels are painted into boxes with fixed
// pixel coordinates.
QFont tahoma(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

CDlgText::CDlgText(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
                   std::function<void(int)> showPane)
    : QWidget(parent), m_doc(std::move(doc)), m_view(std::move(view))
{
    setObjectName(QStringLiteral("CDlgText"));
    m_pSwitches = std::make_unique<CPaneSwitches>(
        this,
        [this](int pane) { return CPaneSwitches::Refuses(Doc(), 2, pane); },
        std::move(showPane));

    m_pFontBox = new CFontPreviewCombo(this);
    m_pFontBox->setObjectName(QStringLiteral("font1015"));
    m_pSizeBox = new QComboBox(this);
    m_pSizeBox->setObjectName(QStringLiteral("size1016"));
    // The index into both tables is the StyleButton value, so they must keep the order of that
    // enumeration. The order on screen differs: the last entry, B, stands at x 99 between M at 70
    // and R at 129.
    const char *captions[7] = {"F", "K", "U", "L", "M", "R", "B"};
    const QRect places[7] = {{41, 134, 39, 31}, {80, 134, 39, 31}, {119, 134, 41, 31}, {41, 168, 30, 23},
                             {70, 168, 30, 23}, {129, 168, 30, 23}, {99, 168, 30, 23}};
    for (int i = 0; i < 7; ++i) {
        auto *b = new QPushButton(QLatin1String(captions[i]), this);
        b->setObjectName(QStringLiteral("style%1").arg(QLatin1String(captions[i])));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus); // see the switch row of the folder pane
        b->setGeometry(places[i]);
        QFont f = b->font();
        f.setBold(i == Bold);
        f.setItalic(i == Italic);
        f.setUnderline(i == Underline);
        b->setFont(f);
        m_styleButtons[size_t(i)] = b;
    }
    m_pPicker = new CColourPicker(QString(), this);
    m_pPicker->setObjectName(QStringLiteral("colour1011"));
    m_pPipette = new QPushButton(QStringLiteral("P"), this);
    m_pPipette->setObjectName(QStringLiteral("pipette1305"));
    m_pPipette->setCheckable(true);
    m_pPipette->setFocusPolicy(Qt::NoFocus);
    m_pTextBox = new QPlainTextEdit(this);
    m_pTextBox->setObjectName(QStringLiteral("text1014"));
    // The text box reports its focus changes through eventFilter, where its start text is cleared
    // and the typed text is stored.
    m_pTextBox->installEventFilter(this);
    m_pInsert = new CBitmapButtonT(this);
    m_pInsert->setObjectName(QStringLiteral("insert1013"));
    m_pTimer = new QTimer(this);
    // Each start begins the 100 ms anew, so a quick run of keystrokes leads to a single Apply
    // after the last one.
    m_pTimer->setSingleShot(true);
    m_pTimer->setInterval(100);

    // activated is sent for a user's choice and not when code sets the index, so filling these two
    // boxes from an object does not write back to the document.
    connect(m_pFontBox, &QComboBox::activated, this, [this] { OnSelChangeFont(); });
    connect(m_pSizeBox, &QComboBox::activated, this, [this] { OnSelChangeSize(); });
    connect(m_styleButtons[Bold], &QPushButton::clicked, this, [this] { OnBold(); });
    connect(m_styleButtons[Italic], &QPushButton::clicked, this, [this] { OnItalic(); });
    connect(m_styleButtons[Underline], &QPushButton::clicked, this, [this] { OnUnderline(); });
    connect(m_styleButtons[AlignLeft], &QPushButton::clicked, this, [this] { OnAlignLeft(); });
    connect(m_styleButtons[AlignCentre], &QPushButton::clicked, this, [this] { OnAlignCentre(); });
    connect(m_styleButtons[AlignRight], &QPushButton::clicked, this, [this] { OnAlignRight(); });
    connect(m_styleButtons[AlignBlock], &QPushButton::clicked, this, [this] { OnAlignBlock(); });
    connect(m_pTextBox, &QPlainTextEdit::textChanged, this, [this] { OnChangeText(); });
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(m_pPicker, &CColourPicker::colourAccepted, this, [this] { OnColourSelEndOK(); });
    connect(m_pInsert, &QPushButton::clicked, this, [this] { OnInsertText(); });
    connect(m_pPipette, &QPushButton::clicked, this, [this] { OnPipette(); });
    // The signal covers the whole application, so OnFocusChanged has to sort out which changes
    // concern this panel.
    connect(qApp, &QApplication::focusChanged, this, &CDlgText::OnFocusChanged);

    OnInitialUpdate();
}

CDlgText::~CDlgText() = default;

// True while the document has a selected text, to which changes then apply at once. Without a
// document the panel counts as unbound.
bool CDlgText::Bound() const
{
    const CDrelmoDoc *d = Doc();
    return d && d->m_bTextSelected;
}

void CDlgText::Apply()
{
    if (CDrelmoView *v = m_view ? m_view() : nullptr)
        v->ApplyTextSettings();
}

void CDlgText::OnInitialUpdate()
{
    // The first call places and fills the controls; later calls, for another project, put them
    // back to their first settings. The common end selects left alignment, shows the start text
    // and adapts the pane switches.
    CDrelmoDoc *d = Doc();
    if (m_bFirstUpdate) {
        m_pFontBox->setGeometry(32, 67, 135, 21);
        m_pSizeBox->setGeometry(77, 95, 90, 21);
        PlaceColourRow();
        m_pTextBox->setGeometry(24, 291, 144, 65);
        m_pInsert->SetBitmaps(insertPicture(QColor(214, 226, 245), QColor(150, 175, 215), QColor(90, 110, 150)),
                              insertPicture(QColor(150, 175, 215), QColor(214, 226, 245), QColor(60, 80, 120)),
                              insertPicture(QColor(224, 234, 250), QColor(160, 185, 225), QColor(40, 60, 110)),
                              insertPicture(QColor(230, 230, 230), QColor(200, 200, 200), QColor(160, 160, 160)));
        m_pInsert->setGeometry(32, 362, 120, 19);
        for (int i = 0; i < 7; ++i)
            ShowStyle(StyleButton(i), i == AlignLeft);
        // 8 is left alignment with no underline, italic or bold; LoadFromObject shows how the sum
        // is made up.
        if (d)
            d->m_nTextStyle = 8;
        m_pFontBox->SetFontHeight(15, false);
        m_pFontBox->SetPreviewStyle(CFontPreviewCombo::PreviewFaceName, true);
        SelectFontString(QStringLiteral("Arial"));
        m_pSizeBox->clear();
        for (int s : CPictureObj::kTextPointSizes)
            m_pSizeBox->addItem(QString::number(s));
        // An index and not a size: it selects the twelfth entry of kTextPointSizes, so a change to
        // that table can change the first size.
        m_pSizeBox->setCurrentIndex(11);
        m_pPicker->SetColour(0);
        m_pPicker->SetTrackSelection(true);
        SetTexts();
        m_bFirstUpdate = false;
        m_bStyleReleased.fill(true);
        // Replaces the provisional places of the text box and insert button by ones that fit the
        // panel. The first-update flag has to be cleared before, as resizeEvent does nothing while
        // it is set.
        resizeEvent(nullptr);
    } else {
        // A new or opened project: the pane starts over with its first
        // settings, not those of the text edited in the project before.
        m_pTimer->stop();
        SelectFontString(QStringLiteral("Arial"));
        m_pSizeBox->setCurrentIndex(11);
        m_pPicker->SetColour(0);
        m_bStyleReleased.fill(true);
        for (int i = 0; i < 7; ++i)
            ShowStyle(StyleButton(i), false);
        if (d) {
            // The document's fields are written directly because setting the controls from code
            // does not call their handlers.
            d->m_nTextStyle = 8;
            d->m_strTextFont = m_pFontBox->currentText();
            d->m_nTextSize = m_pSizeBox->currentText().toInt() * 4;
            d->m_crText = 0;
        }
    }
    ShowStyle(AlignLeft, true);
    if (d && d->m_pTexts)
        SetTextBox(d->m_pTexts->Text(TextKey::MainDlgText1));
    m_pSwitches->ApplyProductType(d ? d->m_nProductType : 0);
}

void CDlgText::PlaceColourRow()
{
    qb::placeRowWithRoomForText(m_pPicker, QRect(41, 228, 90, 21), m_pPipette, QRect(147, 228, 20, 20));
}

void CDlgText::SetTexts()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    const CLanguageTexts &t = *d->m_pTexts;
    const QString insert = t.Text(TextKey::MainDlgText8);
    // The fourth caption belongs to the disabled state, which the button has while a selected text
    // is being edited.
    m_pInsert->SetCaptions(insert, insert, insert, t.Text(TextKey::MainDlgText9));
    m_pPicker->setText(t.Text(TextKey::MainText11));
    m_pPicker->SetDefaultText(t.Text(TextKey::MainText16));
    m_pPicker->SetCustomText(t.Text(TextKey::MainText17));
    PlaceColourRow(); // the texts of another language may need other room
    SetTextBox(t.Text(TextKey::MainDlgText1));
    m_pSwitches->SetTexts(&t);
    update();
}

void CDlgText::SetTextBox(const QString &text)
{
    // Loading the box is not typing: no timer, no application.
    const QSignalBlocker block(m_pTextBox);
    m_pTextBox->setPlainText(text);
}

void CDlgText::SelectSizeString(const QString &s) { qb::panels::selectPrefix(m_pSizeBox, s); }

void CDlgText::SelectFontString(const QString &s) { qb::panels::selectFace(m_pFontBox, s); }

bool CDlgText::StylePressedShown(StyleButton b) const { return m_styleButtons[size_t(b)]->isChecked(); }

void CDlgText::ShowStyle(StyleButton b, bool pressed) { m_styleButtons[size_t(b)]->setChecked(pressed); }

void CDlgText::LoadFromObject(const QString &font, const QString &text, int size, int style, COLORREF colour)
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // Stopped first, so that text typed for the object before is not applied to the one loaded
    // now.
    m_pTimer->stop();
    d->m_strTextContent = text;
    d->m_strTextFont = font;
    d->m_nTextSize = size;
    for (int i = 0; i < 7; ++i) {
        ShowStyle(StyleButton(i), false);
        m_bStyleReleased[size_t(i)] = true;
    }
    d->m_nTextStyle = style;
    // The alignment is read off by comparison, at most one of them; then the three style bits.
    int s = style;
    // Takes one value out of the rest s if it fits and shows its button pressed. The true result
    // ends the alignment chain below after the first match.
    auto take = [&](int value, StyleButton b) {
        if (s < value)
            return false;
        s -= value;
        ShowStyle(b, true);
        m_bStyleReleased[size_t(b)] = false;
        return true;
    };
    // The order from large to small is essential, as the test is a comparison and not a bit mask.
    // Style 21 is 16 + 4 + 1: 64 and 32 do not fit, 16 gives centre and leaves 5, 4 gives
    // underline and leaves 1, 2 does not fit, 1 gives bold.
    take(64, AlignBlock) || take(32, AlignRight) || take(16, AlignCentre) || take(8, AlignLeft);
    take(4, Underline);
    take(2, Italic);
    take(1, Bold);
    d->m_crText = colour;
    m_pPicker->SetColour(colour);
    // No new text can be inserted while an existing one is loaded; ResetControls enables the
    // button again.
    m_pInsert->setEnabled(false);
    SelectFontString(font);
    // Quarter points become whole points by integer division: 48 gives "12", and 50 also gives
    // "12". The document keeps the exact value until a size is taken from the box.
    SelectSizeString(QString::number(size / 4));
    SetTextBox(text);
}

// Ends the editing of an object. Style and start text go back to their defaults, while font, size
// and colour stay as they were and so carry over to the next new text.
void CDlgText::ResetControls()
{
    m_pTimer->stop();
    m_pInsert->setEnabled(true);
    if (CDrelmoDoc *d = Doc()) {
        d->m_nTextStyle = 8;
        if (d->m_pTexts)
            SetTextBox(d->m_pTexts->Text(TextKey::MainDlgText1));
    }
    m_bStyleReleased.fill(true);
    for (int i = 0; i < 7; ++i)
        ShowStyle(StyleButton(i), i == AlignLeft);
}

void CDlgText::Toggle(StyleButton b, int value)
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // This flag decides and not isChecked, because Qt has already flipped the checkable button
    // when the click arrives. ShowStyle then sets the button to match.
    bool &released = m_bStyleReleased[size_t(b)];
    if (released) {
        ShowStyle(b, true);
        released = false;
        // Adding is right only while the value is not yet in the sum, which the flag ensures: 8
        // becomes 9 with bold and 8 again without. Adding italic's 2 twice would turn it into
        // underline's 4.
        d->m_nTextStyle += value;
    } else {
        ShowStyle(b, false);
        released = true;
        d->m_nTextStyle -= value;
    }
    if (Bound())
        Apply();
}

void CDlgText::Align(StyleButton b, int value)
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // Makes the four alignments exclusive and presses the clicked button again if the click on an
    // active alignment has just released it.
    for (StyleButton a : {AlignLeft, AlignCentre, AlignRight, AlignBlock})
        ShowStyle(a, a == b);
    int &s = d->m_nTextStyle;
    // Removes the old alignment, testing the largest value first. From style 21, centred with
    // underline and bold, 16 is taken away and leaves 5; right alignment then adds 32 and gives
    // 37. Testing 8 first would leave a wrong rest of 13.
    for (int v : {64, 32, 16, 8}) {
        if (s >= v) {
            s -= v;
            break;
        }
    }
    s += value;
    if (Bound())
        Apply();
}

void CDlgText::OnSelChangeFont()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // Written whether bound or not, so the next new text also gets this font.
    d->m_strTextFont = m_pFontBox->currentText();
    if (Bound())
        Apply();
}

void CDlgText::OnSelChangeSize()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // Points to quarter points: an entry of 12 is stored as 48.
    d->m_nTextSize = m_pSizeBox->currentText().toInt() * 4;
    if (Bound())
        Apply();
}

void CDlgText::OnSetFocusText()
{
    // Clears the start text when the user enters the box, so that it does not become part of a new
    // text. The text of a selected object stays.
    if (!Bound())
        SetTextBox(QString());
}

void CDlgText::OnKillFocusText()
{
    CDrelmoDoc *d = Doc();
    // Bound text needs no storing here, since OnChangeText has done it with each change.
    if (d && !Bound())
        d->m_strTextContent = m_pTextBox->toPlainText();
}

void CDlgText::OnChangeText()
{
    CDrelmoDoc *d = Doc();
    if (!d || !Bound())
        return;
    d->m_strTextContent = m_pTextBox->toPlainText();
    // Restarts a running pause; the document already has the new text, and only the view's update
    // waits.
    m_pTimer->start();
    m_pTextBox->setFocus();
}

void CDlgText::OnTimer()
{
    // Has an effect when the method is called directly: a pending timeout is dropped and the text
    // is not applied twice.
    m_pTimer->stop();
    Apply();
}

void CDlgText::OnKillFocus()
{
    CDrelmoDoc *d = Doc();
    if (!d || Bound())
        return;
    // Takes over what the panel shows for a new text. The style is not among it, because Toggle
    // and Align write it into the document at once.
    d->m_strTextContent = m_pTextBox->toPlainText();
    d->m_strTextFont = m_pFontBox->currentText();
    d->m_nTextSize = m_pSizeBox->currentText().toInt() * 4;
    d->m_crText = m_pPicker->GetColour();
}

void CDlgText::OnInsertText()
{
    // The click on the button is the panel's loss of focus: what it shows is
    // what the new text gets (else the document's first size, 2.5 points).
    OnKillFocus();
    if (CDrelmoView *v = m_view ? m_view() : nullptr)
        v->InsertTextObject();
}

void CDlgText::OnColourSelEndOK()
{
    CDrelmoDoc *d = Doc();
    // An unbound colour stays in the picker until OnKillFocus reads it from there.
    if (!d || !Bound())
        return;
    d->m_crText = m_pPicker->GetColour();
    Apply();
}

void CDlgText::SetPickerColour(COLORREF colour) { m_pPicker->SetColour(colour); }

void CDlgText::OnPipette()
{
    CDrelmoView *v = m_view ? m_view() : nullptr;
    if (!v) {
        // The click has already checked the button, so without a view it has to be released again.
        m_pPipette->setChecked(false);
        return;
    }
    // The view's flag is the real state; button and cursor follow it, so a second click switches
    // the pipette off.
    v->m_bPipetteTextColour = !v->m_bPipetteTextColour;
    m_pPipette->setChecked(v->m_bPipetteTextColour);
    if (v->m_bPipetteTextColour)
        v->setCursor(CDrelmoView::PipetteCursor());
    else
        v->unsetCursor();
}

void CDlgText::ShowPipetteOff()
{
    // Resets just the button and the cursor. The view's m_bPipetteTextColour is not touched here
    // and is up to the caller.
    m_pPipette->setChecked(false);
    if (CDrelmoView *v = m_view ? m_view() : nullptr)
        v->unsetCursor();
}

void CDlgText::OnFocusChanged(QWidget *old, QWidget *now)
{
    // The panel as a whole loses the focus: the unbound settings are taken from it.
    if (old && isAncestorOf(old) && !(now && isAncestorOf(now)))
        OnKillFocus();
}

bool CDlgText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pTextBox) {
        if (event->type() == QEvent::FocusIn)
            OnSetFocusText();
        else if (event->type() == QEvent::FocusOut)
            OnKillFocusText();
    }
    // Passed on in any case, because the text box still needs its focus events for the cursor and
    // keyboard input.
    return QWidget::eventFilter(watched, event);
}

void CDlgText::resizeEvent(QResizeEvent *event)
{
    // The event is null when OnInitialUpdate calls this method just to place the controls.
    if (event)
        QWidget::resizeEvent(event);
    if (m_bFirstUpdate)
        return;
    const int cx = width(), cy = height();
    // Above 600 pixels the text box has a fixed height of 220; below, it shrinks with the panel.
    // At a height of 500 it is 120 high and ends at 440, and the button stands at 460.
    if (cy > 600) {
        m_pTextBox->setGeometry(28, 320, cx - 55, 220);
        m_pInsert->setGeometry(40, 565, 120, 19);
    } else {
        m_pTextBox->setGeometry(28, 320, cx - 55, std::max(0, cy - 380));
        m_pInsert->setGeometry(40, cy - 40, 120, 19);
    }
    update();
}

void CDlgText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QColor(233, 233, 233));
    m_frame.Paint(p, size());
    p.fillRect(QRect(20, 37, W - 35, H - 52), QColor(214, 214, 214)); // the pane's own area, inside the frame
    // The rounded boxes around the settings and around the text.
    p.setPen(QColor(170, 170, 170));
    p.setBrush(QColor(244, 244, 244));
    p.drawRoundedRect(QRectF(23.5, 40.5, 155, 212), 6, 6);
    // Follows the two cases of resizeEvent, so both limits have to change together: at a height of
    // 500 the box ends at 448, just below the text box's 440.
    const int textBottom = H < 601 ? H - 52 : 553;
    p.drawRoundedRect(QRectF(23.5, 257.5, W - 47, textBottom - 257), 6, 6);

    const CDrelmoDoc *d = Doc();
    // Without texts the boxes are still painted and just the labels are left out. As the labels
    // are painted and not widgets, SetTexts has to call update for a change of language to show.
    if (!d || !d->m_pTexts)
        return;
    const CLanguageTexts &t = *d->m_pTexts;
    struct Label {
        TextKey key;
        QRect r;
        bool bold;
    };
    const Label labels[] = {{TextKey::MainDlgText2, QRect(QPoint(33, 43), QPoint(123, 63)), true},
                            {TextKey::MainDlgText6, QRect(QPoint(33, 262), QPoint(123, 282)), true},
                            {TextKey::MainDlgText4, QRect(QPoint(33, 205), QPoint(123, 225)), true},
                            {TextKey::MainDlgText3, QRect(QPoint(33, 97), QPoint(123, 117)), false},
                            {TextKey::MainDlgText5, QRect(QPoint(33, 117), QPoint(123, 137)), false}};
    p.setPen(kLabelColour);
    for (const Label &l : labels) {
        p.setFont(tahoma(15, l.bold));
        p.drawText(l.r, Qt::AlignLeft | Qt::AlignTop, t.Text(l.key));
    }
    p.setPen(Qt::black);
    p.setFont(tahoma(11, true));
    p.drawText(QRect(QPoint(30, 282), QPoint(160, 318)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               t.Text(TextKey::MainDlgText7));
}
