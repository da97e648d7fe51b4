/*
 * Builds the modal questions that surround adding a product to the cart, and InstallCartDialogs
 * hands them to the cart as callbacks. Most of the dialogs share a base that paints their
 * explanatory texts and creates controls at fixed pixel positions; the product name question is a
 * plain QDialog. A caller constructs a dialog, runs exec and then reads both the result code and
 * the public member, which accept fills in. The online/offline dialog also reads and writes
 * maker's settings, so its choice outlives the dialog.
 */
#include "order/CartDialogs.h"

#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"
#include "view/PreviewDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Shared by PaintTexts and the radio buttons' palettes; both must use the same grey or the options
// show up as patches on the dialog.
const QColor kBackground(233, 233, 233);
const QColor kBand(214, 214, 214);
const QColor kHeading(0, 85, 160);

// The size is in pixels, not points, because the dialogs and text rectangles are laid out in fixed
// pixels. Weights follow the usual scale: 400 normal, 600 semi-bold, 700 bold.
QFont tahoma(int pixelHeight, int weight)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelHeight);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Returns a reference to the one runner held for the whole program, so SetPreviewRunner can assign
// through it. The default is created on first use and blocks until the preview dialog is closed.
std::function<void(CDrelmoDoc *)> &previewRunner()
{
    static std::function<void(CDrelmoDoc *)> runner = [](CDrelmoDoc *doc) {
        CVorschau preview(doc);
        preview.exec();
    };
    return runner;
}

// A null document gives a null text table, which Text turns into empty strings.
const CLanguageTexts *textsOf(const CDrelmoDoc *doc) { return doc ? doc->m_pTexts.get() : nullptr; }

} // namespace

CCartDialogBase::CCartDialogBase(const CLanguageTexts *texts, QWidget *parent) : QDialog(parent), m_pTexts(texts)
{
    // Listing the title bar hints explicitly limits the window to a title, system menu and close
    // box, without minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

// The parameter is a copy, so the caller's string stays unchanged: "a/nb" comes back as two lines.
QString CCartDialogBase::Multiline(QString text) { return text.replace(QStringLiteral("/n"), QStringLiteral("\n")); }

QString CCartDialogBase::Text(int key) const
{
    return m_pTexts ? m_pTexts->Text(TextKey(key)) : QString();
}

// Call this only from paintEvent, since it opens a painter on the widget itself. The background
// goes first, then the band, then the texts in list order; each font pointer must be non-null and
// stay valid during the call.
void CCartDialogBase::PaintTexts(int bandHeight, const std::vector<PaintedText> &texts)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // A height of 0 means no band, as in the preview reminder.
    if (bandHeight > 0)
        p.fillRect(QRect(0, 0, width(), bandHeight), kBand);
    for (const PaintedText &t : texts) {
        p.setFont(*t.font);
        p.setPen(t.colour);
        // Line breaks are converted here, so callers pass language texts as they are stored.
        // Without wrap, only those breaks start a new line.
        p.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop | (t.wrap ? Qt::TextWordWrap : 0), Multiline(t.text));
    }
}

// The dialog owns the button as its parent. The id goes into the object name only; what a click
// does is up to the connection the caller makes.
QPushButton *CCartDialogBase::AddButton(int id, const QString &text, QRect geometry, bool isDefault)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    b->setGeometry(geometry);
    b->setDefault(isDefault);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take the Enter key. Switching it off for the others keeps Enter on the default button.
    b->setAutoDefault(isDefault);
    return b;
}

// Options created here share the dialog as parent, so Qt makes them mutually exclusive without a
// button group.
QRadioButton *CCartDialogBase::AddOption(int id, const QString &text, QRect geometry)
{
    auto *r = new QRadioButton(text, this);
    r->setObjectName(QStringLiteral("id%1").arg(id));
    r->setGeometry(geometry);
    return r;
}

// --- the reminder to check the preview ---

