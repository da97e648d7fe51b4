/*
 * Shows and changes the basic properties of a book, calendar, poster or card project. The
 * constructor builds one set of controls, and OnInitDialog fills, relabels or hides them by
 * product type, so the count list holds page or card numbers, calendar years or poster sizes. The
 * handlers write format, start and poster size into the document at once, before OK, and refill
 * the lists that depend on them. Page number settings stay in members of the dialog, and accept
 * hands out the count as text and loads the holidays.
 */
#include "panels/BuchProterity.h"

#include "document/CardCounts.h"
#include "document/DrelmoDoc.h"
#include "pages/BookPages.h"
#include "pages/ProductType.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>

#include <algorithm>

namespace {

// One picker shared by all dialogs, created on first use. It is empty until SetDesignPicker is
// called, and OnChangeDesign treats an empty picker like a cancelled choice.
CBuchProterity::DesignPicker &designPicker()
{
    static CBuchProterity::DesignPicker picker;
    return picker;
}

// Selects the entry with this text; the last entry when none has it.
void selectText(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text, Qt::MatchExactly);
    // In an empty combo count() - 1 is -1, which means no selection.
    combo->setCurrentIndex(i >= 0 ? i : combo->count() - 1);
}

const QColor kInfoFill(193, 210, 230);
const QColor kInfoFrame(132, 165, 206);
const QColor kInfoText(0, 85, 160);

} // namespace

void CBuchProterity::SetDesignPicker(DesignPicker picker) { designPicker() = std::move(picker); }

const QStringList &CBuchProterity::SizeList()
{
    static const QStringList sizes = {"12", "14", "16", "18", "20", "22", "24", "26", "28",
                                      "36", "40", "50", "60", "70", "80", "90", "100"};
    return sizes;
}

bool CBuchProterity::IsScrapbookName(const QString &name) { return CDrelmoDoc::IsScrapbookBookName(name); }

