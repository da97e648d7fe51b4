/*
 * Builds the book wizard's format, theme and picture pages and the sheet that holds the whole page
 * sequence. Pages create their widgets in OnInitPage and bring buttons and choices up to date in
 * OnSetActive, since the sheet's buttons are shared and the format may have changed between
 * visits. Choices live in each page's m_choices and in the shared document; the sheet's Inputs()
 * gathers the former by pointer. The format steers the path: CC formats go from the format page
 * straight to the pictures, and on the picture page Cancel restarts the wizard. The rules for
 * counts, layouts and formats sit in helper functions, and the pages carry their results to the
 * screen.
 */
#include "wizards/BookWizard.h"
#include "view/HyperLink.h"
#include "wizards/PictureListPane.h"

#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "wizards/FormatList.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardText.h"
#include "platform/Help.h"
#include "platform/Seam.h"

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <tuple>

using namespace qb::wizard;

namespace {

// Gives null when the page's sheet is not a book sheet, or when it has none, so callers test the
// result before using it.
CAssisten_Buch *bookSheet(const CWizardPage *page) { return qobject_cast<CAssisten_Buch *>(page->Sheet()); }

// The layout preview's picture and text frames.
const QColor kPreviewPicture(160, 180, 200), kPreviewText(96, 112, 136);

} // namespace

// ---------------------------------------------------------------------------

namespace {
CProductWizardPage::Header bookHeader(TextKey welcome, TextKey intro)
{
    CProductWizardPage::Header h;
    h.welcome = welcome;
    h.intro = intro;
    h.titleWidth = 385;
    h.introWidth = 450;
    return h;
}
} // namespace

CBookWizardPage::CBookWizardPage(CDrelmoDoc *doc, TextKey caption, TextKey welcome, TextKey intro)
    : CProductWizardPage(doc, caption, bookHeader(welcome, intro))
{
}

// The base class is asked first, so a refused cancel leaves the document as it was. After consent,
// a scrapbook is put back to the first format. The format page overrides this, because there a
// scrapbook goes on to its design picker instead.
bool CBookWizardPage::OnQueryCancel()
{
    if (!CProductWizardPage::OnQueryCancel())
        return false;
    if (Doc().m_bScrapbook)
        FallBackToFormat0(Doc());
    return true;
}

// --- format page ------------------------------------------------------------

CAssistent_Buch0::CAssistent_Buch0(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass0Caption, TextKey::Ass0Welcome, TextKey::Ass0Text1)
{
}

// The choices are filled before the tabs are made, because the tabs take their format lists from
// them. The info label and the buttons come later; ShowInfo and SetPocket test their pointers, so
// a tab callback arriving before then finds nothing to update instead of a null widget.
void CAssistent_Buch0::OnInitPage()
{
    InitFormatChoices(m_choices, Doc());
    const auto tabs = qb::wizard::MakeFormatTabs(
        this, Doc(), m_choices.normalFormats, m_choices.photoFormats, m_choices.m_bPhotoFormats,
        QRect(11, 122, 375, 107), 90,
        [this](int f, bool normal) { OnFormatChanged(f, normal); },
        [this](int f) { HotTrackFormat(m_choices, Doc(), f); ShowInfo(); });
    // Copies four pointers by position, so the order of names must be the same in both ties;
    // swapping two on one side still compiles but exchanges the lists or tabs.
    std::tie(m_pNormal, m_pPhoto, m_pTabNormal, m_pTabPhoto) =
        std::tie(tabs.normal, tabs.photo, tabs.tabNormal, tabs.tabPhoto);
    if (!m_choices.m_bPhotoFormats)
        AddLabel(Text(Doc(), TextKey::Ass0Text2), QRect(11, 95, 375, 24), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass0Text3), QRect(400, 100, 200, 20), 9, true);
    m_pInfo = AddLabel(QString(), QRect(410, 126, 185, 100), 8);
    m_pInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const qb::wizard::StartButtons start = qb::wizard::MakeStartButtons(this, Doc(), 263, 150);
    m_pFree = start.free;
    m_pWizard = start.wizard;
    m_pQuit = AddQuitButton(QRect(440, 240, 160, 20), Text(Doc(), TextKey::ButtonQuit));
    AddLabel(Text(Doc(), TextKey::Ass0Text4), QRect(70, 415, 198, 60), 9, true)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AddLabel(Text(Doc(), TextKey::Ass0Text5), QRect(340, 415, 198, 60), 9, true)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(m_pFree, &QPushButton::clicked, this, &CAssistent_Buch0::OnDesignFreely);
    connect(m_pWizard, &QPushButton::clicked, this, &CAssistent_Buch0::OnContinueWizard);
    ShowInfo();
}

