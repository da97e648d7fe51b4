/*
 * Runs the calendar wizard: six pages on one sheet collect format, start and design, cover, layout
 * and pictures, and the answers become the document's pages. The answers lie in the pages'
 * m_choices and slot arrays, while page 1's fonts, sizes, colours and switches are written
 * straight into the shared document. Later pages read earlier ones through CalendarSheet(), and
 * GeneratorInput packs the answers for the generator. The last page makes the calendar for preview
 * and order; after "edit", RunCalendarWizard makes it once the sheet has closed.
 * Doc().m_bWizardFinished tells the last page and RunCalendarWizard whether a generated calendar
 * stands.
 */
#include "wizards/CalendarWizard.h"
#include "view/HyperLink.h"
#include "wizards/PictureListPane.h"
#include "wizards/WizardPreview.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "document/QualityIcons.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "wizards/FormatList.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardStarter.h"
#include "platform/ImageLoader.h"
#include "wizards/WizardText.h"
#include "wizards/WizardTextDialog.h"
#include "view/ColourPicker.h"
#include "platform/Help.h"
#include "platform/Seam.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QScopeGuard>
#include <QDesktopServices>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHash>
#include <QImageReader>
#include <QContextMenuEvent>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace qb::wizard;

namespace {

// Red sits in the lowest byte, blue in the third: 0xA05500 gives red 0, green 85, blue 160.
// Reading it as an ordinary RGB number would swap red and blue.
QColor fromColorref(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The inverse of fromColorref. Alpha is dropped, since a COLORREF has no place for it here.
COLORREF toColorref(const QColor &c) { return COLORREF(c.red() | (c.green() << 8) | (c.blue() << 16)); }


// The format number is clamped before it indexes the table: -1 gives the first record and a number
// past the end gives the last, so callers get a valid reference for whatever the document holds.
const FormatRecord &chosenFormat(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
}
} // namespace

// ---------------------------------------------------------------------------

namespace {
// A function, so that the header can be built inside the constructor's initialiser list, where the
// base class needs it before the page's own body runs.
CProductWizardPage::Header calendarHeader(TextKey welcome, TextKey intro)
{
    CProductWizardPage::Header h;
    h.welcome = welcome;
    h.intro = intro;
    h.italicTitle = false;
    return h;
}
} // namespace

CCalendarWizardPage::CCalendarWizardPage(CDrelmoDoc *doc, TextKey caption, TextKey welcome, TextKey intro)
    : CProductWizardPage(doc, caption, calendarHeader(welcome, intro))
{
}

// Gives null when the page does not sit on a calendar sheet. Callers test for that and fall back
// to the document's values, or do nothing.
CAssisten_Kal *CCalendarWizardPage::CalendarSheet() const { return qobject_cast<CAssisten_Kal *>(Sheet()); }

// --- format page ------------------------------------------------------------

CAssistent_Kal1::CAssistent_Kal1(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal1Caption, TextKey::Ass_Kal1Welcome, TextKey::Ass_Kal1Text1)
{
}

// The choices are filled before any control is made, because the tabs take their two format lists
// and the preselected tab from them.
void CAssistent_Kal1::OnInitPage()
{
    InitCalendarFormats(m_choices, Doc());
    // Two callbacks with different weight: the first takes a format as the user's choice, the
    // second only follows the pointer to change the article shown in the info box.
    const auto tabs = qb::wizard::MakeFormatTabs(
        this, Doc(), m_choices.normalFormats, m_choices.photoFormats, m_choices.m_bPhotoFormats,
        QRect(11, 122, 375, 120), 92,
        [this](int f, bool normal) { OnFormatChanged(f, normal); },
        [this](int f) { HotTrackCalendarFormat(m_choices, Doc(), f); ShowInfo(); });
    // Tied tuples are assigned position by position, so both lists must name the four controls in
    // the same order. Two controls of one type swapped here would still compile.
    std::tie(m_pNormal, m_pPhoto, m_pTabNormal, m_pTabPhoto) =
        std::tie(tabs.normal, tabs.photo, tabs.tabNormal, tabs.tabPhoto);
    if (!m_choices.m_bPhotoFormats)
        AddLabel(Text(Doc(), TextKey::Ass_Kal1Text2), QRect(11, 96, 375, 24), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass_Kal1Text3), QRect(400, 100, 200, 20), 9, true);
    m_pInfo = AddLabel(QString(), QRect(410, 128, 185, 110), 8);
    m_pInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pInfo->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: rgb(193,210,230);"
                                          "border: 1px solid rgb(132,165,206);"));
    const qb::wizard::StartButtons start = qb::wizard::MakeStartButtons(this, Doc(), 270, 150);
    m_pFree = start.free;
    m_pWizard = start.wizard;
    m_pQuit = AddQuitButton(QRect(440, 245, 160, 20), Text(Doc(), TextKey::ButtonQuit));
    AddLabel(Text(Doc(), TextKey::Ass_Kal1Text4), QRect(70, 425, 198, 60), 9, true)
        ->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AddLabel(Text(Doc(), TextKey::Ass_Kal1Text5), QRect(340, 425, 198, 60), 9, true)
        ->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(m_pFree, &QPushButton::clicked, this, &CAssistent_Kal1::OnDesignFreely);
    connect(m_pWizard, &QPushButton::clicked, this, &CAssistent_Kal1::OnContinueWizard);
    // The info label starts empty, so it is filled once here; after that the two callbacks of the
    // tabs keep it current.
    ShowInfo();
}

void CAssistent_Kal1::ShowInfo()
{
    // The tabs are built before the label, and their callbacks end here, so a callback that comes
    // early finds no label yet.
    if (!m_pInfo)
        return;
    m_pInfo->setText(qb::wizard::ArticleInfo(Doc(), m_choices.m_nInfoArticle));
}

void CAssistent_Kal1::OnSetActive()
{
    // The first page offers no way back.
    Sheet()->SetWizardButtons(CWizardSheet::ButtonNext);
}

void CAssistent_Kal1::OnFormatChanged(int format, bool normalList)
{
    ChooseCalendarFormat(m_choices, Doc(), format, normalList);
    ShowInfo();
}

// Dates the pages for the format chosen so far. OnDesignFreely uses it too, so both ways of
// leaving this page date the calendar by the same rule.
void CAssistent_Kal1::OnCancel() { AssignCalendarPageDates(m_choices, Doc()); }

void CAssistent_Kal1::OnDesignFreely()
{
    // Leaving to design freely dates the pages without asking.
    OnCancel();
    // Comes after the dating, which still needs this page's m_choices.
    Sheet()->DestroySheet();
}

void CAssistent_Kal1::OnContinueWizard() { Sheet()->SetActivePage(CAssisten_Kal::kStartPage); }

void CAssistent_Kal1::OnNormalFormats() { qb::wizard::ShowFormatList(m_pNormal, m_pPhoto, false); }

void CAssistent_Kal1::OnPhotoFormats() { qb::wizard::ShowFormatList(m_pNormal, m_pPhoto, true); }

// --- start date and design page --------------------------------------------------

CAssistent_Kal15::CAssistent_Kal15(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal15Caption, TextKey::Ass_Kal15Welcome, TextKey::Ass_Kal15Text1)
{
}

