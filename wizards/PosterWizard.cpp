/*
 * Leads the user from one photo to a finished poster. The sheet owns five pages that keep their
 * answers in public members; the last page gathers them through planOf into a PosterPlan and hands
 * it to BuildPoster. A preview builds the poster, shows it and then empties the page again, while
 * editing leaves it in place. The pages share the document, where the format page writes the
 * format index and the product title directly. The application connects its preview, price list
 * and page view through the sheet's callbacks.
 */
#include "wizards/PosterWizard.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/ImageLoader.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "wizards/PosterChoices.h"
#include "wizards/WizardText.h"
#include "platform/Help.h"
#include "platform/Seam.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

using namespace qb::wizard;

namespace {
const QColor kHeading(105, 121, 151);

// Null when the page sits in another kind of sheet, so callers test the result before using it.
CAssisten_Pos *posterSheet(const CWizardPage *page) { return qobject_cast<CAssisten_Pos *>(page->Sheet()); }

QString colourCss(COLORREF c)
{
    // A COLORREF holds red in its lowest byte: 0x336699 gives rgb(153,102,51).
    return QStringLiteral("background: rgb(%1,%2,%3);").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF);
}
} // namespace

CPosterWizardPage::CPosterWizardPage(CDrelmoDoc *doc, int step, std::vector<std::pair<QRect, QString>> texts)
    : m_pDoc(doc), m_nStep(step), m_texts(std::move(texts))
{
}

QString CPosterWizardPage::Title() const { return QStringLiteral("Schritt %1 aus 5").arg(m_nStep); }

// Paints the shared background and the texts in m_texts. Step 1 has its own layout and returns
// early; the other steps get a strip 146 pixels wide on the left with the heading and texts beside
// it. The whole page is filled white first, so a derived page has to call this before it draws
// anything itself.
void CPosterWizardPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_nStep == 1) {
        // The welcome picture: a band with the greeting over the two ways on.
        QLinearGradient band(0, 0, width(), 0);
        band.setColorAt(0, QColor(132, 165, 206));
        band.setColorAt(1, QColor(193, 210, 230));
        p.fillRect(QRect(0, 0, width(), 110), band);
        p.setPen(Qt::white);
        for (size_t i = 0; i < m_texts.size(); ++i) {
            QFont f(QStringLiteral("Tahoma"));
            // The order of m_texts matters here: the first entry is the large bold greeting, later
            // ones are drawn smaller.
            f.setPixelSize(i == 0 ? 22 : 14);
            f.setBold(i == 0);
            p.setFont(f);
            p.drawText(m_texts[i].first, Qt::AlignLeft | Qt::AlignVCenter, m_texts[i].second);
        }
        return;
    }
    // The side picture of the steps.
    QLinearGradient side(0, 0, 0, height());
    side.setColorAt(0, QColor(193, 210, 230));
    side.setColorAt(1, QColor(132, 165, 206));
    p.fillRect(QRect(0, 0, 146, height()), side);
    p.setPen(Qt::white);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(26);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRect(0, 20, 146, 40), Qt::AlignCenter, QStringLiteral("Poster"));
    p.setPen(kHeading);
    p.setFont(QFont(QStringLiteral("Tahoma"), 11, QFont::Bold));
    p.drawText(QRect(166, 10, 234, 22), Qt::AlignVCenter, QStringLiteral("Schritt %1:").arg(m_nStep));
    p.setFont(QFont(QStringLiteral("Tahoma"), 9));
    for (const auto &[r, text] : m_texts)
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
}

// --- welcome -----------------------------------------------------------------------

CAssistent_Pos1::CAssistent_Pos1(CDrelmoDoc *doc) : CPosterWizardPage(doc, 1, {}) {}