// Builds and connects the controls; the lists stay empty until OnInitDialog runs. Without language
// texts in the document the captions are empty strings.
CBuchProterity::CBuchProterity(CDrelmoDoc &doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    m_fontInfo = QFont(QStringLiteral("Tahoma"));
    m_fontInfo.setPixelSize(11);
    m_fontInfo.setWeight(QFont::DemiBold);
    const CLanguageTexts *t = doc.m_pTexts.get();
    auto text = [t](TextKey k) { return t ? t->Text(k) : QString(); };

    setWindowTitle(text(TextKey::BookPropertiesCaption));
    auto *grid = new QGridLayout;
    m_labels[0] = new QLabel(text(TextKey::BookPropertiesText1), this);
    m_comboFormat = new QComboBox(this);
    m_labels[1] = new QLabel(text(TextKey::BookPropertiesText2), this);
    m_comboCount = new QComboBox(this);
    m_comboStart = new QComboBox(this);
    m_labels[2] = new QLabel(text(TextKey::BookPropertiesText3), this);
    m_radioYes = new QRadioButton(text(TextKey::ButtonYes), this);
    m_radioNo = new QRadioButton(text(TextKey::ButtonNo), this);
    // All radio buttons have the dialog as parent and would exclude each other as one set. The two
    // button groups keep yes/no and the three positions independent.
    auto *yesNo = new QButtonGroup(this);
    yesNo->addButton(m_radioYes);
    yesNo->addButton(m_radioNo);
    m_labelsNumbering[0] = new QLabel(text(TextKey::BookPropertiesText4), this);
    const TextKey pos[3] = {TextKey::Ass4Text6, TextKey::Ass4Text7, TextKey::Ass4Text8};
    auto *positions = new QButtonGroup(this);
    auto *posRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        m_radioPos[i] = new QRadioButton(text(pos[i]), this);
        positions->addButton(m_radioPos[i]);
        posRow->addWidget(m_radioPos[i]);
        connect(m_radioPos[i], &QRadioButton::clicked, this, [this, i] { m_nPageNumberPosition = i; });
    }
    m_labelsNumbering[1] = new QLabel(text(TextKey::BookPropertiesText5), this);
    m_comboFont = new CFontPreviewCombo(this);
    m_labelsNumbering[2] = new QLabel(text(TextKey::BookPropertiesText6), this);
    m_comboSize = new QComboBox(this);
    m_labelsNumbering[3] = new QLabel(text(TextKey::BookPropertiesText7), this);
    m_pColour = new CColourPicker(text(TextKey::MainText11), this);
    m_pColour->SetDefaultText(text(TextKey::MainText16));
    m_pColour->SetCustomText(text(TextKey::MainText17));
    m_btnDesign = new QPushButton(text(TextKey::BookPropertiesText9), this);

    grid->addWidget(m_labels[0], 0, 0);
    grid->addWidget(m_comboFormat, 0, 1);
    grid->addWidget(m_labels[1], 1, 0);
    grid->addWidget(m_comboCount, 1, 1);
    grid->addWidget(m_labels[2], 2, 0);
    auto *yesNoRow = new QHBoxLayout;
    yesNoRow->addWidget(m_radioYes);
    yesNoRow->addWidget(m_radioNo);
    yesNoRow->addWidget(m_comboStart);
    grid->addLayout(yesNoRow, 2, 1);
    grid->addWidget(m_labelsNumbering[0], 3, 0);
    grid->addLayout(posRow, 3, 1);
    grid->addWidget(m_labelsNumbering[1], 4, 0);
    grid->addWidget(m_comboFont, 4, 1);
    grid->addWidget(m_labelsNumbering[2], 5, 0);
    grid->addWidget(m_comboSize, 5, 1);
    grid->addWidget(m_labelsNumbering[3], 6, 0);
    grid->addWidget(m_pColour, 6, 1);
    grid->addWidget(m_btnDesign, 7, 1);
    // The information box is painted beside the controls.
    auto *infoSpace = new QWidget(this);
    // Reserves the room, and paintEvent looks this widget up by its name "info" to learn where to
    // draw. Renaming it there or here alone makes the box disappear.
    infoSpace->setFixedSize(200, 170);
    infoSpace->setAttribute(Qt::WA_TransparentForMouseEvents);
    infoSpace->setObjectName(QStringLiteral("info"));
    grid->addWidget(infoSpace, 0, 2, 8, 1, Qt::AlignTop);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(text(TextKey::ButtonOK), QDialogButtonBox::AcceptRole);
    buttons->addButton(text(TextKey::ButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CBuchProterity::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBuchProterity::reject);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addWidget(buttons);

    // activated and clicked report the user's choices, not changes made by setCurrentIndex or
    // setChecked. The fill functions can therefore set selections without starting the handlers,
    // and code that needs a handler's effect has to call it directly.
    connect(m_comboFormat, &QComboBox::activated, this, [this] { OnFormatChanged(); });
    connect(m_comboCount, &QComboBox::activated, this, [this] { OnCountChanged(); });
    connect(m_comboStart, &QComboBox::activated, this, [this] { OnStartChanged(); });
    connect(m_radioYes, &QRadioButton::clicked, this, [this] { OnPageNumbers(true); });
    connect(m_radioNo, &QRadioButton::clicked, this, [this] { OnPageNumbers(false); });
    connect(m_comboFont, &QComboBox::activated, this, [this] { m_strPageNumberFont = m_comboFont->currentText(); });
    // The size is stored as four times the number shown: "18" becomes 72. OnInitDialog divides by
    // 4 again.
    connect(m_comboSize, &QComboBox::activated, this,
            [this] { m_nPageNumberSize = m_comboSize->currentText().toInt() * 4; });
    connect(m_pColour, &CColourPicker::colourAccepted, this, [this](COLORREF c) { m_crPageNumber = c; });
    connect(m_btnDesign, &QPushButton::clicked, this, &CBuchProterity::OnChangeDesign);
}

