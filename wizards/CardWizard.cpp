/*
 * Puts the card wizard on screen as a sheet of five pages: format and count, design, names, slots,
 * and the last page that makes the cards. Format, design and page count go straight into the
 * document, while the names stay in their list widget and the slot contents in the slot page's
 * m_choices until the last page collects them through the sheet. The design and slot pages rebuild
 * themselves on each activation, so a format changed earlier takes effect there. The document's
 * m_bWizardFinished keeps finished cards from being made twice; RestartCardProject clears it.
 */
#include "wizards/CardWizard.h"
#include "view/HyperLink.h"

#include "document/CardCounts.h"
#include "document/DrelmoDoc.h"
#include "document/QualityIcons.h"
#include "platform/FileDialog.h"
#include "platform/ImageLoader.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "wizards/BookChoices.h"
#include "wizards/CardGenerator.h"
#include "wizards/FormatList.h"
#include "wizards/WizardText.h"
#include "wizards/WizardTextDialog.h"
#include "platform/Help.h"
#include "platform/Seam.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

using namespace qb::wizard;

namespace {

// Null when the page sits in no sheet or in one of another class, so callers have to check.
CAssisten_Kart *cardSheet(const CWizardPage *page) { return qobject_cast<CAssisten_Kart *>(page->Sheet()); }

// A format of -1 reads the record of format 0 here, so code that must tell "no format" apart has
// to test m_nFormat itself.
const FormatRecord &cardFormat(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
}

// Only a result of 1 is a yes; every other result counts as no.
bool askYes(const QString &text) { return qb::showWarning(LineBreaks(text), qb::WarningKind::Question).result == 1; }

// The box of the number of cards: the arrows, the arrow keys and the wheel
// step through the counts the shop sells for the format instead of the
// control's own single steps. Nothing can be typed in: a typed count the shop
// does not sell would have no price when the cards are ordered.
class CardCountSpin : public QSpinBox {
public:
    CardCountSpin(CAssistent_Kart0 *page) : QSpinBox(page), m_page(page) { lineEdit()->setReadOnly(true); }
    void stepBy(int steps) override
    {
        // Each step is one sold count and not one card, so a key that asks for ten steps, as Page
        // Up does, moves ten entries through the list.
        for (int i = 0; i < std::abs(steps); ++i)
            m_page->StepCount(steps > 0 ? 1 : -1);
    }

protected:
    // Both arrows stay enabled because StepCardCount itself holds the value at the smallest and
    // largest count. The spin box's own test goes by its range, which begins at 0.
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    // Not owned: the page is the box's parent and deletes it.
    CAssistent_Kart0 *m_page;
};

// Draws a text centred at the top of the box at the largest size from 20
// points down to 8 that fits, as the card preview's frames show it.
void drawFittedText(QPainter &p, const QRect &box, const QString &text, const QString &family, const QColor &colour,
                    int smallest, bool widthOnly)
{
    int size = 20;
    QFont f(family.isEmpty() ? QStringLiteral("Arial") : family);
    QRect measured;
    do {
        f.setPointSize(size);
        measured = QFontMetrics(f).boundingRect(box, Qt::AlignHCenter | Qt::TextWordWrap, text);
        // The size is lowered after each measurement, so the text is drawn one point below the
        // last size measured: a text that fits at 20 is drawn at 19. With widthOnly, the height is
        // ignored and lines may run out at the bottom.
        --size;
    } while (size >= smallest && (measured.width() > box.width() || (!widthOnly && measured.height() > box.height())));
    // setPointSize accepts only sizes above zero, which the lower bound of 1 guarantees.
    f.setPointSize(std::max(size, 1));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}
} // namespace

// ---------------------------------------------------------------------------

CCardWizardPage::CCardWizardPage(CDrelmoDoc *doc, TextKey caption) : CProductWizardPage(doc, caption, {}) {}

void CCardWizardPage::ShowError(const QString &text) const
{
    qb::messageBox(text, QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Error);
}

void CCardWizardPage::OnSetActive()
{
    if (!Sheet())
        return;
    CProductWizardPage::OnSetActive();
    // The Cancel button belongs to the sheet and is shared by its pages, so the caption is set
    // again each time a card page becomes active.
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCancel));
}

// --- format and number of cards -------------------------------------------------

CAssistent_Kart0::CAssistent_Kart0(CDrelmoDoc *doc) : CCardWizardPage(doc, TextKey::Ass_Kart0Caption) {}

void CAssistent_Kart0::OnInitPage()
{
    const CDrelmoDoc &d = Doc();
    AddText(Text(d, TextKey::Ass_Kart0Welcome), QRect(15, 5, 385, 30), Font::Title, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart0Text1)), QRect(15, 35, 450, 55), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart0Text2), QRect(11, 100, 400, 20), Font::Caption, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart0Text3), QRect(400, 100, 200, 20), Font::Caption, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart0Text4), QRect(400, 186, 102, 37), Font::Caption, Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart0Text6)), QRect(70, 456, 200, 60), Font::Caption,
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart0Text7)), QRect(340, 456, 200, 60), Font::Caption,
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);

    AddLine(QLine(11, 235, 600, 235));
    AddBox(QRect(400, 122, 200, 106));
    // Has to come before MakeFormatList, which builds its items from the format indexes collected
    // here.
    InitCardFormatList(m_choices, d);
    m_pFormats = qb::wizard::MakeFormatList(
        this, d, {m_choices.listFormats, [&d](int f) { return d.FormatName(f); }},
        QRect(11, 122, 375, 107), [this](int f) { OnFormatChanged(f); }, [this](int f) { OnHotTrack(f); });
    // Qt sends viewportEntered when the mouse is over the list but over no item, which
    // HotTrackCardFormat expects as -1.
    connect(m_pFormats, &QListWidget::viewportEntered, this, [this] { OnHotTrack(-1); });
    for (int row = 0; row < m_pFormats->count(); ++row)
        if (m_pFormats->item(row)->data(Qt::UserRole).toInt() == Doc().m_nFormat) {
            // Showing the document's format must not count as a choice by the user. With the
            // signal blocked, OnFormatChanged does not run, so m_nFormatItem is set by hand.
            const QSignalBlocker block(m_pFormats);
            m_pFormats->setCurrentRow(row);
            m_choices.m_nFormatItem = Doc().m_nFormat;
        }

    m_pInfo = new QLabel(this);
    m_pInfo->setGeometry(410, 135, 185, 48);
    m_pInfo->setWordWrap(true);
    m_pInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pInfo->setFont(PageFont(Font::Info));
    m_pInfo->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: transparent;"));

    m_pCount = new CardCountSpin(this);
    m_pCount->setGeometry(504, 193, 50, 23);
    // The new box still shows 0, so the fitting brings it to the smallest count sold for the
    // format.
    FitCountToFormat();

    const qb::wizard::StartButtons start = qb::wizard::MakeStartButtons(this, Doc(), 263, 191);
    m_pFree = start.free;
    m_pWizard = start.wizard;
    m_pQuit = AddQuitButton(QRect(462, 486, 147, 23), Text(Doc(), TextKey::ButtonQuit));
    connect(m_pFree, &QPushButton::clicked, this, &CAssistent_Kart0::OnDesignFreely);
    connect(m_pWizard, &QPushButton::clicked, this, &CAssistent_Kart0::OnUseWizard);
    ShowInfo();
}

