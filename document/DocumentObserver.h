// What changed in a document, for the windows that show it. The page view, the
// panels and the page strip implement what they need and register with the
// document; the document tells every registered observer and never calls
// window code itself. Calls come on the user-interface thread, after the
// change is complete.
#pragma once

class DocumentObserver {
public:
    virtual ~DocumentObserver() = default;
    // The current page is now page (an index into the document's pages).
    virtual void currentPageChanged(int page) {}
    // The pages were replaced or rebuilt as a whole: a new or opened project,
    // calendar grids built again.
    virtual void pagesRebuilt() {}
    // A layout was applied to page.
    virtual void layoutApplied(int page) {}
    // The language texts were switched; every text shown must be fetched again.
    virtual void languageSwitched() {}
};