void CAssistent_Kal15::OnInitPage()
{
    // The first calendar page is m_pages[1]. A document with fewer pages leaves the background
    // colour that the choices already hold.
    if (Doc().m_pages.size() > 1)
        m_choices.m_crBackground = Doc().m_pages[1]->m_clrBackground;
    AddLabel(Text(Doc(), TextKey::Ass_Kal15Text3), QRect(15, 95, 385, 20), 9, true);
    AddLabel(LineBreaks(Text(Doc(), TextKey::Ass_Kal15Text10)), QRect(15, 112, 585, 30), 8);
    AddLabel(Text(Doc(), TextKey::Ass_Kal15Text6), QRect(130, 143, 123, 20), 9, true)->setAlignment(Qt::AlignCenter);
    // Left empty here: FillPeriods writes the caption when the page is shown, because it depends
    // on whether the chosen format is a week calendar.
    m_pPeriodLabel = AddLabel(QString(), QRect(310, 143, 123, 20), 9, true);
    m_pPeriodLabel->setAlignment(Qt::AlignCenter);
    m_pYear = new QComboBox(this);
    m_pYear->setGeometry(130, 163, 123, 24);
    for (int i = 0; i < kWizardYears; ++i)
        m_pYear->addItem(QString::number(kFirstWizardYear + i));
    // The row is set before the signal is connected, so preselecting the document's year does not
    // count as a choice by the user and does not run OnYearChanged.
    m_pYear->setCurrentIndex(StartYearRow(Doc()));
    m_pPeriod = new QComboBox(this);
    m_pPeriod->setGeometry(310, 163, 123, 24);
    connect(m_pYear, &QComboBox::currentIndexChanged, this, &CAssistent_Kal15::OnYearChanged);
    // Clearing and refilling the list sends index changes too. Without the m_bFilling test, those
    // passing rows would be stored as the calendar's start.
    connect(m_pPeriod, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (!m_bFilling)
            OnPeriodChanged(row);
    });

    AddLabel(Text(Doc(), TextKey::Ass_Kal15Text2), QRect(15, 198, 585, 20), 9, true);
    AddLabel(LineBreaks(Text(Doc(), TextKey::Ass_Kal15Text8)), QRect(15, 218, 335, 40), 8);
    AddLabel(LineBreaks(Text(Doc(), TextKey::Ass_Kal15Text9)), QRect(380, 218, 220, 40), 8);
    AddLabel(Text(Doc(), TextKey::Ass_Kal15Text4), QRect(15, 262, 200, 20), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass_Kal15Text5), QRect(220, 262, 200, 20), 9, true);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setGeometry(15, 285, 180, 175);
    // The item carries the theme's index in m_themes, because its row in the tree need not be the
    // same number. SelectTheme expects that index.
    for (int k : CalendarThemeList(Doc())) {
        auto *item = new QTreeWidgetItem(m_pTree, {Doc().m_themes[k].m_strName});
        item->setData(0, Qt::UserRole, k);
    }
    // The current item is null when the tree loses its selection; the chosen theme then stays.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            SelectTheme(item->data(0, Qt::UserRole).toInt());
    });
    AddLink(Doc().m_pTexts.get(), Text(Doc(), TextKey::Ass_Kal15LinkText), Text(Doc(), TextKey::Ass_Kal15Link), QRect(15, 462, 200, 18));
    m_pPreview = new QLabel(this);
    m_pPreview->setGeometry(220, 285, 125, 150);
    m_pPreview->setAlignment(Qt::AlignCenter);
    m_pColour = new QPushButton(Text(Doc(), TextKey::MainText11), this);
    m_pColour->setGeometry(400, 285, 160, 50);
    connect(m_pColour, &QPushButton::clicked, this, [this] {
        // A cancelled colour dialog returns an invalid colour, and the earlier background is kept.
        const QColor c = QColorDialog::getColor(fromColorref(m_choices.m_crBackground), this,
                                                Text(Doc(), TextKey::MainText17));
        if (c.isValid())
            ChooseColour(toColorref(c));
    });
}

// Rebuilds the period list from the document. Starts count from 1 and rows from 0: start 3 selects
// row 2, and in a list of 12 a start of 14 selects the last row, 11. The whole refill runs under
// m_bFilling, so it changes the list without writing back to the document.
void CAssistent_Kal15::FillPeriods()
{
    m_bFilling = true;
    m_pPeriod->clear();
    m_pPeriod->addItems(PeriodItems(Doc()));
    // The list shows the start the document has, so list and calendar agree.
    m_pPeriod->setCurrentIndex(qBound(0, Doc().m_nStartMonth - 1, m_pPeriod->count() - 1));
    m_bFilling = false;
    // Chosen again at each refill, because the user can go back and change between a week calendar
    // and another format after the page was built.
    m_pPeriodLabel->setText(Text(Doc(), IsWeekCalendar(Doc()) ? TextKey::Ass_Kal25Text8 : TextKey::Ass_Kal15Text7));
}