void CAssistent_Kart0::ShowInfo()
{
    // The label exists only once OnInitPage has made it; before that there is nothing to update.
    if (!m_pInfo)
        return;
    m_pInfo->setText(qb::wizard::ArticleInfo(Doc(), m_choices.m_nInfoArticle));
}

void CAssistent_Kart0::OnSetActive()
{
    CCardWizardPage::OnSetActive();
    // The first page offers Next alone, since no page lies before it.
    Sheet()->SetWizardButtons(CWizardSheet::ButtonNext);
}

void CAssistent_Kart0::OnFormatChanged(int format)
{
    // The format must reach the document first, because FitCountToFormat reads the counts for the
    // document's format.
    ChooseCardFormat(m_choices, Doc(), format);
    FitCountToFormat();
}

void CAssistent_Kart0::FitCountToFormat()
{
    if (!m_pCount)
        return;
    // The box starts at the format's smallest count; a shown count the chosen
    // format does not sell moves to the next one it does, in sight.
    const std::vector<int> counts = qb::cardCountsSold(Doc(), Doc().m_nFormat);
    const QSignalBlocker block(m_pCount);
    // The range is set before the value because setValue cuts to the current maximum, which is 99
    // in a new box. With 10, 20 and 50 sold, a shown 30 moves to 50. The document's page count is
    // not written here; TakeCardCount does that when the page is left.
    m_pCount->setRange(0, counts.back());
    m_pCount->setValue(qb::cardCountAtLeast(counts, m_pCount->value()));
}

void CAssistent_Kart0::OnHotTrack(int format)
{
    // The index before and after is compared so that the label is only filled again when the mouse
    // reaches another article.
    const int before = m_choices.m_nInfoArticle;
    HotTrackCardFormat(m_choices, Doc(), format);
    if (before != m_choices.m_nInfoArticle)
        ShowInfo();
}

void CAssistent_Kart0::StepCount(int direction)
{
    // StepCardCount has already stored the page count in the document; what remains is to show the
    // returned number of cards.
    const int v = StepCardCount(Doc(), m_pCount->value(), direction);
    const QSignalBlocker block(m_pCount);
    m_pCount->setValue(v);
}

bool CAssistent_Kart0::TakeCardCount()
{
    // The qualified name is needed, as the member of the same name hides the free function. A box
    // not made yet gives an empty text, which is refused like any other text without a number.
    if (qb::wizard::TakeCardCount(Doc(), m_pCount ? m_pCount->text() : QString()))
        return true;
    ShowError(ZeroCardsMessage(Doc()));
    return false;
}

int CAssistent_Kart0::OnWizardNext() { return TakeCardCount() ? kDefaultStep : kStay; }

bool CAssistent_Kart0::OnQueryCancel()
{
    if (!CCardWizardPage::OnQueryCancel())
        return false;
    Doc().m_bScrapbook = false;
    // Leaving by Cancel on this page still takes over the count. A refused count returns false,
    // the same answer as a refusal by the base class.
    return TakeCardCount();
}

void CAssistent_Kart0::OnDesignFreely()
{
    // Closes the wizard with format and page count in the document and without making any cards.
    if (TakeCardCount())
        Sheet()->DestroySheet();
}

void CAssistent_Kart0::OnUseWizard()
{
    // Goes through the same check as Next, so the design page is not reached with a count the
    // format does not sell.
    if (TakeCardCount())
        Sheet()->SetActivePage(CAssisten_Kart::kThemePage);
}

// --- design ---------------------------------------------------------------------

CAssistent_Kart1::CAssistent_Kart1(CDrelmoDoc *doc) : CCardWizardPage(doc, TextKey::Ass_Kart1Caption) {}

void CAssistent_Kart1::OnInitPage()
{
    const CDrelmoDoc &d = Doc();
    AddText(Text(d, TextKey::Ass_Kart1Welcome), QRect(15, 5, 385, 30), Font::Title, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart1Text1)), QRect(15, 35, 435, 55), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    // Laid out as the book's design page: the tree under its heading and how
    // to use it, the gallery link under a second heading, the two previews
    // under theirs.
    AddText(Text(d, TextKey::Ass_Kart1Text4), QRect(11, 96, 220, 20), Font::Caption, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart1Text3)), QRect(11, 116, 600, 32), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart1Text4), QRect(11, 458, 220, 18), Font::Caption, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart1Text5), QRect(255, 149, 295, 18), Font::Caption, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart1Text6), QRect(255, 167, 295, 17), Font::Body, Qt::AlignCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart1Text7), QRect(255, 336, 295, 17), Font::Body, Qt::AlignCenter | Qt::TextWordWrap);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setGeometry(11, 152, 220, 300);
    auto *link = AddLink(d.m_pTexts.get(), Text(d, TextKey::Ass1LinkText), Text(d, TextKey::Ass1Link), QRect(11, 478, 300, 18));
    // A link without a web address to go to is not offered.
    link->setVisible(Text(d, TextKey::Ass1Link).startsWith(QLatin1String("http")));
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // While OnSetActive refills the tree, changes of the current item are no choice by the
        // user and must not reach the document.
        if (!item || m_bFilling)
            return;
        // A category is no design. Making its first child current calls this handler again, and
        // that second call selects the design.
        if (item->childCount() > 0) {
            m_pTree->setCurrentItem(item->child(0));
            return;
        }
        SelectTheme(item->data(0, Qt::UserRole).toInt());
    });
    LoadPreviews();
}

