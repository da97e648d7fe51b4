// The caption page of the CC formats: the pages one by one, each with its
// picture turned as chosen, its caption, alignment and page number.
#include "wizards/BookWizard.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/ImageLoader.h"
#include "platform/Warning.h"
#include "wizards/WizardText.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

using namespace qb::wizard;

CAssistent_Buch35::CAssistent_Buch35(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass35Caption, TextKey::Ass35Text1, TextKey::Ass35Text2)
{
}

// Creates the controls at fixed pixel positions and connects them. The choices themselves live in
// m_choices, and ShowPage copies them into these controls.
void CAssistent_Buch35::OnInitPage()
{
    m_pPreview = new QLabel(this);
    m_pPreview->setGeometry(25, 110, 500, 354);
    auto *prev = new QPushButton(QStringLiteral("<"), this);
    prev->setGeometry(21, 481, 75, 23);
    auto *next = new QPushButton(QStringLiteral(">"), this);
    next->setGeometry(444, 481, 75, 23);
    connect(prev, &QPushButton::clicked, this, &CAssistent_Buch35::OnPreviousPage);
    connect(next, &QPushButton::clicked, this, &CAssistent_Buch35::OnNextPage);
    auto *plus = new QPushButton(Text(Doc(), TextKey::Ass35Text3), this);
    plus->setGeometry(545, 241, 38, 33);
    auto *minus = new QPushButton(Text(Doc(), TextKey::Ass35Text4), this);
    minus->setGeometry(545, 293, 38, 33);
    // One click turns the picture a quarter; OnRotate adds the signed degrees to the page's stored
    // rotation.
    connect(plus, &QPushButton::clicked, this, [this] { OnRotate(90); });
    connect(minus, &QPushButton::clicked, this, [this] { OnRotate(-90); });
    m_pFileName = new QPushButton(Text(Doc(), TextKey::Ass35Text5), this);
    m_pFileName->setCheckable(true);
    m_pFileName->setGeometry(533, 359, 78, 28);
    m_pFullPath = new QPushButton(Text(Doc(), TextKey::Ass35Text6), this);
    m_pFullPath->setCheckable(true);
    m_pFullPath->setGeometry(533, 390, 77, 28);
    connect(m_pFileName, &QPushButton::clicked, this, &CAssistent_Buch35::OnFileNameCaption);
    connect(m_pFullPath, &QPushButton::clicked, this, &CAssistent_Buch35::OnFullPathCaption);
    m_pCaption = new QLineEdit(this);
    m_pCaption->setMaxLength(BookCaptionChoices::kMaxCaption);
    m_pCaption->setGeometry(84, 427, 405, 23);
    // textChanged also fires when the program sets the text, so m_bSetting tells ShowPage's own
    // setText from typing.
    connect(m_pCaption, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (!m_bSetting)
            OnCaptionChange(t);
    });
    const char *labels[3] = {"\u2190", "\u2194", "\u2192"};
    // The button index is also the stored alignment value: 0 left, 1 centre, 2 right.
    for (int a = 0; a < 3; ++a) {
        m_pAlign[a] = new QPushButton(QString::fromUtf8(labels[a]), this);
        m_pAlign[a]->setCheckable(true);
        m_pAlign[a]->setGeometry(534 + 27 * a, 427, 21, 23);
        connect(m_pAlign[a], &QPushButton::clicked, this, [this, a] { OnAlign(a); });
    }
}

// Gives an empty string for a page without a picture, so callers test for empty instead of
// checking the index themselves.
QString CAssistent_Buch35::PictureOf(int page) const
{
    return page >= 0 && page < Doc().m_selectedPictures.size() ? Doc().m_selectedPictures[page] : QString();
}

