// The sheet, the shared page look and the wizard start.
#include "order/OrderWizard.h"

#include "document/DrelmoDoc.h"
#include "document/OptionArticle.h"
#include "order/Cart.h"
#include "pages/Products.h"
#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Help.h"
#include "platform/Seam.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {

// A function-local static is built on the first call, so the hooks exist whichever comes first:
// the setter, the getter or the wizard start.
OrderWizardHooks &hooks()
{
    static OrderWizardHooks h;
    return h;
}

const QColor kBody(233, 233, 233);
const QColor kBand(214, 214, 214);
const QColor kStep(255, 178, 127);

} // namespace

// Replaces the whole set, so a caller that changes one hook must copy the current ones first. The
// getter hands out the live object: a reference kept from it shows later changes too.
void SetOrderWizardHooks(const OrderWizardHooks &h) { hooks() = h; }
const OrderWizardHooks &GetOrderWizardHooks() { return hooks(); }

// The dialog's own rule: the option ordered is the one whose price it showed.
QString EnvelopeOption(const QString &dialogText) { return qb::optionArticleName(dialogText); }

namespace {

// Photo prints come without a catalogue: no article, price or delivery
// country to take their order by here, so the address page could never be
// left. They are ordered through the shop's cart, which the user is told (by
// the menu entry's own words) and offered at once.
void OfferTheCartForPhotoPrints(CDrelmoDoc &doc)
{
    auto said = [&doc](TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); };
    // Menu labels carry "&" before their shortcut letter; in running text it would show as a stray
    // character.
    auto entry = [&said](TextKey key) { return said(key).remove(QLatin1Char('&')); };
    // The line breaks are put in before arg(), so only the message's own "/n" is turned and the
    // inserted labels stay as they are. The two-argument arg() fills both places in one pass, so a
    // "%2" inside the first label would not be replaced.
    const QString text = said(TextKey::MessagesPhotoPrintsOffline)
                             .replace(QLatin1String("/n"), QLatin1String("\n"))
                             .arg(entry(TextKey::Order), entry(productLabels(ProductPhotoPrints).orderEntry));
    if (qb::messageBox(text, QString(), qb::MsgButtons::YesNo, qb::MsgIcon::Question) == qb::MsgResult::Yes)
        OnAddToCart(doc);
}

} // namespace

bool HasOfflineOrder(const CDrelmoDoc &doc) { return doc.m_nProductType != ProductPhotoPrints; }

// The option question comes before the sheet exists, so cancelling it ends the start with nothing
// built. Otherwise the answer is laid on page 0, where the later pages reach it through the sheet,
// and the modal run follows.
int StartOrderWizard(CDrelmoDoc &doc)
{
    if (!HasOfflineOrder(doc)) {
        OfferTheCartForPhotoPrints(doc);
        return 0;
    }
    QString option;
    int count = 0;
    // The format index is clamped to the table, so -1 reads record 0 and a too large one the last
    // record.
    const FormatRecord &f = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    const bool canvas = doc.m_nProductType == ProductPoster && f.m_nIdNr == 22;
    // Cards of the formats K15 to K18 skip the question and are ordered with an empty option and a
    // count of 0.
    const bool envelopes = doc.m_nProductType == ProductCards &&
                           !QStringList{QStringLiteral("K15"), QStringLiteral("K16"), QStringLiteral("K17"),
                                        QStringLiteral("K18")}
                                .contains(f.m_strCode);
    if (canvas || envelopes) {
        QString text;
        int n = 0;
        // A missing dialog hook is reported and the start goes on with an empty text and count 0;
        // a hook that answers false ends the start here.
        if (!hooks().optionDialog)
            qb::reportMissingSeam("OrderWizardHooks::optionDialog");
        else if (!hooks().optionDialog(doc, &text, &n))
            return 0;
        // The envelope text is cut down to its article name, a frame's text is kept whole. Only
        // envelopes take the dialog's count, because frames are counted from the quantity ordered.
        option = envelopes ? EnvelopeOption(text) : text;
        count = envelopes ? n : 0;
    }
    CBestellen sheet(doc);
    // These members must be set before DoModal(), which runs the pages that read them.
    sheet.m_pPage0->m_bSkipLogin = true;
    sheet.m_pPage0->m_strOption = option;
    sheet.m_pPage0->m_nOptionCount = count;
    sheet.m_pPage0->m_strOptionArticle = qb::optionArticleKey(doc, option);
    sheet.DoModal();
    // The payment page priced the order from the customer's country's
    // catalogue; the frame and envelope dialogs, the cart and the next order
    // look articles up by the interface's names.
    doc.LoadPriceCatalogue(0, CDrelmoDoc::ProductWord(doc.m_nProductType));
    return 0;
}

