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

class CPictureObj;
class CPictureObjList;
#include <QString>
#include <QStringList>

class CPageViewHost {
public:
    virtual ~CPageViewHost() = default;
    // The backgrounds panel's page-colour picker shows the page colour.
    virtual void SetPanelPageColour(COLORREF colour) {}
    // The page strip renders all thumbnails again.
    virtual void StartThumbnailRender() {}
    // A page's content changed (an edit the view has drawn): the page strip
    // draws that page's thumbnail again once the edits have settled.
    virtual void PageContentChanged(int page) {}
    // The text panel forgets the text object it was editing.
    virtual void ResetTextPanel() {}
    // The picture list redraws the thumbnail of a file with or without its placed mark.
    virtual void UpdatePictureThumbnail(const QString &path, bool placed) {}
    // An outside program changed the file: the picture list decodes its card
    // again from the file, then draws it with or without the placed mark.
    virtual void ReloadPictureThumbnail(const QString &path, bool placed) {}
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
    // Project files dropped on the page: opened in turn as the main window
    // opens dropped files, each after the save question.
    virtual void OpenProjects(const QStringList &paths) {}

    // --- selection and object commands ---
    // A tool pane comes to the front (1 files ... 6 colours).
    virtual void ShowToolPane(int pane) {}
    // The text panel shows a text object's attributes (size in quarter points).
    virtual void LoadTextPanel(const QString &text, const QString &font, int size, int style, COLORREF colour) {}
    // A panel's pipette applies the colour in its picker and shows its normal button.
    virtual void ApplyPanelPageColourPipette() {}
    virtual void ApplyTextColourPipette() {}
    // The object dialog, and the outside picture program, for an object.
    virtual void EditObject(CPictureObj *obj) {}
    virtual void EditWithProgram(CPictureObj *obj) {}
    // Ctrl+W: the order wizard.
    virtual void StartOrderWizard() {}
    // The main window's workspace takes the whole window, or its columns return.
    virtual void MaximizeWorkspace(bool maximised) {}

    // --- page navigation ---
    // The backgrounds panel shows list 0 (cover), 1 (first page), 2 (spreads) or 3 (last page).
    virtual void ShowBackgroundList(int list) {}
    // The calendar and colour panels show a page's calendar settings; null: an
    // empty set (the panels disable their controls). The colour panel's control
    // 1301 is enabled or disabled with it.
    virtual void LoadCalendarPanels(const CPictureObjList *page, bool enableControl1301) {}
    // The calendar panel's size boxes list the sizes the grid fitted.
    virtual void FillCalendarSizeLists(int title, int weekdays, int days, int weekNumbers) {}
    // The text panel as a whole is usable or not; its colour picker shows a colour.
    virtual void EnableTextPanel(bool enabled) {}
    virtual void SetTextPanelColour(COLORREF colour) {}
    // The page strip follows the current page with its buttons.
    virtual void UpdateStripButtons(int currentPage) {}

    // --- settings ---
    // The page strip and the tool panes 2 to 6 read their texts again.
    virtual void RelabelPanels() {}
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