namespace {
// A picture decoded no larger than the box it is shown in (keeping its
// proportions; a smaller picture keeps its own size): a photo of many
// megapixels shown in a frame of a few hundred pixels never decodes in full.
QImage decodeToFit(const QString &path, QSize box)
{
    // Gives a null image when the file's size cannot be read or the box has no extent. Callers
    // take the null image as "cannot be shown".
    const QSize pixels = qb::imageFileSize(path);
    if (pixels.isEmpty() || box.isEmpty())
        return QImage();
    // A photo of 6000 by 4000 in a box of 120 by 145 is decoded at 120 by 80. One of 10000 by 20
    // would come out 120 by 0, so each side is raised to at least 1 and the result is 120 by 1. A
    // picture that fits the box keeps its own size.
    QSize size = pixels;
    if (pixels.width() > box.width() || pixels.height() > box.height())
        size = pixels.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return qb::loadImageFileScaled(path, size);
}
// The start page shows a design at most this large, upright or across.
constexpr QSize kDesignPreviewBox(120, 145);
// A design's picture as the calendar's pages take it: stretched over the
// page, so shown in the chosen format's proportions, however the picture is
// shaped - a landscape calendar shows a landscape design.
QImage formatShaped(const QImage &design, int pageWidth, int pageHeight, QSize box)
{
    // Without a picture or a page size there are no proportions to apply, so the input goes back
    // unchanged and a null design stays null.
    if (design.isNull() || pageWidth <= 0 || pageHeight <= 0)
        return design;
    // Only the page decides the outline: a page of 300 by 200 in a box of 120 by 145 gives 120 by
    // 80, even for an upright design, which is then stretched to fill it.
    const QSize size = QSize(pageWidth, pageHeight).scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return design.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
} // namespace

// The format page's choice comes first, so that previews follow the format just picked there. The
// document's own page size serves when the page stands outside a calendar sheet.
QSize CAssistent_Kal15::ChosenPageSize() const
{
    const CAssisten_Kal *sheet = CalendarSheet();
    return sheet ? QSize(sheet->FormatPage()->m_choices.m_nPageWidth, sheet->FormatPage()->m_choices.m_nPageHeight)
                 : QSize(Doc().m_nPageWidth, Doc().m_nPageHeight);
}

// Decodes small first and stretches afterwards, so the large picture is not held in memory. The
// target box is PlainCoverSize, the same size ChooseColour uses, so a design and a plain colour
// appear with the same outline.
QImage CAssistent_Kal15::DesignPreview() const
{
    const QSize page = ChosenPageSize();
    return formatShaped(decodeToFit(m_choices.m_strDesignFile, kDesignPreviewBox), page.width(), page.height(),
                        PlainCoverSize(page.width(), page.height()));
}

void CAssistent_Kal15::OnSetActive()
{
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // Runs before the preview and the period list, which both read the choices and the document
    // handed to it here. On a return from the format page they must not show the state of the
    // earlier format.
    ActivateStartPage(m_choices, Doc());
    m_preview = DesignPreview();
    FillPeriods();
    ShowPreview();
}

void CAssistent_Kal15::OnYearChanged(int row)
{
    ChooseStartYear(Doc(), row);
    // PeriodItems builds the list from the document, so for a week calendar it is made again, and
    // after the new year has been stored. Other calendars keep their list when the year changes.
    if (IsWeekCalendar(Doc()))
        FillPeriods();
}

void CAssistent_Kal15::OnPeriodChanged(int row) { ChooseStartPeriod(Doc(), row); }

void CAssistent_Kal15::SelectTheme(int theme)
{
    // The theme already chosen is skipped to save a decode, but only while its design file is set.
    // An empty design file stands for plain colour, and then picking the same theme must bring the
    // design back.
    if (theme == m_choices.m_nTheme && !m_choices.m_strDesignFile.isEmpty())
        return;
    // A theme that is not accepted leaves the preview as it was, so the picture shown still
    // matches the choices.
    if (!ChooseCalendarTheme(m_choices, Doc(), theme))
        return;
    m_preview = DesignPreview();
    ShowPreview();
}

// A plain colour has no file to decode, so an image in the page's proportions is filled with it
// and goes through ShowPreview like a design. It replaces the design's picture in m_preview.
void CAssistent_Kal15::ChooseColour(COLORREF colour)
{
    ChooseCalendarColour(m_choices, colour);
    const QSize page = ChosenPageSize();
    m_preview = QImage(PlainCoverSize(page.width(), page.height()), QImage::Format_ARGB32);
    m_preview.fill(fromColorref(colour));
    ShowPreview();
}

void CAssistent_Kal15::ShowPreview()
{
    // The choices can be changed before the page has built its controls; there is no label to draw
    // on then.
    if (!m_pPreview)
        return;
    // An empty pixmap takes the previous design off the label; just returning would leave it
    // standing there.
    if (m_preview.isNull()) {
        m_pPreview->setPixmap(QPixmap());
        return;
    }
    const QSize page = ChosenPageSize();
    // An upright page may use the taller box; a page lying across, or a square one, gets the
    // lower. The picture keeps its proportions inside: 120 by 80 stays so, although the box is 100
    // high.
    const QSize box = page.width() < page.height() ? QSize(120, 145) : QSize(120, 100);
    QImage shown = m_preview.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The frame is drawn on the scaled copy, so its line is not scaled along with the picture and
    // m_preview stays without a frame.
    QPainter p(&shown);
    p.setPen(kPageFrame);
    // drawRect puts its right and bottom lines one pixel beyond the given size. For an image 120
    // wide, the reduced rectangle brings the right line to column 119, the last one that exists.
    p.drawRect(shown.rect().adjusted(0, 0, -1, -1));
    // The painter must let go of the image before it is converted to a pixmap.
    p.end();
    m_pPreview->setPixmap(QPixmap::fromImage(shown));
}

// The cover page is made active first and the default step is returned all the same, so the step
// goes on from the cover and ends on the layout page. CAssistent_Kal25::OnWizardBack does the same
// in the other direction.
int CAssistent_Kal15::OnWizardNext()
{
    // One-page calendars have no cover: skip it.
    if (chosenFormat(Doc()).m_nMaxPages == 0)
        Sheet()->SetActivePage(CAssisten_Kal::kCoverPage);
    return kDefaultStep;
}

// --- cover page ---------------------------------------------------------------------

CAssistent_Kal2::CAssistent_Kal2(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal2Caption, TextKey::Ass_Kal2Welcome, TextKey::Ass_Kal2Text1)
{
    // Each slot starts with a valid font and black, so GeneratorInput can hand over all slots,
    // including those the user did not touch.
    m_crText.fill(0);
    m_strFont.fill(QStringLiteral("Arial"));
}

// Nothing to build: the cover and its slots are painted in paintEvent and found by SlotAt, without
// child widgets.
void CAssistent_Kal2::OnInitPage() {}

void CAssistent_Kal2::OnSetActive()
{
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    const CAssisten_Kal *sheet = CalendarSheet();
    if (!sheet)
        return;
    // Format and theme are compared with those the cover was last set up for, so paging back and
    // forth without changing either keeps the user's pictures and texts. After a change those are
    // emptied, while fonts and colours stay with their slots.
    const int format = sheet->FormatPage()->m_choices.m_nSelectedItem;
    const int theme = sheet->StartPage()->m_choices.m_nTheme;
    if (format != m_nFormat || theme != m_nTheme) {
        // Another format or design has other slots: the cover starts empty.
        m_nFormat = format;
        m_nTheme = theme;
        m_strCoverDesign.clear(); // the design is shown in the new format's proportions
        for (auto &s : m_strPicture)
            s.clear();
        for (auto &s : m_strText)
            s.clear();
    }
    const QString design = sheet->StartPage()->m_choices.m_strDesignFile;
    // The design is decoded once, at the size the cover is shown, until another is chosen.
    if (design.isEmpty() || design != m_strCoverDesign) {
        m_strCoverDesign = design;
        const auto &fc = sheet->FormatPage()->m_choices;
        // A null image, from no design or one that cannot be decoded, is not an end here: the
        // plain cover further down takes its place.
        m_coverImage = design.isEmpty() ? QImage()
                                        : formatShaped(decodeToFit(design, kCoverBox), fc.m_nPageWidth,
                                                       fc.m_nPageHeight, kCoverBox);
        if (!design.isEmpty())
            ++m_nDecodes;
    }
    if (m_coverImage.isNull()) {
        // Forgetting the name makes the next visit enter the decoding branch again, so a design
        // that failed is tried once more. Without a design that branch is taken at each visit as
        // well, which lets a colour changed on the start page come through.
        m_strCoverDesign.clear();
        const auto &fc = sheet->FormatPage()->m_choices;
        m_coverImage = QImage(PlainCoverSize(fc.m_nPageWidth, fc.m_nPageHeight), QImage::Format_ARGB32);
        // No design means the user's plain colour. A design that could not be decoded gives white,
        // so the two cases look different.
        m_coverImage.fill(design.isEmpty() ? fromColorref(sheet->StartPage()->m_choices.m_crBackground) : Qt::white);
    }
    update();
}

// Where the cover stands on the page: fitted into kCoverBox and centred across it, with a fixed
// top. A cover 100 pixels narrower than the box starts at 35 + 50 = 85. Painting and hit testing
// both start from this rectangle, so they cannot drift apart.
QRect CAssistent_Kal2::CoverRect() const
{
    const QSize box = kCoverBox;
    // The rectangle is empty without a cover image. paintEvent stops on it, and slots measured
    // against it have no extent either.
    if (m_coverImage.isNull() || m_coverImage.width() <= 0 || m_coverImage.height() <= 0)
        return QRect(QPoint(35, 100), QSize(0, 0));
    const QSize s = m_coverImage.size().scaled(box, Qt::KeepAspectRatio);
    return QRect(QPoint(35 + (box.width() - s.width()) / 2, 95), s);
}

// Turns a slot's percentages into page pixels relative to CoverRect. Fractions of a pixel are cut
// off, so a slot can come out slightly smaller than its percentage, and a tiny one with no extent
// at all.
QRect CAssistent_Kal2::SlotRect(float x, float y, float w, float h, bool text) const
{
    const QRect c = CoverRect();
    // For this format the slot's own left edge and width are ignored: it starts at 60 percent of
    // the cover and takes 30 percent of its width. Top and height still come from the record.
    const bool kph = chosenFormat(Doc()).m_strCode == QLatin1String("KPH");
    // Picture frames start at whole percent, text frames at the exact one.
    const double left = kph ? 60.0 : (text ? double(x) : double(int(x)));
    const double width = kph ? 30.0 : double(w);
    // On a cover 400 wide starting at 35, a slot at 12.7 percent begins at 35 + 48 = 83 as a
    // picture, since 12.7 is cut to 12 first, and at 35 + 50 = 85 as a text. Widths and heights
    // use the exact percentage for both.
    return QRect(c.left() + int(left * c.width() / 100), c.top() + int(double(text ? y : int(y)) * c.height() / 100),
                 int(width * c.width() / 100), int(double(h) * c.height() / 100));
}

// An empty rectangle means there is no such frame: the slot or theme is out of range, or the
// record has no width or height. An empty rectangle contains no point, so such a slot is neither
// painted nor hit by a click.
QRect CAssistent_Kal2::PictureSlotRect(int slot) const
{
    // Until OnSetActive has taken over a theme, m_nTheme can be negative, and the document's theme
    // stands in.
    const int t = m_nTheme >= 0 ? m_nTheme : Doc().m_nTheme;
    if (slot < 0 || slot >= kCoverSlots || t < 0 || t >= Doc().ThemeCount())
        return QRect();
    const PictureFrameRecord &f = Doc().m_themes[t].m_picItems[size_t(slot)];
    if (f.m_fWidth == 0 || f.m_fHeight == 0)
        return QRect();
    return SlotRect(f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight, false);
}

// Follows the same rules as PictureSlotRect, with the theme's text frames and with the start
// position kept at the exact percentage.
QRect CAssistent_Kal2::TextSlotRect(int slot) const
{
    const int t = m_nTheme >= 0 ? m_nTheme : Doc().m_nTheme;
    if (slot < 0 || slot >= kCoverSlots || t < 0 || t >= Doc().ThemeCount())
        return QRect();
    const TextFrameRecord &f = Doc().m_themes[t].m_textItems[size_t(slot)];
    if (f.m_fWidth == 0 || f.m_fHeight == 0)
        return QRect();
    return SlotRect(f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight, true);
}

bool CAssistent_Kal2::SetSlotPicture(int slot, const QString &path)
{
    if (slot < 0 || slot >= kCoverSlots)
        return false;
    // A file the cover cannot show is not kept: the generator could not place it.
    // Decoded here once, at the size of its frame, and shown from then on.
    const QRect frame = PictureSlotRect(slot);
    // A slot without a frame in this theme is decoded at the cover's size instead, so the file is
    // still tested before it is accepted.
    const QImage shown = decodeToFit(path, frame.isEmpty() ? kCoverBox : frame.size());
    ++m_nDecodes;
    // The slot is left untouched on failure: a picture placed there earlier stays, and the false
    // result tells the caller that the new one was not taken.
    if (shown.isNull()) {
        qb::messageBox(Doc().UnusablePictureMessage(path), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    // Path and decoded image are stored together with the frame's size. The next paint finds all
    // of them matching in ShownSlotPicture and does not decode the file a second time.
    m_strPicture[size_t(slot)] = path;
    m_slotShown[size_t(slot)] = SlotPicture{path, frame.size(), shown};
    update();
    return true;
}

// An empty text is allowed and brings the slot's placeholder back at the next paint.
void CAssistent_Kal2::SetSlotText(int slot, const QString &text, const QString &font, COLORREF colour)
{
    if (slot < 0 || slot >= kCoverSlots)
        return;
    m_strText[size_t(slot)] = text;
    m_strFont[size_t(slot)] = font;
    m_crText[size_t(slot)] = colour;
    update();
}

// Font and colour stay for the next text. The decoded picture is not dropped here;
// ShownSlotPicture lets it go when it next meets the empty path.
void CAssistent_Kal2::DeleteSlot(int slot, bool text)
{
    if (slot < 0 || slot >= kCoverSlots)
        return;
    (text ? m_strText : m_strPicture)[size_t(slot)].clear();
    update();
}

// Paints from back to front: the page, the cover, the pictures, then the texts. SlotAt asks in the
// opposite order, so a click reaches the frame that lies on top.
void CAssistent_Kal2::paintEvent(QPaintEvent *event)
{
    CCalendarWizardPage::paintEvent(event);
    QPainter p(this);
    const bool kph = chosenFormat(Doc()).m_strCode == QLatin1String("KPH");
    if (kph) {
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(QRect(35, 95, 270, 20), Qt::AlignCenter, Text(Doc(), TextKey::Ass_Kal2Text2));
        p.drawText(QRect(305, 95, 270, 20), Qt::AlignCenter, Text(Doc(), TextKey::Ass_Kal2Text3));
    }
    const QRect cover = CoverRect();
    if (cover.isEmpty())
        return; // a cover without extent draws nothing
    p.drawImage(cover, m_coverImage);
    p.setFont(QFont(QStringLiteral("Tahoma"), 8));
    for (int i = 0; i < kCoverSlots; ++i) {
        const QRect r = PictureSlotRect(i);
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        // Asked with the frame's current size, so after a change of format the picture is decoded
        // again to suit the new frame.
        const QImage &img = ShownSlotPicture(i, r.size());
        if (!img.isNull()) {
            // The picture is fitted and then centred in its frame: 200 by 100 in a frame of 100 by
            // 100 is drawn as 100 by 50 and moved down by 25.
            p.drawImage(QRect(r.topLeft(), img.size().scaled(r.size(), Qt::KeepAspectRatio))
                            .translated((r.width() - img.size().scaled(r.size(), Qt::KeepAspectRatio).width()) / 2,
                                        (r.height() - img.size().scaled(r.size(), Qt::KeepAspectRatio).height()) / 2),
                        img);
        } else {
            // A translucent field with the hint marks an empty picture slot, and the design stays
            // visible behind it.
            p.fillRect(r, QColor(255, 255, 255, 150));
            p.setPen(QColor(0, 85, 160, 150));
            p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, LineBreaks(Text(Doc(), TextKey::Ass_Kal2Text4)));
        }
    }
    for (int j = 0; j < kCoverSlots; ++j) {
        const QRect r = TextSlotRect(j);
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        const QString &t = m_strText[size_t(j)];
        const QString shown = t.isEmpty() ? LineBreaks(Text(Doc(), TextKey::Ass_Kal2Text5)) : t;
        QFont f(t.isEmpty() ? QStringLiteral("Tahoma") : m_strFont[size_t(j)]);
        // Worked out from the string in use, so the placeholder and the user's text are each
        // fitted to the frame. It must follow the choice of family, since the same text needs a
        // different size in another font.
        f.setPointSize(CoverFramePointSize(shown, f.family(), r.size()));
        p.setFont(f);
        p.setPen(t.isEmpty() ? QColor(0, 85, 160, 150) : fromColorref(m_crText[size_t(j)]));
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, shown);
    }
}

// A small cache with one decoded image for a slot, valid for one path and one frame size. The
// result refers into m_slotShown and changes with the next call that refills the slot, so it is
// for use at once.
const QImage &CAssistent_Kal2::ShownSlotPicture(int slot, QSize frame)
{
    SlotPicture &shown = m_slotShown[size_t(slot)];
    const QString &path = m_strPicture[size_t(slot)];
    // A file that can no longer be decoded is stored as a null image under its path. Later paints
    // then find a match and show the placeholder, instead of trying the file again at each
    // repaint.
    if (path.isEmpty()) {
        shown = SlotPicture{};
    } else if (shown.path != path || shown.frame != frame) {
        // Another picture, or the frame changed with the format: decoded again, once.
        shown = SlotPicture{path, frame, decodeToFit(path, frame)};
        ++m_nDecodes;
    }
    return shown.image;
}

// Returns -1 beside all frames and then leaves *text as the caller set it. Where a text and a
// picture frame overlap, the text wins because it is painted on top.
int CAssistent_Kal2::SlotAt(QPoint pt, bool *text) const
{
    for (int j = 0; j < kCoverSlots; ++j)
        if (TextSlotRect(j).contains(pt)) {
            *text = true;
            return j;
        }
    for (int i = 0; i < kCoverSlots; ++i)
        if (PictureSlotRect(i).contains(pt)) {
            *text = false;
            return i;
        }
    return -1;
}

void CAssistent_Kal2::EditText(int slot)
{
    if (slot < 0 || slot >= kCoverSlots)
        return;
    // The wizards' one text dialog: text, font and colour together.
    CAssistentText dlg(&Doc(), this);
    // The dialog works on copies of the slot's values. Cancelling it therefore leaves text, font
    // and colour as they were.
    dlg.m_strText = m_strText[size_t(slot)];
    dlg.m_strFont = m_strFont[size_t(slot)];
    dlg.m_crText = m_crText[size_t(slot)];
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dialog gives CR LF line breaks; the cover keeps plain ones.
    SetSlotText(slot, QString(dlg.m_strText).replace(QLatin1String("\r\n"), QLatin1String("\n")), dlg.m_strFont,
                dlg.m_crText);
}

// A left click on a text frame opens the text dialog, on a picture frame the file dialog. A click
// beside the frames does nothing, and other buttons go to the base class.
void CAssistent_Kal2::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return CCalendarWizardPage::mousePressEvent(event);
    bool text = false;
    const int slot = SlotAt(event->position().toPoint(), &text);
    if (slot < 0)
        return;
    if (text) {
        EditText(slot);
        return;
    }
    qb::FileDialogRequest request;
    request.defaultExtension = QStringLiteral("txt");
    // The filter is made of pairs, a label and its patterns, with a bar between all the parts. A
    // text without its pattern would shift the pairs behind it.
    request.filter = Text(Doc(), TextKey::Ass_Kart3Text8) +
                     QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif|") +
                     Text(Doc(), TextKey::Ass_Kart3Text9) + QStringLiteral("|*.*|");
    request.initialName = PictureDialogFolder(m_strPicture[size_t(slot)]);
    const QString file = qb::openFileDialog(request);
    // An empty name means the dialog was cancelled. SetSlotPicture tells the user about a file
    // that cannot be used, so its result needs no handling here.
    if (!file.isEmpty())
        SetSlotPicture(slot, file);
}

