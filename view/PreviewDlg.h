// The modal preview dialog: the zoomable preview view with a tool row (zoom
// tools, zoom levels, fit, page navigation and a page list). It starts at the
// document's current page and changes nothing in the document. Dialog and
// view speak through two messages only: commands to the view, and the view's
// status (zoom factor, page) back twice a second.
#pragma once
#include <QDialog>
#include <QStringList>

class CDrelmoDoc;
class CHoverButton;
class CVorschauView;
class QComboBox;
class QPushButton;

class CVorschau : public QDialog {
    Q_OBJECT
public:
    explicit CVorschau(CDrelmoDoc *doc, QWidget *parent = nullptr);

    // The page list's entries for the project: one per page or spread.
    static QStringList PageEntries(const CDrelmoDoc &doc);
    static const char *const kZoomLabels[10];

    // The dialog side of the view's status: 1 sets the zoom field's text from
    // the factor x 10000, 2 the dialog's page.
    int OnViewStatus(int kind, int value);
    // Sends a command to the view (nothing when there is none).
    void SendToView(int command, int value);

    void OnFirstPage();
    void OnPrevPage();
    void OnNextPage();
    void OnLastPage();

    int Page() const { return m_nPage; }
    CVorschauView *View() const { return m_view; }
    QComboBox *PageCombo() const { return m_pageCombo; }
    QComboBox *ZoomCombo() const { return m_zoomCombo; }
    // Zoom in, zoom out, pan, fit to window.
    CHoverButton *ToolButton(int index) const { return m_tools[index]; }
    // First, previous, next, last.
    CHoverButton *NavigationButton(int index) const { return m_nav[index]; }

private:
    int LastPage() const;
    void SelectPage(int page);

    CDrelmoDoc *m_doc;
    int m_nPage = 0;
    CVorschauView *m_view = nullptr;
    CHoverButton *m_tools[4] = {};
    QComboBox *m_zoomCombo = nullptr;
    QComboBox *m_pageCombo = nullptr;
    CHoverButton *m_nav[4] = {};
    QPushButton *m_close = nullptr;
};
