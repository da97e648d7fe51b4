/*
 * Shows the calendar settings of a page and passes the user's changes on to the page view.
 * SettingsOf copies a page's calendar fields into a plain struct and LoadFromPage puts such a
 * struct into the controls; in the other direction the change handlers call Send with a code and
 * one value, and Send hands it to the view and marks the document as modified. The yes/no boxes
 * hold yes at index 0 and no at index 1, and sizes are kept as four times the number shown. Most
 * controls stay disabled until LoadFromPage receives settings with a title font.
 */
#include "panels/DlgKal.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "panels/ComboSelect.h"
#include "panels/DlgColor.h"
#include "panels/PaneSwitches.h"
#include "panels/PanelUnits.h"
#include "platform/LanguageTexts.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"
#include "view/FontPreviewCombo.h"
#include "view/TextRoom.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using qb::panels::controlRect;
using qb::panels::dialogRect;

// Takes the sizes over as stored, in quarters of the number shown; LoadFromPage does the division.
CDlgKal::PageSettings CDlgKal::SettingsOf(const CPictureObjList &p)
{
    PageSettings s;
    s.titleFont = p.m_strTitleFont;
    s.weekdayFont = p.m_strWeekdayFont;
    s.dayFont = p.m_strDayFont;
    s.weekNumberFont = p.m_strWeekNumberFont;
    s.titleSize = p.m_nTitleFontSize;
    s.weekdaySize = p.m_nWeekdayFontSize;
    s.daySize = p.m_nDayFontSize;
    s.weekNumberSize = p.m_nWeekNumberFontSize;
    s.title = p.m_clrTitle;
    s.weekdays = p.m_clrWeekdays;
    s.days = p.m_clrDays;
    s.weekNumbers = p.m_clrWeekNumbers;
    s.table = p.m_clrTable;
    s.showTable = p.m_bShowTable;
    s.showWeekdays = p.m_bShowWeekdays;
    s.showWeekNumbers = p.m_bShowWeekNumbers;
    s.yearFlag = p.m_bShowYear;
    s.weekNumberPosition = p.m_nWeekNumberPos;
    s.weekdayPosition = p.m_nWeekdayPos;
    return s;
}