// Shows the article in m_nInfoArticle, not the selected item, so the text is refreshed both when a
// format is pointed at and when one is chosen.
void CAssistent_Buch0::ShowInfo()
{
    if (!m_pInfo)
        return;
    m_pInfo->setText(qb::wizard::ArticleInfo(Doc(), m_choices.m_nInfoArticle));
}

// A pocket format closes both ways to free design: the free-design button and the sheet's Cancel,
// which on this page leads down the same road through OnQueryCancel. Continuing with the wizard
// stays possible. The Cancel button is shared, so the picture page enables it again when it is
// entered.
void CAssistent_Buch0::SetPocket(bool pocket)
{
    if (m_pFree)
        m_pFree->setEnabled(!pocket);
    if (Sheet())
        Sheet()->Button(CWizardSheet::kIdCancel)->setEnabled(!pocket);
}

// The captions are set at each activation because the other pages give the same buttons different
// texts. Back is left out of the button flags, as no page comes before this one.
void CAssistent_Buch0::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonNext);
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCancel));
    Sheet()->Button(CWizardSheet::kIdNext)->setText(Text(Doc(), TextKey::Ass0Text5));
    Sheet()->Button(CWizardSheet::kIdBack)->setText(Text(Doc(), TextKey::ButtonBack));
    SetPocket(IsPocketOnActivation(Doc()));
}

// The comparison with the selected item has to come before ChooseBookFormat, which is handed the
// choices to work on. Choosing the selected format again leaves the buttons' pocket state alone,
// while the info text is still refreshed.
void CAssistent_Buch0::OnFormatChanged(int format, bool normalList)
{
    const bool before = format == m_choices.m_nSelectedItem;
    const bool pocket = ChooseBookFormat(m_choices, Doc(), format, normalList);
    if (!before)
        SetPocket(pocket);
    ShowInfo();
}

// For CC formats the sheet is first set on the cover page, and the default step then goes on from
// there to the picture page. The result is the same page that OnContinueWizard opens directly; the
// theme and cover choices are passed over.
int CAssistent_Buch0::OnWizardNext()
{
    if (IsCcFormat(Doc().m_formats[Doc().m_nFormat]))
        Sheet()->SetActivePage(CAssisten_Buch::kCoverPage);
    return kDefaultStep;
}

// A plain button click has no default step after it, so this names the target page itself, where
// OnWizardNext names the page before it.
void CAssistent_Buch0::OnContinueWizard()
{
    Sheet()->SetActivePage(IsCcFormat(Doc().m_formats[Doc().m_nFormat]) ? CAssisten_Buch::kPicturePage
                                                                         : CAssisten_Buch::kThemePage);
}

namespace {
// The picker is a static inside the function, so it is constructed on first use and can be set
// from other start-up code whatever the initialisation order. Returning a reference lets the
// setter replace it.
ScrapbookDesignPicker &scrapbookPicker()
{
    static ScrapbookDesignPicker picker;
    return picker;
}
} // namespace

void qb::wizard::SetScrapbookDesignPicker(ScrapbookDesignPicker picker) { scrapbookPicker() = std::move(picker); }

// True means the format page may be left; false keeps the user on it. Formats other than
// scrapbooks pass at once. Both ways out to free design, OnQueryCancel and OnDesignFreely, run
// through here, so neither can leave with a scrapbook whose picker was closed without a design.
bool CAssistent_Buch0::ScrapbookDesignRoad()
{
    if (!Doc().m_bScrapbook)
        return true;
    if (!scrapbookPicker()) {
        // A missing picker is a wiring fault; the book falls back to the
        // first format, so nothing half-chosen stays behind.
        qb::reportMissingSeam("ScrapbookDesignPicker");
        FallBackToFormat0(Doc());
        return true;
    }
    // A picker closed without a design (Esc, its close box) takes back the
    // step that opened it: the user is on the format page again with the
    // format still chosen, and the picker's browsing leaves no design behind.
    const int design = Doc().m_nTheme;
    if (!scrapbookPicker()(Doc(), this)) {
        Doc().m_nTheme = design;
        return false;
    }
    // Override cursors are stacked in Qt, so this one needs exactly the one restore below; a
    // return added between them would leave the wait cursor standing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Doc().ApplyThemeBackgrounds();
    Doc().SetPageSize();
    QApplication::restoreOverrideCursor();
    return true;
}

