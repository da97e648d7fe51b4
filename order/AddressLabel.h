// The address label for an order sent on a CD by post: a dotted frame of
// 14 x 8.5 cm with a title above it, the customer as sender in its upper left
// part and the print shop as recipient in its lower right part. The shop's
// address comes from the partner data file of the language that belongs to
// the customer's (or the invoice's) country.
#pragma once
#include <QString>
#include <functional>

class CDrelmoDoc;
class QPainter;
class QPrinter;

namespace AddressLabel {

// The shop's address, lines joined with CR LF; empty (after a message) when
// the partner data file cannot be read.
QString GetShopAddress(const CDrelmoDoc &doc);

// The customer as sender: first and last name, street, postcode and town,
// country of "Land"; lines joined with CR LF.
QString SenderText(const CDrelmoDoc &doc);

// Draws the label in device units of a device of dpiX x dpiY dots per inch,
// its origin at the paper's corner.
void Draw(const CDrelmoDoc &doc, QPainter &p, int dpiX, int dpiY);

using PrintHandler = std::function<bool(QPrinter &printer)>;
// Installs what prepares the printer (false: the user cancelled); an empty
// handler restores the print dialog.
void setPrintHandler(PrintHandler handler);

// Prints one label on a printer the user chooses; false when cancelled or failed.
bool PrintAddressLabel(const CDrelmoDoc &doc);

} // namespace AddressLabel