// A frame's context menu empties the frame.
void CAssistent_Kal2::contextMenuEvent(QContextMenuEvent *event)
{
    bool text = false;
    const int slot = SlotAt(event->pos(), &text);
    if (slot < 0)
        return;
    QMenu menu(this);
    menu.addAction(Text(Doc(), TextKey::MainPopup17), this, [this, slot, text] { DeleteSlot(slot, text); });
    menu.exec(mapToGlobal(event->pos()));
}

// --- layout page -----------------------------------------------------------------------

CAssistent_Kal25::CAssistent_Kal25(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal25Caption, TextKey::Ass_Kal25Welcome, TextKey::Ass_Kal25Text1)
{
}

void CAssistent_Kal25::OnInitPage()
{
    AddLabel(Text(Doc(), TextKey::Ass_Kal25Text3), QRect(15, 95, 585, 20), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass_Kal25Text2), QRect(15, 115, 585, 40), 8);
    AddLabel(Text(Doc(), TextKey::Ass_Kal25Text4), QRect(15, 175, 585, 20), 9, true);
    m_pNext = new QPushButton(QStringLiteral("^"), this);
    m_pNext->setGeometry(150, 205, 30, 30);
    m_pPrevious = new QPushButton(QStringLiteral("v"), this);
    m_pPrevious->setGeometry(150, 300, 30, 30);
    m_pDefault = new QPushButton(Text(Doc(), TextKey::Ass_Kal25Text13), this);
    m_pDefault->setGeometry(33, 335, 110, 22);
    connect(m_pNext, &QPushButton::clicked, this, &CAssistent_Kal25::OnNextLayout);
    connect(m_pPrevious, &QPushButton::clicked, this, &CAssistent_Kal25::OnPreviousLayout);
    connect(m_pDefault, &QPushButton::clicked, this, &CAssistent_Kal25::ApplyDefaultLayout);
    m_pPreview = new QPushButton(qb::wizard::PreviewIcon(), QString(), this);
    m_pPreview->setToolTip(Text(Doc(), TextKey::TooltipsText37));
    m_pPreview->setGeometry(150, 335, 30, 22);
    connect(m_pPreview, &QPushButton::clicked, this, &CAssistent_Kal25::OnPreview);

    const TextKey labels[4] = {TextKey::Ass_Kal25Text9, TextKey::Ass_Kal25Text11, TextKey::Ass_Kal25Text12,
                               TextKey::Ass_Kal25Text10};
    // One index stands for the same element in all arrays of this page: 0 title, 1 weekdays, 2
    // days, 3 week numbers. FillSizes, OnSizeChanged, OnFontChanged and the colour code rely on
    // that order.
    for (int e = 0; e < 4; ++e) {
        const int y = 365 + e * 28;
        AddLabel(Text(Doc(), labels[e]), QRect(15, y, 130, 24), 8);
        m_fonts[size_t(e)] = new QFontComboBox(this);
        m_fonts[size_t(e)]->setGeometry(150, y, 145, 24);
        // Set before the signal is connected below, so the default shown in the box is not written
        // into the calendar page as a choice.
        m_fonts[size_t(e)]->setCurrentFont(QFont(QStringLiteral("Arial")));
        m_sizes[size_t(e)] = new QComboBox(this);
        m_sizes[size_t(e)]->setGeometry(298, y, 50, 24);
        m_colours[size_t(e)] = new CColourPicker(QString(), this);
        m_colours[size_t(e)]->setGeometry(351, y, 44, 24);
        m_colours[size_t(e)]->SetTrackSelection(true);
        m_colours[size_t(e)]->setAutoDefault(false);
        // Connected to the accepted signal, so the page takes a colour when a picker is confirmed,
        // not while the user moves over its colours.
        connect(m_colours[size_t(e)], &CColourPicker::colourAccepted, this,
                [this](COLORREF) { OnColourSelEndOK(); });
        connect(m_fonts[size_t(e)], &QFontComboBox::currentFontChanged, this,
                [this, e](const QFont &f) { OnFontChanged(e, f.family()); });
        // A box without rows reports an empty text, which toInt would turn into 0; it is not
        // passed on as a size.
        connect(m_sizes[size_t(e)], &QComboBox::currentTextChanged, this, [this, e](const QString &t) {
            if (!t.isEmpty())
                OnSizeChanged(e, t.toInt());
        });
    }
    const TextKey switches[3] = {TextKey::Ass_Kal25Text6, TextKey::Ass_Kal25Text7, TextKey::Ass_Kal25Text8};
    for (int s = 0; s < 3; ++s) {
        const int y = 365 + s * 28;
        AddLabel(Text(Doc(), switches[s]), QRect(400, y, 100, 24), 8);
        // Radio buttons with the same parent would exclude one another across all three questions.
        // A group for each question limits that to its own Yes and No.
        auto *group = new QButtonGroup(this);
        for (int k = 0; k < 2; ++k) {
            auto *r = new QRadioButton(Text(Doc(), k == 0 ? TextKey::ButtonYes : TextKey::ButtonNo), this);
            r->setGeometry(500 + k * 50, y, 50, 24);
            group->addButton(r);
            // Two places for each question, Yes first: 0 and 1 weekdays, 2 and 3 table, 4 and 5
            // week numbers. ShowChoices picks the buttons by these numbers.
            m_radios[size_t(2 * s + k)] = r;
            // The clicked signal comes from the user alone. ShowChoices can check the buttons from
            // code without starting these handlers again.
            connect(r, &QRadioButton::clicked, this, [this, s, k] {
                const bool on = k == 0;
                if (s == 0)
                    OnWeekdays(on);
                else if (s == 1)
                    OnTable(on);
                else
                    OnWeekNumbers(on);
            });
        }
    }
}

