/*
 * Shows the five background areas of a calendar page and passes the user's changes on. SetColours
 * carries a page's state into the controls; a change by the user goes the other way, through
 * OnSelChangeArea or OnColourSelEndOK to Send, which hands an attribute code to the view and marks
 * the document modified. The parallel tables below and the control arrays share the Area index,
 * which ties a row of controls to its codes. Document, view and calendar pane are fetched through
 * callbacks at the time of use, and each may be absent.
 */
#include "panels/DlgColor.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "panels/ComboSelect.h"
#include "panels/DlgKal.h"
#include "panels/PaneSwitches.h"
#include "panels/PanelUnits.h"
#include "platform/LanguageTexts.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"
#include "view/TextRoom.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using qb::panels::controlRect;
using qb::panels::dialogRect;

namespace {
// By area: the on/off code, the colour code, the template row.
const int kOnCodes[5] = {22, 23, 24, 25, 26};
// These do not run in step with the on/off codes: Holidays has 23 and 18, Notes has 26 and 17.
// Switching Weekdays off therefore sends code 24 with 0, while its colour goes out under 19. A new
// order of the Area enum needs every table here reordered.
const int kColourCodes[5] = {21, 18, 19, 20, 17};
const int kRows[5] = {46, 82, 114, 149, 183};
const int kComboIds[5] = {1262, 1264, 1266, 1268, 1270};
const int kPickerIds[5] = {1263, 1265, 1267, 1269, 1260};
const int kGroupIds[5] = {1037, 1039, 1042, 1046, 1048};
} // namespace

CDlgColor::AreaColours CDlgColor::ColoursOf(const CPictureObjList &p)
{
    // The two lists below are filled by position, so their order must stay that of the Area enum.
    AreaColours c;
    c.on = {p.m_bFillDayCells, p.m_bFillHolidayCells, p.m_bFillWeekdayCells, p.m_bFillWeekNumberCells, p.m_bFillNotes};
    c.colour = {p.m_clrDayCells, p.m_clrHolidayCells, p.m_clrWeekdayCells, p.m_clrWeekNumberCells, p.m_clrNotes};
    return c;
}

CDlgColor::CDlgColor(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
                     std::function<void(int)> showPane, std::function<CDlgKal *()> calendarPane)
    : QWidget(parent), m_doc(std::move(doc)), m_view(std::move(view)), m_calendarPane(std::move(calendarPane))
{
    setObjectName(QStringLiteral("CDlgColor"));
    m_pSwitches = std::make_unique<CPaneSwitches>(this, [](int pane) { return CPaneSwitches::Refuses(nullptr, 6, pane); }, std::move(showPane));
    m_pHeading = new QLabel(this);
    for (int i = 0; i < 5; ++i) {
        auto *g = new QGroupBox(this);
        g->setObjectName(QStringLiteral("group%1").arg(kGroupIds[i]));
        g->setGeometry(dialogRect(14, kRows[i] - 11, 96, 28));
        m_groups[size_t(i)] = g;
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("combo%1").arg(kComboIds[i]));
        m_combos[size_t(i)] = combo;
        auto *picker = new CColourPicker(QString(), this);
        picker->setObjectName(QStringLiteral("colour%1").arg(kPickerIds[i]));
        m_pickers[size_t(i)] = picker;
        // activated comes only from a choice by the user, not from setCurrentIndex, so filling the
        // boxes in SetColours sends nothing back to the view.
        connect(combo, &QComboBox::activated, this, [this, i] { OnSelChangeArea(Area(i)); });
        connect(picker, &CColourPicker::colourAccepted, this, [this] { OnColourSelEndOK(); });
    }
    m_pApplyToAll = new QPushButton(this);
    m_pApplyToAll->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_pApplyToAll->setObjectName(QStringLiteral("applyToAll1261"));
    connect(m_pApplyToAll, &QPushButton::clicked, this, [this] { OnApplyToAllMonths(); });
    PlaceControls();
    OnInitialUpdate();
}

// Called once before any text is set and again from SetTexts, so it must only move existing
// controls, never create them.
void CDlgColor::PlaceControls()
{
    qb::placeWithRoomForText(m_pHeading, dialogRect(18, 25, 77, 8));
    for (size_t i = 0; i < 5; ++i)
        qb::placeRowWithRoomForText(m_combos[i], controlRect(22, kRows[i], 33), m_pickers[i], controlRect(58, kRows[i], 45));
    qb::placeWithRoomForText(m_pApplyToAll, dialogRect(17, 206, 91, 14), Qt::AlignHCenter);
}

CDlgColor::~CDlgColor() = default;