void CAssistent_Kart1::LoadPreviews()
{
    m_front = qb::loadImageFile(CardThemeFile(Doc(), m_nTheme, true));
    m_inside = qb::loadImageFile(CardThemeFile(Doc(), m_nTheme, false));
    update();
}

void CAssistent_Kart1::SelectTheme(int theme)
{
    // When the design is refused, m_nTheme and the previews stay with the last accepted one.
    if (!ChooseCardTheme(Doc(), theme))
        return;
    m_nTheme = theme;
    LoadPreviews();
}

void CAssistent_Kart1::OnSetActive()
{
    CCardWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // The design to select again is noted before the tree is emptied and filled with new items.
    const int keep = m_nTheme;
    m_bFilling = true;
    m_pTree->clear();
    QTreeWidgetItem *select = nullptr;
    const int none = NoneTheme(Doc());
    if (none >= 0) {
        auto *item = new QTreeWidgetItem(m_pTree, {Doc().m_themes[none].m_strName});
        // The theme's index travels in the item's user data, since the position in the tree says
        // nothing about it.
        item->setData(0, Qt::UserRole, none);
        if (none == keep)
            select = item;
    }
    for (const ThemeCategory &cat : ThemeTree(Doc())) {
        auto *parent = new QTreeWidgetItem(m_pTree, {cat.name});
        for (int k : cat.themes) {
            auto *child = new QTreeWidgetItem(parent, {Doc().m_themes[k].m_strName});
            child->setData(0, Qt::UserRole, k);
            if (k == keep)
                select = child;
        }
    }
    m_pTree->expandAll();
    // Filling ends before an item is made current, so that the selection below runs through
    // SelectTheme. That checks the remembered design against the document's format, which may have
    // changed since the last visit.
    m_bFilling = false;
    // When the remembered design is not in the tree, the first top-level item is taken; if that is
    // a category, the handler moves on to its first child.
    if (!select && m_pTree->topLevelItemCount() > 0)
        select = m_pTree->topLevelItem(0);
    if (select)
        m_pTree->setCurrentItem(select);
    // Needed even when no design was selected, because the preview files depend on the document's
    // format as well.
    LoadPreviews();
}

void CAssistent_Kart1::paintEvent(QPaintEvent *event)
{
    CCardWizardPage::paintEvent(event);
    QPainter p(this);
    const QRect boxes[2] = {QRect(255, 185, 295, 140), QRect(255, 355, 295, 140)};
    const QImage *pictures[2] = {&m_front, &m_inside};
    // The inset of the inside picture places the fold line in both boxes.
    QPoint inset(0, 0);
    for (int i = 1; i >= 0; --i) {
        const QRect &b = boxes[i];
        // A picture that is null leaves its box with the frame alone.
        if (!pictures[i]->isNull()) {
            const QSize s = pictures[i]->size().scaled(b.size(), Qt::KeepAspectRatio);
            const QRect r(b.x() + (b.width() - s.width()) / 2, b.y() + (b.height() - s.height()) / 2, s.width(), s.height());
            p.drawImage(r, *pictures[i]);
            if (i == 1)
                inset = QPoint(r.x() - b.x(), r.y() - b.y());
        }
        p.setPen(kPageFrame);
        // drawRect paints one pixel beyond the given width and height, so the rectangle is reduced
        // by one to stay inside the box.
        p.drawRect(b.adjusted(0, 0, -1, -1));
    }
    const int folding = cardFormat(Doc()).m_nFolding;
    p.setPen(kPageFrame);
    for (const QRect &b : boxes) {
        // A folding of 2 gives a horizontal line at half height and 1 a vertical line at half
        // width. The inset ends the line at the picture's edge: for a picture 200 wide in the 295
        // box it is 47, so the line runs from 47 to 247.
        if (folding == 2)
            p.drawLine(b.x() + inset.x(), b.y() + b.height() / 2, b.x() + b.width() - inset.x() - 1, b.y() + b.height() / 2);
        else if (folding == 1)
            p.drawLine(b.x() + b.width() / 2, b.y() + inset.y(), b.x() + b.width() / 2, b.y() + b.height() - inset.y() - 1);
    }
}

// --- recipient names ----------------------------------------------------------------

CAssistent_Kart2::CAssistent_Kart2(CDrelmoDoc *doc) : CCardWizardPage(doc, TextKey::Ass_Kart2Caption) {}

