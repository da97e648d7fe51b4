/*
 * Fills an order confirmation from a template, shows it in a dialog and prints it. CBestell loads
 * the template, lets Build() turn the order inputs, the stored customer profile and the document's
 * prices into placeholder pairs, and has Replace() write them into the text. CBestellenAGB shows
 * fixed texts in the same kind of dialog without replacing anything. Both print through Print(),
 * which asks either a handler set beforehand or the user for the printer settings.
 */
#include "order/OrderConfirmation.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "order/OrderPricing.h"
#include "order/OrderWizardLines.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/RtfReader.h"
#include "platform/TextFormat.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

namespace OrderConfirmation {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }
QString profile(const char *key)
{
    return OrderWizardLines::SingleLine(qb::Profile::getString(QStringLiteral("Bestellung"), QLatin1String(key)));
}
int profileInt(const char *key) { return qb::Profile::getInt(QStringLiteral("Bestellung"), QLatin1String(key), 0); }

// A VAT rate as the language writes numbers: "19", "7,5".
QString rateText(const CDrelmoDoc &doc, float rate)
{
    // QString::asprintf writes a point in any locale, so the test for ".0" and the swap for the
    // language's separator can rely on it.
    QString t = QString::asprintf("%.1f", double(rate));
    if (t.endsWith(QLatin1String(".0")))
        t.chop(2);
    return t.replace(u'.', qb::DecimalSeparator(text(doc, TextKey::MainDecimalSeparator)));
}

PrintHandler &handler()
{
    // The one handler that setPrintHandler() and Print() share. It is created at first use, so the
    // order of static initialisation doesn't matter.
    static PrintHandler h;
    return h;
}

} // namespace

Placeholders Build(const CDrelmoDoc &doc, const Inputs &in)
{
    using OrderPricing::Money;
    const int anrede = profileInt("Anrede");
    QString first = profile("Vorname");
    // For this value the company goes in front of the first name and shares its placeholder, so
    // the template needs no field of its own for it.
    if (anrede == 2)
        first = profile("Firma") + QLatin1Char(' ') + first;
    const int land = profileInt("Land");
    // The number comes from the profile and may not fit the table; outside the range the country
    // stays empty.
    const QString country = land >= 0 && land < CDrelmoDoc::kCountries ? doc.m_strCountries[land] : QString();
    const QString salutation = text(doc, anrede == 0   ? TextKey::Bestellen1Text3
                                         : anrede == 1 ? TextKey::Bestellen1Text4
                                                       : TextKey::Bestellen1Text5);
    // The envelopes of a card order, or the frames of framed canvases.
    const int optionPieces =
        OrderPricing::OptionPieces(doc, in.option, in.optionCount, int(OrderPricing::LeadingNumber(in.quantity)));
    const bool withOption = optionPieces != 0;

    // Both prices stay 0 if the article is out of range. A column out of range leaves only the
    // unit price at 0, and shipping is still filled in.
    float u = 0, s = 0;
    QString shippingName;
    if (in.article >= 0 && in.article < CDrelmoDoc::kArticles) {
        const ArticleRecord &a = doc.m_articles[in.article];
        if (in.column >= 0 && in.column < ArticleRecord::kVariants)
            u = a.m_fPrices[in.column];
        s = in.abroad ? a.m_fShippingCostForeign : a.m_fShippingCostDomestic;
        shippingName = in.abroad ? a.m_strShippingForeign : a.m_strShippingDomestic;
        // Only the unit price and the shipping are converted here. in.optionTotal and in.total are
        // used as given, so the caller must pass them as net amounts when in.net is set.
        if (in.net) {
            u = OrderPricing::NetOf(u, doc.m_fVat);
            s = OrderPricing::NetOf(s, doc.m_fVat);
        }
    }
    const QString optionName = withOption ? OrderPricing::OptionName(doc, in.option) : QString();
    // The price takes a detour through its text form, so the goods sum is reckoned from the
    // written figure and not from the raw float.
    const double shownU = OrderPricing::LeadingNumber(Money(u));
    // The goods are all that is ordered: the products and their envelopes or
    // frames, which the total charges too.
    const double goods = OrderPricing::LeadingNumber(in.quantity) * shownU + (withOption ? in.optionTotal : 0.0);
    const float vat = doc.m_fVat;
    // Taken from the inputs and not added up again. Unless in.net is set it contains the VAT: 119
    // at a rate of 19 splits into 119 * 100 / 119 = 100 net and 119 * 19 / 119 = 19 tax.
    const double total = in.total;

    // The goods sum and the sum with shipping stand before discount and voucher, which have lines
    // of their own. Only the total and the two amounts split from it come from in.total.
    Placeholders p;
    p << qMakePair(QStringLiteral("****Vorname****"), first)
      << qMakePair(QStringLiteral("****Name****"), profile("Name"))
      << qMakePair(QStringLiteral("****Strasse****"), profile("Strasse"))
      << qMakePair(QStringLiteral("****PLZ****"), profile("PLZ"))
      << qMakePair(QStringLiteral("****Ort****"), profile("Ort"))
      << qMakePair(QStringLiteral("****Land****"), country)
      << qMakePair(QStringLiteral("****Anrede****"), salutation)
      << qMakePair(QStringLiteral("****AufNr****"), in.orderNumber)
      << qMakePair(QStringLiteral("****Datum****"),
                   QString::asprintf("%.2d.%.2d.%.2d", in.date.day(), in.date.month(), in.date.year()))
      << qMakePair(QStringLiteral("****Produkt****"), OrderWizardLines::SingleLine(in.product))
      // The quantity the unit price is for: a card order's one pack, whose
      // cards the product line counts, is one at the pack's price.
      << qMakePair(QStringLiteral("****Menge****"), in.quantity)
      << qMakePair(QStringLiteral("****Preis****"), qb::priceText(doc, u))
      // The envelopes or frames on one line, as the summary writes them; their
      // count and price stand in it and on their own for a template that
      // places them apart.
      << qMakePair(QStringLiteral("****UProdukt****"),
                   withOption ? OrderPricing::OptionLine(doc, optionName, optionPieces,
                                                         text(doc, TextKey::Bestellen3Pieces), in.optionTotal)
                              : QString())
      << qMakePair(QStringLiteral("****UMenge****"), withOption ? QString::number(optionPieces) : QString())
      << qMakePair(QStringLiteral("****UPreis****"), withOption ? qb::priceText(doc, in.optionTotal) : QString())
      << qMakePair(QStringLiteral("****Versandart****"),
                   qb::shippingText(doc, shippingName, s))
      << qMakePair(QStringLiteral("****VKst****"), qb::priceText(doc, s))
      // Net prices carry no VAT: a rate of 0 with its amount of 0.
      << qMakePair(QStringLiteral("**steuer**"), rateText(doc, in.net ? 0.0f : vat))
      << qMakePair(QStringLiteral("****GB****"), qb::priceText(doc, goods))
      << qMakePair(QStringLiteral("****BrG****"), qb::priceText(doc, goods + s))
      << qMakePair(QStringLiteral("****PrG****"), qb::priceText(doc, in.net ? total : total * 100 / (100 + vat)))
      << qMakePair(QStringLiteral("****MwSt****"), qb::priceText(doc, in.net ? 0.0 : total * vat / (100 + vat)))
      << qMakePair(QStringLiteral("****Rab****"), qb::deductionText(doc, in.discount))
      << qMakePair(QStringLiteral("****Gut****"), qb::deductionText(doc, in.voucher))
      << qMakePair(QStringLiteral("****Rech****"), qb::priceText(doc, total));
    for (auto &pair : p)
        pair.second = OrderWizardLines::SingleLine(pair.second);
    return p;
}