// Filling stops at the first format without a name and skips none before it, so the entry index
// equals the format index. OnFormatChanged relies on that.
void CBuchProterity::FillFormatList(int entries)
{
    m_comboFormat->clear();
    for (int i = 0; i < entries && i < CDrelmoDoc::kFormats && !m_doc.m_formats[i].m_strName.isEmpty(); ++i)
        m_comboFormat->addItem(m_doc.FormatName(i));
    m_comboFormat->setCurrentIndex(m_doc.m_nFormat);
}

// Lists the counts allowed for the document's current format, so m_nFormat must be set before the
// call, and then selects current or a neighbour of it.
void CBuchProterity::FillCountList(int current, bool keepUnlisted)
{
    m_comboCount->clear();
    const int f = m_doc.m_nFormat;
    if (f < 0 || f >= CDrelmoDoc::kFormats)
        return;
    const FormatRecord &fr = m_doc.m_formats[f];
    if (m_doc.m_nProductType == ProductCards) {
        // Only numbers of cards the shop sells, as the card wizard offers them.
        for (int n : qb::cardCountsSold(m_doc, f))
            m_comboCount->addItem(QString::number(n));
    } else {
        // A step of zero or less would keep the loop below from ending, so 10 takes its place.
        const int step = fr.m_nPageStep > 0 ? fr.m_nPageStep : 10;
        for (int n = fr.m_nMinPages; n <= fr.m_nMaxPages; n += step)
            m_comboCount->addItem(QString::number(n));
    }
    int i = m_comboCount->findText(QString::number(current), Qt::MatchExactly);
    if (i < 0 && current > 0) {
        // Finds the first listed number not below current. With 20, 30, 40 and current 34, i is 2:
        // 34 is either inserted before 40 or replaced by 40. With current 50, i runs to 3 and is
        // inserted at the end or cut back to 2, the last entry.
        i = 0;
        while (i < m_comboCount->count() && m_comboCount->itemText(i).toInt() < current)
            ++i;
        if (keepUnlisted)
            m_comboCount->insertItem(i, QString::number(current));
        else
            i = std::min(i, int(m_comboCount->count()) - 1);
    }
    // A current of zero or less was not searched for further, so i is -1 here and the first entry
    // is taken, or none in an empty list.
    m_comboCount->setCurrentIndex(i >= 0 ? i : (m_comboCount->count() ? 0 : -1));
}

// Converts the document's page count into the number shown in the count list. A book with 14 gives
// 2 * 14 - 2 = 26; a double-page format with 40 gives 20; other formats show the count unchanged.
int CBuchProterity::ProjectCount() const
{
    if (m_doc.m_nProductType == ProductBook)
        return 2 * m_doc.m_nPageCount - 2;
    const int f = m_doc.m_nFormat;
    const bool twoSided = f >= 0 && f < CDrelmoDoc::kFormats && m_doc.m_formats[f].m_bDoublePage;
    return twoSided ? m_doc.m_nPageCount / 2 : m_doc.m_nPageCount;
}

QString CBuchProterity::Label(TextKey key) const { return m_doc.m_pTexts ? m_doc.m_pTexts->Text(key) : QString(); }

// Week w stands at index w - 1. The number of weeks depends on m_nStartYear, so the year must be
// set first and the list refilled when it changes.
void CBuchProterity::FillWeeks()
{
    m_comboStart->clear();
    const int weeks = CDrelmoDoc::GetWeeksInYear(m_doc.m_nStartYear);
    for (int w = 1; w <= weeks; ++w)
        m_comboStart->addItem(m_doc.WeekCaption(w));
}

void CBuchProterity::FillStartList()
{
    m_comboStart->clear();
    for (int m = 1; m <= 12; ++m)
        m_comboStart->addItem(m_doc.m_strMonthNames[m]);
}