void CAssistent_Kal25::OnSetActive()
{
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    if (ActivateLayoutPage(m_choices, Doc()))
        ShowChoices();
}

void CAssistent_Kal25::OnPreview()
{
    // No parent, as the wizard shows it: a window of its own over the sheet.
    CAssVorschau preview(m_pDoc);
    preview.exec();
}

// Serves the button on this page and the last page's Back step, which calls it after the generated
// calendar was reset.
void CAssistent_Kal25::ApplyDefaultLayout()
{
    // Every size box shows the size the page takes, the year planners' title
    // size too: a box kept on its row before showed nothing on the page's
    // first showing, or a size the calendar did not have.
    ApplyRecommendedLayout(m_choices, Doc());
    ShowChoices();
}

// Refills the four size boxes from page 1. It reads the largest sizes that BuildCalendarGrid works
// out, so the grid has to be built first; ShowChoices keeps that order.
void CAssistent_Kal25::FillSizes()
{
    if (Doc().m_pages.size() < 2 || !m_sizes[0])
        return;
    const CPictureObjList &page = *Doc().m_pages[1];
    // The page holds font sizes in quarter points: 48 stands for 12 points in the box. Dividing
    // cuts a remainder, so 50 also shows as 12.
    const int em[4] = {page.m_nTitleFontSize, page.m_nWeekdayFontSize, page.m_nDayFontSize, page.m_nWeekNumberFontSize};
    const int maxPoints[4] = {page.m_nTitleFontPoints, page.m_nWeekdayFontPoints, page.m_nDayFontPoints,
                              page.m_nWeekNumberFontPoints};
    for (int e = 0; e < 4; ++e) {
        QComboBox *box = m_sizes[size_t(e)];
        // Without the blocker, the first row added would count as a choice, and OnSizeChanged
        // would overwrite the very size that is about to be shown.
        const QSignalBlocker block(box);
        box->clear();
        // The largest size the element's area holds, at least the size it has.
        for (int s : SizeList(std::max(maxPoints[e], em[e] / 4)))
            box->addItem(QString::number(s));
        // The row is looked up from the size in points. Since the list reaches at least that far,
        // a page with 12 points and a largest size of 10 still gets a list built for 12.
        box->setCurrentIndex(SizeRow(em[e] / 4, box->count()));
    }
}

// Whichever picker ended with OK, page 1 takes all four colours.
void CAssistent_Kal25::OnColourSelEndOK()
{
    if (Doc().m_pages.size() < 2)
        return;
    // Taking all four is harmless: ShowChoices has set the pickers to the page's colours, so the
    // ones not touched write back the value they were given.
    CPictureObjList &page = *Doc().m_pages[1];
    page.m_clrTitle = m_colours[0]->GetColour();
    page.m_clrWeekdays = m_colours[1]->GetColour();
    page.m_clrDays = m_colours[2]->GetColour();
    page.m_clrWeekNumbers = m_colours[3]->GetColour();
    DrawCalendarPreview();
}

// Brings all controls in line with page 1 of the document, which holds the truth for switches,
// colours and sizes. The handlers that alter layout or switches end here rather than setting
// single controls.
void CAssistent_Kal25::ShowChoices()
{
    // m_pNext stands for all the controls: without it the page has not been built yet.
    if (!m_pNext || Doc().m_pages.size() < 2)
        return;
    const CPictureObjList &page = *Doc().m_pages[1];
    m_pNext->setVisible(HasNextLayout(m_choices, Doc()));
    m_pPrevious->setVisible(HasPreviousLayout(m_choices));
    m_radios[page.m_bShowWeekdays ? 0 : 1]->setChecked(true);
    m_radios[page.m_bShowTable ? 2 : 3]->setChecked(true);
    m_radios[page.m_bShowWeekNumbers ? 4 : 5]->setChecked(true);
    // Position 0 means that the layout has no place for week numbers, so the question itself is
    // disabled. Their font, size and colour also need the switch to be on.
    const bool weekNumbers = page.m_nWeekNumberPos != 0;
    m_radios[4]->setEnabled(weekNumbers);
    m_radios[5]->setEnabled(weekNumbers);
    m_fonts[3]->setEnabled(weekNumbers && page.m_bShowWeekNumbers);
    m_sizes[3]->setEnabled(weekNumbers && page.m_bShowWeekNumbers);
    m_fonts[1]->setEnabled(page.m_bShowWeekdays);
    m_sizes[1]->setEnabled(page.m_bShowWeekdays);
    // The pickers show page 1's colours: the recommendation resets them.
    const std::array<COLORREF, 4> colours = {page.m_clrTitle, page.m_clrWeekdays, page.m_clrDays,
                                             page.m_clrWeekNumbers};
    for (size_t e = 0; e < 4; ++e)
        m_colours[e]->SetColour(colours[e]);
    m_colours[1]->setEnabled(page.m_bShowWeekdays);
    m_colours[3]->setEnabled(weekNumbers && page.m_bShowWeekNumbers);
    // The grid caps each size at what its area holds: build it before the
    // size boxes show page 1's sizes.
    DrawCalendarPreview();
    FillSizes();
    DrawLayoutThumbnail();
}

void CAssistent_Kal25::OnNextLayout()
{
    // A step that is not made leaves the controls as they are; after a real one everything is read
    // again, since the new layout can bring other areas and sizes.
    if (StepCalendarLayout(m_choices, Doc(), +1))
        ShowChoices();
}

void CAssistent_Kal25::OnPreviousLayout()
{
    if (StepCalendarLayout(m_choices, Doc(), -1))
        ShowChoices();
}

void CAssistent_Kal25::OnWeekdays(bool shown)
{
    Doc().m_pages[1]->m_bShowWeekdays = shown;
    // Redrawing the preview alone would not do: the switch also decides whether the weekdays'
    // font, size and colour can be changed.
    ShowChoices();
}

void CAssistent_Kal25::OnTable(bool shown)
{
    Doc().m_pages[1]->m_bShowTable = shown;
    ShowChoices();
}

void CAssistent_Kal25::OnWeekNumbers(bool shown)
{
    Doc().m_pages[1]->m_bShowWeekNumbers = shown;
    ShowChoices();
}

void CAssistent_Kal25::OnSizeChanged(int element, int size)
{
    CPictureObjList &page = *Doc().m_pages[1];
    int *sizes[4] = {&page.m_nTitleFontSize, &page.m_nWeekdayFontSize, &page.m_nDayFontSize,
                     &page.m_nWeekNumberFontSize};
    // Stored in quarter points, the reverse of FillSizes: 12 becomes 48. Sizes of 0 or less and
    // unknown elements change nothing.
    if (element >= 0 && element < 4 && size > 0)
        *sizes[element] = 4 * size;
    DrawCalendarPreview();
}

void CAssistent_Kal25::OnFontChanged(int element, const QString &family)
{
    CPictureObjList &page = *Doc().m_pages[1];
    QString *fonts[4] = {&page.m_strTitleFont, &page.m_strWeekdayFont, &page.m_strDayFont, &page.m_strWeekNumberFont};
    if (element >= 0 && element < 4)
        *fonts[element] = family;
    DrawCalendarPreview();
}

int CAssistent_Kal25::OnWizardBack()
{
    // As on the start page, the cover is made active and the default step follows, here backwards
    // from the cover to the start page.
    if (chosenFormat(Doc()).m_nMaxPages == 0)
        Sheet()->SetActivePage(CAssisten_Kal::kCoverPage);
    return kDefaultStep;
}

