// The offline order's description lines ("KEY value", ending with "KVA 0"
// without a line end), from the profile section "Bestellung", the payment
// page's fields, the price page's quantity, the wizard start's option and
// the order number. Every single-line value loses its CR and LF, so a pasted
// line end can never add a key of its own to the shop's file.
#pragma once
#include "platform/TextFormat.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

class CDrelmoDoc;

namespace OrderWizardLines {

struct Inputs {
    QString orderNumber;
    QString voucher;       // the payment page's voucher field
    QString accountHolder; // the payment page's direct-debit fields
    QString iban;
    QString bic;
    QString bankName;
    QString vatId;
    QString quantity;      // as the price page stored it
    QString option;        // the wizard start's option text
    int optionCount = 0;
};

// One line of text as it may enter the file: CR and LF removed.
QString SingleLine(const QString &value);
// The salutation word of "Anrede" or "RechnungAnrede".
QString Salutation(int value);
// The "KZA" line of "Zahlungsart".
QString PaymentLine(int value);
// The whole text (before the file's 8-bit and CR LF encoding).
QString Lines(const CDrelmoDoc &doc, const Inputs &in);

// A language text used as a printf-style pattern, filled by the project's text
// formatter (platform/TextFormat.h); "/n" is a line break.
inline QString Format(const QString &pattern, const QVariantList &args) { return qb::FormatText(pattern, args, qb::SlashN::LineBreak); }

} // namespace OrderWizardLines