void CBuchProterity::OnInitDialog()
{
    m_bFilling = true;
    const int type = m_doc.m_nProductType;
    const QWidget *numbering[] = {m_labels[2], m_radioYes, m_radioNo, m_radioPos[0], m_radioPos[1], m_radioPos[2],
                                  m_labelsNumbering[0], m_labelsNumbering[1], m_labelsNumbering[2], m_labelsNumbering[3],
                                  m_comboFont, m_comboSize, m_pColour, m_btnDesign};
    auto hideNumbering = [&] {
        for (const QWidget *w : numbering)
            const_cast<QWidget *>(w)->hide();
    };
    switch (type) {
    case ProductBook: {
        FillFormatList(CDrelmoDoc::kFormats);
        // The project's own count is kept in the list even if the format does not offer it, so
        // opening the dialog does not change it. After a change of format unlisted counts are no
        // longer kept.
        FillCountList(ProjectCount(), true);
        m_radioYes->setChecked(m_bPageNumbers);
        m_radioNo->setChecked(!m_bPageNumbers);
        if (m_nPageNumberPosition >= 0 && m_nPageNumberPosition < 3)
            m_radioPos[m_nPageNumberPosition]->setChecked(true);
        m_comboFont->SetFontHeight(15, true);
        m_comboFont->SetPreviewStyle(0, true);
        // The font shown first is also stored, so that an untouched list and the member agree.
        if (m_strPageNumberFont.isEmpty()) {
            m_comboFont->setCurrentIndex(0);
            m_strPageNumberFont = m_comboFont->currentText();
        } else {
            selectText(m_comboFont, m_strPageNumberFont);
        }
        m_comboSize->addItems(SizeList());
        // No size set yet: 18 is selected and stored as 18 * 4 = 72. The two lines must be changed
        // together.
        if (m_nPageNumberSize < 1) {
            m_comboSize->setCurrentIndex(int(SizeList().indexOf(QStringLiteral("18"))));
            m_nPageNumberSize = 72;
        } else {
            selectText(m_comboSize, QString::number(m_nPageNumberSize / 4));
        }
        m_pColour->SetColour(m_crPageNumber);
        m_pColour->SetTextColour(0xFFFFFF);
        m_pColour->SetTrackSelection(true);
        m_btnDesign->setVisible(m_doc.m_bScrapbook);
        m_comboStart->hide();
        OnPageNumbers(m_bPageNumbers);
        break;
    }
    case ProductCalendar: {
        FillFormatList(CDrelmoDoc::kFormats);
        // The entry index is the year minus 1980, so 2003 is entry 23. OnCountChanged adds the
        // same 1980 back; a start year outside the list selects the first entry.
        for (int y = 1980; y <= 2029; ++y)
            m_comboCount->addItem(QString::number(y));
        const int yi = m_doc.m_nStartYear - 1980;
        m_comboCount->setCurrentIndex(yi >= 0 && yi < m_comboCount->count() ? yi : 0);
        const bool weekly = m_doc.m_nPageCount >= 51;
        weekly ? FillWeeks() : FillStartList();
        // m_nStartMonth holds a month or, in a weekly calendar, a week, both counted from 1. The
        // list must be filled before this selection.
        m_comboStart->setCurrentIndex(m_doc.m_nStartMonth - 1);
        m_labels[0]->setText(Label(TextKey::BookPropertiesText17));
        m_labels[1]->setText(Label(TextKey::BookPropertiesText18));
        // This also hides m_labels[2], which a calendar needs as the caption of its start list, so
        // it must come before the show() below.
        hideNumbering();
        m_labels[2]->setText(Label(weekly ? TextKey::BookPropertiesText20 : TextKey::BookPropertiesText19));
        m_labels[2]->show();
        m_comboStart->show();
        break;
    }
    case ProductPoster: {
        m_comboFormat->clear();
        // The poster kinds, each entry holding its article.
        for (const CDrelmoDoc::PosterKind &kind : m_doc.PosterKinds())
            m_comboFormat->addItem(m_doc.m_articles[kind.article].m_strName, kind.article);
        const int f = m_doc.m_nFormat;
        const int number = f >= 0 && f < CDrelmoDoc::kFormats ? m_doc.m_formats[f].m_nIdNr : -1;
        for (int i = 0; i < m_comboFormat->count(); ++i)
            if (m_doc.PosterKindNumber(i) == number)
                m_comboFormat->setCurrentIndex(i);
        // The sizes of a poster kind are the formats sharing its number. The one whose width and
        // height equal the document's page is selected.
        for (int i = 0; i < CDrelmoDoc::kFormats && !m_doc.m_formats[i].m_strName.isEmpty(); ++i) {
            const FormatRecord &fr = m_doc.m_formats[i];
            if (fr.m_nIdNr != number)
                continue;
            m_comboCount->addItem(fr.m_strName);
            if (fr.m_nPageWidth == m_doc.m_nPageWidth && fr.m_nPageHeight == m_doc.m_nPageHeight)
                m_comboCount->setCurrentIndex(m_comboCount->count() - 1);
        }
        m_labels[0]->setText(Label(TextKey::BookPropertiesText1));
        m_labels[1]->setText(Label(TextKey::BookPropertiesText21));
        hideNumbering();
        m_comboStart->hide();
        break;
    }
    case ProductCards:
        FillFormatList(20);
        FillCountList(ProjectCount(), true);
        m_labels[0]->setText(Label(TextKey::BookPropertiesText22));
        m_labels[1]->setText(Label(TextKey::BookPropertiesText23));
        hideNumbering();
        m_comboStart->hide();
        break;
    default: // photo prints: nothing to choose
        for (QWidget *w : {static_cast<QWidget *>(m_comboFormat), static_cast<QWidget *>(m_comboCount),
                           static_cast<QWidget *>(m_comboStart), static_cast<QWidget *>(m_labels[0]),
                           static_cast<QWidget *>(m_labels[1])})
            w->hide();
        hideNumbering();
        break;
    }
    m_bFilling = false;
}