// Runs each time the page is shown and takes the page count, file-name option and page-number
// option from the picture page. Without a CAssisten_Buch sheet the page count stays as it was and
// both options count as off.
void CAssistent_Buch35::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCCCancel));
    Sheet()->Button(CWizardSheet::kIdCancel)->setEnabled(true);
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    const BookPictureChoices *pictures = sheet ? &sheet->PicturePage()->m_choices : nullptr;
    m_choices.m_nPageCount = pictures ? pictures->m_nPageCount : m_choices.m_nPageCount;
    const int chosen = int(Doc().m_selectedPictures.size());
    if (pictures && pictures->m_bCcFileNameCaptions) {
        // Stops at the smaller of the page table and the number of chosen pictures: with 3
        // pictures only entries 0 to 2 get a name, and later captions stay untouched. Captions
        // typed earlier for those pages are overwritten.
        for (int i = 0; i < BookCaptionChoices::kPages && i < chosen; ++i) {
            m_choices.m_astrCaptions[size_t(i)] = TruncateCaption(QFileInfo(PictureOf(i)).fileName());
            m_choices.m_abFileNameCaption[size_t(i)] = 1;
        }
        if (m_choices.m_nCurrentPage > 0)
            --m_choices.m_nCurrentPage;
    } else {
        // Only captions that were filled in from a file name or path are cleared; text the user
        // typed has neither flag set and survives.
        for (int i = 0; i < BookCaptionChoices::kPages; ++i) {
            if (m_choices.m_abFileNameCaption[size_t(i)] || m_choices.m_abFullPathCaption[size_t(i)])
                m_choices.m_astrCaptions[size_t(i)].clear();
            m_choices.m_abFileNameCaption[size_t(i)] = 0;
            m_choices.m_abFullPathCaption[size_t(i)] = 0;
        }
    }
    const unsigned char numbers = pictures && pictures->m_bCcPageNumbers ? 1 : 0;
    // One setting for the whole book: each page's number flag is overwritten, not just that of the
    // current page.
    m_choices.m_abPageNumber.fill(numbers);
    // Drawn once, as it stands now: each drawing decodes the page's photo.
    ShowPage();
}

// Brings the controls and the preview into line with m_choices for the current page. The handlers
// change m_choices first and then call this. The null checks let it run before OnInitPage has
// created the controls.
void CAssistent_Buch35::ShowPage()
{
    const int page = m_choices.m_nCurrentPage;
    if (m_pCaption) {
        // Even indexes have their holes on the left, so the caption field sits 25 pixels further
        // right than on odd ones.
        m_pCaption->move(page % 2 ? 55 : 80, 427);
        const int fileName = m_choices.m_abFileNameCaption[size_t(page)];
        const int fullPath = m_choices.m_abFullPathCaption[size_t(page)];
        // Without the guard, setText would run OnCaptionChange, which clears the file-name and
        // path flags that are about to be shown.
        m_bSetting = true;
        m_pCaption->setText(m_choices.m_astrCaptions[size_t(page)]);
        m_bSetting = false;
        ShowAlignment(m_choices.m_anAlignment[size_t(page)]);
        m_pFileName->setChecked(fileName);
        m_pFullPath->setChecked(fullPath);
    }
    if (m_pPreview)
        m_pPreview->setPixmap(QPixmap::fromImage(DrawPagePreview(page)));
    // The page number between the two arrow buttons is drawn in paintEvent, so it needs a repaint
    // of its own.
    update();
}

// A stored value other than 1 or 2 is shown as left. All three buttons are set each time, because
// a click toggles a checkable button and could otherwise leave none pressed.
void CAssistent_Buch35::ShowAlignment(int alignment)
{
    const int a = alignment == 1 || alignment == 2 ? alignment : 0;
    for (int i = 0; i < 3; ++i)
        if (m_pAlign[i])
            m_pAlign[i]->setChecked(i == a);
    if (m_pCaption)
        m_pCaption->setAlignment(a == 1 ? Qt::AlignHCenter : a == 2 ? Qt::AlignRight : Qt::AlignLeft);
}

void CAssistent_Buch35::OnPreviousPage()
{
    if (m_choices.m_nCurrentPage > 0)
        --m_choices.m_nCurrentPage;
    ShowPage();
}

void CAssistent_Buch35::OnNextPage()
{
    // The limit is the smaller of the book's page count and the size of the choice arrays, so the
    // index stays valid for both. With a count of 0 the limit is -1 and the page does not move.
    if (m_choices.m_nCurrentPage < std::min(m_choices.m_nPageCount, int(BookCaptionChoices::kPages)) - 1)
        ++m_choices.m_nCurrentPage;
    ShowPage();
}

// The sum may leave the range 0 to 270 here; DrawPagePreview folds it back when it draws the
// picture, so 270 plus 90 becomes 0 and 0 minus 90 becomes 270.
void CAssistent_Buch35::OnRotate(int degrees)
{
    m_choices.m_anRotation[size_t(m_choices.m_nCurrentPage)] += degrees;
    ShowPage();
}

// The file name and the full path exclude each other, so switching one on clears the other's flag.
// Switching it off also empties the caption.
void CAssistent_Buch35::OnFileNameCaption(bool on)
{
    const size_t page = size_t(m_choices.m_nCurrentPage);
    if (on) {
        m_choices.m_abFullPathCaption[page] = 0;
        const QString picture = PictureOf(int(page));
        // With no picture there is no name to take: the flag stays 0, and ShowPage releases the
        // button that the click has just pressed.
        if (picture.isEmpty()) {
            ShowPage();
            return;
        }
        m_choices.m_astrCaptions[page] = TruncateCaption(QFileInfo(picture).fileName());
        m_choices.m_abFileNameCaption[page] = 1;
    } else {
        m_choices.m_astrCaptions[page].clear();
        m_choices.m_abFileNameCaption[page] = 0;
    }
    ShowPage();
}

