/*
 * Builds the preview dialog and keeps its page number, page list and zoom field in step with the
 * view. Buttons and lists send commands to the view, which answers through the status sink. The
 * page buttons change the dialog's own page first and then send a command; previous and next are
 * relative steps, so both sides must start from the same page.
 */
#include "view/PreviewDlg.h"
#include "document/PageCaptions.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "view/Buttons.h"
#include "view/PreviewView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

// The row number is sent to the view as its zoom level, so the order must match the view's level
// tables: row 0, 15%, is 0.12 there, and 0.12 / 0.8 = 0.15.
const char *const CVorschau::kZoomLabels[10] = {"15%",  "35%",  "50%",  "75%",  "100%",
                                                "125%", "150%", "200%", "250%", "500%"};

namespace {
QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }
} // namespace


// A row number is also a page index. Books and calendars hold pages 0 to n, which makes n + 1
// rows, while cards hold 0 to n - 1.
QStringList CVorschau::PageEntries(const CDrelmoDoc &doc)
{
    QStringList entries;
    const int n = doc.m_nPageCount;
    switch (doc.m_nProductType) {
    case ProductBook:
        for (int i = 0; i <= n; ++i)
            entries << BookPageCaption(doc, i);
        break;
    case ProductCalendar:
        for (int i = 0; i <= n; ++i)
            entries << CalendarPageCaption(doc, i);
        break;
    case ProductCards:
        for (int i = 0; i < n; ++i)
            entries << CardPageCaption(doc, i);
        break;
    default:
        break; // posters have no page list
    }
    return entries;
}

CVorschau::CVorschau(CDrelmoDoc *doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    resize(1260, 940);
    setWindowTitle(doc ? text(*doc, TextKey::Ass4Buttonpreview) : QStringLiteral("Vorschau"));

    // Picture buttons of three states; the sign stays as the button's text
    // for a strip that cannot be loaded.
    auto tool = [this](int bitmap, const char *sign, const char *tip) {
        auto *b = new CHoverButton(this);
        b->setText(QString::fromUtf8(sign));
        b->setToolTip(QString::fromUtf8(tip));
        b->LoadBitmap(bitmap);
        // A click leaves the keyboard with the preview (Space pans, keys
        // scroll) and Return never presses a tool.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
        return b;
    };
    m_tools[0] = tool(177, "+", "Ansicht vergrössern");
    m_tools[1] = tool(175, "-", "Ansicht verkleinern");
    m_tools[2] = tool(179, "\u2725", "Aktiviert das Verschieben eines Abschnittes");
    m_tools[3] = tool(208, "\u2922", "Vergrößert oder verkleinert die Ansicht auf die Abmessungen des Vorschaufensters.");
    m_nav[0] = tool(181, "<<", "erste Seite");
    m_nav[1] = tool(184, "<", "vorherige Seite");
    m_nav[2] = tool(183, ">", "nächste Seite");
    m_nav[3] = tool(182, ">>", "letzte Seite");
    m_zoomCombo = new QComboBox(this);
    m_zoomCombo->setEditable(true);
    // Typed text must not become a row, or row numbers would no longer match the zoom levels.
    m_zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const char *label : kZoomLabels)
        m_zoomCombo->addItem(QString::fromLatin1(label));
    m_pageCombo = new QComboBox(this);
    m_close = new QPushButton(doc ? text(*doc, TextKey::ButtonClose) : QString(), this);

    auto *row = new QHBoxLayout;
    row->addWidget(m_tools[0]);
    row->addWidget(m_tools[1]);
    row->addWidget(m_zoomCombo);
    row->addWidget(m_tools[2]);
    row->addWidget(m_tools[3]);
    row->addStretch(1);
    row->addWidget(m_nav[0]);
    row->addWidget(m_nav[1]);
    row->addWidget(m_pageCombo);
    row->addWidget(m_nav[2]);
    row->addWidget(m_nav[3]);
    row->addStretch(3);
    m_view = new CVorschauView(doc, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_view, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_close);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    connect(m_tools[0], &QAbstractButton::clicked, this, [this] { SendToView(CVorschauView::CmdZoomInTool, 0); });
    connect(m_tools[1], &QAbstractButton::clicked, this, [this] { SendToView(CVorschauView::CmdZoomOutTool, 0); });
    connect(m_tools[2], &QAbstractButton::clicked, this, [this] { SendToView(CVorschauView::CmdPanTool, 0); });
    connect(m_tools[3], &QAbstractButton::clicked, this, [this] { SendToView(CVorschauView::CmdFit, 0); });
    connect(m_nav[0], &QAbstractButton::clicked, this, &CVorschau::OnFirstPage);
    connect(m_nav[1], &QAbstractButton::clicked, this, &CVorschau::OnPrevPage);
    connect(m_nav[2], &QAbstractButton::clicked, this, &CVorschau::OnNextPage);
    connect(m_nav[3], &QAbstractButton::clicked, this, &CVorschau::OnLastPage);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before OnInitialUpdate, so a zoom set while the view starts can already reach the
    // zoom field, which exists by now.
    m_view->SetStatusSink([this](int kind, int value) { OnViewStatus(kind, value); });

    if (doc) {
        // A poster is one page and photo prints have none: nothing to browse.
        const bool browse = doc->m_nProductType != ProductPoster && doc->m_nProductType != ProductPhotoPrints;
        m_pageCombo->addItems(PageEntries(*doc));
        m_pageCombo->setVisible(browse);
        for (CHoverButton *b : m_nav)
            b->setVisible(browse);
        // The view takes the same page from the document in OnInitialUpdate, so the relative page
        // commands start out in step.
        m_nPage = doc->m_nCurrentPage;
        m_pageCombo->setCurrentIndex(m_nPage);
    }
    m_zoomCombo->setCurrentIndex(0);
    // User choices only: the dialog's own selections send nothing.
    connect(m_zoomCombo, &QComboBox::activated, this, [this](int index) { SendToView(CVorschauView::CmdZoomLevel, index); });
    connect(m_pageCombo, &QComboBox::activated, this, [this](int index) { SendToView(CVorschauView::CmdPage, index); });
    // Comes after the widgets and connections are in place, because it sets the first zoom and
    // starts the view's timer.
    m_view->OnInitialUpdate();
    // The size set at the top is the one the window has when it is no longer maximised.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void CVorschau::SendToView(int command, int value)
{
    if (m_view)
        m_view->OnPreviewCommand(command, value);
}