int CAssistent_Kal25::OnWizardNext()
{
    // Without a layout there is nowhere to put the pictures.
    if (!FormatHasLayouts(Doc())) {
        qb::messageBox(Text(Doc(), TextKey::Ass3Text12), QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok,
                       qb::MsgIcon::Warning);
        // The user stays here and can go back to another format. The generator would answer
        // Refused for such a format after all the pictures had been chosen.
        return kStay;
    }
    return kDefaultStep;
}

void CAssistent_Kal25::DrawLayoutThumbnail()
{
    m_thumbnail.fill(Qt::white);
    // A negative result means that the format has no layout at this position; the thumbnail is
    // then plain white, so no earlier layout is left standing.
    const int k = CalendarLayoutAt(Doc(), m_choices.m_nPosition);
    if (k >= 0) {
        const LayoutRecord &l = Doc().m_layouts[k];
        QPainter p(&m_thumbnail);
        const auto scaled = qb::wizard::LayoutThumbnailRect;
        for (const PictureFrameRecord &f : l.m_imageFrames)
            if (f.m_fWidth != 0 || f.m_fHeight != 0)
                qb::wizard::DrawLayoutThumbnailFrame(p, f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight, f.m_fAngle,
                                                     QColor(211, 211, 211), Text(Doc(), TextKey::Ass_Kal25Text5),
                                                     QColor(0, 0, 0, 150));
        for (const TextFrameRecord &f : l.m_textFrames)
            if (f.m_fWidth != 0 || f.m_fHeight != 0)
                p.fillRect(scaled(f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight), QColor(128, 128, 128));
        p.fillRect(scaled(l.m_rcYear.fLeft, l.m_rcYear.fTop, l.m_rcYear.fWidth, l.m_rcYear.fHeight), QColor(128, 128, 128));
        p.fillRect(scaled(l.m_rcMonth.fLeft, l.m_rcMonth.fTop, l.m_rcMonth.fWidth, l.m_rcMonth.fHeight),
                   QColor(128, 128, 128));
        const QBrush hatch(QColor(169, 169, 169), Qt::HorPattern);
        for (const PercentRect &r : {l.m_rcCal, l.m_rcTab}) {
            const QRectF a = scaled(r.fLeft, r.fTop, r.fWidth, r.fHeight);
            // White goes on first because a hatch pattern paints only its lines; whatever lies
            // under the area would otherwise show between them.
            p.fillRect(a, Qt::white);
            p.fillRect(a, hatch);
        }
    }
    update();
}

// Builds page 1's calendar grid and paints it scaled into the preview image. The building has a
// lasting effect on the page: FillSizes relies on the largest sizes it leaves behind.
void CAssistent_Kal25::DrawCalendarPreview()
{
    // Cleared before the test, so a document without a calendar page shows an empty field and not
    // the last drawing.
    m_calendarPreview.fill(kPageClient);
    if (Doc().m_pages.size() < 2)
        return;
    CPictureObjList &page = *Doc().m_pages[1];
    page.BuildCalendarGrid(&Doc().m_holidayDates);
    const double scale = CalendarPreviewScale(page);
    if (scale > 0) {
        const QRectF box = CalendarAreaBox(page);
        // Qt applies the step written last first: the area's corner moves to the origin, then
        // everything is scaled. With the corner at 100 and a scale of 0.5, a point at 300 lands at
        // 100. In the other order the corner would be moved by the wrong distance.
        QTransform t;
        t.scale(scale, scale);
        t.translate(-box.left(), -box.top());
        QPainter p(&m_calendarPreview);
        p.setRenderHint(QPainter::Antialiasing);
        auto fill = [&](const qb::GraphicsPath &path, COLORREF c) {
            p.fillPath(t.map(path.toPainterPath()), fromColorref(c));
        };
        fill(page.m_pathTitle, page.m_clrTitle);
        fill(page.m_pathDays, page.m_clrDays);
        // Title and days are painted in any case; weekdays, table and week numbers follow the
        // page's switches. The table has no colour of its own in the choices and is drawn in
        // black.
        if (page.m_bShowWeekdays)
            fill(page.m_pathWeekdays, page.m_clrWeekdays);
        if (page.m_bShowTable)
            fill(page.m_pathTable, 0);
        if (page.m_bShowWeekNumbers)
            fill(page.m_pathWeekNumbers, page.m_clrWeekNumbers);
    }
    update();
}

void CAssistent_Kal25::paintEvent(QPaintEvent *event)
{
    CCalendarWizardPage::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(kPageFrame, 2));
    p.drawLine(11, 350, 600, 350);
    p.drawImage(QRect(33, 203, 110, 128), m_thumbnail);
    p.setPen(Qt::black);
    // The outline lies one pixel outside the thumbnail on all sides: the image covers columns 33
    // to 142, the lines run at 32 and 143.
    p.drawRect(QRect(32, 202, 111, 129));
    p.drawImage(QRect(210, 203, 350, 128), m_calendarPreview);
}

// --- picture page ----------------------------------------------------------------------------

CAssistent_Kal3::CAssistent_Kal3(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal3Caption, TextKey::Ass_Kal3Welcome, TextKey::Ass_Kal3Text1)
{
    PictureListSetup setup;
    setup.move = MoveSelection::All;
    setup.tooltips = false;
    setup.folderTitle = TextKey::Ass_Kal3Text2;
    setup.listHeight = 290;
    // A calendar's pictures are told and refused as the book's are.
    setup.refuseUnreadable = true;
    // Leaving the page waits only for the pictures the calendar places.
    setup.picturesUsed = [this] { return CalendarPicturesUsed(m_choices, Doc()); };
    // Made in the constructor, not in OnInitPage, because other members use the pane even if the
    // page is not opened, the destructor among them. The pane changes m_choices.chosen itself, so
    // this page and the generator read its list from there.
    m_pPane = new CPictureListPane(Doc(), m_choices.chosen, setup, this);
    m_pPane->move(11, 118);
    // Shortcuts to the pane's own parts; they stay the pane's and must not be deleted here.
    m_pLoader = m_pPane->m_pLoader;
    m_pFolderEdit = m_pPane->m_pFolderEdit;
    m_pFolderList = m_pPane->m_pFolderList;
    m_pChosenList = m_pPane->m_pChosenList;
    connect(m_pPane, &CPictureListPane::ChosenChanged, this, [this] { Recount(); });
}

// The pane is a child widget, which Qt deletes after this class's members have gone, m_choices
// with the picture list among them. The thread is stopped while the list still exists.
CAssistent_Kal3::~CAssistent_Kal3() { StopThumbnailThread(); }

bool CAssistent_Kal3::StopThumbnailThread() { return m_pPane->StopThumbnailThread(); }

// Asks the layout page afresh at each call, so a layout changed after going back is taken into
// account.
int CAssistent_Kal3::LayoutPosition() const
{
    const CAssisten_Kal *sheet = CalendarSheet();
    return sheet ? sheet->LayoutPage()->m_choices.m_nPosition : 0;
}

void CAssistent_Kal3::OnInitPage()
{
    AddLabel(Text(Doc(), TextKey::Ass_Kal3Text2), QRect(11, 95, 390, 20), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass_Kal3Text3), QRect(11, 145, 210, 18), 8);
    AddLabel(Text(Doc(), TextKey::Ass_Kal3Text4), QRect(339, 145, 210, 18), 8);
    m_pCount = AddLabel(QString(), QRect(11, 462, 600, 20), 9, true);
    const QString start = qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QString());
    // A remembered folder that has since been removed or renamed is passed over, and the page
    // opens without one.
    if (!start.isEmpty() && QFileInfo(start).isDir())
        SetFolder(start);
}

void CAssistent_Kal3::OnSetActive()
{
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // The last page hides this button, so it is shown again whenever the picture page comes up.
    Sheet()->Button(CWizardSheet::kIdCancel)->show();
    // Set before Recount, which works out the page count from it. With another layout, the same
    // pictures can need a different number of pages.
    m_choices.m_nPicturesPerPage = CalendarPicturesPerPage(Doc(), LayoutPosition());
    Recount();
}

void CAssistent_Kal3::Recount()
{
    const bool capped = UpdateCalendarPageCount(m_choices, Doc());
    // The counter shows what was taken before the note about the surplus
    // covers the page: read against a stale count the note makes no sense.
    if (m_pCount)
        m_pCount->setText(CalendarPictureCounter(m_choices, Doc()));
    if (capped)
        qb::messageBox(LineBreaks(Text(Doc(), TextKey::Ass_Kal3Text5)), Text(Doc(), TextKey::Ass_Kal3Text6));
}

void CAssistent_Kal3::SetFolder(const QString &folder) { m_pPane->SetFolder(folder); }
void CAssistent_Kal3::AddPictures(const QList<int> &rows) { m_pPane->AddPictures(rows); }
void CAssistent_Kal3::RemovePictures(const QList<int> &chosenRows) { m_pPane->RemovePictures(chosenRows); }
void CAssistent_Kal3::MovePictures(bool up) { m_pPane->MovePictures(up); }

