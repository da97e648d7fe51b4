// The book wizard's last page: page numbers, then one of four ways out -
// edit, preview, cart or offline order. The book is generated at most once
// per wizard-generated flag; Back clears the flag and the project.
#include "wizards/BookWizard.h"
#include "view/HyperLink.h"

#include "document/DrelmoDoc.h"
#include "document/QualityIcons.h"
#include "platform/GraphicsPath.h"
#include "platform/Warning.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"
#include "wizards/WizardText.h"
#include "wizards/PictureListPane.h"
#include "platform/Seam.h"

#include <algorithm>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScopeGuard>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>

using namespace qb::wizard;

CAssistent_Buch4::CAssistent_Buch4(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass4Caption, TextKey::Ass4Text1, TextKey::Ass4Text2)
{
}

bool CAssistent_Buch4::IsCc() const
{
    return IsCcFormat(Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)]);
}

void CAssistent_Buch4::OnInitPage()
{
    const CDrelmoDoc &doc = Doc();
    m_pNumberControls = new QWidget(this);
    m_pNumberControls->setGeometry(0, 100, 620, 200);
    QWidget *box = m_pNumberControls;
    auto label = [&](TextKey key, QRect r, bool bold = false) {
        auto *l = new QLabel(Text(doc, key), box);
        QFont f(QStringLiteral("Tahoma"), 9);
        f.setBold(bold);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: transparent;"));
        l->setGeometry(r.translated(0, -100));
        return l;
    };
    label(TextKey::Ass4Text3, QRect(11, 110, 380, 18), true);
    label(TextKey::Ass4Text4, QRect(11, 130, 290, 16));
    label(TextKey::Ass4Text5, QRect(11, 158, 200, 16));
    label(TextKey::Ass4Text9, QRect(11, 213, 78, 16));
    // Size and colour of the numbers (the file-type texts of the names import
    // are other keys).
    label(TextKey::Ass4Text15, QRect(11, 238, 78, 16));
    label(TextKey::Ass4Text16, QRect(11, 262, 78, 16));
    label(TextKey::Ass4Text12, QRect(280, 200, 200, 16));
    auto radio = [&](TextKey key, QRect r) {
        auto *b = new QRadioButton(Text(doc, key), box);
        b->setGeometry(r.translated(0, -100));
        return b;
    };
    m_pOn = radio(TextKey::ButtonYes, QRect(302, 130, 45, 16));
    m_pOff = radio(TextKey::ButtonNo, QRect(350, 130, 55, 16));
    auto *onOff = new QButtonGroup(this);
    onOff->addButton(m_pOn);
    onOff->addButton(m_pOff);
    // The three positions side by side, each as wide as its words need in
    // the language shown ("Outside" ran into "Centred"), none narrower than
    // the place it is given.
    {
        const TextKey words[3] = {TextKey::Ass4Text6, TextKey::Ass4Text7, TextKey::Ass4Text8};
        const int least[3] = {65, 72, 70};
        int x = 219;
        for (int i = 0; i < 3; ++i) {
            m_pPos[i] = radio(words[i], QRect(x, 156, least[i], 20));
            m_pPos[i]->resize(std::max(least[i], m_pPos[i]->sizeHint().width()), 20);
            x += m_pPos[i]->width() + 4;
        }
    }
    auto *positions = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        positions->addButton(m_pPos[i]);
        connect(m_pPos[i], &QRadioButton::clicked, this, [this, i] { m_numbers.m_nPageNumberPos = i; });
    }
    m_pFont = new CFontPreviewCombo(box);
    m_pFont->setGeometry(90, 111, 165, 21);
    m_pFont->SetFontHeight(15, true);
    m_pFont->SetPreviewStyle(0, true);
    if (m_pFont->count() > 0)
        m_pFont->setCurrentIndex(0);
    m_pSize = new QComboBox(box);
    m_pSize->setGeometry(90, 136, 105, 21);
    for (const char *s : {"14", "16", "18", "20", "22", "24", "26", "28", "36", "40", "50", "60", "70", "80", "90", "100"})
        m_pSize->addItem(QString::fromLatin1(s));
    m_pSize->setCurrentIndex(0);
    m_pColour = new CColourPicker(Text(doc, TextKey::MainText11), box);
    m_pColour->setGeometry(90, 160, 105, 21);
    m_pColour->SetColour(0);
    m_pColour->SetTextColour(0xFFFFFF);
    m_pColour->SetTrackSelection(true);
    connect(m_pOn, &QRadioButton::clicked, this, [this] { OnPageNumbers(true); });
    connect(m_pOff, &QRadioButton::clicked, this, [this] { OnPageNumbers(false); });
    connect(m_pFont, &QComboBox::currentTextChanged, this, [this](const QString &face) {
        m_numbers.m_strPageNumberFont = face;
        update(280, 200, 100, 100);
    });
    connect(m_pSize, &QComboBox::currentTextChanged, this, &CAssistent_Buch4::OnFontSize);
    connect(m_pColour, &CColourPicker::colourAccepted, this, [this](COLORREF c) {
        m_numbers.m_crPageNumberColour = c;
        update(280, 200, 100, 100);
    });
    m_pOff->setChecked(true);
    m_pPos[1]->setChecked(true);
    OnPageNumbers(false);
    if (!m_pFont->currentText().isEmpty())
        m_numbers.m_strPageNumberFont = m_pFont->currentText();

    auto button = [&](TextKey key, QRect r) {
        auto *b = new QPushButton(Text(doc, key), this);
        b->setGeometry(r);
        return b;
    };
    m_pEdit = button(TextKey::Ass4Buttonwork, QRect(20, 406, 225, 23));
    m_pPreviewButton = button(TextKey::Ass4Buttonpreview, QRect(20, 439, 225, 23));
    m_pOrder = button(TextKey::Ass4Buttonorder, QRect(20, 471, 225, 23));
    m_pOffline = new QPushButton(Text(doc, TextKey::ButtonOrderOffline), this);
    m_pOffline->hide();

    // The other formats: the words over edit, preview and order.
    const struct {
        WayOut way;
        QRect r;
    } over[3] = {{WayOut::Edit, QRect(11, 365, 239, 28)},
                 {WayOut::Preview, QRect(11, 421, 248, 18)},
                 {WayOut::Order, QRect(11, 467, 239, 17)}};
    for (const auto &o : over) {
        QLabel *l = AddLabel(WayOutCaption(Doc(), o.way), o.r, 8);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        if (o.way != WayOut::Edit) {
            // One line between two buttons: a smaller size where a wide font needs it.
            l->setWordWrap(false);
            QFont f = l->font();
            while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(l->text()) > l->width())
                f.setPointSizeF(f.pointSizeF() - 0.5);
            l->setFont(f);
        }
        m_otherOnly.push_back(l);
    }
    // The legend's marks, good, fair and poor, as the page view draws them on the pictures.
    for (int level = 0; level < 3; ++level) {
        auto *mark = new QLabel(this);
        mark->setPixmap(QPixmap::fromImage(QualityIcon(QualityIconForLevel(level))));
        mark->setGeometry(315 + 90 * level, 460, 16, 16);
        m_qualityMarks[size_t(level)] = mark;
        m_otherOnly.push_back(mark);
    }
    // The CC formats: the words beside preview and order, the picture of the
    // steps that follow with its captions, and the help link.
    m_ccOnly.push_back(AddLabel(WayOutCaption(Doc(), WayOut::Preview), QRect(255, 157, 350, 20), 8));
    m_ccOnly.push_back(AddLabel(WayOutCaption(Doc(), WayOut::Order), QRect(255, 187, 350, 20), 8));
    m_pInfoPicture = new QLabel(this);
    m_pInfoPicture->setPixmap(QPixmap(doc.m_strResFolder + QStringLiteral("images/assistent_Info.bmp")));
    m_pInfoPicture->setGeometry(15, 260, 591, 185);
    m_ccOnly.push_back(m_pInfoPicture);
    const struct {
        TextKey key;
        QRect r;
    } steps[5] = {{TextKey::Ass4TextCC4, QRect(0, 460, 220, 30)},
                  {TextKey::Ass4TextCC5, QRect(220, 445, 200, 15)},
                  {TextKey::Ass4TextCC6, QRect(220, 460, 200, 30)},
                  {TextKey::Ass4TextCC7, QRect(420, 460, 200, 30)},
                  {TextKey::Ass4TextCC8, QRect(0, 490, 620, 16)}};
    for (const auto &st : steps) {
        QLabel *l = AddLabel(LineBreaks(Text(doc, st.key)), st.r, 8);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_ccOnly.push_back(l);
    }
    m_pHelpLink = AddLink(doc.m_pTexts.get(), Text(doc, TextKey::Ass4TextCC9), Text(doc, TextKey::Ass4TextCC10), QRect(0, 506, 620, 16),
                          Qt::AlignHCenter | Qt::AlignTop);
    m_ccOnly.push_back(m_pHelpLink);
    connect(m_pEdit, &QPushButton::clicked, this, &CAssistent_Buch4::OnEdit);
    connect(m_pPreviewButton, &QPushButton::clicked, this, &CAssistent_Buch4::OnPreview);
    connect(m_pOrder, &QPushButton::clicked, this, &CAssistent_Buch4::OnAddToCart);
    connect(m_pOffline, &QPushButton::clicked, this, &CAssistent_Buch4::OnOrderOffline);
    m_bOfflineOrder = false;
}

