// The shop data file "dqgp.db" of the shop that serves a customer: the file
// in the language folder whose language id is the country's code (the last
// such folder; the first folder when none matches), for the country of the
// order's invoice address when it has one, else of the customer's own. Every
// reader of the shop's address or bank data finds the file here: the order
// wizard's bank page, the CD address label and the cart's send page.
#pragma once
#include <QString>

class CDrelmoDoc;

namespace qb {

// Empty when no language is loaded.
QString shopDataFileForCountryCode(const CDrelmoDoc &doc, int code);
QString shopDataFileForCustomer(const CDrelmoDoc &doc);
// The customer's country as an index into the document's country table:
// "RechnungLand" when the order has an invoice address ("Rechnung"), else "Land".
int customerCountryIndex();
// The shop's postal address from the customer's shop data file: the company
// (FFI), then street, postcode, town and country (FST, FPL, FOR, FLA), each on
// a line of its own (CR LF). ok is false when the file cannot be read.
QString shopAddressFromDataFile(const CDrelmoDoc &doc, bool *ok);

} // namespace qb