// Must run once per page: it appends to m_texts and creates new child widgets, so a second run
// would double both.
void CAssistent_Pos1::OnInitPage()
{
    auto *free = new QPushButton(QStringLiteral("Poster aus mehreren\nFotos oder Texten\nfrei gestalten"), this);
    free->setGeometry(6, 137, 150, 106);
    auto *one = new QPushButton(QStringLiteral("Poster aus\neinem Foto\nerstellen"), this);
    one->setGeometry(222, 133, 183, 106);
    m_pDontShow = new QCheckBox(QStringLiteral("Assistent nicht mehr anzeigen"), this);
    m_pDontShow->setGeometry(105, 245, 300, 18);
    connect(free, &QPushButton::clicked, this, &CAssistent_Pos1::OnDesignFreely);
    connect(one, &QPushButton::clicked, this, &CAssistent_Pos1::OnOnePhoto);
    connect(m_pDontShow, &QCheckBox::toggled, this, &CAssistent_Pos1::OnDontShowAgain);
    m_texts.push_back({QRect(20, 20, 400, 30), QStringLiteral("Willkommen beim Poster-Assistenten")});
    m_texts.push_back({QRect(20, 60, 400, 60), QStringLiteral("Wie möchten Sie Ihr Poster gestalten?")});
}

void CAssistent_Pos1::OnSetActive()
{
    CPosterWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonNext);
    // The setting says whether the assistant is shown, the opposite of the check box. A missing
    // entry reads as "1" and leaves the box unticked; "0", or text that is no number, ticks it.
    const QString shown = qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    m_bDontShowAgain = shown.toInt() == 0 ? 1 : 0;
    // Without the blocker, setChecked would fire toggled and OnDontShowAgain would write the value
    // just read back to the profile.
    const QSignalBlocker block(m_pDontShow);
    m_pDontShow->setChecked(m_bDontShowAgain != 0);
}

// Closes the sheet without calling BuildPoster, so the poster page stays as it was.
void CAssistent_Pos1::OnDesignFreely() { Sheet()->DestroySheet(); }

void CAssistent_Pos1::OnOnePhoto() { Sheet()->SetActivePage(CAssisten_Pos::kPhotoPage); }

// Stored at once and inverted, a tick as "0", so cancelling the wizard later does not take it
// back.
void CAssistent_Pos1::OnDontShowAgain(bool ticked)
{
    m_bDontShowAgain = ticked ? 1 : 0;
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"),
                             ticked ? QStringLiteral("0") : QStringLiteral("1"));
}

// --- photo -----------------------------------------------------------------------------

CAssistent_Pos2::CAssistent_Pos2(CDrelmoDoc *doc)
    : CPosterWizardPage(doc, 2,
                        {{QRect(166, 35, 234, 60), QStringLiteral("Bitte wählen Sie auf Ihrer Festplatte die\nBilddatei aus, "
                                                                  "aus der Sie das Poster\nerstellen moechten")}})
{
}

void CAssistent_Pos2::OnInitPage()
{
    auto *folder = new QPushButton(QStringLiteral("..."), this);
    folder->setGeometry(165, 85, 22, 22);
    connect(folder, &QPushButton::clicked, this, &CAssistent_Pos2::OnChoosePhoto);
}

void CAssistent_Pos2::OnSetActive()
{
    CPosterWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
}

QString CAssistent_Pos2::ShownPath(const QString &path)
{
    // A path of 50 characters is shown as 43, the dots included; one of exactly 40 is shown whole.
    return path.size() > 40 ? QStringLiteral("...") + path.right(40) : path;
}

// The members change only after the image has loaded, so a failed choice leaves the earlier photo,
// its size and its thumbnail in use. The full image is dropped on return: the page keeps the path,
// and BuildPoster loads the picture from it again.
bool CAssistent_Pos2::SetPhoto(const QString &path)
{
    const QImage photo = qb::loadImageFile(path);
    if (photo.isNull()) {
        qb::messageBox(QStringLiteral("Fehler beim laden von Bild %1").arg(path), path);
        return false;
    }
    // The path as chosen: on Linux the case of a name is part of it.
    m_strPhoto = path;
    m_nPhotoWidth = photo.width();
    m_nPhotoHeight = photo.height();
    const float r = float(m_nPhotoHeight) / float(m_nPhotoWidth);
    // Fits the photo into a box of 110 x 120 by comparing proportions. A photo of 1000 x 2000 has
    // r = 2 and becomes 60 x 120; one of 2000 x 1000 has r = 0.5 and becomes 110 x 55.
    const QSize s = r > 120.0f / 110.0f ? QSize(int(120 / r), 120) : QSize(110, int(110 * r));
    // Rounding down can make a side 0 for extreme shapes: 10000 x 50 gives a height of int(0.55).
    // At least one pixel per side keeps the scaled image from being empty.
    m_thumbnail = photo.scaled(s.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
    return true;
}

void CAssistent_Pos2::OnChoosePhoto()
{
    qb::FileDialogRequest req;
    req.defaultExtension = QStringLiteral("txt");
    req.filter = Text(Doc(), TextKey::MainAllPictures) +
                 QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif,dqh)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif;*.dqh|");
    req.initialName = PictureDialogFolder(m_strPhoto);
    const QString path = qb::openFileDialog(req);
    // An empty path means the dialog was cancelled; the earlier photo stays.
    if (!path.isEmpty())
        SetPhoto(path);
}