// Mirror of OnFileNameCaption, with the whole path as the caption, cut by TruncateCaption.
void CAssistent_Buch35::OnFullPathCaption(bool on)
{
    const size_t page = size_t(m_choices.m_nCurrentPage);
    if (on) {
        m_choices.m_abFileNameCaption[page] = 0;
        const QString picture = PictureOf(int(page));
        if (picture.isEmpty()) {
            ShowPage();
            return;
        }
        m_choices.m_astrCaptions[page] = TruncateCaption(picture);
        m_choices.m_abFullPathCaption[page] = 1;
    } else {
        m_choices.m_astrCaptions[page].clear();
        m_choices.m_abFullPathCaption[page] = 0;
    }
    ShowPage();
}

// Typed text makes the caption the user's own: both flags go, so OnSetActive will not clear it
// when the file-name option is off. setChecked does not emit clicked, so releasing the buttons
// does not start their handlers.
void CAssistent_Buch35::OnCaptionChange(const QString &text)
{
    const size_t page = size_t(m_choices.m_nCurrentPage);
    m_choices.m_abFileNameCaption[page] = 0;
    m_choices.m_abFullPathCaption[page] = 0;
    if (m_pFileName) {
        m_pFileName->setChecked(false);
        m_pFullPath->setChecked(false);
    }
    m_choices.m_astrCaptions[page] = TruncateCaption(text);
}

void CAssistent_Buch35::OnAlign(int alignment)
{
    m_choices.m_anAlignment[size_t(m_choices.m_nCurrentPage)] = alignment;
    ShowAlignment(alignment);
}

// An empty path, or a page beyond the chosen pictures, changes nothing.
void CAssistent_Buch35::ReplacePicture(const QString &path)
{
    const int page = m_choices.m_nCurrentPage;
    if (path.isEmpty() || page >= Doc().m_selectedPictures.size())
        return;
    // The picture is held in two lists, the document's and the picture page's; both are changed so
    // that they keep naming the same file.
    Doc().m_selectedPictures[page] = path;
    if (auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet()))
        if (page < sheet->PicturePage()->m_choices.chosen.size())
            sheet->PicturePage()->m_choices.chosen[page] = path;
    const size_t p = size_t(page);
    // The caption is taken from the new file while the flags still tell which form it had; they
    // are cleared only afterwards.
    if (m_choices.m_abFileNameCaption[p])
        m_choices.m_astrCaptions[p] = TruncateCaption(QFileInfo(path).fileName());
    else if (m_choices.m_abFullPathCaption[p])
        m_choices.m_astrCaptions[p] = TruncateCaption(path);
    // Showing the caption counts as an edit: the flags go.
    m_choices.m_abFileNameCaption[p] = 0;
    m_choices.m_abFullPathCaption[p] = 0;
    ShowPage();
}

void CAssistent_Buch35::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QString picture = PictureOf(m_choices.m_nCurrentPage);
    // These are coordinates of this page, not of the preview. With the preview at 25, 110, they
    // cover its x from 56 to 464 and y from 21 to 309, roughly the picture area.
    if (p.x() > 80 && p.x() < 490 && p.y() > 130 && p.y() < 420 && !picture.isEmpty()) {
        qb::FileDialogRequest request;
        request.initialName = picture;
        request.filter = Text(Doc(), TextKey::Ass35Text7);
        ReplacePicture(qb::openFileDialog(request));
    }
    CBookWizardPage::mouseDoubleClickEvent(event);
}

