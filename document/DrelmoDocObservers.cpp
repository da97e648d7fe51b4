// The document's change notification: the windows register as observers and
// hear what changed; the document knows nothing of them beyond this interface.
#include "document/DocumentObserver.h"
#include "document/DrelmoDoc.h"

#include <algorithm>

void CDrelmoDoc::AddObserver(DocumentObserver *observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CDrelmoDoc::RemoveObserver(DocumentObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CDrelmoDoc::SetCurrentPage(int page)
{
    if (page < 0 || page >= int(m_pages.size()) || page == m_nCurrentPage)
        return;
    m_nCurrentPage = page;
    // A copy: an observer may register or leave while it is told.
    const auto observers = m_observers;
    for (DocumentObserver *o : observers)
        o->currentPageChanged(page);
}

void CDrelmoDoc::NotifyPagesRebuilt()
{
    const auto observers = m_observers;
    for (DocumentObserver *o : observers)
        o->pagesRebuilt();
}

void CDrelmoDoc::NotifyLayoutApplied(int page)
{
    const auto observers = m_observers;
    for (DocumentObserver *o : observers)
        o->layoutApplied(page);
}

void CDrelmoDoc::NotifyLanguageSwitched()
{
    const auto observers = m_observers;
    for (DocumentObserver *o : observers)
        o->languageSwitched();
}