CDlgKal::CDlgKal(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
                 std::function<void(int)> showPane, std::function<CDlgColor *()> colourPane)
    : QWidget(parent), m_doc(std::move(doc)), m_view(std::move(view)), m_colourPane(std::move(colourPane))
{
    setObjectName(QStringLiteral("CDlgKal"));
    // The refusal is asked for without a document, so for this pane it cannot depend on the open
    // project.
    m_pSwitches = std::make_unique<CPaneSwitches>(this, [](int pane) { return CPaneSwitches::Refuses(nullptr, 5, pane); }, std::move(showPane));
    // The group boxes are created before the other controls, so they lie behind them in the
    // stacking order. The sequence of numbers must match the one in Group, and the titles in
    // SetTexts follow it too.
    const struct {
        int id, x, y, w, h;
    } groups[5] = {{1034, 12, 25, 102, 64}, {1037, 12, 88, 102, 44}, {1039, 12, 133, 102, 26},
                   {1042, 12, 157, 102, 58}, {1046, 12, 215, 102, 56}};
    for (int i = 0; i < 5; ++i) {
        m_groups[size_t(i)] = new QGroupBox(this);
        m_groups[size_t(i)]->setObjectName(QStringLiteral("group%1").arg(groups[i].id));
        m_groups[size_t(i)]->setGeometry(dialogRect(groups[i].x, groups[i].y, groups[i].w, groups[i].h));
    }
    auto font = [this](int id, int x, int y) {
        auto *b = new CFontPreviewCombo(this);
        b->setObjectName(QStringLiteral("font%1").arg(id));
        b->setGeometry(controlRect(x, y, 87));
        return b;
    };
    auto combo = [this](int id, int x, int y, int w) {
        auto *b = new QComboBox(this);
        b->setObjectName(QStringLiteral("combo%1").arg(id));
        b->setGeometry(controlRect(x, y, w));
        b->setProperty("place", b->geometry()); // where it stands while its entries fit
        return b;
    };
    auto picker = [this](int id, int x, int y) {
        auto *b = new CColourPicker(QString(), this);
        b->setObjectName(QStringLiteral("colour%1").arg(id));
        b->setGeometry(controlRect(x, y, 45));
        return b;
    };
    m_pYearLabel = new QLabel(QStringLiteral("Jahr"), this);
    m_pYear = combo(1310, 73, 35, 33);
    m_pTitleFont = font(1015, 19, 52);
    m_pTitleColour = picker(1011, 19, 69);
    m_pTitleSize = combo(1016, 66, 69, 40);
    m_pDayFont = font(1250, 19, 97);
    m_pDayColour = picker(1013, 19, 114);
    m_pDaySize = combo(1251, 66, 114, 40);
    m_pTableColour = picker(1260, 19, 142);
    m_pTable = combo(1257, 73, 142, 33);
    m_pWeekdays = combo(1258, 73, 166, 33);
    m_pWeekdayFont = font(1249, 19, 181);
    m_pWeekdayColour = picker(1012, 19, 198);
    m_pWeekdaySize = combo(1049, 66, 198, 40);
    m_pWeekNumbers = combo(1259, 73, 224, 33);
    m_pWeekNumberFont = font(1252, 19, 239);
    m_pWeekNumberColour = picker(1254, 19, 254);
    m_pWeekNumberSize = combo(1253, 66, 254, 40);
    m_pApplyToAll = new QPushButton(this);
    m_pApplyToAll->setFocusPolicy(Qt::NoFocus); // a pane's button never takes the focus
    m_pApplyToAll->setObjectName(QStringLiteral("applyToAll1261"));

    // Gives the year label and the button for all months their first place. SetTexts, which also
    // does this, returns early when there is no document or no texts yet.
    PlaceControls();

    // activated is emitted for a choice by the user, not for setCurrentIndex, so filling the boxes
    // in LoadFromPage sends nothing back to the page. The font codes are 1 title, 2 days, 3 week
    // numbers and 4 weekdays.
    connect(m_pTitleFont, &QComboBox::activated, this, [this] { OnSelChangeFont(1); });
    connect(m_pDayFont, &QComboBox::activated, this, [this] { OnSelChangeFont(2); });
    connect(m_pWeekNumberFont, &QComboBox::activated, this, [this] { OnSelChangeFont(3); });
    connect(m_pWeekdayFont, &QComboBox::activated, this, [this] { OnSelChangeFont(4); });
    // The size codes run in another order than the font codes: 13 title, 14 weekdays, 15 days, 16
    // week numbers.
    connect(m_pTitleSize, &QComboBox::activated, this, [this] { OnSelChangeSize(13); });
    connect(m_pWeekdaySize, &QComboBox::activated, this, [this] { OnSelChangeSize(14); });
    connect(m_pDaySize, &QComboBox::activated, this, [this] { OnSelChangeSize(15); });
    connect(m_pWeekNumberSize, &QComboBox::activated, this, [this] { OnSelChangeSize(16); });
    // One handler serves the five pickers; it does not need to know which one was used, because it
    // sends all five colours.
    for (CColourPicker *p : {m_pTitleColour, m_pDayColour, m_pWeekNumberColour, m_pWeekdayColour, m_pTableColour})
        connect(p, &CColourPicker::colourAccepted, this, [this] { OnColourSelEndOK(); });
    connect(m_pTable, &QComboBox::activated, this, [this] { OnSelChangeTable(); });
    connect(m_pWeekdays, &QComboBox::activated, this, [this] { OnSelChangeWeekdays(); });
    connect(m_pWeekNumbers, &QComboBox::activated, this, [this] { OnSelChangeWeekNumbers(); });
    connect(m_pYear, &QComboBox::activated, this, [this] { OnSelChangeYearStyle(); });
    connect(m_pApplyToAll, &QPushButton::clicked, this, [this] { OnApplyToAllMonths(); });
    OnInitialUpdate();
}