void CAssistent_Kart2::OnInitPage()
{
    const CDrelmoDoc &d = Doc();
    AddText(Text(d, TextKey::Ass_Kart2Welcome), QRect(15, 5, 385, 30), Font::Title, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart2Text1)), QRect(15, 35, 450, 55), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart2Text3), QRect(11, 117, 400, 22), Font::Body, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart2Text7), QRect(286, 117, 320, 22), Font::Body, Qt::AlignVCenter);
    AddText(Text(d, TextKey::Ass_Kart2Text4), QRect(286, 470, 320, 18), Font::Body, Qt::AlignVCenter);
    AddBox(QRect(286, 195, 324, 270));
    AddText(Text(d, TextKey::Ass_Kart2Text15), QRect(296, 200, 310, 30), Font::Caption,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart2Text16)), QRect(296, 235, 310, 220), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    m_pNames = new QListWidget(this);
    m_pNames->setGeometry(11, 142, 258, 369);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setGeometry(285, 142, 324, 22);
    auto *insert = new QPushButton(Text(d, TextKey::Ass_Kart2Text8), this);
    insert->setGeometry(285, 170, 158, 22);
    auto *remove = new QPushButton(Text(d, TextKey::Ass_Kart2Text9), this);
    remove->setGeometry(453, 170, 158, 22);
    auto *import = new QPushButton(Text(d, TextKey::Ass_Kart2Text5), this);
    import->setGeometry(285, 490, 324, 22);
    // The list and the edit box drive each other: choosing a row fills the box, and typing in the
    // box renames the row. m_bNameSelected keeps the first from setting off the second.
    connect(m_pNames, &QListWidget::currentRowChanged, this, &CAssistent_Kart2::OnNameSelected);
    connect(m_pEdit, &QLineEdit::textChanged, this, &CAssistent_Kart2::OnNameEdited);
    connect(insert, &QPushButton::clicked, this, &CAssistent_Kart2::OnInsertName);
    connect(remove, &QPushButton::clicked, this, &CAssistent_Kart2::OnDeleteName);
    connect(import, &QPushButton::clicked, this, &CAssistent_Kart2::OnImportNames);
}

void CAssistent_Kart2::OnSetActive()
{
    CCardWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
}

QStringList CAssistent_Kart2::Names() const
{
    QStringList names;
    // A page that was never opened has no list widget and gives an empty list.
    for (int i = 0; m_pNames && i < m_pNames->count(); ++i)
        names << m_pNames->item(i)->text();
    return names;
}

void CAssistent_Kart2::OnNameSelected(int row)
{
    if (row < 0 || row == m_nSelectedName)
        return;
    // setText calls OnNameEdited at once, while m_nSelectedName still points to the previous row.
    // Without the flag cleared, that row would take over the new row's name. For the same reason
    // the index is changed only after setText.
    m_bNameSelected = false;
    m_pEdit->setText(m_pNames->item(row)->text());
    m_nSelectedName = row;
    m_bNameSelected = true;
}

void CAssistent_Kart2::OnNameEdited(const QString &text)
{
    // An empty box is not copied into the list, so clearing it to type something else does not
    // blank the selected name.
    if (!text.isEmpty() && m_nSelectedName >= 0 && m_bNameSelected && m_nSelectedName < m_pNames->count())
        m_pNames->item(m_nSelectedName)->setText(text);
}

void CAssistent_Kart2::OnInsertName()
{
    const QString text = m_pEdit->text();
    if (text.isEmpty())
        return;
    // The selected name must not follow the edit box while it is emptied.
    m_bNameSelected = false;
    // The list reads in card order: a new name goes on the next card.
    m_pNames->addItem(text);
    // With m_bNameSelected off, whatever is typed next belongs to no row until another one is
    // selected.
    m_pEdit->clear();
}

void CAssistent_Kart2::OnDeleteName()
{
    if (m_nSelectedName >= 0 && m_nSelectedName < m_pNames->count()) {
        // takeItem moves the current row to a neighbour, and OnNameSelected would then pick that
        // name up as if the user had chosen it.
        const QSignalBlocker block(m_pNames);
        // takeItem hands the item over to the caller, which has to delete it.
        delete m_pNames->takeItem(m_nSelectedName);
        m_pNames->setCurrentRow(-1);
        // Without a remembered row, a second click on the delete button removes nothing until a
        // name is selected again.
        m_nSelectedName = -1;
    }
    m_bNameSelected = false;
    m_pEdit->clear();
}

void CAssistent_Kart2::OnImportNames()
{
    qb::FileDialogRequest req;
    req.defaultExtension = QStringLiteral("txt");
    req.filter = Text(Doc(), TextKey::Ass4Text10) + QStringLiteral("(txt)|*.txt|") + Text(Doc(), TextKey::Ass4Text11) +
                 QStringLiteral("|*.*|");
    // The project's folder; a project not saved yet is in the projects folder.
    if (!Doc().m_strPathName.isEmpty())
        req.initialName = QFileInfo(Doc().m_strPathName).absolutePath() + QLatin1Char('/');
    else if (!Doc().m_strWorkFolder.isEmpty())
        req.initialName = Doc().m_strWorkFolder + QLatin1Char('/');
    const QString path = qb::openFileDialog(req);
    if (path.isEmpty())
        return;
    QStringList names;
    // The names go into a list of their own first, so a file that cannot be read leaves the shown
    // names as they were.
    if (!ImportNamesFile(path, names)) {
        qb::messageBox(Text(Doc(), TextKey::Ass_Kart2Text12), QLatin1String(CDrelmoDoc::kAppTitle));
        return;
    }
    const QSignalBlocker block(m_pNames);
    // An import replaces the names already listed and does not add to them. Signals are blocked
    // because emptying and filling the list changes the current row.
    m_pNames->clear();
    m_pNames->addItems(names);
    // The remembered position no longer names an item of the new list.
    m_pNames->setCurrentRow(-1);
    m_nSelectedName = -1;
    m_bNameSelected = false;
}

int CAssistent_Kart2::OnWizardNext()
{
    // The page count changes only on a yes. For a list without names, AdaptCardCount asks nothing.
    const CardCountAdaption a = AdaptCardCount(Doc(), m_pNames ? m_pNames->count() : 0);
    if (a.ask == CardCountAdaption::MoreCards && askYes(Text(Doc(), TextKey::Ass_Kart2Text13)))
        Doc().m_nPageCount = a.pages;
    else if (a.ask == CardCountAdaption::FewerCards && askYes(Text(Doc(), TextKey::Ass_Kart2Text14)))
        Doc().m_nPageCount = a.pages;
    // Independent of the question above: when the most cards sold are already chosen, nothing is
    // asked, yet the surplus names are still reported. The wizard moves on in every case.
    if (a.capped)
        qb::messageBox(FormatText(LineBreaks(Text(Doc(), TextKey::Ass_Kart2Text11)), {a.maxCards}),
                       QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Information);
    return kDefaultStep;
}

