// The numbers of cards a card project may hold: those the price catalogue
// sells for the format, within the format's own smallest and largest counts
// and the document's card slots. The card wizard, the names page and the
// card properties offer only these, so that every count a user can choose
// has a price on the order's price page.
#pragma once
#include <vector>

class CDrelmoDoc;

namespace qb {

// Ascending and never empty for a format with card slots. Without a
// catalogue that prices the format by numbers of cards, the format's
// smallest and largest counts and the whole steps between them.
std::vector<int> cardCountsSold(const CDrelmoDoc &doc, int format);
// The smallest count of `counts` (ascending) that is at least n; the largest
// when n is above them all; 0 for an empty list.
int cardCountAtLeast(const std::vector<int> &counts, int n);

} // namespace qb