void Replace(QTextDocument &doc, const Placeholders &placeholders)
{
    // Counted once, before any change. A value with a paragraph break would add blocks and push
    // the last lines of the template out of the loop's reach, so values must be single-line.
    const int lines = doc.blockCount();
    for (int i = 0; i < lines; ++i) {
        for (const auto &[key, value] : placeholders) {
            // Fetched anew for every pair, because an earlier replacement in the same line has
            // changed its text and the offsets in it.
            const QTextBlock block = doc.findBlockByNumber(i);
            if (!block.isValid())
                break;
            // Finds the first occurrence only, so a placeholder that stands twice in one line is
            // filled in once.
            const int at = block.text().indexOf(key);
            if (at < 0)
                continue;
            QTextCursor c(&doc);
            c.setPosition(block.position() + at);
            // Selects the whole key, so that insertText() replaces it instead of writing beside
            // it.
            c.setPosition(block.position() + at + int(key.size()), QTextCursor::KeepAnchor);
            c.insertText(value);
        }
    }
}

// Passing an empty handler brings the print dialog back, as Print() tests whether one is set.
void setPrintHandler(PrintHandler h) { handler() = std::move(h); }

bool Print(const QTextDocument &text, const QString &documentName, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    // Margins of the confirmation's layout: left 500, top 600, right 1000 and bottom 1200 twips.
    printer.setPageMargins(QMarginsF(25, 30, 50, 60), QPageLayout::Point);
    if (handler()) {
        // The handler takes the place of both the printer check and the dialog. If it returns
        // false, nothing is printed.
        if (!handler()(printer))
            return false;
    } else {
        // Without a printer the print dialog has nowhere to print to: say so
        // rather than offer a dialog that can do nothing.
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            // Needed only for the message's language; without a document or its texts the German
            // wording is used.
            const CDrelmoDoc *doc = activeDocument();
            qb::messageBox(doc && doc->m_pTexts ? doc->m_pTexts->MessageText(TextKey::MessagesNoPrinter)
                                                : QStringLiteral("Es ist kein Drucker eingerichtet."),
                           QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Information);
            return false;
        }
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    // The margin is a property of the document itself, so it is changed on a copy and the text on
    // screen keeps its layout.
    std::unique_ptr<QTextDocument> copy(text.clone());
    copy->setDocumentMargin(0);
    copy->print(&printer);
    return printer.printerState() != QPrinter::Error;
}

} // namespace OrderConfirmation