// CPaneSwitches has to be a complete type where the unique_ptr is destroyed, which it is here but
// not in the header.
CDlgKal::~CDlgKal() = default;

// Maps a control number to its widget. The numbers are those in the object names set by the
// constructor, so both places have to change together; an unknown number gives null.
QWidget *CDlgKal::Control(int id) const
{
    switch (id) {
    case 1011: return m_pTitleColour;
    case 1012: return m_pWeekdayColour;
    case 1013: return m_pDayColour;
    case 1015: return m_pTitleFont;
    case 1016: return m_pTitleSize;
    case 1049: return m_pWeekdaySize;
    case 1249: return m_pWeekdayFont;
    case 1250: return m_pDayFont;
    case 1251: return m_pDaySize;
    case 1252: return m_pWeekNumberFont;
    case 1253: return m_pWeekNumberSize;
    case 1254: return m_pWeekNumberColour;
    case 1257: return m_pTable;
    case 1258: return m_pWeekdays;
    case 1259: return m_pWeekNumbers;
    case 1260: return m_pTableColour;
    case 1261: return m_pApplyToAll;
    case 1310: return m_pYear;
    case 1311: return m_pYearLabel;
    default: return nullptr;
    }
}

// These casts give null for an unknown number and also for a control of another type. The font
// boxes derive from QComboBox, so Combo finds them as well: Combo(1015) returns the title font
// box.
QComboBox *CDlgKal::Combo(int id) const { return qobject_cast<QComboBox *>(Control(id)); }
CFontPreviewCombo *CDlgKal::FontBox(int id) const { return qobject_cast<CFontPreviewCombo *>(Control(id)); }
CColourPicker *CDlgKal::Picker(int id) const { return qobject_cast<CColourPicker *>(Control(id)); }

QGroupBox *CDlgKal::Group(int id) const
{
    const int ids[5] = {1034, 1037, 1039, 1042, 1046};
    for (int i = 0; i < 5; ++i)
        if (ids[i] == id)
            return m_groups[size_t(i)];
    return nullptr;
}

// Does its work once, from the constructor; later calls return at once and leave the loaded values
// alone.
void CDlgKal::OnInitialUpdate()
{
    if (!m_bFirstUpdate)
        return;
    for (CFontPreviewCombo *b : {m_pTitleFont, m_pDayFont, m_pWeekdayFont, m_pWeekNumberFont}) {
        b->SetFontHeight(15, false);
        b->SetPreviewStyle(CFontPreviewCombo::PreviewFaceName, true);
    }
    for (CColourPicker *p : {m_pTitleColour, m_pDayColour, m_pWeekNumberColour, m_pWeekdayColour, m_pTableColour}) {
        p->SetColour(0);
        p->SetTrackSelection(true);
    }
    for (QComboBox *b : {m_pTitleSize, m_pWeekdaySize, m_pDaySize, m_pWeekNumberSize}) {
        // Offers the sizes up to 450 for a start; FillSizeLists can narrow or widen each box
        // later.
        FillSizeCombo(b, 450);
        b->setCurrentIndex(0);
    }
    m_bFirstUpdate = false;
    EnableAll(false);
    for (QComboBox *b : {m_pTable, m_pWeekdays, m_pWeekNumbers, m_pYear}) {
        b->clear();
        // The handlers test for index 0 as yes, so this order must not change. Index -1, before a
        // page is loaded, does not count as yes.
        b->addItems({QString(), QString()}); // yes and no, named by SetTexts
        b->setCurrentIndex(-1); // nothing chosen until a page is loaded
    }
    SetTexts();
}