void CAssistent_Kal3::TellTooFew()
{
    // Too few pictures leaves empty frames: said, not refused, and the note
    // says so, so that going on after it is what the user was told.
    if (TooFewCalendarPictures(m_choices, Doc(), LayoutPosition()))
        qb::messageBox(LineBreaks(Text(Doc(), TextKey::Ass_Kal3Text7)), QLatin1String(CDrelmoDoc::kAppTitle));
}

int CAssistent_Kal3::OnWizardNext()
{
    // The last page shows none of the pictures: their checks go on while it
    // is read, and making the calendar waits for what is left.
    TellTooFew();
    return kDefaultStep;
}

// Takes what a fill or the loading of previews found out about the photos back into the list. The
// shortage is told only if the pane answered true, so a result without consequences brings no
// message.
bool CAssistent_Kal3::TakeMadeVerdicts(const qb::PictureVerdicts &verdicts, bool checkOn)
{
    if (!m_pPane->TakeToldVerdicts(verdicts, checkOn))
        return false;
    // With none left to move up, the calendar now falls short.
    TellTooFew();
    return true;
}

bool CAssistent_Kal3::JudgePlacedPictures(ForWhatIsLeft left)
{
    // Counted before the judging, which can take pictures out of the list itself. Comparing the
    // two counts is how a loss is noticed afterwards.
    const qsizetype chosen = m_choices.chosen.size();
    // False tells the caller to stop: OnEdit keeps the wizard open, and the last page's
    // GenerateCalendar gives up before the document is filled.
    if (!m_pPane->JudgeUsedPictures(left))
        return false;
    // A picture taken out moved the next one up; with none left to move up
    // the calendar now falls short, which Next had not said.
    if (m_choices.chosen.size() < chosen)
        TellTooFew();
    return true;
}

// --- last page ---------------------------------------------------------------------------------

CAssistent_Kal4::CAssistent_Kal4(CDrelmoDoc *doc)
    : CCalendarWizardPage(doc, TextKey::Ass_Kal4Caption, TextKey::Ass_Kal4Welcome, TextKey::Ass_Kal4Text1)
{
    AddLabel(Text(Doc(), TextKey::Ass_Kal4Text3), QRect(11, 100, 389, 24), 9, true);
    AddLabel(LineBreaks(Text(Doc(), TextKey::Ass_Kal4Text2)), QRect(11, 125, 509, 50), 9);
    // Each way out under the words that tell it.
    const struct {
        WayOut way;
        QRect caption;
        TextKey button;
        QRect at;
    } ways[3] = {{WayOut::Edit, QRect(11, 195, 225, 46), TextKey::Ass_Kart4Text10, QRect(33, 244, 180, 24)},
                 {WayOut::Preview, QRect(240, 195, 150, 46), TextKey::Ass_Kart4Text11, QRect(235, 244, 160, 24)},
                 {WayOut::Order, QRect(395, 195, 205, 46), TextKey::Ass_Kart4Text12, QRect(407, 244, 180, 24)}};
    QPushButton *buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        QLabel *caption = AddLabel(WayOutCaption(Doc(), ways[i].way), ways[i].caption, 8);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_wayCaptions[size_t(i)] = caption;
        buttons[i] = new QPushButton(Text(Doc(), ways[i].button), this);
        buttons[i]->setGeometry(ways[i].at);
    }
    m_pEdit = buttons[0];
    m_pPreviewButton = buttons[1];
    m_pOrder = buttons[2];
    connect(m_pEdit, &QPushButton::clicked, this, &CAssistent_Kal4::OnEdit);
    connect(m_pPreviewButton, &QPushButton::clicked, this, &CAssistent_Kal4::OnPreview);
    connect(m_pOrder, &QPushButton::clicked, this, &CAssistent_Kal4::OnAddToCart);
    auto *legend = AddLabel(Text(Doc(), TextKey::Ass_Kal4Text9) + QLatin1Char('\n') +
                                LineBreaks(Text(Doc(), TextKey::Ass_Kal4Text5)),
                            QRect(145, 300, 340, 70), 8);
    legend->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: white; border: 1px solid rgb(132,165,206);"));
    // The three quality marks the pictures carry after the fill, each over its meaning.
    const struct {
        int icon;
        TextKey label;
    } marks[3] = {{IconQualityGood, TextKey::Ass_Kal4Text6},
                  {IconQualityMedium, TextKey::Ass_Kal4Text7},
                  {IconQualityPoor, TextKey::Ass_Kal4Text8}};
    for (int i = 0; i < 3; ++i) {
        // The columns start at 160, 265 and 370. A mark 16 wide over a label 100 wide is centred
        // by (100 - 16) / 2 = 42.
        const int x = 160 + 105 * i;
        auto *mark = new QLabel(this);
        mark->setPixmap(QPixmap::fromImage(QualityIcon(marks[i].icon)));
        mark->setGeometry(x + 42, 374, 16, 16);
        m_qualityMarks[size_t(i)] = mark;
        AddLabel(Text(Doc(), marks[i].label), QRect(x, 392, 100, 30), 8)->setAlignment(Qt::AlignCenter);
    }
}

void CAssistent_Kal4::OnSetActive()
{
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonFinish);
    // Both the Back step and the picture page's OnSetActive show it again; without them it would
    // stay hidden on the earlier pages.
    Sheet()->Button(CWizardSheet::kIdCancel)->hide();
}

int CAssistent_Kal4::OnWizardBack()
{
    // Back undoes what this page changed, in order: the button, then the verdicts while the
    // document still has them, then the generated pages. The exchange clears m_bMadeFromHeaders,
    // so the same verdicts are not handed over twice.
    Sheet()->Button(CWizardSheet::kIdCancel)->show();
    // What the previewed calendar's loading found so far goes to the list.
    if (CAssisten_Kal *sheet = CalendarSheet(); sheet && std::exchange(m_bMadeFromHeaders, false))
        sheet->PicturePage()->TakeMadeVerdicts(Doc().DamagedPicturesOpened());
    // No generated calendar stands, so the pages still carry the user's layout choices and must
    // not be reset.
    if (!Doc().m_bWizardFinished)
        return kDefaultStep;
    if (CAssisten_Kal *sheet = CalendarSheet())
        ResetGeneratedCalendar(Doc(), sheet->LayoutPage()->m_choices);
    else {
        // Without a sheet there is no layout page to keep up to date; the reset still needs a
        // place to put its choices, and this one is thrown away.
        CalendarLayoutChoices layout;
        ResetGeneratedCalendar(Doc(), layout);
    }
    // After the reset, because the recommended layout is applied to page 1 as the reset leaves it.
    // It also refreshes the layout page's controls, which the user may go back to next.
    if (CAssisten_Kal *sheet = CalendarSheet())
        sheet->LayoutPage()->ApplyDefaultLayout();
    return kDefaultStep;
}