CCart_Test_Preview::CCart_Test_Preview(CDrelmoDoc *doc, QWidget *parent)
    : CCartDialogBase(textsOf(doc), parent), m_pDoc(doc), m_font(tahoma(20, 600))
{
    // The substitute fonts for Tahoma run wider: room for a fourth line.
    setFixedSize(420, 160);
    QPushButton *preview = AddButton(1201, QStringLiteral("Vorschau prüfen"), QRect(15, 118, 180, 28));
    QPushButton *next = AddButton(1, QStringLiteral("weiter zum Warenkorb"), QRect(225, 118, 180, 28), true);
    // The preview button does not end the dialog: after the preview closes, the reminder is still
    // open and can be answered or the preview run again.
    connect(preview, &QPushButton::clicked, this, &CCart_Test_Preview::OnPreview);
    connect(next, &QPushButton::clicked, this, &QDialog::accept);
}

// Replaces the runner for every later reminder, not just one dialog. An empty function turns the
// preview button into a no-op.
void CCart_Test_Preview::SetPreviewRunner(std::function<void(CDrelmoDoc *)> runner) { previewRunner() = std::move(runner); }

void CCart_Test_Preview::OnPreview()
{
    // Calling an empty std::function throws, hence the test first.
    if (previewRunner())
        previewRunner()(m_pDoc);
}

void CCart_Test_Preview::paintEvent(QPaintEvent *)
{
    PaintTexts(0, {{QStringLiteral("Bitte prüfen Sie in der Vorschau ob Ihr Produkt Ihren Wünschen entspricht und keine "
                                   "Fehler bei der Dateierstellung aufgetreten sind."),
                    kHeading, &m_font, QRect(15, 7, 385, 105), true}});
}

// --- the product's name ---