// Runs its body once, from the constructor; further calls return at the flag and leave the colours
// and choices alone.
void CDlgColor::OnInitialUpdate()
{
    if (!m_bFirstUpdate)
        return;
    for (CColourPicker *p : m_pickers) {
        p->SetColour(0);
        p->SetTrackSelection(true);
    }
    m_bFirstUpdate = false;
    for (QComboBox *b : m_combos) {
        b->clear();
        // Two blank entries are enough: setYesNoItems finds a count of 2 and renames them in
        // place, so the index 1 (no) set next survives.
        b->addItems({QString(), QString()}); // yes and no, named by SetTexts
        b->setCurrentIndex(1);
    }
    EnableAll(false);
    SetTexts();
}

void CDlgColor::SetTexts()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    const CLanguageTexts &t = *d->m_pTexts;
    m_pHeading->setText(t.Text(TextKey::MainDlgColor1));
    for (QComboBox *b : m_combos)
        qb::panels::setYesNoItems(b, t.Text(TextKey::ButtonYes), t.Text(TextKey::ButtonNo));
    const TextKey keys[5] = {TextKey::MainDlgColor2, TextKey::MainDlgColor3, TextKey::MainDlgColor4,
                             TextKey::MainDlgColor5, TextKey::MainDlgColor6};
    for (int i = 0; i < 5; ++i)
        m_groups[size_t(i)]->setTitle(t.Text(keys[i]));
    m_pApplyToAll->setText(t.Text(TextKey::MainDlgColor7));
    m_pSwitches->SetTexts(&t);
    PlaceControls(); // the texts of another language may need other room
}

void CDlgColor::EnableAll(bool on)
{
    for (int i = 0; i < 5; ++i) {
        m_combos[size_t(i)]->setEnabled(on);
        m_pickers[size_t(i)]->setEnabled(on);
    }
    m_pApplyToAll->setEnabled(on);
}

// With 13 pages in use, page 0 only disables the panel and the controls keep their former values,
// while page 1 loads its colours. With 40 pages or more, or with none in use, page 0 is loaded
// like the others.
void CDlgColor::SetColours(const AreaColours &c, int pageIndex)
{
    const CDrelmoDoc *d = Doc();
    const int inUse = d ? d->m_nPageCount : 0;
    if (pageIndex == 0 && inUse >= 1 && inUse <= 39) {
        EnableAll(false); // the title page of a monthly calendar
        return;
    }
    for (int i = 0; i < 5; ++i) {
        m_pickers[size_t(i)]->SetColour(c.colour[size_t(i)]);
        m_combos[size_t(i)]->setEnabled(true);
        m_combos[size_t(i)]->setCurrentIndex(c.on[size_t(i)] ? 0 : 1);
        // The colour is loaded even for an area that is off, but its picker can be used only while
        // the area is on.
        m_pickers[size_t(i)]->setEnabled(c.on[size_t(i)]);
    }
    m_pApplyToAll->setEnabled(true);
}

// Callers fill either value or colour and pass 0 for the other; the code tells which one counts.
// Without a view nothing is sent and the document is not marked as modified.
void CDlgColor::Send(int code, int value, COLORREF colour)
{
    CDrelmoView *v = m_view ? m_view() : nullptr;
    if (!v)
        return;
    CDrelmoView::CalendarAttribute a;
    a.code = code;
    a.number = value;
    a.colour = colour;
    v->SetCalendarAttribute(a);
    if (CDrelmoDoc *d = Doc())
        d->SetModifiedFlag();
}

void CDlgColor::OnSelChangeArea(Area a)
{
    const bool on = m_combos[size_t(a)]->currentIndex() == 0;
    Send(kOnCodes[a], on ? 1 : 0, 0);
    m_pickers[size_t(a)]->setEnabled(on);
}

// The signal does not say which picker was used, so all five colours are sent again, those of
// switched-off areas included. One accepted colour thus makes five calls of Send.
void CDlgColor::OnColourSelEndOK()
{
    for (Area a : {Notes, Holidays, Weekdays, WeekNumbers, Days})
        Send(kColourCodes[a], 0, m_pickers[size_t(a)]->GetColour());
}

void CDlgColor::OnApplyToAllMonths()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    if (CDlgKal *k = m_calendarPane ? m_calendarPane() : nullptr)
        k->LoadFromPage(CDlgKal::PageSettings{});
    // Has to come before GoToPage(0) below: the page shown now is the source of the settings.
    d->ApplyCalendarFontsToAllPages(d->m_nCurrentPage, true);
    d->SetModifiedFlag();
    // Page 0 through the view's page change: no selection and no snapshot of
    // another page survive the switch.
    if (CDrelmoView *v = m_view ? m_view() : nullptr) {
        v->GoToPage(0);
        v->Host().UpdateStripButtons(0);
    }
    // In a calendar of 1 to 39 pages the default colours passed here are not shown, as page 0
    // merely disables the panel.
    SetColours(AreaColours{}, 0);
}

void CDlgColor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The background goes first, since filling the whole pane later would cover the frame.
    p.fillRect(rect(), QColor(233, 233, 233));
    m_frame.Paint(p, size());
}