// --- layout, pictures and texts -----------------------------------------------------

CAssistent_Kart3::CAssistent_Kart3(CDrelmoDoc *doc) : CCardWizardPage(doc, TextKey::Ass_Kart3Caption) {}

CAssistent_Kart3::~CAssistent_Kart3()
{
    // The paths this page reported as damaged leave the document's record of reported pictures
    // together with the page.
    for (const QString &path : std::as_const(m_toldDamaged))
        Doc().m_damagedPicturesTold.remove(path);
}

void CAssistent_Kart3::OnInitPage()
{
    const CDrelmoDoc &d = Doc();
    AddText(Text(d, TextKey::Ass_Kart3Welcome), QRect(15, 5, 385, 30), Font::Title, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart3Text1)), QRect(15, 35, 450, 55), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    m_pOutside = new QPushButton(Text(d, TextKey::Ass_Kart3Text6), this);
    m_pOutside->setGeometry(11, 489, 135, 23);
    m_pOutside->setCheckable(true);
    m_pInside = new QPushButton(Text(d, TextKey::Ass_Kart3Text7), this);
    m_pInside->setGeometry(476, 489, 135, 23);
    m_pInside->setCheckable(true);
    connect(m_pOutside, &QPushButton::clicked, this, &CAssistent_Kart3::OnOutside);
    connect(m_pInside, &QPushButton::clicked, this, &CAssistent_Kart3::OnInside);
}

QString CAssistent_Kart3::ThemeFile(bool cover) const { return CardThemeFile(Doc(), Doc().m_nTheme, cover); }

void CAssistent_Kart3::OnSetActive()
{
    CCardWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // A one-sided format has no inside to switch to, so both side buttons are hidden.
    const bool twoSided = cardFormat(Doc()).m_bDoublePage;
    m_pOutside->setChecked(true);
    m_pInside->setChecked(false);
    m_pOutside->setVisible(twoSided);
    m_pInside->setVisible(twoSided);
    m_bOutside = true;
    // The layouts must be found first, because the placeholders take their position and size from
    // the layout frames.
    FindCardLayouts(m_choices, Doc());
    // Placeholders and click regions are made here for the first three of a layout's five frames.
    for (int n = 1; n <= 3; ++n)
        MakePlaceholders(n);
    LoadBackgrounds();
}

// Slots 0 to 9 are pictures and 10 to 19 texts; in each ten, the first five lie outside and the
// rest inside. Slot 17 is thus a text in frame 2 of the inside layout. An empty rectangle is
// returned when the side has no layout.
QRect CAssistent_Kart3::FrameRect(int slot, const CardPreviewBox &box) const
{
    const bool inside = (slot % 10) >= 5;
    const int layout = inside ? m_choices.m_nInsideLayout : m_choices.m_nOutsideLayout;
    if (layout < 0 || layout >= Doc().m_layouts.size())
        return QRect();
    const LayoutRecord &l = Doc().m_layouts[layout];
    const int k = slot % 5;
    if (slot < 10) {
        const PictureFrameRecord &f = l.m_imageFrames[size_t(k)];
        return CardFrameRect(box, f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight);
    }
    const TextFrameRecord &f = l.m_textFrames[size_t(k)];
    return CardFrameRect(box, f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight);
}

void CAssistent_Kart3::MakePlaceholders(int frame)
{
    const QSize ref = qb::imageFileSize(ThemeFile(false));
    const CardPreviewBox box = CardPreview(ref.width(), ref.height());
    const int k = frame - 1;
    // One frame number covers four slots: frame 1 means slots 0 and 5 for the pictures and 10 and
    // 15 for the texts, outside and inside.
    for (int slot : {k, k + 5, k + 10, k + 15}) {
        const bool picture = slot < 10;
        const bool inside = (slot % 10) >= 5;
        const int e = slot % 10;
        // A slot the user has filled keeps its image, so returning to the page does not cover it
        // with a placeholder.
        if ((picture ? m_choices.m_strPicture[e] : m_choices.m_strText[e]).size() != 0)
            continue;
        if (inside && m_choices.m_nInsideLayout == -1)
            continue;
        const QRect r = FrameRect(slot, box);
        // A frame without size loses both image and region, so it is neither painted nor found by
        // SlotAt.
        if (r.width() <= 0 || r.height() <= 0) {
            m_slotImage[size_t(slot)] = QImage();
            m_slotRegion[size_t(slot)] = QRect();
            continue;
        }
        QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(picture ? QColor(255, 255, 255, 150) : QColor(192, 192, 192, 150));
        QPainter p(&img);
        p.setPen(Qt::black);
        p.drawRect(1, 1, r.width() - 3, r.height() - 3);
        const QString caption = LineBreaks(Text(Doc(), picture ? TextKey::Ass_Kart3Text5 : TextKey::Ass_Kart3Text4));
        // The caption starts a third of the way down. For pictures it may shrink further than for
        // texts and only has to fit in width.
        drawFittedText(p, QRect(0, r.height() / 3, r.width(), r.height() - r.height() / 3), caption,
                       QStringLiteral("Arial"), QColor(0, 0, 0, 150), picture ? 5 : 8, picture);
        // Painting ends before the image is copied to its slot, so no painter is active on the
        // data the two copies share.
        p.end();
        m_slotImage[size_t(slot)] = img;
        m_slotRegion[size_t(slot)] = r;
    }
}

void CAssistent_Kart3::LoadBackgrounds()
{
    m_outsideImage = qb::loadImageFile(ThemeFile(true));
    m_insideImage = qb::loadImageFile(ThemeFile(false));
    update();
}