void CDlgKal::SetTexts()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    const CLanguageTexts &t = *d->m_pTexts;
    m_pApplyToAll->setText(t.Text(TextKey::MainDlgKal6));
    m_pYearLabel->setText(t.Text(TextKey::BookPropertiesText18));
    for (QComboBox *b : {m_pTable, m_pWeekdays, m_pWeekNumbers, m_pYear})
        qb::panels::setYesNoItems(b, t.Text(TextKey::ButtonYes), t.Text(TextKey::ButtonNo));
    // The titles are matched to the group boxes by position, in the order in which the constructor
    // created them.
    const TextKey keys[5] = {TextKey::MainDlgKal1, TextKey::MainDlgKal2, TextKey::MainDlgKal3, TextKey::MainDlgKal4,
                             TextKey::MainDlgKal5};
    for (int i = 0; i < 5; ++i)
        m_groups[size_t(i)]->setTitle(t.Text(keys[i]));
    m_pSwitches->SetTexts(&t);
    PlaceControls(); // the texts of another language may need other room
}

void CDlgKal::PlaceControls()
{
    qb::placeWithRoomForText(m_pYearLabel, dialogRect(22, 37, 40, 8));
    // Starts from the place remembered at creation, not from the present geometry, so a box
    // widened for a long text can become narrow again after a language change.
    for (QComboBox *b : {m_pYear, m_pTable, m_pWeekdays, m_pWeekNumbers})
        qb::placeWithRoomForText(b, b->property("place").toRect());
    qb::placeWithRoomForText(m_pApplyToAll, dialogRect(17, 273, 91, 14), Qt::AlignHCenter);
}

// Sets a common state for the listed controls without looking at the page. LoadFromPage therefore
// calls it first and afterwards disables what the page does not offer.
void CDlgKal::EnableAll(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_pTitleFont, m_pTitleSize, m_pWeekdayFont, m_pWeekdaySize, m_pDayFont, m_pDaySize, m_pWeekNumberFont,
             m_pWeekNumberSize, m_pTable, m_pWeekdays, m_pWeekNumbers, m_pApplyToAll, m_pTitleColour,
             m_pWeekdayColour, m_pDayColour, m_pWeekNumberColour, m_pTableColour})
        w->setEnabled(on);
}

// Refills the box with the calendar sizes that do not exceed the maximum; a maximum below the
// smallest size leaves it empty. The former choice is lost, so the callers set the index
// afterwards.
void CDlgKal::FillSizeCombo(QComboBox *box, int maximum)
{
    box->clear();
    for (int s : CPictureObjList::kCalendarPointSizes)
        if (s <= maximum)
            box->addItem(QString::number(s));
    if (box->count() == 0)
        box->setCurrentIndex(-1);
}

void CDlgKal::FillSizeLists(int title, int weekdays, int days, int weekNumbers)
{
    const std::pair<QComboBox *, int> boxes[] = {
        {m_pTitleSize, title}, {m_pWeekdaySize, weekdays}, {m_pDaySize, days}, {m_pWeekNumberSize, weekNumbers}};
    for (const auto &[box, maximum] : boxes) {
        const int kept = box->currentIndex();
        FillSizeCombo(box, maximum);
        // Keeps the position in the list, not the number. If entry 5 was chosen and 4 entries
        // remain, the last one, index 3, is taken; the same fallback applies when nothing was
        // chosen. For an empty box the result is -1, no choice.
        box->setCurrentIndex(kept >= 0 && kept < box->count() ? kept : box->count() - 1);
    }
}