int CVorschau::OnViewStatus(int kind, int value)
{
    if (kind == CVorschauView::StatusZoom) {
        // A value of 8000 gives 8000 * 125 / 10000 = 100 %; for a poster 24038 * 41.6 / 10000
        // rounds to 100 % as well.
        const bool poster = m_doc && m_doc->m_nProductType == ProductPoster;
        // The labels count 0.8 (posters 2.4038) as 100 %.
        const float percent = float(value) * (poster ? 41.6f : 125.0f) / 10000.0f;
        // Only the text changes, and activated is not emitted, so the reported zoom does not go
        // back to the view as a command.
        m_zoomCombo->setEditText(QString::asprintf("%.0f%%", double(percent)));
    } else if (kind == CVorschauView::StatusPage) {
        // A page picked in the list reaches m_nPage this way, with the view's next status.
        m_nPage = value;
    }
    return 0;
}

// Cards count from 0 to n - 1; the other products have page 0 in addition to their n pages.
// Without a document the result is 0, which stops the next and last buttons.
int CVorschau::LastPage() const
{
    if (!m_doc)
        return 0;
    return m_doc->m_nProductType == ProductCards ? m_doc->m_nPageCount - 1 : m_doc->m_nPageCount;
}

// Setting the index in code does not emit activated, so the view gets only the caller's command
// and turns once.
void CVorschau::SelectPage(int page)
{
    m_nPage = page;
    m_pageCombo->setCurrentIndex(page);
}

void CVorschau::OnFirstPage()
{
    if (m_nPage == 0)
        return;
    SelectPage(0);
    SendToView(CVorschauView::CmdFirstPage, 0);
}

void CVorschau::OnPrevPage()
{
    if (m_nPage <= 0)
        return;
    SelectPage(m_nPage - 1);
    SendToView(CVorschauView::CmdPrevPage, 0);
}

// The view adds one to its own page without checking a limit, so the end has to be tested here
// before anything is sent.
void CVorschau::OnNextPage()
{
    if (m_nPage >= LastPage())
        return;
    SelectPage(m_nPage + 1);
    SendToView(CVorschauView::CmdNextPage, 0);
}

void CVorschau::OnLastPage()
{
    if (m_nPage >= LastPage())
        return;
    // The view works out the last page by the same rule as LastPage, so both arrive at the same
    // index.
    SelectPage(LastPage());
    SendToView(CVorschauView::CmdLastPage, 0);
}
