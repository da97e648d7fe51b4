// The undo ring: one step is the current page as it was before an edit and,
// for an edit of many pages at once, the other pages as they were.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <algorithm>

namespace {

// The page's objects, background and calendar presentation.
std::unique_ptr<CPictureObjList> copyOf(const CPictureObjList &page, int productType)
{
    auto copy = std::make_unique<CPictureObjList>();
    page.CopyTo(copy.get(), productType);
    page.CopyCalendarPresentationTo(*copy);
    return copy;
}

} // namespace

void CDrelmoDoc::TakeUndoSnapshot(bool otherPages)
{
    if (m_nCurrentPage < 0 || size_t(m_nCurrentPage) >= m_pages.size())
        return;
    ++m_nUndoSnapshotsTaken;
    m_nUndoCount = std::min(m_nUndoCount + 1, kUndoPages - 1);
    m_nRedoCount = -1;
    // Every edit of a page takes its snapshot first, so this is where the
    // project becomes different from its file.
    SetModifiedFlag();
    m_pages[size_t(m_nCurrentPage)]->CopyTo(m_undoRing[m_nUndoPos], m_nProductType);
    auto &others = m_undoOtherPages[size_t(m_nUndoPos)];
    others.clear();
    if (otherPages)
        for (int i = 0; i < int(m_pages.size()); ++i)
            if (i != m_nCurrentPage)
                others.emplace_back(i, copyOf(*m_pages[size_t(i)], m_nProductType));
    m_nUndoPos = (m_nUndoPos + 1) % kUndoPages;
}

void CDrelmoDoc::ExchangeUndoOtherPages(int slot)
{
    if (slot < 0 || slot >= kUndoPages || m_undoOtherPages[size_t(slot)].empty())
        return;
    for (auto &[index, kept] : m_undoOtherPages[size_t(slot)]) {
        if (index < 0 || size_t(index) >= m_pages.size())
            continue;
        CPictureObjList &page = *m_pages[size_t(index)];
        std::unique_ptr<CPictureObjList> now = copyOf(page, m_nProductType);
        kept->CopyTo(&page, m_nProductType);
        kept->CopyCalendarPresentationTo(page);
        if (m_nProductType == ProductCalendar)
            page.BuildCalendarGrid(&m_holidayDates);
        kept = std::move(now); // what the next Redo or Undo puts back
    }
    SetModifiedFlag();
    PagesRebuilt(true);
}

void CDrelmoDoc::ForgetUndoOtherPages()
{
    for (auto &others : m_undoOtherPages)
        others.clear();
}