void CDlgKal::LoadFromPage(const PageSettings &s)
{
    // An empty title font is the sign that there is no calendar to edit. The controls are disabled
    // but keep their former contents.
    if (s.titleFont.isEmpty()) {
        EnableAll(false);
        return;
    }
    EnableAll(true);
    qb::panels::selectFace(m_pTitleFont, s.titleFont);
    qb::panels::selectFace(m_pWeekdayFont, s.weekdayFont);
    qb::panels::selectFace(m_pDayFont, s.dayFont);
    qb::panels::selectFace(m_pWeekNumberFont, s.weekNumberFont);
    m_pTitleColour->SetColour(s.title);
    m_pWeekdayColour->SetColour(s.weekdays);
    m_pDayColour->SetColour(s.days);
    m_pWeekNumberColour->SetColour(s.weekNumbers);
    m_pTableColour->SetColour(s.table);
    m_pYear->setCurrentIndex(s.yearFlag ? 0 : 1);
    m_pTable->setCurrentIndex(s.showTable ? 0 : 1);
    // Comes after EnableAll(true), which would otherwise switch the colour on again for a hidden
    // table.
    m_pTableColour->setEnabled(s.showTable);
    // A row or column the page's layout does not have stays disabled, whatever its switch.
    auto area = [](int position, bool shown, QComboBox *onOff, std::initializer_list<QWidget *> controls) {
        // Position 0 disables the yes/no box and leaves its index untouched. With another position
        // the font, size and colour controls are usable only while the part is shown.
        onOff->setEnabled(position != 0);
        if (position != 0)
            onOff->setCurrentIndex(shown ? 0 : 1);
        for (QWidget *w : controls)
            w->setEnabled(position != 0 && shown);
    };
    area(s.weekdayPosition, s.showWeekdays, m_pWeekdays, {m_pWeekdayFont, m_pWeekdaySize, m_pWeekdayColour});
    area(s.weekNumberPosition, s.showWeekNumbers, m_pWeekNumbers,
         {m_pWeekNumberFont, m_pWeekNumberSize, m_pWeekNumberColour});
    // Stored sizes are divided by 4 for display: 48 selects the entry 12. The division is between
    // integers, so 50 would select 12 as well.
    qb::panels::selectPrefix(m_pTitleSize, QString::number(s.titleSize / 4));
    qb::panels::selectPrefix(m_pWeekdaySize, QString::number(s.weekdaySize / 4));
    qb::panels::selectPrefix(m_pDaySize, QString::number(s.daySize / 4));
    qb::panels::selectPrefix(m_pWeekNumberSize, QString::number(s.weekNumberSize / 4));
}

// The one route from the controls to the page. The code tells which value counts: 1 to 4 fonts, 5
// to 9 colours, 10 weekdays, 11 table, 12 week numbers, 13 to 16 sizes, 27 year; the handlers pass
// empty or 0 for the rest. Without a view nothing is sent and the document is not marked as
// modified.
void CDlgKal::Send(int code, const QString &text, int value, COLORREF colour)
{
    CDrelmoView *v = m_view ? m_view() : nullptr;
    if (!v)
        return;
    CDrelmoView::CalendarAttribute a;
    a.code = code;
    a.text = text;
    a.number = value;
    a.colour = colour;
    v->SetCalendarAttribute(a);
    if (CDrelmoDoc *d = Doc())
        d->SetModifiedFlag();
}

void CDlgKal::OnSelChangeFont(int code)
{
    // The null at index 0 lets the codes 1 to 4 serve directly as indices; the range check keeps
    // it from being used.
    const CFontPreviewCombo *boxes[5] = {nullptr, m_pTitleFont, m_pDayFont, m_pWeekNumberFont, m_pWeekdayFont};
    if (code >= 1 && code <= 4)
        Send(code, boxes[code]->currentText(), 0, 0);
}

void CDlgKal::OnSelChangeSize(int code)
{
    const QComboBox *boxes[4] = {m_pTitleSize, m_pWeekdaySize, m_pDaySize, m_pWeekNumberSize};
    // Turns the number shown back into the stored quarters, so 12 is sent as 48, the reverse of
    // the division in LoadFromPage. Code 13 belongs to index 0 of the array.
    if (code >= 13 && code <= 16)
        Send(code, QString(), boxes[code - 13]->currentText().toInt() * 4, 0);
}

// Sends the colours of all five pickers, whichever was changed. The unchanged ones just repeat
// what they show, so the pickers must hold the page's colours, which LoadFromPage sees to.
void CDlgKal::OnColourSelEndOK()
{
    Send(5, QString(), 0, m_pTitleColour->GetColour());
    Send(6, QString(), 0, m_pDayColour->GetColour());
    Send(7, QString(), 0, m_pWeekNumberColour->GetColour());
    Send(8, QString(), 0, m_pWeekdayColour->GetColour());
    Send(9, QString(), 0, m_pTableColour->GetColour());
}

