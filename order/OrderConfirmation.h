// The order confirmation (the language's template "best.rtf" with the
// customer's data, the order number, the date and the prices put in place of
// its placeholders) and the terms and price-list dialog; both print their
// whole text through Qt Print Support.
//
// Printing asks the installed print handler for the printer: the designer's
// default runs the print dialog; tests install one that prints to a PDF file.
#pragma once
#include <QDate>
#include <QDialog>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

class CDrelmoDoc;
class QPrinter;
class QTextDocument;
class QTextEdit;
class CBestellen;

namespace OrderConfirmation {

using Placeholders = QVector<QPair<QString, QString>>;

// What the confirmation shows besides the profile's customer data.
struct Inputs {
    QString orderNumber;
    QString product;
    QString quantity;     // as the price page stored it
    int article = -1;
    int column = -1;
    int cards = 0;        // cards: the number of cards
    bool net = false;
    bool abroad = false;
    float total = 0;      // the invoice total as shown
    float discount = 0;
    float voucher = 0;
    float optionTotal = 0; // the envelopes or frames, as the price page added them
    QString option;       // the envelope article or the frame's entry (qb::findOptionArticle)
    int optionCount = 0;  // cards: the envelopes; a canvas has a frame for each one ordered
    QDate date;
};

// The placeholders and their texts, in the order they are replaced.
Placeholders Build(const CDrelmoDoc &doc, const Inputs &in);
// Replaces, line by line, each placeholder at most once per line, in table
// order; the text around keeps its format.
void Replace(QTextDocument &text, const Placeholders &placeholders);

using PrintHandler = std::function<bool(QPrinter &printer)>;
// Installs the handler that prepares the printer (false: the user cancelled);
// an empty handler restores the print dialog.
void setPrintHandler(PrintHandler handler);
// Prints the whole text under that document name; false when nothing was printed.
bool Print(const QTextDocument &text, const QString &documentName, QWidget *parent);

} // namespace OrderConfirmation

// The confirmation dialog: the filled template, a print and a close button.
class CBestell : public QDialog {
    Q_OBJECT
public:
    CBestell(CDrelmoDoc &doc, const OrderConfirmation::Inputs &inputs, QWidget *parent = nullptr);
    QTextDocument *Text() const;
    void OnPrint();

private:
    CDrelmoDoc &m_doc;
    QTextEdit *m_pEdit = nullptr;
};

// The terms (mode 0, "agb.rtf") or the price list (mode 1, "preise.rtf").
class CBestellenAGB : public QDialog {
    Q_OBJECT
public:
    CBestellenAGB(CDrelmoDoc &doc, int mode = 0, QWidget *parent = nullptr);
    int m_nMode = 0;
    QTextDocument *Text() const;
    void OnPrint();

private:
    CDrelmoDoc &m_doc;
    QTextEdit *m_pEdit = nullptr;
};