// Paints the sheet, its holes, the page number, the picture and a quality dot into a new image.
// Even indexes have the holes on the left and the number on the right, odd ones the reverse. It is
// not const, because it also folds the stored rotation back into range.
QImage CAssistent_Buch35::DrawPagePreview(int page)
{
    QImage img(500, 354, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(233, 233, 233));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is painted first and 3 pixels lower and further right, so the white sheet leaves
    // only a strip of it visible at the right and bottom.
    p.fillRect(QRect(3, 3, 497, 351), QColor(0, 0, 0, 100));
    p.fillRect(QRect(0, 0, 497, 351), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(0, 0, 496, 350);
    // qBound keeps the index inside the format table even when the document holds a format number
    // outside it.
    const bool cc = Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)].m_strCode == QLatin1String("CC");
    const bool even = page % 2 == 0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    if (cc) {
        // CC sheets get 12 large holes 26 pixels apart, other formats 37 small ones 9 pixels
        // apart; both rows run nearly the full height of the sheet.
        for (int i = 1; i <= 12; ++i)
            p.drawEllipse(QRectF(even ? 16 : 466, 26 * i, 15, 15));
    } else {
        for (int i = 1; i <= 37; ++i)
            p.drawEllipse(QRectF(even ? 9 : 480, 9 * i, 5, 5));
    }
    if (page >= 0 && page < BookCaptionChoices::kPages && m_choices.m_abPageNumber[size_t(page)]) {
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSizeF(cc ? 9 : 6);
        p.setFont(f);
        p.setPen(Qt::black);
        const QString number = QString::number(page + 1);
        if (cc)
            p.drawText(even ? QRectF(0, 319, 485, 20) : QRectF(12, 319, 200, 20),
                       (even ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, number);
        else
            p.drawText(even ? QRectF(0, 327, 490, 20) : QRectF(10, 327, 200, 20),
                       (even ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, number);
    }
    const QString path = PictureOf(page);
    const QSize full = path.isEmpty() ? QSize() : qb::imageFileSize(path);
    // A picture that cannot be read shows the empty sheet.
    if (!full.isEmpty() && page < BookCaptionChoices::kPages) {
        // A reference, so the folded angle is stored and the next quarter turn starts from it.
        int &rotation = m_choices.m_anRotation[size_t(page)];
        if (rotation > 270)
            rotation -= 360;
        if (rotation < 0)
            rotation += 360;
        const bool side = rotation == 90 || rotation == 270;
        // A quarter turn swaps the sides: a 3000 x 2000 picture at 90 degrees is fitted as 2000
        // wide and 3000 high. The fit call takes the height before the width.
        const int pw = side ? full.height() : full.width(), ph = side ? full.width() : full.height();
        const QRectF fit = CPictureObjList::GetFitRect(287.0f, 414.5f, ph, pw);
        // Moves the picture away from the holes: further right when they are on the left, less
        // when they are on the right.
        const QRectF r = fit.translated(even ? 54.5 : 30, 25);
        QImage picture =
            qb::loadImageFileScaled(path, QSize(std::max(1, full.width() / 8), std::max(1, full.height() / 8)));
        if (!picture.isNull()) {
            if (rotation == 90 || rotation == 180 || rotation == 270)
                picture = picture.transformed(QTransform().rotate(rotation));
            p.drawImage(r, picture);
        }
        // Preview pixels per picture pixel, times 3.5. Drawn 400 wide, a picture of 1600 pixels
        // gives 0.875 and a green dot, 800 pixels give 1.75 and yellow, 400 pixels give 3.5 and
        // red. The worse of the two directions decides, and exactly 1.5 is still green.
        const double qh = 3.5 * r.height() / ph, qw = 3.5 * r.width() / pw;
        const QColor dot = qh >= 3 || qw >= 3 ? QColor(220, 0, 0) : qh > 1.5 || qw > 1.5 ? QColor(240, 200, 0) : QColor(0, 170, 0);
        p.setBrush(dot);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(r.right() - 16, r.top(), 16, 16));
    }
    // The painter is destroyed only after the return value has been made, so it has to let go of
    // the image here.
    p.end();
    return img;
}

// Writes the page label between the two arrow buttons, counting from 1 while m_nCurrentPage counts
// from 0.
void CAssistent_Buch35::paintEvent(QPaintEvent *event)
{
    CBookWizardPage::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(0, 85, 160));
    p.setFont(QFont(QStringLiteral("Tahoma"), 9));
    p.drawText(QRect(171, 482, 208, 12), Qt::AlignCenter,
               Text(Doc(), TextKey::MainText3) + QLatin1Char(' ') + QString::number(m_choices.m_nCurrentPage + 1));
}

// Nothing needs saving here, because each handler has already written its change to m_choices.
int CAssistent_Buch35::OnWizardNext() { return kDefaultStep; }

// For the CC formats, cancelling asks a question and, on result 1, starts the CC book again
// through the sheet. The return value is false for either answer; other formats keep the base
// class's behaviour.
bool CAssistent_Buch35::OnQueryCancel()
{
    if (!IsCcFormat(Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)]))
        return CBookWizardPage::OnQueryCancel();
    if (qb::showWarning(LineBreaks(Text(Doc(), TextKey::MessagesStrings50)), qb::WarningKind::Question).result == 1)
        if (auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet()))
            sheet->RestartCc();
    return false;
}