CCartName::CCartName(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Namen für Ihr Produkt"));
    setFixedSize(340, 110);
    auto *label = new QLabel(QStringLiteral("Bitte geben Sie hier den Namen für Ihr Produkt ein:"), this);
    label->setGeometry(12, 10, 316, 20);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("id1014"));
    m_edit->setGeometry(12, 36, 316, 24);
    auto *ok = new QPushButton(QStringLiteral("Weiter"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setGeometry(238, 72, 90, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CCartName::showEvent(QShowEvent *event)
{
    // The caller sets m_strName after construction, so the edit can only be filled when the dialog
    // is shown. Spontaneous show events come from the window system, for example on restoring a
    // minimised window, and must not overwrite what the user has typed.
    if (!event->spontaneous())
        m_edit->setText(m_strName);
    QDialog::showEvent(event);
}

void CCartName::accept()
{
    // The only place where the typed text reaches m_strName. Closing with Esc skips it, so the
    // caller's preset remains.
    m_strName = m_edit->text();
    QDialog::accept();
}

// --- replace the cart's item? ---

CCartReplace::CCartReplace(const CLanguageTexts *texts, QWidget *parent)
    : CCartDialogBase(texts, parent), m_font(tahoma(13, 400))
{
    // Three endings are possible: 1 for replace, 1271 for insert and 2 for cancel, Esc or the
    // close box. The button ids carry the same numbers.
    setFixedSize(400, 240);
    QPushButton *replace = AddButton(1, Text(int(TextKey::CartReplaceText5)), QRect(15, 200, 120, 26), true);
    QPushButton *insert = AddButton(1271, Text(int(TextKey::CartReplaceText6)), QRect(142, 200, 120, 26));
    QPushButton *cancel = AddButton(2, Text(int(TextKey::ButtonCancel)), QRect(269, 200, 116, 26));
    connect(replace, &QPushButton::clicked, this, &QDialog::accept);
    connect(insert, &QPushButton::clicked, this, &CCartReplace::OnInsert);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCartReplace::paintEvent(QPaintEvent *)
{
    PaintTexts(28, {{Text(int(TextKey::CartReplaceText1)), Qt::white, &m_font, QRect(15, 7, 385, 85), true},
                    {Text(int(TextKey::CartReplaceText2)), Qt::black, &m_font, QRect(15, 35, 355, 85), true},
                    {Text(int(TextKey::CartReplaceText3)), Qt::black, &m_font, QRect(15, 70, 355, 85), true},
                    {Text(int(TextKey::CartReplaceText4)), Qt::black, &m_font, QRect(15, 110, 355, 85), true}});
}

// --- open the cart now? ---

CCartAdd::CCartAdd(const CLanguageTexts *texts, QWidget *parent) : CCartDialogBase(texts, parent), m_font(tahoma(13, 400))
{
    setFixedSize(430, 280);
    m_start = AddOption(1040, Text(int(TextKey::CartAdd3)), QRect(15, 70, 400, 22));
    QRadioButton *later = AddOption(1041, Text(int(TextKey::CartAdd4)), QRect(15, 100, 400, 22));
    // "Start the order" is preselected, so pressing Enter straight away yields choice 1.
    m_start->setChecked(true);
    later->setChecked(false);
    QPushButton *ok = AddButton(1, Text(int(TextKey::ButtonNext)), QRect(315, 240, 100, 26), true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The option buttons sit on the painted grey, not on the style's panel.
    for (QRadioButton *r : {m_start, later}) {
        QPalette pal = r->palette();
        pal.setColor(QPalette::Window, kBackground);
        r->setPalette(pal);
        r->setAutoFillBackground(true);
    }
}

void CCartAdd::accept()
{
    // Set on acceptance only; a dismissed dialog leaves m_nChoice at 0, which is neither answer.
    m_nChoice = m_start->isChecked() ? 1 : 2;
    QDialog::accept();
}

void CCartAdd::paintEvent(QPaintEvent *)
{
    // The options lie in the middle; the painted texts above and below them.
    PaintTexts(28, {{Text(int(TextKey::CartAdd1)), kHeading, &m_font, QRect(15, 7, 385, 20), false},
                    {Text(int(TextKey::CartAdd2)), kHeading, &m_font, QRect(15, 35, 400, 30), false},
                    {Text(int(TextKey::CartAdd5)), kHeading, &m_font, QRect(15, 145, 395, 85), false}});
}

// --- online or offline ---

CCartSelect::CCartSelect(const CLanguageTexts *texts, QWidget *parent)
    : CCartDialogBase(texts, parent), m_bold(tahoma(13, 700)), m_normal(tahoma(13, 400))
{
    setFixedSize(450, 380);
    m_online = AddOption(1040, Text(int(TextKey::CartSelectText9)), QRect(15, 200, 200, 22));
    m_offline = AddOption(1041, Text(int(TextKey::CartSelectText10)), QRect(15, 225, 200, 22));
    QPushButton *ok = AddButton(1, Text(int(TextKey::ButtonNext)), QRect(230, 340, 100, 26), true);
    QPushButton *cancel = AddButton(2, Text(int(TextKey::ButtonCancel)), QRect(335, 340, 100, 26));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QRadioButton *r : {m_online, m_offline}) {
        QPalette pal = r->palette();
        pal.setColor(QPalette::Window, kBackground);
        r->setPalette(pal);
        r->setAutoFillBackground(true);
    }
    // The stored choice as the C library reads a number: leading digits, else 0;
    // no value at all counts as online.
    const QString missing(QChar(0xFFFF));
    // U+FFFF is no valid character, so it serves as a default that a stored value will not equal.
    // That separates a missing value (stored stays -1, online) from an empty one (reads as 0,
    // offline).
    const QString v = qb::Profile::getMakerValue(QStringLiteral("cart_select"), missing);
    int stored = -1;
    if (v != missing) {
        const QString t = v.trimmed();
        qsizetype n = 0;
        // Stopping at nine digits keeps the number at 999999999 or less, which fits an int. "12x"
        // gives 12 and selects online; "abc" has no leading digits, gives 0 and selects offline.
        while (n < t.size() && t[n] >= u'0' && t[n] <= u'9' && n < 9)
            ++n;
        stored = t.left(n).toInt();
    }
    (stored == 0 ? m_offline : m_online)->setChecked(true);
}

void CCartSelect::accept()
{
    // Cancelling stores nothing. Since m_nSelect starts at 0, the same as offline, callers must
    // check the exec result before using it.
    m_nSelect = m_online->isChecked() ? 1 : 0;
    const QString v = QString::number(m_nSelect);
    qb::Profile::writeMakerValue(QStringLiteral("cart_select"), v);
    // Choosing offline turns the order type question on, choosing online turns it off; this
    // overwrites whatever the preferences had stored.
    SetOrderTypeQuestionWanted(m_nSelect == 0);
    QDialog::accept();
}

void CCartSelect::paintEvent(QPaintEvent *)
{
    const QColor black = Qt::black;
    // The heading's "&" is removed because drawText would paint it literally without the mnemonic
    // flag.
    PaintTexts(30, {{Text(int(TextKey::CartSelectText0)).remove(QLatin1Char('&')), Qt::white, &m_bold, QRect(15, 7, 385, 20), false},
                    {Text(int(TextKey::CartSelectText1)), black, &m_normal, QRect(15, 35, 400, 20), false},
                    {Text(int(TextKey::CartSelectText2)), black, &m_normal, QRect(15, 75, 385, 20), false},
                    {Text(int(TextKey::CartSelectText3)), black, &m_normal, QRect(15, 90, 385, 20), false},
                    {Text(int(TextKey::CartSelectText4)), black, &m_normal, QRect(15, 105, 385, 20), false},
                    {Text(int(TextKey::CartSelectText5)), black, &m_normal, QRect(15, 120, 385, 20), false},
                    {Text(int(TextKey::CartSelectText6)), black, &m_normal, QRect(15, 135, 415, 20), false},
                    {Text(int(TextKey::CartSelectText7)), black, &m_bold, QRect(15, 160, 415, 20), false},
                    {Text(int(TextKey::CartSelectText8)), black, &m_normal, QRect(15, 255, 400, 60), true},
                    {Text(int(TextKey::CartSelectText11)), black, &m_normal, QRect(15, 300, 400, 35), true}});
}

namespace {
const QString kOrderTypeQuestion = QStringLiteral("cart_q");
}

// The stored sense is inverted: "0" means wanted. The comparison is on trimmed text, so " 0"
// counts but "00" does not.
bool OrderTypeQuestionWanted() { return qb::Profile::getMakerValue(kOrderTypeQuestion).trimmed() == u"0"; }

void SetOrderTypeQuestionWanted(bool wanted)
{
    qb::Profile::writeMakerValue(kOrderTypeQuestion, wanted ? QStringLiteral("0") : QStringLiteral("1"));
}

void InstallCartDialogs(std::function<void(CDrelmoDoc &)> openCart)
{
    // Adds to what is installed: the frame and envelope choice comes from the panels.
    CartUi ui = CurrentCartUi();
    // QDialog::Accepted is 1 and the base class's reject ends with 2; any result but acceptance
    // becomes a cancel.
    ui.checkPreview = [](CDrelmoDoc &doc) { return CCart_Test_Preview(&doc).exec() == QDialog::Accepted ? kCartOk : kCartCancel; };
    ui.askName = [](CDrelmoDoc &, const QString &preset) {
        CCartName dlg;
        dlg.m_strName = preset;
        dlg.exec();
        // The result of exec is ignored on purpose of the interface: this question has no cancel,
        // and Esc returns the preset name.
        return dlg.m_strName;
    };
    ui.askReplace = [](CDrelmoDoc &doc) {
        CCartReplace dlg(doc.m_pTexts.get());
        const int r = dlg.exec();
        return r == QDialog::Accepted ? kCartOk : r == kCartInsert ? kCartInsert : kCartCancel;
    };
    ui.askOpenCart = [](CDrelmoDoc &doc, int &choice) {
        CCartAdd dlg(doc.m_pTexts.get());
        const int r = dlg.exec();
        // Copied on a cancel too, where it is 0, so the returned result decides whether choice
        // means anything.
        choice = dlg.m_nChoice;
        return r == QDialog::Accepted ? kCartOk : kCartCancel;
    };
    ui.openCart = std::move(openCart);
    // The modified copy replaces the whole set, which is why it had to start from the current one;
    // a fresh CartUi would lose chooseFrame.
    SetCartUi(ui);
}
