// What a list of waiting orders shows of an order, so that two orders of one
// book (an earlier one to another address, say) are told apart without
// opening them: read from the order's own files, its description (".qbu", a
// cart item's ".qbu_" until the shop released it) and its packed project,
// inside the archive or in the order's folder. Nothing is added to an order
// for the list: what the shop receives is the order and only the order.
//
// The orders folder may hold anything: each file is opened without waiting,
// taken only when it is a regular file (a link is not followed), and read to
// a small bound, so a planted FIFO, device or huge file costs the list one
// row shown by its name. What the files say reaches the list only through
// shownText().
#pragma once
#include <QDate>
#include <QString>

namespace qb {

struct WaitingOrder {
    int productType = -1; // by the packed project's extension; -1 when none was read
    QString formatName;   // the packed project's format name (books, calendars, cards)
    int formatId = 0;     // the description's product number (PID)
    QString pageFigure;   // the description's page figure (PAG): pages, cards, a poster's size code
    QDate date;           // the day the description was written: the day the order was packed
    QString recipient;    // "first last, postcode town, country"; empty for a cart item
    bool known() const { return date.isValid(); }
};

// The order at path: an archive file (".dqb", ".dqk"), or an order folder
// holding the files of `name` (name.qbu, name.qgb ...). Not known() when its
// description cannot be read.
WaitingOrder readWaitingOrder(const QString &path, const QString &name = QString());

// A text from an order as one line of a list may show it: control
// characters, line and paragraph separators and the marks that change the
// writing direction appear as their numbers ("<U+202E>"), so none can start a
// line of its own or reorder what follows; beyond maxChars it is cut with "…".
QString shownText(const QString &text, int maxChars = 80);

} // namespace qb