void CAssistent_Buch4::OnPageNumbers(bool on)
{
    m_numbers.m_bPageNumbers = on;
    for (QWidget *w : {static_cast<QWidget *>(m_pPos[0]), static_cast<QWidget *>(m_pPos[1]),
                       static_cast<QWidget *>(m_pPos[2]), static_cast<QWidget *>(m_pFont),
                       static_cast<QWidget *>(m_pSize), static_cast<QWidget *>(m_pColour)})
        if (w)
            w->setEnabled(on);
}

void CAssistent_Buch4::OnFontSize(const QString &size) { m_numbers.m_nPageNumberSize = size.toInt() * 4; }

void CAssistent_Buch4::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack);
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCCCancel));
    Sheet()->Button(CWizardSheet::kIdCancel)->setEnabled(false);
    const bool cc = IsCc();
    m_header.welcome = cc ? TextKey::Ass4TextCC1 : TextKey::Ass4Text1;
    m_header.intro = cc ? TextKey::Ass4TextCC2 : TextKey::Ass4Text2;
    m_pNumberControls->setVisible(!cc);
    m_pEdit->setVisible(!cc);
    for (QWidget *w : m_ccOnly)
        w->setVisible(cc);
    for (QWidget *w : m_otherOnly)
        w->setVisible(!cc);
    if (cc) {
        m_pPreviewButton->setGeometry(20, 155, 225, 23);
        m_pPreviewButton->setFocus();
        m_pOrder->setGeometry(20, 185, 225, 23);
        if (m_bOfflineOrder)
            PlaceOfflineOrder();
    } else {
        m_pEdit->setGeometry(20, 393, 225, 23);
        m_pPreviewButton->setGeometry(20, 439, 225, 23);
        m_pOrder->setGeometry(20, 484, 225, 23);
    }
    update();
}