// ---------------------------------------------------------------- the page look

COrderPage::COrderPage(CDrelmoDoc &doc, int index)
    : m_doc(doc), m_nIndex(index), m_caption(TextKey::Bestellen1Caption), m_subtitle(TextKey::Bestellen1Text0)
{
    setObjectName(QStringLiteral("page%1").arg(index));
}

// The cast is unchecked, so an order page may only be added to a CBestellen sheet.
CBestellen *COrderPage::Order() const { return static_cast<CBestellen *>(Sheet()); }

QString COrderPage::T(TextKey key) const { return m_doc.m_pTexts ? m_doc.m_pTexts->Text(key) : QString(); }

bool COrderPage::OnQueryCancel()
{
    return qb::messageBox(T(TextKey::MessagesStrings17), QString(), qb::MsgButtons::OkCancel, qb::MsgIcon::Question) ==
           qb::MsgResult::Ok;
}

// The decimal id becomes the object name by which Ctl() finds the control again. Two controls of
// the same type on one page must therefore not share an id, or the lookup returns just one of
// them.
QWidget *COrderPage::Named(QWidget *w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

QLabel *COrderPage::Label(int id, TextKey key, int x, int y, int w)
{
    auto *l = new QLabel(T(key), this);
    Named(l, id);
    l->setGeometry(x, y, w, 20);
    return l;
}

QLineEdit *COrderPage::Edit(int id, int x, int y, int w)
{
    auto *e = new QLineEdit(this);
    Named(e, id);
    e->setGeometry(x, y, w, 20);
    return e;
}

QLabel *COrderPage::Value(int id, int x, int y, int w)
{
    auto *l = new QLabel(this);
    Named(l, id);
    l->setGeometry(x, y, w, 20);
    return l;
}

// Does nothing while the page belongs to no sheet.
void COrderPage::SetButtons(int flags)
{
    if (Sheet())
        Sheet()->SetWizardButtons(flags);
}

bool COrderPage::event(QEvent *e)
{
    // Tab repaints the body so the drawn texts follow the focus.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab) {
        // A scale that is zero or negative counts as 1. At 1.5, page 1 repaints from y 150, 975
        // wide and 675 high. update() only queues the paint, so it runs after the base class has
        // handled the key.
        const float s = m_doc.m_fDpiScale > 0 ? m_doc.m_fDpiScale : 1.0f;
        update(QRect(0, int((m_nIndex == 4 ? 90 : 100) * s), int(650 * s), int(450 * s)));
    }
    return CWizardPage::event(e);
}