// The base class's version is left out on purpose of the flow: it would put a scrapbook back to
// the first format, while here the book keeps its format and gets its design from the picker. The
// question comes first, so a refusal opens no picker.
bool CAssistent_Buch0::OnQueryCancel()
{
    if (!AskLeave(TextKey::MessagesStrings53))
        return false;
    return ScrapbookDesignRoad();
}

// Takes the same road as Cancel but without the question, and closes the sheet itself because no
// cancel handling is under way that would do it.
void CAssistent_Buch0::OnDesignFreely()
{
    if (ScrapbookDesignRoad())
        Sheet()->DestroySheet();
}

void CAssistent_Buch0::OnNormalFormats() { qb::wizard::ShowFormatList(m_pNormal, m_pPhoto, false); }

void CAssistent_Buch0::OnPhotoFormats() { qb::wizard::ShowFormatList(m_pNormal, m_pPhoto, true); }

// --- theme page ---------------------------------------------------------------

CAssistent_Buch1::CAssistent_Buch1(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass1Caption, TextKey::Ass1Welcome, TextKey::Ass1Text1)
{
}

// The document's picture list is emptied when this page is built. The picture page writes its
// chosen list back into it after each addition, removal or move.
void CAssistent_Buch1::OnInitPage()
{
    Doc().m_selectedPictures.clear();
    AddLabel(Text(Doc(), TextKey::Ass1Text4), QRect(11, 96, 230, 20), 9, true);
    AddLabel(LineBreaks(Text(Doc(), TextKey::Ass1Text5)), QRect(11, 116, 600, 32), 8);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setGeometry(11, 152, 230, 300);
    AddLabel(Text(Doc(), TextKey::Ass1Text6), QRect(11, 458, 230, 18), 9, true);
    m_pLink = AddLink(Doc().m_pTexts.get(), Text(Doc(), TextKey::Ass1LinkText), Text(Doc(), TextKey::Ass1Link), QRect(11, 478, 300, 18));
    // The design's cover above its left and right inner pages.
    AddLabel(Text(Doc(), TextKey::Ass1Text7), QRect(255, 150, 295, 18), 9, true);
    AddLabel(Text(Doc(), TextKey::Ass1Text8), QRect(255, 167, 295, 17), 8)->setAlignment(Qt::AlignCenter);
    AddLabel(Text(Doc(), TextKey::Ass1Text9), QRect(255, 336, 295, 17), 8)->setAlignment(Qt::AlignCenter);
    const auto box = [this](QRect r) {
        auto *l = new QLabel(this);
        l->setGeometry(r);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("background: white; border: 1px solid rgb(132,165,206);"));
        return l;
    };
    m_pCover = box(QRect(255, 185, 295, 140));
    m_pLeftPage = box(QRect(255, 355, 145, 140));
    m_pRightPage = box(QRect(405, 355, 145, 140));
    // A category is not a design: selecting one moves the selection to its first child, which
    // raises this signal again, and that second call chooses the theme. m_bFilling keeps the
    // handler quiet while OnSetActive clears and refills the tree.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!item || m_bFilling)
            return;
        if (item->childCount() > 0) {
            m_pTree->setCurrentItem(item->child(0));
            return;
        }
        SelectTheme(item->data(0, Qt::UserRole).toInt());
    });
}

// When the choice is refused the preview is not redrawn, so it goes on showing what it showed
// before.
void CAssistent_Buch1::SelectTheme(int theme)
{
    if (ChooseBookTheme(m_choices, Doc(), theme))
        ShowPreview();
}