void CAssistent_Kart3::paintEvent(QPaintEvent *event)
{
    CCardWizardPage::paintEvent(event);
    QPainter p(this);
    // An outside picture that did not load has width and height 0, for which CardPreview returns
    // the full box.
    const CardPreviewBox box = CardPreview(m_outsideImage.width(), m_outsideImage.height());
    const QRect preview = box.rect();
    const QImage &bg = m_bOutside ? m_outsideImage : m_insideImage;
    if (!bg.isNull())
        p.drawImage(preview, bg);
    else
        p.fillRect(preview, Qt::white);
    const int first = m_bOutside ? 0 : 5;
    for (int k = 0; k < 5; ++k) {
        // For each frame the picture is drawn before the text, as with slots 1 and 11, so the text
        // lies on top of its own picture.
        for (int slot : {first + k, first + k + 10}) {
            const QImage &img = m_slotImage[size_t(slot)];
            if (img.isNull())
                continue;
            // Only the position is taken from the layout; the image is drawn in the size it was
            // made with.
            const QRect r = FrameRect(slot, box);
            const bool inside = (slot % 10) >= 5;
            const int layout = inside ? m_choices.m_nInsideLayout : m_choices.m_nOutsideLayout;
            float angle = 0;
            if (layout >= 0 && layout < Doc().m_layouts.size())
                angle = slot < 10 ? Doc().m_layouts[layout].m_imageFrames[size_t(k)].m_fAngle
                                  : Doc().m_layouts[layout].m_textFrames[size_t(k)].m_fAngle;
            p.save();
            const QPointF centre(r.x() + img.width() / 2.0, r.y() + img.height() / 2.0);
            // The shift to the centre and back makes the image turn in place instead of around the
            // page's corner. save and restore keep the turn from reaching the next slot.
            p.translate(centre);
            p.rotate(int(angle));
            p.translate(-centre);
            p.drawImage(r.topLeft(), img);
            p.restore();
        }
    }
    const FormatRecord &f = cardFormat(Doc());
    // Names the two halves of a folded outside. A format of -1 would be read as format 0 by
    // cardFormat, so it is excluded here.
    if (m_bOutside && Doc().m_nFormat != -1 && f.m_nFolding != 0) {
        QFont label(QStringLiteral("Arial"));
        label.setPointSize(10);
        p.setFont(label);
        p.setPen(QColor(0, 0, 0, 150));
        const QString front = Text(Doc(), TextKey::Ass2Text3), back = Text(Doc(), TextKey::Ass2Text4);
        // With a vertical fold the front label stands above the left half and the back label above
        // the right half.
        if (f.m_nFolding == 1) {
            p.drawText(QRect(preview.x(), preview.y() - 18, box.W / 2, 18), Qt::AlignCenter, front);
            p.drawText(QRect(preview.x() + box.W / 2, preview.y() - 18, box.W / 2, 18), Qt::AlignCenter, back);
        } else {
            p.save();
            p.translate(preview.x() - 4, preview.y());
            // After the turn, x runs down the page and y to the left, so both labels stand left of
            // the preview, the front beside the upper half and the back beside the lower one.
            p.rotate(90);
            p.drawText(QRect(0, 0, box.H / 2, 18), Qt::AlignCenter, front);
            p.drawText(QRect(box.H / 2, 0, box.H / 2, 18), Qt::AlignCenter, back);
            p.restore();
        }
    }
    if (m_bOutside && f.m_strCode == QLatin1String("K18")) {
        // The imprint strip at the foot of the outside.
        const QRect strip(preview.x(), 390 + box.offY, box.W, 70);
        p.fillRect(strip, QColor(255, 255, 255, 200));
        p.setPen(QColor(0, 0, 0, 150));
        p.setFont(QFont(QStringLiteral("Arial"), 8));
        p.drawText(strip, Qt::AlignCenter, QStringLiteral("quenbrook"));
    }
    p.setPen(Qt::black);
    p.drawRect(preview.adjusted(0, 0, -1, -1));
    if (f.m_nFolding == 1)
        p.drawLine(preview.x() + box.W / 2, preview.y(), preview.x() + box.W / 2, preview.y() + box.H);
    else if (f.m_nFolding == 2)
        p.drawLine(preview.x(), preview.y() + box.H / 2, preview.x() + box.W, preview.y() + box.H / 2);
}

void CAssistent_Kart3::OnOutside()
{
    if (!m_bOutside) {
        m_bOutside = true;
        update();
    }
    // A click switches a checkable button by itself, so clicking the active one would leave
    // neither checked. Both states are therefore set on each click, even when the side does not
    // change.
    m_pOutside->setChecked(true);
    m_pInside->setChecked(false);
}

void CAssistent_Kart3::OnInside()
{
    if (m_bOutside) {
        m_bOutside = false;
        update();
    }
    m_pOutside->setChecked(false);
    m_pInside->setChecked(true);
}

int CAssistent_Kart3::SlotAt(QPoint point) const
{
    // Runs from the highest slot down, so texts are tested before pictures and a click where both
    // overlap edits the text.
    for (int slot = kSlots - 1; slot >= 0; --slot) {
        const bool outsideSlot = (slot % 10) < 5;
        // Slots of the side not shown are passed over, although their regions may cover the same
        // place.
        if (outsideSlot != m_bOutside)
            continue;
        const QRect &r = m_slotRegion[size_t(slot)];
        if (!r.isEmpty() && r.contains(point))
            return slot;
    }
    return -1;
}

void CAssistent_Kart3::mousePressEvent(QMouseEvent *event)
{
    const int slot = SlotAt(event->position().toPoint());
    // A click beside the slots is left to the base class.
    if (slot < 0) {
        CCardWizardPage::mousePressEvent(event);
        return;
    }
    EditSlot(slot);
}