// SetPhoto stores a path only for an image that loaded, so passing this test also means that the
// photo's width and height are known to the format page.
int CAssistent_Pos2::OnWizardNext()
{
    if (!m_strPhoto.isEmpty())
        return kDefaultStep;
    qb::messageBox(QStringLiteral("Sie müssen ein Foto auswählen."), QLatin1String(CDrelmoDoc::kAppTitle));
    return kStay;
}

void CAssistent_Pos2::paintEvent(QPaintEvent *event)
{
    // The base call has to come first, since its white fill would cover the path and the
    // thumbnail.
    CPosterWizardPage::paintEvent(event);
    QPainter p(this);
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Tahoma"), 9));
    p.drawText(QRect(190, 80, 210, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Bitte klicken Sie auf das Ordnersymbol,\num ein Foto auszuwählen."));
    if (m_strPhoto.isEmpty())
        return;
    p.setPen(kHeading);
    p.drawText(QRect(166, 110, 284, 20), Qt::AlignLeft | Qt::AlignVCenter, ShownPath(m_strPhoto));
    p.fillRect(QRect(250, 130, 110, 120), Qt::white);
    // Centres the thumbnail in its box: one of 60 x 120 starts at x = 250 + 25 = 275 and y = 130.
    p.drawImage(QPoint(250 + (110 - m_thumbnail.width()) / 2, 130 + (120 - m_thumbnail.height()) / 2), m_thumbnail);
}

// --- format -------------------------------------------------------------------------------

CAssistent_Pos3::CAssistent_Pos3(CDrelmoDoc *doc)
    : CPosterWizardPage(doc, 3, {{QRect(166, 40, 234, 40), QStringLiteral("Bitte wählen Sie das Format, das Ihr Poster\nhaben soll:")}})
{
}

void CAssistent_Pos3::OnInitPage()
{
    m_pCategories = new QComboBox(this);
    m_pCategories->setGeometry(166, 88, 240, 22);
    m_pFormats = new QListWidget(this);
    m_pFormats->setGeometry(166, 114, 240, 132);
    for (const QString &name : PosterCategoryNames(Doc()))
        m_pCategories->addItem(name);
    auto *prices = new QPushButton(QStringLiteral("Preise"), this);
    prices->setGeometry(333, 66, 73, 18);
    prices->setObjectName(QStringLiteral("prices"));
    connect(prices, &QPushButton::clicked, this, [this] {
        // The sheet and its callback are looked up at the click, so showPrices may be set after
        // this page has been built.
        auto *sheet = qobject_cast<CAssisten_Pos *>(Sheet());
        if (sheet && sheet->showPrices)
            sheet->showPrices();
        else
            qb::reportMissingSeam("CAssisten_Pos::showPrices");
    });
    const int keep = Doc().m_nFormat;
    m_nCategory = 0;
    m_listFormats = PosterFormats(Doc(), PosterCategoryIdNr(Doc(), 0));
    for (int f : m_listFormats)
        m_pFormats->addItem(Doc().FormatName(f));
    m_nFormatWidth = Doc().m_formats[0].m_nPageWidth;
    m_nFormatHeight = Doc().m_formats[0].m_nPageHeight;
    {
        const QSignalBlocker block(m_pFormats);
        m_pFormats->setCurrentRow(keep < m_pFormats->count() ? keep : -1);
    }
    // The handlers are connected after both lists are filled. Earlier, the first category added
    // would already have run OnSelChangeCategory and changed the title and format in the document.
    connect(m_pCategories, &QComboBox::currentIndexChanged, this, &CAssistent_Pos3::OnSelChangeCategory);
    connect(m_pFormats, &QListWidget::currentRowChanged, this, &CAssistent_Pos3::OnSelChangeFormat);
}

void CAssistent_Pos3::OnSetActive()
{
    CPosterWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
}

// Refills the format list for the new category and selects its first row. The document's title
// changes here, its format index in OnSelChangeFormat.
void CAssistent_Pos3::OnSelChangeCategory(int position)
{
    m_nCategory = position;
    const int idNr = PosterCategoryIdNr(Doc(), position);
    // The title follows the category, whichever format lies at its position.
    Doc().m_strDefaultName = PosterTitle(idNr);
    m_listFormats = PosterFormats(Doc(), idNr);
    {
        // m_listFormats already holds the new category while the widget is still being emptied and
        // refilled, so row changes from that phase must not reach OnSelChangeFormat.
        const QSignalBlocker block(m_pFormats);
        m_pFormats->clear();
        for (int f : m_listFormats)
            m_pFormats->addItem(Doc().FormatName(f));
        m_pFormats->setCurrentRow(m_listFormats.empty() ? -1 : 0);
    }
    // The blocker swallowed the row change, so the handler is called by hand. For a category
    // without formats the row is -1 and the call returns at once, leaving the size and format
    // index as they were.
    OnSelChangeFormat(m_pFormats->currentRow());
}

// A list row is not a format index; m_listFormats translates it. With {4, 7, 9} and distinct
// names, row 1 selects format 7. Page size and m_nFormat are set together so that they describe
// the same format.
void CAssistent_Pos3::OnSelChangeFormat(int row)
{
    if (row < 0 || row >= int(m_listFormats.size()))
        return;
    const QString name = Doc().m_formats[m_listFormats[size_t(row)]].m_strName;
    for (int f : m_listFormats)
        if (Doc().m_formats[f].m_strName == name) {
            m_nFormatWidth = Doc().m_formats[f].m_nPageWidth;
            m_nFormatHeight = Doc().m_formats[f].m_nPageHeight;
            Doc().m_nFormat = f;
        }
}

int CAssistent_Pos3::OnWizardNext()
{
    const CAssistent_Pos2 *photo = posterSheet(this) ? posterSheet(this)->PhotoPage() : nullptr;
    // The width tests guard the two divisions. A photo of 1000 x 1500 on a page of 400 x 600 gives
    // 1.5 on both sides and counts as equal; with 1501 pixels in height it no longer does. At
    // equal proportions filling and fitting give the same outline, so the question on the fill
    // page has no effect on the poster.
    if (photo && m_nFormatWidth > 0 && photo->m_nPhotoWidth > 0 &&
        float(m_nFormatHeight) / float(m_nFormatWidth) == float(photo->m_nPhotoHeight) / float(photo->m_nPhotoWidth))
        Sheet()->SetActivePage(CAssisten_Pos::kFillPage);
    return kDefaultStep;
}

// --- fill or fit ------------------------------------------------------------------------------

CAssistent_Pos4::CAssistent_Pos4(CDrelmoDoc *doc)
    : CPosterWizardPage(
          doc, 4,
          {{QRect(166, 30, 234, 50), QStringLiteral("Die Masse der gewählten Bilddatei stimmen\nnicht mit den Massen des "
                                                    "Posters überein.\nMöchten Sie, dass ")},
           {QRect(230, 80, 170, 65), QStringLiteral("die gesamte Posterfläche mit\nIhrer Bilddatei gefüllt wird\n(dadurch "
                                                    "werden Teile Ihrer\nBilddatei abgeschnitten)?")},
           {QRect(230, 145, 170, 65), QStringLiteral("Ihre Bilddatei in die Abmessungen\ndes Posters eingepasst wird\n"
                                                     "(dadurch bleiben Teile des\nPoster weiss)?")},
           {QRect(230, 210, 170, 60), QStringLiteral("Für die Bereiche des Poster, die\ndie nicht durch Ihre Bilddatei "
                                                     "ge-\nfüllt werden, können Sie hier eine\nHintergrundfarbe angeben.")}})
{
}

// Fill and fit are two independent checkable buttons without a button group. OnFill and OnFit
// therefore keep them exclusive, and m_bFit is the value the poster is built from.
void CAssistent_Pos4::OnInitPage()
{
    m_pFill = new QPushButton(QStringLiteral("Füllen"), this);
    m_pFill->setGeometry(164, 81, 42, 57);
    m_pFill->setCheckable(true);
    m_pFit = new QPushButton(QStringLiteral("Einpassen"), this);
    m_pFit->setGeometry(164, 145, 42, 57);
    m_pFit->setCheckable(true);
    m_pColour = new QPushButton(this);
    m_pColour->setGeometry(164, 224, 40, 16);
    m_pColour->setStyleSheet(colourCss(m_crColour));
    connect(m_pFill, &QPushButton::clicked, this, &CAssistent_Pos4::OnFill);
    connect(m_pFit, &QPushButton::clicked, this, &CAssistent_Pos4::OnFit);
    connect(m_pColour, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor(m_crColour & 0xFF, (m_crColour >> 8) & 0xFF, (m_crColour >> 16) & 0xFF), this);
        // A cancelled colour dialog returns an invalid colour, and the previous one is kept.
        if (c.isValid()) {
            m_crColour = RGBref(c.red(), c.green(), c.blue());
            m_pColour->setStyleSheet(colourCss(m_crColour));
        }
    });
    m_pFill->setChecked(!m_bFit);
    m_pFit->setChecked(m_bFit);
}