// The format is clamped because it indexes the theme's per-format file arrays. A theme index
// outside the list, such as -1 before a choice, gives no record, and both inner pages are then
// shown as empty boxes.
void CAssistent_Buch1::ShowPreview()
{
    if (!m_pCover)
        return;
    const int theme = m_choices.m_nTheme, format = qBound(0, Doc().m_nFormat, ThemeRecord::kEntries - 1);
    const ThemeRecord *t = theme >= 0 && theme < int(Doc().m_themes.size()) ? &Doc().m_themes[theme] : nullptr;
    // Each picture in the shape it takes in the chosen format's book.
    const auto show = [this](QLabel *box, const QString &file, QSize (*shapeOf)(const CDrelmoDoc &, QSize)) {
        // "keine" names no picture; a file that cannot be read shows an empty box.
        const QImage img = file.isEmpty() || QFileInfo(file).completeBaseName() == QLatin1String("keine")
                               ? QImage()
                               : QImage(file);
        // The 2 pixels taken off leave room for the 1-pixel border on both sides. The cover box of
        // 295 x 140 thus offers 293 x 138, and a shape of 200 x 100 becomes 276 x 138. The image
        // is then stretched to exactly that size, since the shape function has already settled the
        // proportions.
        const QSize fitted = shapeOf(Doc(), img.size()).scaled(box->size() - QSize(2, 2), Qt::KeepAspectRatio);
        box->setPixmap(img.isNull() ? QPixmap()
                                    : QPixmap::fromImage(img.scaled(fitted, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation)));
    };
    show(m_pCover, m_choices.m_strCoverFile, qb::wizard::BookCoverShape);
    show(m_pLeftPage, t ? t->m_pageFiles[size_t(format)] : QString(), qb::wizard::BookPageShape);
    show(m_pRightPage, t ? t->m_pageRightFiles[size_t(format)] : QString(), qb::wizard::BookPageShape);
}

void CAssistent_Buch1::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    Sheet()->Button(CWizardSheet::kIdNext)->setText(Text(Doc(), TextKey::ButtonNext));
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCCCancel));
    // Both values are read before the tree is rebuilt, because the selection made at the end
    // changes the current theme.
    const int keep = m_choices.m_nTheme, standing = Doc().m_nTheme;
    m_bFilling = true;
    m_pTree->clear();
    const int none = NoneTheme(Doc());
    // What the page selects on entering is a design the format has: the
    // choice kept from the last visit, else the design the book has, else the
    // first entry the format offers. An entry the format lacks (the none
    // design of a scrapbook) is listed, and refused only when the user picks
    // it: the user has chosen nothing yet that could be refused.
    QTreeWidgetItem *kept = nullptr, *current = nullptr, *first = nullptr;
    // Collects the candidates for the selection while the tree is filled. Entries without a cover
    // in this format are listed but not considered. The first match for `first` stands, while a
    // theme listed twice is selected at its later entry.
    const auto note = [&](QTreeWidgetItem *item, int theme) {
        if (!ThemeHasCover(Doc(), theme))
            return;
        if (!first)
            first = item;
        if (theme == keep)
            kept = item;
        if (theme == standing)
            current = item;
    };
    if (none >= 0) {
        auto *item = new QTreeWidgetItem(m_pTree, {Doc().m_themes[none].m_strName});
        item->setData(0, Qt::UserRole, none);
        note(item, none);
    }
    for (const ThemeCategory &cat : ThemeTree(Doc())) {
        auto *parent = new QTreeWidgetItem(m_pTree, {cat.name});
        parent->setData(0, Qt::UserRole, 0);
        for (int k : cat.themes) {
            auto *child = new QTreeWidgetItem(parent, {Doc().m_themes[k].m_strName});
            child->setData(0, Qt::UserRole, k);
            note(child, k);
        }
    }
    m_pTree->expandAll();
    m_bFilling = false;
    m_choices.m_nTheme = -1; // the kept theme becomes the document's again
    // With a kept theme 4 that lacks a cover in this format and a document theme 7 that has one, 7
    // is selected. If no listed design has a cover, nothing is selected and the page's theme stays
    // -1. m_bFilling must be false by now, or the handler would ignore the selection and choose no
    // theme.
    if (QTreeWidgetItem *select = kept ? kept : current ? current : first)
        m_pTree->setCurrentItem(select);
}

// CC formats take the same detour as on the format page: from the cover page the default step
// reaches the pictures. Other formats may go on only when ThemeNextAllowed agrees.
int CAssistent_Buch1::OnWizardNext()
{
    if (IsCcFormat(Doc().m_formats[Doc().m_nFormat])) {
        Sheet()->SetActivePage(CAssisten_Buch::kCoverPage);
        return kDefaultStep;
    }
    return ThemeNextAllowed(Doc()) ? kDefaultStep : kStay;
}

bool CAssistent_Buch1::OnQueryCancel() { return CBookWizardPage::OnQueryCancel(); }

// --- picture page ---------------------------------------------------------------

