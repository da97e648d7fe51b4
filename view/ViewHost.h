// The two small interfaces between the page view and the rest of the designer.
//
// CPageViewHost: what the view asks of the windows around it (panels, page
// strip, picture list, main window, wizards). The application installs one;
// every operation has a default that does nothing, so the view works alone
// (tests, the command-line renderer).
//
// CViewUpdates: what the project tells the view when it was replaced or
// changed behind the view's back. The view implements it; the application
// points the document's notifications at it.
#pragma once
#include "document/Colorref.h"

#include <QImage>
#include <QString>

class CPageViewHost {
public:
    virtual ~CPageViewHost() = default;
    // The backgrounds panel's page-colour picker shows the page colour.
    virtual void SetPanelPageColour(COLORREF colour) {}
    // The page strip renders all thumbnails again.
    virtual void StartThumbnailRender() {}
    // The page strip takes the current page's thumbnail from the view's buffer.
    virtual void TakeThumbnail(const QImage &buffer, int page, int width, int height, int last) {}
    // The text panel forgets the text object it was editing.
    virtual void ResetTextPanel() {}
    // The picture list redraws the thumbnail of a file with or without its placed mark.
    virtual void UpdatePictureThumbnail(const QString &path, bool placed) {}
    // The main window relabels its menus from the language texts.
    virtual void RelabelMainMenus() {}
    // The status-bar text pane (the tracker's position, size or angle).
    virtual void SetStatusText(const QString &text) {}
    // The designs and layouts panels list the loaded catalogue.
    virtual void FillDesignList() {}
    virtual void FillLayoutList() {}
    virtual void DisableLayoutControl(int id) {}
    // The product wizard of a product type, when the designer has one.
    virtual bool HasWizard(int productType) const { return false; }
    virtual void RunWizard(int productType) {}
    virtual void MinimiseMainWindow() {}
};

class CViewUpdates {
public:
    virtual ~CViewUpdates() = default;
    // A new project was made or the product's properties changed: the next
    // drawing refreshes hint texts and thumbnails; alternative labels for
    // horizontally folded cards.
    virtual void OnProjectReset(bool alternativeLabels) = 0;
    // A project was opened into the document (the later first update).
    virtual void OnProjectOpened() = 0;
    // Something on the current page changed: draw it again.
    virtual void OnPageChanged() = 0;
};