bool CAssistent_Kart3::SetSlotPicture(int slot, const QString &path)
{
    if (slot < 0 || slot >= 10)
        return false;
    // A damaged picture (cut short, its data corrupt) is taken and told now,
    // in the words of the designer and the book wizard; the cards hold it
    // marked as a missing picture, and making them says nothing more.
    QString damaged;
    const qb::PictureStatus status = Doc().JudgeChosenPicture(path, damaged);
    // The file is loaded only when it was judged good. An empty picture together with a damage
    // text therefore marks the damaged case, which is accepted below, while an empty picture
    // without one is refused.
    const QImage picture = damaged.isEmpty() && status.ok() ? qb::loadImageFile(path) : QImage();
    if (damaged.isEmpty() && (picture.isNull() || picture.width() == 0)) {
        // A picture nobody can show would only leave an empty frame on every card.
        qb::messageBox(Text(Doc(), TextKey::Ass_Kart3Text10) + QLatin1String("\n\n") + path,
                       QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    if (!damaged.isEmpty()) {
        // Remembered for the destructor, which removes the path from the document's record.
        m_toldDamaged << path;
        qb::messageBox(damaged, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    }
    m_choices.m_strPicture[slot] = path;
    const QImage &old = m_slotImage[size_t(slot)];
    // The new image takes over the size of the one it replaces, or the region's size when the slot
    // has none. The numbers are read before the assignment below, because old refers to the slot's
    // own image.
    const int bw = old.isNull() ? m_slotRegion[size_t(slot)].width() : old.width();
    const int bh = old.isNull() ? m_slotRegion[size_t(slot)].height() : old.height();
    if (bw > 0 && bh > 0 && picture.isNull()) {
        // The slot shows the damaged picture as the designer's page shows it:
        // the grey of a missing picture, here with what is wrong with it.
        QImage img(bw, bh, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(200, 200, 200, 150));
        QPainter p(&img);
        p.setPen(Qt::black);
        p.drawRect(1, 1, bw - 3, bh - 3);
        drawFittedText(p, QRect(0, 0, bw, bh), Doc().PictureFaultText(status), QStringLiteral("Arial"),
                       QColor(0, 0, 0, 200), 5, true);
        p.end();
        m_slotImage[size_t(slot)] = img;
    } else if (bw > 0 && bh > 0) {
        QImage img(bw, bh, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        const float rb = float(bh) / float(bw), rp = float(picture.height()) / float(picture.width());
        // The picture fills the slot and what stands out is cut off evenly. In a 100 x 100 slot, a
        // 200 x 100 picture has rp 0.5 and is drawn 200 wide from x = -50.
        if (rb > rp) {
            const int w = int(bh / rp);
            p.drawImage(QRect((bw - w) / 2, 0, w, bh), picture);
        } else {
            const int h = int(bw * rp);
            p.drawImage(QRect(0, (bh - h) / 2, bw, h), picture);
        }
        p.end();
        m_slotImage[size_t(slot)] = img;
    }
    update();
    return true;
}

void CAssistent_Kart3::SetSlotText(int k, const QString &text, const QString &font, COLORREF colour)
{
    // k counts the texts alone, from 0 to 9; the matching image and region are at k + 10.
    if (k < 0 || k >= 10)
        return;
    m_choices.m_strText[k] = text;
    m_choices.m_strFont[k] = font;
    m_choices.m_crText[k] = colour;
    const int slot = k + 10;
    const QImage &old = m_slotImage[size_t(slot)];
    const int w = old.isNull() ? m_slotRegion[size_t(slot)].width() : old.width();
    const int h = old.isNull() ? m_slotRegion[size_t(slot)].height() : old.height();
    if (w > 0 && h > 0) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(Qt::black);
        p.drawRect(1, 1, w - 3, h - 3);
        // The colour holds red in the lowest byte, then green, then blue, so 0xFF8000 splits into
        // red 0, green 128 and blue 255.
        drawFittedText(p, QRect(0, 0, w, h), text, font,
                       QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)), 8, false);
        p.end();
        m_slotImage[size_t(slot)] = img;
    }
    update();
}

void CAssistent_Kart3::EditSlot(int slot)
{
    if (slot < 10) {
        qb::FileDialogRequest req;
        req.defaultExtension = QStringLiteral("txt");
        req.filter = Text(Doc(), TextKey::Ass_Kart3Text8) +
                     QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif,dqh)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif;*.dqh|") +
                     Text(Doc(), TextKey::Ass_Kart3Text9) + QStringLiteral("|*.*|");
        req.initialName = PictureDialogFolder(m_choices.m_strPicture[slot]);
        const QString path = qb::openFileDialog(req);
        // A dialog closed without a file leaves the slot's picture as it is.
        if (!path.isEmpty())
            SetSlotPicture(slot, path);
        return;
    }
    const int k = slot - 10;
    // The wizards' one text dialog; for cards it offers the name placeholder.
    CAssistentText dialog(&Doc(), this);
    // The dialog works on copies of the slot's text, font and colour, which are written back only
    // when it is accepted.
    dialog.m_strText = m_choices.m_strText[k];
    dialog.m_strFont = m_choices.m_strFont[k];
    dialog.m_crText = m_choices.m_crText[k];
    if (dialog.exec() == QDialog::Accepted) {
        // Card texts keep plain line breaks, as the card preview and generator read them.
        QString text = dialog.m_strText;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        SetSlotText(k, text, dialog.m_strFont, dialog.m_crText);
    }
}

// --- last page -------------------------------------------------------------------------

CAssistent_Kart4::CAssistent_Kart4(CDrelmoDoc *doc) : CCardWizardPage(doc, TextKey::Ass_Kart4Caption) {}