CAssistent_Buch3::CAssistent_Buch3(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass3Caption, TextKey::Ass3Text1, TextKey::Ass3Text2)
{
    // The pane is made in the constructor, so it exists before OnInitPage asks it for its folder
    // and before anything calls the forwarding methods below.
    PictureListSetup setup;
    setup.move = MoveSelection::First;
    setup.refuseUnreadable = true;
    setup.onceEach = true;
    setup.folderTitle = TextKey::Ass3Text3;
    setup.listHeight = 230;
    m_pPane = new CPictureListPane(Doc(), m_choices.chosen, setup, this);
    m_pPane->move(11, 100);
    // These pointers are borrowed from the pane for direct access; they are valid no longer than
    // the pane and its parts.
    m_pLoader = m_pPane->m_pLoader;
    m_pFolderEdit = m_pPane->m_pFolderEdit;
    m_pFolderList = m_pPane->m_pFolderList;
    m_pChosenList = m_pPane->m_pChosenList;
    m_pAddAll = m_pPane->m_pAddAll;
    m_pMoveUp = m_pPane->m_pMoveUp;
    m_pMoveDown = m_pPane->m_pMoveDown;
    // The document's list is brought up to date before the count, which reads the document. Adding
    // or removing pictures can push the book past its page limit, so this count may show the note.
    connect(m_pPane, &CPictureListPane::ChosenChanged, this, [this] {
        Doc().m_selectedPictures = m_choices.chosen;
        Recount(true);
    });
    // Moving keeps the page count.
    connect(m_pPane, &CPictureListPane::ChosenMoved, this, [this] { Doc().m_selectedPictures = m_choices.chosen; });
}

namespace {
// The pictures-per-page field: its arrows step from 1 to 20, while typed
// digits may say more (a count without a layout, which Next then refuses) or
// 0 (taken as 1), as the page's counting rules expect.
class PerPageSpin : public QSpinBox {
public:
    explicit PerPageSpin(QWidget *parent) : QSpinBox(parent)
    {
        setRange(0, 99);
        setValue(1);
    }
    // A typed value above 20 is brought back into the arrows' range by one step: 35 stepped down
    // gives 34, bounded to 20. From 0 a step up gives 1.
    void stepBy(int steps) override { setValue(qBound(1, value() + steps, 20)); }

protected:
    // Above 20 only the down arrow works, at 0 and 1 only the up arrow, so an arrow is offered
    // where it leads towards or along the range 1 to 20.
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() < 20)
            e |= StepUpEnabled;
        if (value() > 1)
            e |= StepDownEnabled;
        return e;
    }
};
} // namespace

// The thread is stopped here, while the pane and its lists still exist; Qt deletes child widgets
// later, in the base class's destructor.
CAssistent_Buch3::~CAssistent_Buch3() { StopThumbnailThread(); }