void CAssistent_Buch4::paintEvent(QPaintEvent *event)
{
    CBookWizardPage::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(132, 165, 206), 2));
    const bool cc = IsCc();
    p.drawLine(11, cc ? 220 : 300, 600, cc ? 220 : 300);
    p.setPen(QColor(0, 85, 160));
    QFont caption(QStringLiteral("Tahoma"), 9);
    caption.setBold(true);
    p.setFont(caption);
    // The CC formats ask how to go on above their two buttons and tell the
    // steps that follow below the line; the others ask below the line.
    p.drawText(QRect(11, cc ? 100 : 315, 600, 20), Qt::AlignVCenter, Text(Doc(), TextKey::Ass4Text13));
    if (cc)
        p.drawText(QRect(11, 235, 600, 20), Qt::AlignVCenter, Text(Doc(), TextKey::Ass4TextCC3));
    p.setFont(QFont(QStringLiteral("Tahoma"), 9));
    p.drawText(QRect(11, cc ? 120 : 335, 590, cc ? 32 : 30), Qt::TextWordWrap,
               LineBreaks(Text(Doc(), TextKey::Ass4Text14)));
    if (cc)
        return;
    // The picture-quality legend: what the marks on the pages mean.
    const QRect box(264, 377, 341, 132);
    p.setPen(QColor(132, 165, 206));
    p.setBrush(Qt::white);
    p.drawRect(box.adjusted(0, 7, -1, -1));
    p.setPen(QColor(0, 85, 160));
    p.setFont(caption);
    p.drawText(QRect(box.left() + 10, box.top() + 10, 320, 14), Qt::AlignLeft | Qt::AlignTop, Text(Doc(), TextKey::Ass4Text19));
    p.setFont(QFont(QStringLiteral("Tahoma"), 8));
    p.drawText(QRect(box.left() + 10, box.top() + 27, 320, 50), Qt::TextWordWrap | Qt::AlignTop,
               LineBreaks(Text(Doc(), TextKey::Ass4Text20)));
    // The marks themselves are the page view's (m_qualityMarks); their meanings below them.
    const TextKey labels[3] = {TextKey::Ass4Text21, TextKey::Ass4Text22, TextKey::Ass4Text23};
    for (int i = 0; i < 3; ++i) {
        const int x = 315 + 90 * i;
        p.setPen(QColor(0, 85, 160));
        p.drawText(QRect(x - 37, 480, 90, 26), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Text(Doc(), labels[i]));
    }
    // The page-number sample: font and colour, not size or position.
    p.fillRect(QRect(280, 220, 80, 65), Qt::white);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(132, 165, 206));
    p.drawRect(280, 220, 80, 65);
    qb::GraphicsPath path;
    for (int style : {0, 1, 2})
        if (path.addString(QStringLiteral("10"), m_numbers.m_strPageNumberFont, style, 30, QRectF(280, 220, 80, 65),
                           qb::TextAlign::Center) == qb::GpStatus::Ok)
            break;
    const COLORREF c = m_numbers.m_crPageNumberColour;
    QPainterPath sample = path.toPainterPath();
    // Centred vertically in the box as well.
    sample.translate(0, QRectF(280, 220, 80, 65).center().y() - sample.boundingRect().center().y());
    p.fillPath(sample, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
}