void CBuchProterity::OnFormatChanged()
{
    const int sel = m_comboFormat->currentIndex();
    switch (m_doc.m_nProductType) {
    case ProductBook: {
        if (sel < 0 || sel >= CDrelmoDoc::kFormats)
            return;
        const QString code = m_doc.m_formats[sel].m_strCode;
        // A ring-bound book cannot be chosen here: after the warning the list goes back to the
        // document's format, and the handler runs again for that entry to refresh what depends on
        // it. The comparison with sel ends the recursion when the document's own format is
        // ring-bound.
        if (qb::isRingBoundBook(code)) {
            qb::messageBox(m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::BookPropertiesText8) : QString(),
                           QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
            m_comboFormat->setCurrentIndex(m_doc.m_nFormat);
            if (m_comboFormat->currentIndex() != sel)
                OnFormatChanged();
            return;
        }
        // Has to precede FillCountList, which reads the page limits from the document's format.
        m_doc.m_nFormat = sel;
        m_doc.m_bScrapbook = IsScrapbookName(m_doc.m_formats[sel].m_strName);
        m_btnDesign->setVisible(m_doc.m_bScrapbook);
        FillCountList(m_comboCount->currentText().toInt(), false);
        break;
    }
    case ProductCalendar: {
        if (sel < 0 || sel >= CDrelmoDoc::kFormats)
            return;
        m_doc.m_nFormat = sel;
        // Up to 50 pages at least means a calendar by months. A start of 13 or more can only be a
        // week, such as 30, and is reset to January; smaller values are taken over as the month.
        if (m_doc.m_formats[sel].m_nMinPages <= 50) {
            FillStartList();
            if (m_doc.m_nStartMonth < 13) {
                m_comboStart->setCurrentIndex(m_doc.m_nStartMonth - 1);
            } else {
                m_comboStart->setCurrentIndex(0);
                m_doc.m_nStartMonth = 1;
            }
            m_labels[2]->setText(Label(TextKey::BookPropertiesText19));
        } else {
            FillWeeks();
            m_comboStart->setCurrentIndex(m_doc.m_nStartMonth - 1);
            m_labels[2]->setText(Label(TextKey::BookPropertiesText20));
        }
        break;
    }
    case ProductPoster: {
        const int article = PosterArticleAt(sel);
        if (article < 0 || article >= CDrelmoDoc::kArticles)
            return;
        const int number = m_doc.PosterKindNumber(sel);
        m_comboCount->clear();
        int first = -1;
        for (int i = 0; i < CDrelmoDoc::kFormats && !m_doc.m_formats[i].m_strName.isEmpty(); ++i) {
            if (m_doc.m_formats[i].m_nIdNr != number)
                continue;
            m_comboCount->addItem(m_doc.FormatName(i));
            if (first < 0)
                first = i;
        }
        m_comboCount->setCurrentIndex(m_comboCount->count() ? 0 : -1);
        // The first size of the new kind becomes the document's page size and format, matching the
        // selected entry 0. A kind without formats leaves the document as it was.
        if (first >= 0) {
            m_doc.m_nPageHeight = m_doc.m_formats[first].m_nPageHeight;
            m_doc.m_nPageWidth = m_doc.m_formats[first].m_nPageWidth;
            m_doc.m_nFormat = first;
        }
        break;
    }
    case ProductCards: {
        if (sel < 0 || sel >= CDrelmoDoc::kFormats)
            return;
        m_doc.m_nFormat = sel;
        FillCountList(m_comboCount->currentText().toInt(), false);
        break;
    }
    default:
        break;
    }
    // The information text depends on the chosen format or poster kind, so the box must be
    // repainted.
    update();
}