void CAssistent_Kal4::OnEdit()
{
    // The calendar is made once the wizard is closed, and the editor judges
    // each photo it places as it loads its preview: the checks not done yet
    // are not waited for.
    if (CAssisten_Kal *sheet = CalendarSheet();
        sheet && !sheet->PicturePage()->JudgePlacedPictures(ForWhatIsLeft::Placing))
        return;
    // RunCalendarWizard makes the calendar after this if none stands. One already made for a
    // preview is kept as it is.
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

// Makes the calendar for preview or order, and returns true when one stands that can be used.
// After false the user stays in the wizard, on the cover page if the quality report was declined.
bool CAssistent_Kal4::GenerateCalendar(qb::wizard::MadeFor purpose)
{
    CAssisten_Kal *sheet = CalendarSheet();
    if (!sheet)
        return false;
    // A calendar from an earlier preview may serve again, so going from preview to order need not
    // fill the document twice. The two callbacks let the check hand over verdicts already found
    // and clear the pages when they cannot be kept.
    if (Doc().m_bWizardFinished &&
        qb::wizard::PreviousProductStands(
            Doc(), purpose, m_bMadeFromHeaders,
            [&](const qb::PictureVerdicts &found) { sheet->PicturePage()->TakeMadeVerdicts(found); },
            [&] { ResetCalendarKeepingChoices(Doc()); }))
        return true;
    // Made from the photos' headers, for the preview as for the order, the
    // list's checks not done yet not waited for: the loading of the previews
    // judges each photo it places (for the preview at once, for the order
    // once the cart has been offered), and the packing of the order judges
    // every picture before anything is sent.
    if (!sheet->PicturePage()->JudgePlacedPictures(ForWhatIsLeft::Placing)) {
        Doc().m_bWizardFinished = false;
        return false;
    }
    const CalendarGenerated result = qb::wizard::MakeJudgingPlaced(
        CalendarGenerated::PicturesRefused,
        [&](qb::PictureVerdicts &verdicts) {
            // Set inside this step because a run that ends with Cancelled or Declined clears the
            // flag. The input is gathered here as well, so making the calendar again after a
            // refused photo works with the shortened list.
            Doc().m_bWizardFinished = true;
            // Stopped before the fill, so the list's thumbnails are not decoded beside it.
            sheet->PicturePage()->StopThumbnailThread();
            CalendarGeneratorInput in = sheet->GeneratorInput();
            in.previewsLater = true;
            return qb::wizard::GenerateCalendar(Doc(), in, nullptr, &verdicts);
        },
        [&](const qb::PictureVerdicts &verdicts) {
            return sheet->PicturePage()->TakeMadeVerdicts(verdicts, false);
        });
    switch (result) {
    case CalendarGenerated::Done:
        // The order's previews load after the cart (LoadPreviewsAfterOrder):
        // beside the packing's checks they would decode each photo twice.
        if (purpose == MadeFor::Preview)
            Doc().LoadPendingPreviews();
        // Remembers that this calendar was made without decoding its photos. The next call and the
        // Back step use it to fetch the verdicts that the loading of the previews brings later.
        m_bMadeFromHeaders = true;
        return true;
    case CalendarGenerated::Declined:
        // The generator has already reset the calendar and cleared m_bWizardFinished for this
        // answer, so only the way back to the cover is left to do.
        sheet->SetActivePage(CAssisten_Kal::kCoverPage);
        return false;
    case CalendarGenerated::PicturesRefused:
    case CalendarGenerated::Cancelled:
    case CalendarGenerated::Refused:
        // Refused changes nothing in the document, so the flag set before the call would still
        // claim a finished calendar. It is cleared here for all three results.
        Doc().m_bWizardFinished = false;
        return false;
    }
    return false;
}

void CAssistent_Kal4::OnPreview()
{
    if (!GenerateCalendar(MadeFor::Preview))
        return;
    // The hook is optional. Without it the calendar is still made and stands for a later order.
    if (showPreview)
        showPreview();
}

void CAssistent_Kal4::OnAddToCart()
{
    if (!GenerateCalendar(MadeFor::Order))
        return;
    // Starts once a calendar stands and covers each way out below, including a cart that said no.
    // It holds the document and not this page, since it runs after EndSheet. On a failed
    // GenerateCalendar it is not reached, so no previews are loaded for a calendar that does not
    // exist.
    const auto previews = qScopeGuard([&doc = Doc()] { qb::wizard::LoadPreviewsAfterOrder(doc); });
    if (addToCart) {
        // A cart that did not take the calendar (no connection, refused)
        // leaves the user here, the chosen pictures and texts kept.
        if (!addToCart())
            return;
    } else {
        qb::reportMissingSeam("CAssistent_Kal4::addToCart");
    }
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

// --- sheet ---------------------------------------------------------------------------------------

CAssisten_Kal::CAssisten_Kal(const QString &caption, CDrelmoDoc *doc, QWidget *parent, int firstPage)
    : CWizardSheet(caption, parent, firstPage), m_pDoc(doc)
{
    // The order of these calls gives the pages their numbers. kStartPage and kCoverPage are used
    // as such numbers in SetActivePage, so a page moved or inserted here needs those constants
    // changed too.
    AddPage(new CAssistent_Kal1(doc));
    AddPage(new CAssistent_Kal15(doc));
    AddPage(new CAssistent_Kal2(doc));
    AddPage(new CAssistent_Kal25(doc));
    AddPage(new CAssistent_Kal3(doc));
    AddPage(new CAssistent_Kal4(doc));
    Button(kIdCancel)->setText(Text(*doc, TextKey::ButtonAssKalCancel));
    Button(kIdHelp)->setText(Text(*doc, TextKey::ButtonHelp));
    Button(kIdBack)->setText(Text(*doc, TextKey::ButtonBack));
    Button(kIdNext)->setText(Text(*doc, TextKey::ButtonNext));
    Button(kIdFinish)->setText(Text(*doc, TextKey::ButtonFinish));
    Button(kIdFinish)->hide();
    resize(625, 603);
    // Help opens the language's help page (the one lookup every Help uses).
    connect(this, &CWizardSheet::HelpRequested, this, [doc] {
        qb::openHelp(doc->m_pTexts.get(), doc->m_strResFolder, Text(*doc, TextKey::LanguageHelp));
    });
}

// Collects the answers from the pages into a value of its own, so the generator needs no widget
// and later edits to the list do not reach a fill in progress. askReport and previewsLater keep
// their defaults; each caller sets them for its purpose.
CalendarGeneratorInput CAssisten_Kal::GeneratorInput() const
{
    CalendarGeneratorInput in;
    const CAssistent_Kal2 *cover = CoverPage();
    // All slots are copied, with empty strings for those left free and without asking whether the
    // theme has a frame for them.
    for (int i = 0; i < kCoverSlots; ++i) {
        in.cover.pictures[size_t(i)] = cover->m_strPicture[size_t(i)];
        in.cover.texts[size_t(i)] = cover->m_strText[size_t(i)];
        in.cover.fonts[size_t(i)] = cover->m_strFont[size_t(i)];
        in.cover.colours[size_t(i)] = cover->m_crText[size_t(i)];
    }
    in.designFile = StartPage()->m_choices.m_strDesignFile;
    in.background = StartPage()->m_choices.m_crBackground;
    // The page count and the pictures per page come from the picture page, which works them out
    // from the layout when it is shown and when the list changes. They are as recent as its last
    // OnSetActive or Recount.
    in.pageCount = PicturePage()->m_choices.m_nPageCount;
    in.picturesPerPage = PicturePage()->m_choices.m_nPicturesPerPage;
    in.layoutPosition = LayoutPage()->m_choices.m_nPosition;
    in.pictures = PicturePage()->m_choices.chosen;
    return in;
}

// --- starter ---------------------------------------------------------------------------------------

namespace qb::wizard {

// Readies the calendar for designing without the wizard's pictures. Page 1 is completed first,
// with its empty frames removed, default layout applied and grid built; after that it serves as
// the pattern for the other pages.
void PrepareFreeCalendar(CDrelmoDoc &doc)
{
    if (doc.m_pages.size() < 2)
        return;
    CPictureObjList &first = *doc.m_pages[1];
    first.RemoveEmptyFrames(nullptr, nullptr, CPictureObjList::EmptyFrames::TextsToo);
    doc.RefreshLayoutTables();
    doc.ApplyCalendarDefaultLayouts(doc.m_nFormat);
    first.BuildCalendarGrid(&doc.m_holidayDates);
    // Must follow the work on page 1: whatever is still missing there would be missing on the
    // pages it is spread to. The theme's backgrounds are put on last.
    doc.SpreadFirstCalendarPage();
    doc.ApplyThemeBackgrounds();
}

void RunCalendarWizard(CDrelmoDoc &doc, const CalendarStarterHooks &hooks)
{
    StarterHooks restart;
    restart.firstStart = hooks.firstStart;
    restart.saveProject = hooks.saveProject;
    restart.invalidateView = hooks.invalidateView;
    // A no here ends the call before the wizard appears, and the steps below do not touch the
    // document.
    if (!AskRestart(doc, restart))
        return;
    CAssisten_Kal sheet(QString(), &doc, hooks.parent, 0);
    sheet.LastPage()->showPreview = hooks.showPreview;
    sheet.LastPage()->addToCart = hooks.addToCart;
    // A caller can supply its own way of running the sheet; otherwise it runs as a modal window.
    // The last page's hooks are set before this, since its buttons use them while the sheet is
    // open.
    const int result = hooks.runSheet ? hooks.runSheet(sheet) : sheet.DoModal();
    if (result == CWizardSheet::kResultQuit)
        return; // the program ends: the project stays as the user left it
    // Read once after the sheet has closed: it separates a calendar the last page already made
    // from one that is still to be made, and all the branches below go by it.
    const bool generated = doc.m_bWizardFinished;
    if (result == CWizardSheet::kResultFinish && !generated) {
        // The sheet object outlives its window, so its pages can still be read here. Their
        // thumbnail thread is stopped before the fill starts.
        sheet.PicturePage()->StopThumbnailThread();
        CalendarGeneratorInput in = sheet.GeneratorInput();
        in.askReport = false;
        // The editor comes at once; the photos' previews arrive in it, the page
        // shown first. Decoding all of them first kept the user waiting seconds.
        in.previewsLater = true;
        if (GenerateCalendar(doc, in) == CalendarGenerated::Cancelled)
            return;
        // The pages stand by now with their photos' previews pending. The view is then put on the
        // first page and its size taken over, and the document is marked as changed.
        doc.LoadPendingPreviews();
        doc.m_nCurrentPage = 0;
        doc.SetPageSize();
        doc.SetModifiedFlag();
        // The picture list shows which of its pictures the calendar now holds.
        doc.MarkUsedPictures(true);
    } else if (result == CWizardSheet::kResultCancel && generated) {
        // Cancelling after a preview throws away the calendar made for it, so the user does not
        // find pages he did not accept.
        doc.OnNewDocument();
    } else if (!generated) {
        // Reached when the user left without a generated calendar and did not ask for one to be
        // made, as with designing freely.
        PrepareFreeCalendar(doc);
    } else {
        // Generated by the last page and kept: marked as the fill marks.
        doc.MarkUsedPictures(true);
    }
    if (hooks.refreshPageStrip)
        hooks.refreshPageStrip();
    // Comes last, for the generated, the free and the emptied calendar alike. The two early
    // returns after the sheet, for quitting and for a cancelled fill, do not reach it.
    doc.RebuildCalendarPages();
}

} // namespace qb::wizard