void CAssistent_Buch4::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        RevealOfflineOrder();
    CBookWizardPage::mouseDoubleClickEvent(event);
}

void CAssistent_Buch4::RevealOfflineOrder()
{
    m_bOfflineOrder = true;
    PlaceOfflineOrder();
}

void CAssistent_Buch4::PlaceOfflineOrder()
{
    // Under the separator's right end, where both layouts show nothing: below
    // the order button it crossed the ring-bound books' separator line, and
    // on the other books' page it lay over the page-number font's line.
    m_pOffline->setGeometry(kOfflineOrderPlace);
    m_pOffline->show();
}

bool CAssistent_Buch4::PicturesJudged(qb::wizard::ForWhatIsLeft left)
{
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    return sheet && sheet->PicturePage()->m_pPane->JudgeUsedPictures(left);
}

bool CAssistent_Buch4::GenerateOnce(qb::wizard::MadeFor purpose)
{
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    if (!sheet)
        return false;
    CPictureListPane *pane = sheet->PicturePage()->m_pPane;
    if (Doc().m_bWizardFinished &&
        qb::wizard::PreviousProductStands(
            Doc(), purpose, m_bMadeFromHeaders, [&](const qb::PictureVerdicts &found) { pane->TakeToldVerdicts(found); },
            [&] { ResetGeneratedBook(Doc()); }))
        return true;
    // The book is made from the photos' headers, for the preview as for the
    // order, and the list's checks not done yet are not waited for: the
    // loading of the previews judges each photo it places (for the preview at
    // once, for the order once the cart has been offered), and the packing of
    // the order judges every picture before anything is sent. Decoding a
    // hundred photos here kept the user seconds before the cart.
    if (!PicturesJudged(qb::wizard::ForWhatIsLeft::Placing))
        return false;
    const BookResult result = qb::wizard::MakeJudgingPlaced(
        BookResult::PicturesRefused,
        [&](qb::PictureVerdicts &verdicts) {
            Doc().m_bWizardFinished = true;
            sheet->PicturePage()->StopThumbnailThread();
            ++m_nGenerations;
            qb::wizard::BookInputs inputs = sheet->Inputs();
            inputs.verdicts = &verdicts;
            inputs.previewsLater = true;
            return GenerateBook(Doc(), inputs, BookRun::Wizard);
        },
        [&](const qb::PictureVerdicts &verdicts) { return pane->TakeToldVerdicts(verdicts, false); });
    switch (result) {
    case BookResult::Done:
        // The order's previews load after the cart (LoadPreviewsAfterOrder):
        // beside the packing's checks they would decode each photo twice.
        if (purpose == qb::wizard::MadeFor::Preview)
            Doc().LoadPendingPreviews();
        m_bMadeFromHeaders = true;
        return true;
    case BookResult::Declined:
        sheet->SetActivePage(CAssisten_Buch::kCoverPage);
        return false;
    case BookResult::Cancelled:
    case BookResult::PicturesRefused:
        return false;
    }
    return false;
}