// Handles calendar years and poster sizes. For books and cards nothing is stored here; accept
// reads their count from the list.
void CBuchProterity::OnCountChanged()
{
    const int sel = m_comboCount->currentIndex();
    if (sel < 0)
        return;
    if (m_doc.m_nProductType == ProductCalendar) {
        m_doc.m_nStartYear = 1980 + sel;
        const int f = m_comboFormat->currentIndex();
        const int cur = m_doc.m_nFormat;
        if (cur >= 0 && cur < CDrelmoDoc::kFormats && m_doc.m_formats[cur].m_nMinPages > 50) {
            if (f >= 0)
                m_doc.m_nFormat = f;
            FillWeeks();
            // Years have different numbers of weeks, so the start week must be fitted to the new
            // year. Week 53 becomes 52 in a year with 52 weeks, and 52, as the last week, becomes
            // 53 in a year that has one.
            const int weeks = CDrelmoDoc::GetWeeksInYear(m_doc.m_nStartYear);
            if (weeks < m_doc.m_nStartMonth)
                m_doc.m_nStartMonth = weeks;
            else if (m_doc.m_nStartMonth == 52 && weeks == 53)
                m_doc.m_nStartMonth = 53;
            m_comboStart->setCurrentIndex(m_doc.m_nStartMonth - 1);
        }
    } else if (m_doc.m_nProductType == ProductPoster) {
        const int a = PosterArticleAt(m_comboFormat->currentIndex());
        if (a < 0 || a >= CDrelmoDoc::kArticles)
            return;
        const int number = m_doc.PosterKindNumber(m_comboFormat->currentIndex());
        const QString name = m_comboCount->currentText();
        for (int i = 0; i < CDrelmoDoc::kFormats; ++i) {
            const FormatRecord &fr = m_doc.m_formats[i];
            if (fr.m_nIdNr == number && fr.m_strName == name) {
                m_doc.m_nPageHeight = fr.m_nPageHeight;
                m_doc.m_nPageWidth = fr.m_nPageWidth;
                m_doc.m_nFormat = i;
                break;
            }
        }
    }
}

void CBuchProterity::OnStartChanged()
{
    if (m_doc.m_nProductType == ProductCalendar && m_comboStart->currentIndex() >= 0)
        m_doc.m_nStartMonth = m_comboStart->currentIndex() + 1;
}