void CAssistent_Kart4::OnInitPage()
{
    const CDrelmoDoc &d = Doc();
    AddText(Text(d, TextKey::Ass_Kart4Text1), QRect(15, 5, 385, 30), Font::Title, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart4Text2)), QRect(15, 35, 450, 55), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart4Finished), QRect(11, 100, 389, 22), Font::Caption, Qt::AlignVCenter);
    AddText(LineBreaks(Text(d, TextKey::Ass_Kart4Quality)), QRect(11, 122, 600, 54), Font::Body,
            Qt::AlignVCenter | Qt::TextWordWrap);
    AddText(Text(d, TextKey::Ass_Kart4Question), QRect(11, 180, 599, 22), Font::Caption, Qt::AlignVCenter);
    const TextKey keys[3] = {TextKey::Ass4Buttonwork, TextKey::Ass4Buttonpreview, TextKey::Ass4Buttonorder};
    // The buttons stand at x = 62, 230 and 398, and the index also picks the handler, so the order
    // of keys and handlers has to match.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(Text(d, keys[i]), this);
        b->setGeometry(62 + 168 * i, 215, 150, 23);
        b->setObjectName(QStringLiteral("card%1").arg(i));
        connect(b, &QPushButton::clicked, this, i == 0 ? &CAssistent_Kart4::OnEdit
                                                 : i == 1 ? &CAssistent_Kart4::OnPreview
                                                          : &CAssistent_Kart4::OnAddToCart);
    }
    auto *notice = new QLabel(this);
    notice->setGeometry(146, 299, 341, 150);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    notice->setStyleSheet(QStringLiteral("background: white; color: rgb(70,69,69); padding: 8px;"));
    // The two label lines place their words under the three indicators by
    // their blanks, so they keep every blank.
    auto kept = [&](TextKey key) {
        // The text is escaped before the markup goes around it, so a "<" in it is shown and not
        // read as a tag.
        return QStringLiteral("<span style=\"white-space:pre\">") + Text(d, key).toHtmlEscaped() +
               QStringLiteral("</span>");
    };
    // Escaping comes before the line breaks are replaced; the other way round, the inserted "<br>"
    // would itself be escaped and shown as text.
    const QString body =
        LineBreaks(Text(d, TextKey::Ass_Kart4Notice)).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    notice->setText(QStringLiteral("<b>") + Text(d, TextKey::Ass_Kart4NoticeTitle).toHtmlEscaped() +
                    QStringLiteral("</b><br>") + body + QStringLiteral("<br><br>") + kept(TextKey::Ass_Kart4Marks) +
                    QStringLiteral("<br>") + kept(TextKey::Ass_Kart4MarksWord));
    // The three quality indicators under their labels: good, medium, poor.
    const int icons[3] = {IconQualityGood, IconQualityMedium, IconQualityPoor};
    for (int i = 0; i < 3; ++i) {
        auto *icon = new QLabel(this);
        icon->setPixmap(QPixmap::fromImage(QualityIcon(icons[i])));
        // The icons stand at x = 175, 267 and 359, fixed positions that go with the blanks in the
        // label lines, so text and numbers have to be changed together.
        icon->setGeometry(175 + 92 * i, 428, 16, 16);
    }
}

void CAssistent_Kart4::OnSetActive()
{
    CCardWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack);
}

int CAssistent_Kart4::OnWizardBack()
{
    // Going back drops the pages already made and clears m_bWizardFinished, so changed choices
    // lead to new cards on the next visit.
    RestartCardProject(Doc());
    return kDefaultStep;
}

bool CAssistent_Kart4::GenerateCards()
{
    auto *sheet = cardSheet(this);
    if (!sheet)
        return false;
    // The names page may never have been opened; the cards are then made without names and the
    // placeholders disappear from the texts.
    const QStringList names = sheet->NamesPage()->IsCreated() ? sheet->NamesPage()->Names() : QStringList();
    // The qualified name reaches the free function that this member hides. False means that the
    // user cancelled.
    return qb::wizard::GenerateCards(Doc(), sheet->LayoutPage()->m_choices, names).done;
}

void CAssistent_Kart4::OnEdit()
{
    if (!Doc().m_bWizardFinished) {
        // Set before the cards are made, because a cancel clears the flag through
        // RestartCardProject; set afterwards, it would mark a cancelled project as finished.
        Doc().m_bWizardFinished = true;
        GenerateCards();
    }
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

void CAssistent_Kart4::OnPreview()
{
    // Cards made by an earlier click are used again, so a preview followed by an order makes them
    // only once.
    if (!Doc().m_bWizardFinished) {
        Doc().m_bWizardFinished = true;
        // After a cancel the page stays open and the flag is cleared, so the next click starts
        // over.
        if (!GenerateCards())
            return;
    }
    ++m_nPreviewsShown;
    if (auto *sheet = cardSheet(this); sheet && sheet->showPreview)
        sheet->showPreview();
}

void CAssistent_Kart4::OnAddToCart()
{
    if (!Doc().m_bWizardFinished) {
        Doc().m_bWizardFinished = true;
        if (!GenerateCards())
            return;
    }
    ++m_nCartAdds;
    // Without a handler for the cart, the gap is reported and the sheet still closes with the
    // finish result.
    if (auto *sheet = cardSheet(this); sheet && sheet->addToCart) {
        // A cart that did not take the cards leaves the user here.
        if (!sheet->addToCart())
            return;
    } else {
        qb::reportMissingSeam("CAssisten_Kart::addToCart");
    }
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

// --- sheet -------------------------------------------------------------------------------

CAssisten_Kart::CAssisten_Kart(const QString &caption, CDrelmoDoc *doc, QWidget *parent, int firstPage)
    : CWizardSheet(caption, parent, firstPage), m_pDoc(doc)
{
    // The order of these calls fixes the page indexes, and CAssisten_Kart::kThemePage, which the
    // first page jumps to, has to agree with it.
    AddPage(new CAssistent_Kart0(doc));
    AddPage(new CAssistent_Kart1(doc));
    AddPage(new CAssistent_Kart2(doc));
    AddPage(new CAssistent_Kart3(doc));
    AddPage(new CAssistent_Kart4(doc));
    Button(kIdCancel)->setText(Text(*doc, TextKey::ButtonAssCancel));
    Button(kIdHelp)->setText(Text(*doc, TextKey::ButtonHelp));
    Button(kIdBack)->setText(Text(*doc, TextKey::ButtonBack));
    Button(kIdNext)->setText(Text(*doc, TextKey::ButtonNext));
    Button(kIdFinish)->setText(Text(*doc, TextKey::ButtonFinish));
    resize(625, 603);
    // Help opens the language's help page (the one lookup every Help uses).
    connect(this, &CWizardSheet::HelpRequested, this, [doc] {
        // The document is held as a plain pointer, so it must outlive the sheet; the connection
        // itself ends with the sheet.
        qb::openHelp(doc->m_pTexts.get(), doc->m_strResFolder, Text(*doc, TextKey::LanguageHelp));
    });
}