void CAssistent_Pos4::OnSetActive()
{
    CPosterWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // The page colour matters only around a fitted photo; BuildPoster uses white when filling.
    m_pColour->setEnabled(m_bFit != 0);
}

void CAssistent_Pos4::OnFill()
{
    m_bFit = 0;
    // A click toggles a checkable button, so clicking the one already pressed would release it.
    // Setting both states explicitly keeps the pair in step with m_bFit.
    m_pFill->setChecked(true);
    m_pFit->setChecked(false);
    m_pColour->setEnabled(false);
    update();
}

void CAssistent_Pos4::OnFit()
{
    m_bFit = 1;
    m_pFill->setChecked(false);
    m_pFit->setChecked(true);
    m_pColour->setEnabled(true);
    update();
}

// --- last page ------------------------------------------------------------------------------------

CAssistent_Pos5::CAssistent_Pos5(CDrelmoDoc *doc)
    : CPosterWizardPage(doc, 5,
                        {{QRect(166, 50, 260, 80), QStringLiteral("Ihr Poster ist nun fertiggestellt. Klicken Sie auf\n\"Vorschau\", "
                                                                  "um sich Ihr Poster vorab anzusehen,\nauf \"Bearbeiten\", um den "
                                                                  "Editiermodus zu\nstarten oder auf \"Bestellen\" weiter unten,\num "
                                                                  "den Bestellvorgang zu starten.")}})
{
}