// Switching numbers off just disables the controls; position, font, size and colour keep their
// values. OnInitDialog calls this too, since setChecked does not emit clicked.
void CBuchProterity::OnPageNumbers(bool on)
{
    m_bPageNumbers = on;
    for (QWidget *w : {static_cast<QWidget *>(m_radioPos[0]), static_cast<QWidget *>(m_radioPos[1]),
                       static_cast<QWidget *>(m_radioPos[2]), static_cast<QWidget *>(m_comboFont),
                       static_cast<QWidget *>(m_comboSize), static_cast<QWidget *>(m_pColour)})
        w->setEnabled(on);
}

void CBuchProterity::OnChangeDesign()
{
    // The picker works on the document itself, so the theme is remembered and put back when it is
    // cancelled or not set.
    const int oldTheme = m_doc.m_nTheme;
    const bool ok = designPicker() && designPicker()(m_doc, this);
    if (!ok) {
        m_doc.m_nTheme = oldTheme;
        return;
    }
    // This only warns: a design not meant for scrapbooks stays selected.
    if (!m_doc.IsScrapbookDesign(m_doc.m_nTheme))
        qb::messageBox(m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::Ass1error1) : QString(),
                       QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

void CBuchProterity::accept()
{
    const int f = m_doc.m_nFormat;
    const bool weekly = m_doc.m_nProductType == ProductCalendar && f >= 0 && f < CDrelmoDoc::kFormats &&
                        m_doc.m_formats[f].m_nMinPages > 50;
    // A weekly calendar loads holidays from the year before the start to two years after it: 2020
    // gives 2019 to 2022. This waits until OK because the start year can change while the dialog
    // is open.
    if (weekly) {
        for (int y = m_doc.m_nStartYear - 1; y <= m_doc.m_nStartYear + 2; ++y)
            m_doc.LoadHolidays(m_doc.m_nHolidayCountry, y);
    } else {
        m_doc.LoadHolidays(m_doc.m_nHolidayCountry, m_doc.m_nStartYear);
    }
    // For books and cards this text is how the chosen count leaves the dialog; it is taken before
    // the dialog closes.
    m_strCount = m_comboCount->currentText();
    QDialog::accept();
}

// Valid for the poster list, whose entries carry their article as item data. Entries of the other
// products have none, and toInt() would give 0, a valid-looking article.
int CBuchProterity::PosterArticleAt(int entry) const
{
    return entry < 0 || entry >= m_comboFormat->count() ? -1 : m_comboFormat->itemData(entry).toInt();
}

QString CBuchProterity::InfoText() const
{
    int a = -1;
    // Posters find their article through the selected entry; for the other products the format
    // index is also the article index.
    if (m_doc.m_nProductType == ProductPoster)
        a = PosterArticleAt(m_comboFormat->currentIndex());
    else
        a = m_doc.m_nFormat;
    if (a < 0 || a >= CDrelmoDoc::kArticles)
        return {};
    QString info = m_doc.m_articles[a].m_strInfo;
    // The text marks line breaks with the two characters backslash and n, which become one real
    // line break here.
    info.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return info;
}

void CBuchProterity::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_doc.m_nProductType > ProductCards)
        return;
    const QWidget *space = findChild<QWidget *>(QStringLiteral("info"));
    if (!space)
        return;
    // The placeholder is a direct child of the dialog, so its geometry is already in the
    // coordinates of this painter.
    const QRect box = space->geometry();
    QPainter p(this);
    p.fillRect(box, kInfoFill);
    p.setPen(QPen(kInfoFrame, 1));
    // drawRect with a 1-pixel pen reaches one pixel further right and down than the rectangle's
    // size, so it is reduced by 1 to keep the frame inside the filled box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setFont(m_fontInfo);
    p.setPen(kInfoText);
    p.drawText(box.adjusted(3, 3, -3, -3), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, InfoText());
}