void CAssistent_Buch3::OnInitPage()
{
    AddLabel(Text(Doc(), TextKey::Ass3Text18), QRect(11, 385, 180, 22), 9, true);
    m_pPerPage = new PerPageSpin(this);
    m_pPerPage->setGeometry(195, 385, 50, 22);
    // The comparison drops signals that merely repeat the stored count. A typed 0 differs from the
    // stored count and goes through SetPicturesPerPage, which turns it into 1.
    connect(m_pPerPage, &QSpinBox::valueChanged, this, [this](int v) {
        if (v != m_choices.m_nPicturesPerPage)
            SetPicturesPerPage(v);
    });
    m_pPageInfo = new QLineEdit(this);
    m_pPageInfo->setReadOnly(true);
    m_pPageInfo->setGeometry(11, 412, 330, 22);
    m_pPrice = AddLabel(QString(), QRect(11, 440, 330, 60), 9, true);
    m_pPreview = new QLabel(this);
    m_pPreview->setGeometry(420, 385, 110, 128);
    m_pLayoutName = AddLabel(QString(), QRect(350, 490, 70, 20), 7);
    auto *prev = new QPushButton(QStringLiteral("<"), this);
    prev->setGeometry(350, 420, 30, 22);
    auto *next = new QPushButton(QStringLiteral(">"), this);
    next->setGeometry(385, 420, 30, 22);
    prev->setToolTip(Text(Doc(), TextKey::TooltipsText42));
    next->setToolTip(Text(Doc(), TextKey::TooltipsText43));
    connect(prev, &QPushButton::clicked, this, [this] { PreviousLayout(m_choices); ShowLayout(); });
    connect(next, &QPushButton::clicked, this, [this] { NextLayout(m_choices); ShowLayout(); });

    // The two yes/no options of the CC formats, over the layout choice those formats lack.
    m_pCcOptions = new QWidget(this);
    m_pCcOptions->setGeometry(345, 383, 270, 130);
    m_pCcOptions->setAutoFillBackground(true);
    QPalette pal = m_pCcOptions->palette();
    pal.setColor(QPalette::Window, kPageClient);
    m_pCcOptions->setPalette(pal);
    // Both pairs share one parent, and Qt treats radio buttons of one parent as a single exclusive
    // set; the button group per option keeps the two answers independent. Connecting "yes" alone
    // is enough, since choosing "no" unchecks it and toggled then reports false. "No" is checked
    // before the connection exists, so building the panel does not write to the target.
    auto option = [this](TextKey label, int y, bool *target) {
        auto *l = new QLabel(Text(Doc(), label), m_pCcOptions);
        l->setGeometry(5, y, 260, 18);
        l->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: transparent;"));
        auto *group = new QButtonGroup(m_pCcOptions);
        auto *yes = new QRadioButton(Text(Doc(), TextKey::ButtonYes), m_pCcOptions);
        auto *no = new QRadioButton(Text(Doc(), TextKey::ButtonNo), m_pCcOptions);
        yes->setGeometry(15, y + 22, 86, 16);
        no->setGeometry(110, y + 22, 86, 16);
        group->addButton(yes);
        group->addButton(no);
        no->setChecked(true);
        connect(yes, &QRadioButton::toggled, this, [target](bool on) { *target = on; });
        return yes;
    };
    m_pCcFileNames = option(TextKey::Ass3TextCC5, 5, &m_choices.m_bCcFileNameCaptions);
    m_pCcPageNumbers = option(TextKey::Ass3TextCC6, 60, &m_choices.m_bCcPageNumbers);
    m_pCcOptions->hide();

    // The pane's own folder goes before the one stored in the profile. A stored folder that no
    // longer exists is passed over, and no folder is opened.
    QString start = m_pPane->m_strFolder;
    if (start.isEmpty())
        start = qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QString());
    if (!start.isEmpty() && QFileInfo(start).isDir())
        SetFolder(start);
}

// The theme page's choice goes before the document's theme, which serves when the page is not in a
// book sheet. The result can be -1 while the theme page has no choice.
int CAssistent_Buch3::ThemeOfSheet() const
{
    if (auto *s = bookSheet(this))
        return s->ThemePage()->m_choices.m_nTheme;
    return Doc().m_nTheme;
}

void CAssistent_Buch3::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    Sheet()->Button(CWizardSheet::kIdNext)->setText(Text(Doc(), TextKey::ButtonNext));
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCCCancel));
    // The format page may have disabled this shared button for a pocket format, so it is enabled
    // again here.
    Sheet()->Button(CWizardSheet::kIdCancel)->setEnabled(true);
    // The order matters: activation may set the per-page count to 1, the count and the layout list
    // both depend on that number, and the preview shows the first entry of the new list. The count
    // runs without messages, so merely entering the page brings up no note.
    ActivatePicturePage(m_choices, Doc());
    if (m_pCcOptions) {
        m_pCcOptions->setVisible(IsCcFormat(Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)]));
        m_pCcOptions->raise();
    }
    Recount(false);
    RebuildLayoutChoices(m_choices, Doc());
    ShowLayout();
}

void CAssistent_Buch3::Recount(bool messages)
{
    // The note on a capped count comes with the capped count on the page: the
    // lines are set first, so what the user reads beside it is the book made.
    UpdatePageCount(m_choices, Doc(), ThemeOfSheet(), false);
    // A book of one picture a page shows that count, and it is not the user's to change.
    if (m_pPerPage) {
        const bool fixed = TakesOnePicturePerPage(Doc());
        m_pPerPage->setEnabled(!fixed);
        if (fixed && m_pPerPage->value() != 1) {
            // The field is corrected to match a count that is already settled; without the blocker
            // its signal could start another count from inside this one.
            const QSignalBlocker block(m_pPerPage);
            m_pPerPage->setValue(1);
        }
    }
    if (m_pPageInfo)
        m_pPageInfo->setText(m_choices.m_strPageInfo);
    if (m_pPrice)
        m_pPrice->setText(m_choices.m_strPrice);
    if (messages && m_choices.m_bCapped)
        TellCappedCount(Doc());
}

