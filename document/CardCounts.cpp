/*
 * Reads the card counts on sale from the page-variant labels of the article whose code matches the
 * format, or generates them from the format's limits when no label qualifies. The rounding lookup
 * relies on the ascending order produced here.
 */
#include "document/CardCounts.h"

#include "document/DrelmoDoc.h"

#include <algorithm>

namespace qb {

namespace {
int articleOf(const CDrelmoDoc &doc, const QString &code)
{
    if (code.isEmpty())
        return -1;
    for (int i = 0; i < CDrelmoDoc::kArticles; ++i)
        if (doc.m_articles[i].m_strId == code)
            return i;
    return -1;
}
} // namespace

std::vector<int> cardCountsSold(const CDrelmoDoc &doc, int format)
{
    const FormatRecord &f = doc.m_formats[std::clamp(format, 0, CDrelmoDoc::kFormats - 1)];
    const int sideSlots = CDrelmoDoc::PageSlots(ProductCards) / (f.m_bDoublePage ? 2 : 1);
    const int most = f.m_nMaxPages > 0 ? std::min(f.m_nMaxPages, sideSlots) : sideSlots;
    // At least 1 unless most is lower, and never above most, so the range cannot be inverted.
    const int least = std::min(std::max(f.m_nMinPages, 1), most);
    std::vector<int> counts;
    const int article = articleOf(doc, f.m_strCode);
    if (article >= 0) {
        for (const QString &label : doc.m_articles[article].m_strPageVariants) {
            bool ok = false;
            const int n = label.trimmed().toInt(&ok);
            if (ok && n >= least && n <= most)
                counts.push_back(n);
        }
    }
    if (counts.empty() && most > 0) {
        // Whole steps, from the smallest count to the largest.
        const int step = f.m_nPageStep > 0 ? f.m_nPageStep : 1;
        counts.push_back(least);
        // Starts at the first multiple of step above least: least 6, step 4 and most 20 give 6, 8,
        // 12, 16, 20.
        for (int n = (least / step + 1) * step; n < most; n += step)
            counts.push_back(n);
        counts.push_back(most);
    }
    // unique drops only neighbouring repeats, so sorting comes first; the fallback adds the same
    // number twice when least equals most.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

int cardCountAtLeast(const std::vector<int> &counts, int n)
{
    if (counts.empty())
        return 0;
    const auto it = std::lower_bound(counts.begin(), counts.end(), n);
    return it == counts.end() ? counts.back() : *it;
}

} // namespace qb