void CAssistent_Pos5::OnInitPage()
{
    m_pPreview = new QPushButton(QStringLiteral("Vorschau"), this);
    m_pPreview->setGeometry(180, 146, 90, 32);
    m_pEdit = new QPushButton(QStringLiteral("Poster weiter bearbeiten"), this);
    m_pEdit->setGeometry(280, 146, 150, 32);
    connect(m_pPreview, &QPushButton::clicked, this, &CAssistent_Pos5::OnPreview);
    connect(m_pEdit, &QPushButton::clicked, this, &CAssistent_Pos5::OnEditPoster);
}

void CAssistent_Pos5::OnSetActive()
{
    CPosterWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonFinish);
    // The user may have gone back and changed the photo, format or colour, so an earlier preview
    // no longer counts once this page is entered again.
    m_bPreviewed = false;
}

// Called by the sheet's Finish button before the sheet ends; it makes sure a preview has been run
// since this page was last entered.
void CAssistent_Pos5::OnWizardFinish()
{
    if (!m_bPreviewed)
        OnPreview();
}

namespace {
// Collects the answers of the photo, format and fill pages. It reads them at the moment of the
// call, so each preview or edit uses the current choices.
PosterPlan planOf(CAssisten_Pos &sheet)
{
    PosterPlan plan;
    plan.photo = sheet.PhotoPage()->m_strPhoto;
    plan.formatWidth = sheet.FormatPage()->m_nFormatWidth;
    plan.formatHeight = sheet.FormatPage()->m_nFormatHeight;
    // If the fill page was never created, the user was never asked and the photo fills the poster.
    plan.fit = sheet.FillPage()->IsCreated() && sheet.FillPage()->m_bFit != 0;
    plan.colour = sheet.FillPage()->m_crColour;
    return plan;
}
} // namespace