// Draws the shown layout into an image of the label's size. With no layout for the per-page count,
// the image keeps the page's colour and a text takes its place.
void CAssistent_Buch3::ShowLayout()
{
    if (!m_pPreview)
        return;
    QImage preview(110, 128, QImage::Format_ARGB32);
    preview.fill(kPageClient);
    const int k = ShownLayout(m_choices);
    if (k < 0) {
        m_pLayoutName->setText(Text(Doc(), TextKey::Ass3Text12));
        m_pLayoutName->show();
    } else {
        const LayoutRecord &l = Doc().m_layouts[k];
        // The preview shows the layout; its file name means nothing to the user.
        m_pLayoutName->clear();
        m_pLayoutName->hide();
        // The painter ends with this branch, so it has let go of the image before the pixmap is
        // made from it below.
        QPainter p(&preview);
        p.fillRect(0, 0, 110, 128, Qt::white);
        // Frames with both sides 0 are skipped; a frame with one side set is still drawn.
        for (const auto &fr : l.m_imageFrames)
            if (fr.m_fWidth != 0 || fr.m_fHeight != 0)
                qb::wizard::DrawLayoutThumbnailFrame(p, fr.m_fLeft, fr.m_fTop, fr.m_fWidth, fr.m_fHeight, fr.m_fAngle,
                                                     kPreviewPicture, Text(Doc(), TextKey::Ass3PictureWord),
                                                     QColor(0, 0, 0, 150));
        // Text frames darker, the word only where a frame is tall enough to hold it.
        for (const auto &fr : l.m_textFrames)
            if (fr.m_fWidth != 0 || fr.m_fHeight != 0)
                qb::wizard::DrawLayoutThumbnailFrame(p, fr.m_fLeft, fr.m_fTop, fr.m_fWidth, fr.m_fHeight, fr.m_fAngle,
                                                     kPreviewText, fr.m_fHeight > 5 ? QStringLiteral("Text") : QString(),
                                                     QColor(255, 255, 255, 150));
    }
    m_pPreview->setPixmap(QPixmap::fromImage(preview));
}

void CAssistent_Buch3::SetFolder(const QString &folder) { m_pPane->SetFolder(folder); }
void CAssistent_Buch3::StartThumbnailThread() { m_pPane->StartThumbnailThread(); }
bool CAssistent_Buch3::StopThumbnailThread() { return m_pPane->StopThumbnailThread(); }
void CAssistent_Buch3::AddPictures(const QList<int> &rows) { m_pPane->AddPictures(rows); }
void CAssistent_Buch3::RemovePictures(const QList<int> &chosenRows) { m_pPane->RemovePictures(chosenRows); }
// Only the first selected picture moves; the page count stays.
void CAssistent_Buch3::OnMoveUp() { m_pPane->MovePictures(true); }
void CAssistent_Buch3::OnMoveDown() { m_pPane->MovePictures(false); }

// Stores the clamped count, then recounts and rebuilds the layouts, which puts the shown layout
// back to the first. A typed 21 is stored as 20 and a typed 0 as 1, and the field is corrected to
// match. The blocker keeps that correction from calling this method again. Counts above 20 are not
// written back to the field.
void CAssistent_Buch3::SetPicturesPerPage(int count)
{
    m_choices.m_nPicturesPerPage = ClampPicturesPerPage(count);
    if (m_pPerPage && m_pPerPage->value() != m_choices.m_nPicturesPerPage && m_choices.m_nPicturesPerPage <= 20) {
        const QSignalBlocker block(m_pPerPage);
        m_pPerPage->setValue(m_choices.m_nPicturesPerPage);
    }
    Recount(true);
    RebuildLayoutChoices(m_choices, Doc());
    ShowLayout();
}

int CAssistent_Buch3::OnWizardNext()
{
    // The book takes every chosen picture. The caption page shows them and
    // ties its captions to their places, so they are judged before it; the
    // last page shows none, and its way out waits for what is left.
    if (CaptionPageFollows(Doc()) && !m_pPane->JudgeUsedPictures())
        return kStay;
    switch (PicturePageNext(m_choices, Doc())) {
    case PictureNext::Stay:
        return kStay;
    // The caption page is the next in the sheet, so the default step is enough.
    case PictureNext::CaptionPage:
        return kDefaultStep;
    case PictureNext::LastPage:
        // Here the default step is made to count from the caption page, so it lands on the page
        // after it, the last one.
        Sheet()->StepFrom(CAssisten_Buch::kCaptionPage);
        return kDefaultStep;
    }
    // Reached only by a value outside the three cases; staying is the answer that changes nothing.
    return kStay;
}