namespace {

QString docText(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }

// Builds the read-only text view with its two buttons. All widgets belong to dlg and go with it.
// Close is connected here, while the print button is handed back for the caller to connect.
QTextEdit *buildRichDialog(QDialog *dlg, const CDrelmoDoc &doc, QPushButton **print)
{
    auto *layout = new QVBoxLayout(dlg);
    auto *edit = new QTextEdit(dlg);
    edit->setObjectName(QStringLiteral("1032"));
    edit->setReadOnly(true);
    layout->addWidget(edit);
    auto *row = new QHBoxLayout;
    row->addStretch();
    *print = new QPushButton(docText(doc, TextKey::ButtonPrint), dlg);
    (*print)->setObjectName(QStringLiteral("1033"));
    auto *close = new QPushButton(docText(doc, TextKey::ButtonClose), dlg);
    close->setObjectName(QStringLiteral("2"));
    row->addWidget(*print);
    row->addWidget(close);
    layout->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::reject);
    dlg->resize(750, 560);
    return edit;
}

// A template that cannot be read: the file error's own words, then an empty text.
bool loadTemplate(const QString &path, QTextDocument &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qb::messageBox(path + QStringLiteral(":\n") + f.errorString(), QLatin1String(CDrelmoDoc::kAppTitle),
                       qb::MsgButtons::Ok, qb::MsgIcon::Error);
        // Clears what the document held, so a failed load can't leave an older text under the new
        // title.
        text.clear();
        return false;
    }
    // Reads at most 16 MiB; anything beyond that in a larger file is left out.
    return qb::RtfReader::toDocument(f.read(16 * 1024 * 1024), text);
}

} // namespace

CBestell::CBestell(CDrelmoDoc &doc, const OrderConfirmation::Inputs &inputs, QWidget *parent)
    : QDialog(parent), m_doc(doc)
{
    setWindowTitle(docText(doc, TextKey::Bestellen4Text25));
    QPushButton *print = nullptr;
    m_pEdit = buildRichDialog(this, doc, &print);
    connect(print, &QPushButton::clicked, this, &CBestell::OnPrint);
    // Placeholders are filled in only if the template was read. Otherwise the dialog still opens,
    // with whatever text the load left. The inputs are used up here and not kept.
    if (loadTemplate(doc.m_strResFolder + QStringLiteral("best.rtf"), *m_pEdit->document()))
        OrderConfirmation::Replace(*m_pEdit->document(), OrderConfirmation::Build(doc, inputs));
    // Puts the cursor at the top, so the dialog opens at the beginning of the confirmation.
    m_pEdit->moveCursor(QTextCursor::Start);
}

// The document belongs to the text view, so the pointer is good only while this dialog exists.
QTextDocument *CBestell::Text() const { return m_pEdit->document(); }

// The result is dropped: after a cancelled or failed print the dialog simply stays open.
void CBestell::OnPrint() { OrderConfirmation::Print(*m_pEdit->document(), QStringLiteral("Bestellbestätigung"), this); }

CBestellenAGB::CBestellenAGB(CDrelmoDoc &doc, int mode, QWidget *parent) : QDialog(parent), m_nMode(mode), m_doc(doc)
{
    QPushButton *print = nullptr;
    m_pEdit = buildRichDialog(this, doc, &print);
    connect(print, &QPushButton::clicked, this, &CBestellenAGB::OnPrint);
    // Mode 0 loads the terms and mode 1 the prices. For any other value no file is read and the
    // text starts empty.
    if (mode == 0 || mode == 1) {
        setWindowTitle(mode == 0 ? docText(doc, TextKey::MainPopup24) : QStringLiteral("Preise"));
        // The result isn't needed, as no placeholders follow; a file that can't be opened has
        // already been reported by loadTemplate().
        loadTemplate(doc.m_strResFolder + (mode == 0 ? QStringLiteral("agb.rtf") : QStringLiteral("preise.rtf")),
                     *m_pEdit->document());
    } else {
        setWindowTitle(QStringLiteral("AGB"));
    }
}

QTextDocument *CBestellenAGB::Text() const { return m_pEdit->document(); }

void CBestellenAGB::OnPrint()
{
    OrderConfirmation::Print(*m_pEdit->document(), QStringLiteral("AGB von Corvantis KG"), this);
}