// Builds the poster for viewing only: afterwards the page gets its old size and colour back and
// its objects are deleted. The poster is built anew for each preview and for editing.
void CAssistent_Pos5::OnPreview()
{
    CAssisten_Pos *sheet = posterSheet(this);
    if (!sheet || Doc().m_pages.empty())
        return;
    CPictureObjList &page = *Doc().m_pages[0];
    // Saved before BuildPoster overwrites them; it does so even when the photo then fails to load.
    const int width = Doc().m_nPageWidth, height = Doc().m_nPageHeight;
    const COLORREF colour = page.m_clrBackground;
    BuildPoster(Doc(), planOf(*sheet), true);
    ++sheet->m_nPreviews;
    // The poster exists on the page only during this call, so the callback must not return while
    // the preview still needs it.
    if (sheet->showPreview)
        sheet->showPreview();
    Doc().m_nPageWidth = width;
    Doc().m_nPageHeight = height;
    page.m_clrBackground = colour;
    page.DeleteAll();
    m_bPreviewed = true;
}

// Builds the poster a last time without the preview steps and leaves it on the page, with the new
// page size, for the editor.
void CAssistent_Pos5::OnEditPoster()
{
    CAssisten_Pos *sheet = posterSheet(this);
    if (!sheet)
        return;
    BuildPoster(Doc(), planOf(*sheet), false);
    // The view shows the poster page only after its first update ran again.
    if (sheet->viewFirstUpdate)
        sheet->viewFirstUpdate();
    else
        qWarning("poster wizard: no page view to update for the built poster");
    // Closing comes last because viewFirstUpdate belongs to the sheet and has to run before it
    // goes.
    Sheet()->DestroySheet();
}

// --- sheet ----------------------------------------------------------------------------------------

CAssisten_Pos::CAssisten_Pos(const QString &caption, CDrelmoDoc *doc, QWidget *parent, int firstPage)
    : CWizardSheet(caption, parent, firstPage), m_pDoc(doc)
{
    // The order must match the enum kWelcomePage to kLastPage: PhotoPage() and its siblings fetch
    // a page by that index and cast it unchecked, so a swapped page would be used as the wrong
    // class.
    AddPage(new CAssistent_Pos1(doc));
    AddPage(new CAssistent_Pos2(doc));
    AddPage(new CAssistent_Pos3(doc));
    AddPage(new CAssistent_Pos4(doc));
    AddPage(new CAssistent_Pos5(doc));
    Button(kIdBack)->setText(Text(*doc, TextKey::ButtonBack));
    Button(kIdNext)->setText(Text(*doc, TextKey::ButtonNext));
    Button(kIdCancel)->setText(Text(*doc, TextKey::ButtonCancel));
    Button(kIdHelp)->setText(Text(*doc, TextKey::ButtonHelp));
    // Help opens the language's help page (the one lookup every Help uses).
    connect(this, &CWizardSheet::HelpRequested, this, [doc] {
        // The lambda keeps the plain document pointer, so the document has to outlive the sheet.
        qb::openHelp(doc->m_pTexts.get(), doc->m_strResFolder, Text(*doc, TextKey::LanguageHelp));
    });
    // This wizard's Finish orders: it shows, and previews first when nobody has.
    QPushButton *finish = Button(kIdFinish);
    finish->setText(QStringLiteral("Bestellen"));
    // Removes the connections the button already has, so that a click runs just the handler below.
    // It has to stand before the new connect, which it would otherwise remove as well.
    finish->disconnect();
    finish->show();
    connect(finish, &QPushButton::clicked, this, [this] {
        // The page does its work while the sheet is still open; only then does the sheet end with
        // the finish result.
        LastPage()->OnWizardFinish();
        EndSheet(kResultFinish);
    });
    resize(520, 360);
}

void CAssisten_Pos::resizeEvent(QResizeEvent *event)
{
    CWizardSheet::resizeEvent(event);
    // Despite its name, next holds the geometry of the Back button. It is read after the base
    // class has handled the resize, and Finish is placed to its left: with Back at x = 250, Finish
    // covers 160 to 245 and leaves a gap of 5.
    const QRect next = Button(kIdBack)->geometry();
    Button(kIdFinish)->setGeometry(next.x() - 90, next.y(), 85, next.height());
}