// For CC formats Cancel does not close the sheet: after consent the wizard starts over on the
// format page. False is returned whatever the answer, because the sheet must stay open for that
// restart.
bool CAssistent_Buch3::OnQueryCancel()
{
    if (!IsCcFormat(Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)]))
        return CBookWizardPage::OnQueryCancel();
    if (AskLeave(TextKey::MessagesStrings50))
        if (auto *sheet = bookSheet(this))
            sheet->RestartCc();
    return false;
}

int CAssistent_Buch3::OnWizardBack()
{
    // CC formats have no theme or cover choice: back to the formats.
    if (IsCcFormat(Doc().m_formats[Doc().m_nFormat])) {
        // The mirror of the forward detour: the sheet is set on the theme page, and the default
        // step back from there reaches the format page.
        Sheet()->SetActivePage(CAssisten_Buch::kThemePage);
        return kDefaultStep;
    }
    return kDefaultStep;
}

// --- sheet -------------------------------------------------------------------------------

CAssisten_Buch::CAssisten_Buch(const QString &caption, CDrelmoDoc *doc, QWidget *parent, int firstPage)
    : CWizardSheet(caption, parent, firstPage), m_pDoc(doc)
{
    // The order of these calls gives the pages their places, which the page constants,
    // SetActivePage, StepFrom and the default steps rely on. A page added or moved here needs the
    // constants and the detours for CC formats adjusted with it.
    AddPage(new CAssistent_Buch0(doc));
    AddPage(new CAssistent_Buch1(doc));
    AddPage(new CAssistent_Buch2(doc));
    AddPage(new CAssistent_Buch3(doc));
    AddPage(new CAssistent_Buch35(doc));
    AddPage(new CAssistent_Buch4(doc));
    Button(kIdCancel)->setText(Text(*doc, TextKey::ButtonAssCancel));
    Button(kIdHelp)->setText(Text(*doc, TextKey::ButtonHelp));
    Button(kIdBack)->setText(Text(*doc, TextKey::ButtonBack));
    Button(kIdNext)->setText(Text(*doc, TextKey::Ass0Text5));
    Button(kIdFinish)->setText(Text(*doc, TextKey::ButtonFinish));
    resize(625, 603);
    // Help opens the language's help page (the one lookup every Help uses).
    connect(this, &CWizardSheet::HelpRequested, this, [doc] {
        // The texts are looked up when Help is pressed, not when the sheet is built, so the
        // document behind the captured pointer has to live as long as the sheet.
        qb::openHelp(doc->m_pTexts.get(), doc->m_strResFolder, Text(*doc, TextKey::LanguageHelp));
    });
}

// Hands out pointers into the pages, not copies: later changes on a page show through them, and
// they must not be used once the sheet is gone.
qb::wizard::BookInputs CAssisten_Buch::Inputs() const
{
    qb::wizard::BookInputs in;
    in.pictures = &PicturePage()->m_choices;
    in.cover = &CoverPage()->m_choices;
    in.captions = &CaptionPage()->m_choices;
    in.pageNumbers = &LastPage()->m_numbers;
    return in;
}

// Puts document and pages back to the start without closing the sheet. The chosen pictures are
// held in three places, the document, the page's choices and the list widget, and all three are
// emptied so that they agree.
void CAssisten_Buch::RestartCc()
{
    m_pDoc->OnNewDocument();
    m_pDoc->m_selectedPictures.clear();
    CAssistent_Buch3 *pictures = PicturePage();
    pictures->m_choices.chosen.clear();
    if (pictures->m_pChosenList)
        pictures->m_pChosenList->clear();
    // Every page's caption and flags, all 208 of them.
    CaptionPage()->m_choices.Reset();
    CAssistent_Buch0 *formats = FormatPage();
    // The list is null until the format page has been built, and row 0 exists only when it has
    // entries.
    if (formats->m_pNormal && formats->m_pNormal->count() > 0) {
        formats->m_pNormal->setCurrentRow(0);
        formats->m_pNormal->scrollToItem(formats->m_pNormal->item(0));
    }
    // Comes last, so that the format page is activated with the document and the choices already
    // reset.
    SetActivePage(kFormatPage);
}