// Everything is placed in fixed pixels from the top left, except what follows the page's size: the
// header picture keeps to the right edge, the subtitle widens with the page (435 at a width of
// 625) and the white list reaches the bottom.
void COrderPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBody);
    p.fillRect(QRect(0, 0, width(), 79), kBand);
    if (m_bLogo && !m_doc.m_bmpOrderHeader.isNull())
        p.drawImage(QRect(width() - 174, 0, 174, 79), m_doc.m_bmpOrderHeader);
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(22);
    title.setItalic(true);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(13);
    bold.setBold(true);
    QFont normal(QStringLiteral("Tahoma"));
    normal.setPixelSize(13);
    p.setPen(Qt::white);
    p.setFont(title);
    p.drawText(QRect(15, 5, 385, 85), Qt::AlignLeft | Qt::AlignTop, T(m_caption));
    p.setFont(normal);
    p.drawText(QRect(15, 30, 435 + width() - 625, 85), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, T(m_subtitle));

    // The step list.
    const QRect list(0, 79, 195, height() - 79);
    p.fillRect(list, Qt::white);
    if (!m_doc.m_bmpLogo.isNull())
        p.drawImage(QRect(0, 79 + 283, 195, 143), m_doc.m_bmpLogo);
    p.setPen(Qt::black);
    p.setFont(bold);
    p.drawText(QRect(8, 87, 180, 20), Qt::AlignLeft, T(TextKey::BestellenText0));
    // Eight pages share seven steps: page 0 shows step 1 as page 1 does, and from there index and
    // step agree.
    const int current = m_nIndex == 0 ? 1 : m_nIndex;
    static const TextKey steps[] = {TextKey::BestellenText1, TextKey::BestellenText2, TextKey::BestellenText3,
                                    TextKey::BestellenText4, TextKey::BestellenText5, TextKey::BestellenText6,
                                    TextKey::BestellenText7};
    for (int i = 0; i < 7; ++i) {
        // Rows are 26 high from y 112, so the seventh ends at 294, above the logo picture that
        // starts at 362.
        const QRect r(8, 87 + 25 + i * 26, 180, 26);
        const bool here = i + 1 == current;
        p.setPen(here ? kStep : QColor(Qt::black));
        // The current step is coloured in each case, but bold only for step 1 and steps 4 to 7;
        // steps 2 and 3 keep the normal weight.
        p.setFont(here && (current == 1 || current >= 4) ? bold : normal);
        p.drawText(r, Qt::AlignLeft | Qt::TextWordWrap, T(steps[i]));
    }
}

// ---------------------------------------------------------------- the sheet

CBestellen::CBestellen(CDrelmoDoc &doc, QWidget *parent)
    : CWizardSheet(doc.m_pTexts ? doc.m_pTexts->Text(TextKey::Order).remove(QLatin1Char('&')) : QStringLiteral("Bestellen"), parent, 0),
      m_doc(doc)
{
    m_pPage0 = new CBestellen0(doc);
    m_pPage1 = new CBestellen1(doc);
    m_pPage2 = new CBestellen2(doc);
    m_pPage3 = new CBestellen3(doc);
    m_pPage4 = new CBestellen4(doc);
    m_pPage5 = new CBestellen5(doc);
    m_pPage6 = new CBestellen6(doc);
    m_pPage7 = new CBestellen7(doc);
    // The order of adding is the order of the wizard and must match the index each page passes to
    // COrderPage, which picks the highlighted step.
    for (CWizardPage *p : std::initializer_list<CWizardPage *>{m_pPage0, m_pPage1, m_pPage2, m_pPage3, m_pPage4,
                                                               m_pPage5, m_pPage6, m_pPage7})
        AddPage(p);
    // A button the sheet does not have is skipped; without a text table the label becomes empty.
    auto label = [&](int id, TextKey key) {
        if (QPushButton *b = Button(id))
            b->setText(doc.m_pTexts ? doc.m_pTexts->Text(key) : QString());
    };
    label(kIdCancel, TextKey::ButtonCancel);
    label(kIdHelp, TextKey::ButtonHelp);
    label(kIdNext, TextKey::ButtonNext);
    label(kIdBack, TextKey::ButtonBack);
    label(kIdFinish, TextKey::ButtonFinish);
    connect(this, &CWizardSheet::HelpRequested, this, &CBestellen::OnHelpButton);
    resize(860, 640);
}

void CBestellen::OnHelpButton()
{
    qb::openHelp(m_doc.m_pTexts.get(), m_doc.m_strResFolder, m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::LanguageHelp) : QString());
}

void CBestellen::closeEvent(QCloseEvent *event) { event->ignore(); }