void CDlgKal::OnSelChangeTable()
{
    const bool on = m_pTable->currentIndex() == 0;
    Send(11, QString(), on ? 1 : 0, 0);
    // The colour can be chosen only while the table is shown, the same rule as when a page is
    // loaded.
    m_pTableColour->setEnabled(on);
}

// Shows or hides the weekdays and enables their font, size and colour to match. The settings
// themselves are not sent or changed, so they are still there when the row is switched on again.
void CDlgKal::OnSelChangeWeekdays()
{
    const bool on = m_pWeekdays->currentIndex() == 0;
    Send(10, QString(), on ? 1 : 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pWeekdayFont, m_pWeekdaySize, m_pWeekdayColour})
        w->setEnabled(on);
}

void CDlgKal::OnSelChangeWeekNumbers()
{
    const bool on = m_pWeekNumbers->currentIndex() == 0;
    Send(12, QString(), on ? 1 : 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pWeekNumberFont, m_pWeekNumberSize, m_pWeekNumberColour})
        w->setEnabled(on);
}

// The year switch takes the weekdays and week numbers along: they get the same yes or no, and the
// layout is then copied from the current page to the others.
void CDlgKal::OnSelChangeYearStyle()
{
    const bool on = m_pYear->currentIndex() == 0;
    // The value sent and the list index run in opposite directions: yes is value 1 but entry 0, no
    // is value 0 but entry 1.
    const int value = on ? 1 : 0, entry = on ? 0 : 1;
    Send(10, QString(), value, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pWeekdayColour, m_pWeekdayFont, m_pWeekdaySize})
        w->setEnabled(on);
    // Setting the index from code does not emit activated, so OnSelChangeWeekdays does not run;
    // that is why code 10 is sent and the controls are enabled separately above.
    m_pWeekdays->setCurrentIndex(entry);
    // The index is still -1 if no page with week numbers has been loaded; code 12 is then not sent
    // and their controls stay as they are.
    if (m_pWeekNumbers->currentIndex() >= 0) {
        m_pWeekNumbers->setCurrentIndex(entry);
        Send(12, QString(), value, 0);
        for (QWidget *w : std::initializer_list<QWidget *>{m_pWeekNumberColour, m_pWeekNumberFont, m_pWeekNumberSize})
            w->setEnabled(on);
    }
    Send(27, QString(), value, 0);
    // Must be last: the current page is the source, so it needs the new values before its layout
    // is copied.
    if (CDrelmoDoc *d = Doc())
        d->ApplyCalendarLayoutToAllPages(d->m_nCurrentPage, true);
}

void CDlgKal::OnApplyToAllMonths()
{
    CDrelmoDoc *d = Doc();
    if (!d)
        return;
    // The copy reads the current page, so it has to happen before GoToPage(0) below changes which
    // page that is.
    d->ApplyCalendarFontsToAllPages(d->m_nCurrentPage, true);
    d->SetModifiedFlag();
    LoadFromPage(PageSettings{});
    // Page 0 through the view's page change: no selection and no snapshot of
    // another page survive the switch.
    if (CDrelmoView *v = m_view ? m_view() : nullptr) {
        v->GoToPage(0);
        // The page strip is told the same page number as the view, so its buttons match the page
        // now shown.
        v->Host().UpdateStripButtons(0);
    }
    // The colour pane may not exist, so it is asked for at this moment. It receives default
    // colours in place of those of the page just left.
    if (CDlgColor *c = m_colourPane ? m_colourPane() : nullptr)
        c->SetColours(CDlgColor::AreaColours{}, 0);
}

// Draws just the ground and the frame; the group boxes and controls are child widgets and paint
// themselves on top.
void CDlgKal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(233, 233, 233));
    m_frame.Paint(p, size());
}