void CAssistent_Buch4::OnEdit()
{
    // The book is made once the wizard is closed, and the editor loads the
    // preview of every photo it places, which judges it: a check not done
    // yet is not waited for (a hundred photos kept the user seconds here).
    if (!PicturesJudged(qb::wizard::ForWhatIsLeft::Placing))
        return;
    if (m_pFont && !m_pFont->currentText().isEmpty())
        m_numbers.m_strPageNumberFont = m_pFont->currentText();
    if (m_pColour)
        m_numbers.m_crPageNumberColour = m_pColour->GetColour();
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

void CAssistent_Buch4::OnPreview()
{
    if (!GenerateOnce(qb::wizard::MadeFor::Preview))
        return;
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    if (sheet && sheet->m_finishHooks.preview)
        sheet->m_finishHooks.preview();
}

void CAssistent_Buch4::OnAddToCart()
{
    if (!GenerateOnce(qb::wizard::MadeFor::Order))
        return;
    const auto previews = qScopeGuard([&doc = Doc()] { qb::wizard::LoadPreviewsAfterOrder(doc); });
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    if (sheet && sheet->m_finishHooks.addToCart) {
        // A cart that did not take the book (no connection, refused) leaves
        // the user on this page with the chosen pictures and typed captions;
        // the book made for it stays, so the next try orders the same book.
        if (!sheet->m_finishHooks.addToCart())
            return;
    } else {
        qb::reportMissingSeam("BookFinishHooks::addToCart");
    }
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

void CAssistent_Buch4::OnOrderOffline()
{
    // The order takes the project as it stands: the book is built first, as for the cart.
    if (!GenerateOnce(qb::wizard::MadeFor::Order))
        return;
    const auto previews = qScopeGuard([&doc = Doc()] { qb::wizard::LoadPreviewsAfterOrder(doc); });
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    if (sheet && sheet->m_finishHooks.orderOffline)
        sheet->m_finishHooks.orderOffline();
    Sheet()->EndSheet(CWizardSheet::kResultFinish);
}

int CAssistent_Buch4::OnWizardBack()
{
    CDrelmoDoc &doc = Doc();
    // What the previewed book's loading found so far goes to the list.
    if (auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet()); sheet && std::exchange(m_bMadeFromHeaders, false))
        sheet->PicturePage()->m_pPane->TakeToldVerdicts(doc.DamagedPicturesOpened());
    const int theme = doc.m_nTheme, format = doc.m_nFormat;
    const bool scrapbook = doc.m_bScrapbook;
    doc.m_bWizardFinished = false;
    doc.OnNewDocument();
    doc.m_nTheme = theme;
    doc.m_nFormat = format;
    doc.m_bScrapbook = scrapbook;
    if (IsCc()) {
        doc.m_nPageCount = 35;
        return kDefaultStep;
    }
    // The caption page lies between: passed over, the step lands on the pictures.
    Sheet()->StepFrom(CAssisten_Buch::kCaptionPage);
    return kDefaultStep;
}

bool CAssistent_Buch4::OnQueryCancel()
{
    if (IsCc()) {
        if (qb::showWarning(LineBreaks(Text(Doc(), TextKey::MessagesStrings50)), qb::WarningKind::Question).result == 1)
            if (auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet()))
                sheet->RestartCc();
        return false;
    }
    return CBookWizardPage::OnQueryCancel();
}
