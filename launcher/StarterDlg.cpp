/*
 * Runs the launcher window: it picks a language, loads its texts and pictures, and places a button
 * for each product the texts switch on. A product button starts the designer with that product's
 * switch, and opening a project starts it with the project's path; after a successful start the
 * launcher closes itself. The texts must be loaded before the layout, because text 0 holds the
 * product mask, and the layout must run before painting, because it sets the rectangles the names
 * and descriptions are drawn in. A background thread looks for an update once the window is set
 * up, and the user can start the same check by hand.
 */
#include "launcher/StarterDlg.h"

#include "launcher/StarterWidgets.h"
#include "launcher/UpdateCheck.h"
#include "platform/QtTranslations.h"
#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/Help.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/ProjectsFolder.h"
#include "platform/SystemLanguage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>

// In milliseconds. The background check and the one the user starts both wait this long before
// their request; 0 removes both waits.
int CStarterDlg::s_nUpdateDelayMs = 1000;

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kLanguage = QStringLiteral("language");
const QColor kTextColour(0, 85, 160);
const QColor kLineColour(132, 165, 206);

// The decimal number at the start of a text, after leading blanks; 0 without one.
long long leadingNumber(const QString &text, bool *found = nullptr)
{
    const QString s = text.trimmed();
    long long n = 0;
    qsizetype i = 0;
    // The test against 128 keeps out digits of other scripts, which isDigit accepts but which
    // would give wrong values when '0' is subtracted. Once n reaches 0x7fffffff further digits are
    // passed over, so a long run of digits cannot overflow it.
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        if (n < 0x7fffffffLL)
            n = n * 10 + (s[i].unicode() - '0');
        ++i;
    }
    if (found)
        *found = i > 0;
    return n;
}

// Heights are the Windows cell heights (character height plus internal
// leading); Tahoma's cell is 1.207 of its em.
QFont tahoma(int cellHeight, int weight)
{
    QFont f(QStringLiteral("Tahoma"));
    // Examples: a cell height of 18 gives 15 pixels, 16 gives 13, 13 gives 11 and 11 gives 9. The
    // lower bound of 1 is there because Qt does not accept a pixel size of 0.
    f.setPixelSize(qMax(1, qRound(cellHeight / 1.207)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Windows rectangles (left, top, right, bottom) as Qt's.
QRect ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// One command line switch for each product, indexed by the product number. The order must match
// the other product tables: book, poster, calendar, cards, prints.
const char *const kSwitches[ProductCount] = {"/buch", "/poster", "/kalender", "/karte", "/fotos"};

} // namespace

ProductChoice ProductsFromMask(const QString &maskText)
{
    ProductChoice c;
    long long mask = leadingNumber(maskText);
    // Highest value first, subtracting as it goes.
    static const int threshold[ProductCount] = {31, 15, 7, 3, 1};
    static const int value[ProductCount] = {32, 16, 8, 4, 2};
    // Each product has one binary digit: book 32, poster 16, calendar 8, cards 4, prints 2. Mask
    // 44 is above 31, so the book is shown and 12 remains; 12 is not above 15, so no poster; it is
    // above 7, so the calendar is shown and 4 remains; that is above 3, so the cards are shown and
    // 0 remains. The count is 3. The value 1 shows nothing, and a text without a number gives an
    // empty choice.
    for (int p = 0; p < ProductCount; ++p) {
        if (mask > threshold[p]) {
            c.shown[p] = true;
            ++c.count;
            mask -= value[p];
        }
    }
    return c;
}

// ---------------------------------------------------------------------------

CUpdateThread::CUpdateThread(const QString &server, const QString &shopHost, const QString &version, int delayMs)
    : m_server(server), m_shopHost(shopHost), m_version(version), m_delayMs(delayMs)
{
}

void CUpdateThread::run()
{
    // The delay is slept in steps of 50 ms, so that closing the launcher does not have to wait for
    // all of it. With 1000 ms the interruption flag is looked at 20 times here and once more
    // before the request.
    for (int waited = 0; waited < m_delayMs; waited += 50) {
        if (isInterruptionRequested())
            return;
        msleep(50);
    }
    if (isInterruptionRequested())
        return;
    const launcher::UpdateOffer offer = launcher::FetchUpdateOffer(m_server, m_shopHost, m_version);
    // Sent even when there is nothing newer; the receiver sorts that out. The signal does not
    // carry whether the check itself succeeded.
    emit offerReady(offer.newer, offer.url, offer.message);
}

// ---------------------------------------------------------------------------

CDilalogUpdateInfo::CDilalogUpdateInfo(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("message"));
    // The message comes from a server reply: shown as text, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setMinimumSize(285, 66);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_link = new QLabel(QStringLiteral("quenbrook Designer download"), this);
    m_link->setObjectName(QStringLiteral("link"));
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setStyleSheet(QStringLiteral("color: rgb(0,0,238); text-decoration: underline;"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_link);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    // A click on the link, without a class of its own for one label.
    struct Clicks : QObject {
        CDilalogUpdateInfo *dlg;
        explicit Clicks(CDilalogUpdateInfo *d) : QObject(d), dlg(d) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonRelease)
                dlg->OpenLink();
            // Returning false lets the label handle the event as well. The filter object is a
            // child of the dialog and is deleted with it.
            return false;
        }
    };
    m_link->installEventFilter(new Clicks(this));
}

void CDilalogUpdateInfo::SetText(const QString &text)
{
    m_strText = text;
    m_text->setText(text);
}

void CDilalogUpdateInfo::SetURL(const QString &url)
{
    m_strURL = url;
    m_link->setToolTip(url);
    // Without an address the link is shown disabled.
    m_link->setEnabled(!url.isEmpty());
}

void CDilalogUpdateInfo::OpenLink()
{
    // The address came from a server reply: only the shop's https pages open.
    if (launcher::IsShopDownloadAddress(m_strURL, launcher::ShopHost()))
        qb::desktop().openAddress(QUrl(m_strURL.trimmed()));
}

// ---------------------------------------------------------------------------

CStarterDlg::CStarterDlg(const QString &programFolder, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_strProgramFolder(programFolder)
{
    if (m_strProgramFolder.isEmpty())
        m_strProgramFolder = QCoreApplication::applicationDirPath();
    // The buttons are members of the dialog and also its Qt children. They are destroyed before
    // the QDialog base is, and each takes itself off the parent's child list then, so none is
    // deleted twice.
    for (CHoverButton *b : {&m_btnPoster, &m_btnBook, &m_btnCalendar, &m_btnCards, &m_btnPrints, &m_btnOpen,
                            &m_btnPrices, &m_btnUpdate, &m_btnQuit})
        b->setParent(this);
    m_btnBook.setObjectName(QStringLiteral("book"));
    m_btnPoster.setObjectName(QStringLiteral("poster"));
    m_btnCalendar.setObjectName(QStringLiteral("calendar"));
    m_btnCards.setObjectName(QStringLiteral("cards"));
    m_btnPrints.setObjectName(QStringLiteral("prints"));
    m_btnOpen.setObjectName(QStringLiteral("open"));
    m_btnPrices.setObjectName(QStringLiteral("prices"));
    m_btnUpdate.setObjectName(QStringLiteral("update"));
    m_btnQuit.setObjectName(QStringLiteral("quit"));
    connect(&m_btnPoster, &QAbstractButton::clicked, this, &CStarterDlg::OnPoster);
    connect(&m_btnBook, &QAbstractButton::clicked, this, &CStarterDlg::OnBuch);
    connect(&m_btnOpen, &QAbstractButton::clicked, this, &CStarterDlg::OnOpenProject);
    connect(&m_btnPrices, &QAbstractButton::clicked, this, &CStarterDlg::OnPrices);
    connect(&m_btnUpdate, &QAbstractButton::clicked, this, &CStarterDlg::OnUpdate);
    connect(&m_btnCalendar, &QAbstractButton::clicked, this, &CStarterDlg::OnKalender);
    connect(&m_btnCards, &QAbstractButton::clicked, this, &CStarterDlg::OnKarte);
    connect(&m_btnPrints, &QAbstractButton::clicked, this, &CStarterDlg::OnFotos);
    connect(&m_btnQuit, &QAbstractButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

CStarterDlg::~CStarterDlg()
{
    // The table's function captures this dialog, while the table itself is static and outlives it.
    // It has to be emptied before the texts are deleted.
    CHoverButton::SetStringTable({});
    if (m_pUpdateThread) {
        // The check must not reach this dialog once it is gone; its request is
        // bounded by the time-out, so waiting ends.
        disconnect(m_pUpdateThread, nullptr, this, nullptr);
        // The flag ends the initial delay within one step. Once the request has begun, run() does
        // not look at the flag again, so wait() can last until the request returns.
        m_pUpdateThread->requestInterruption();
        m_pUpdateThread->wait();
        delete m_pUpdateThread;
    }
    // The table may still be read by a check the user started; it goes last.
    delete m_pTexts;
}

void CStarterDlg::OnInitDialog()
{
    m_fontTitle = tahoma(18, 400);
    m_fontName = tahoma(16, 700);
    m_fontDescription = tahoma(13, 400);
    m_fontPartner = tahoma(11, 400);
    setWindowTitle(QString::fromLatin1(launcher::kProgramName));

    // The order matters from here on: the language is chosen from the list of installed ones, its
    // texts are loaded, and its folder then leads to the partner number and the pictures.
    m_pTexts = new CStarterTexts(qb::dataPath(QStringLiteral("res")), QStringLiteral("*.lng"));
    m_nLanguage = ChooseLanguage();
    m_pTexts->Load(m_nLanguage);
    // Qt's own windows (the file dialog, standard buttons) speak the same language.
    qb::applyQtTranslations(m_pTexts->m_strExtension);
    // The buttons' tips by text number come from this table.
    CHoverButton::SetStringTable([this](int k) {
        // A number outside the table gives an empty text, which SetTooltipText takes as nothing to
        // change.
        return m_pTexts && k >= 0 && k < CStarterTexts::kTextCount ? m_pTexts->Text(k) : QString();
    });
    const QString folderName = m_pTexts->GetLanguageFolder(m_nLanguage);
    m_strLanguagePath = qb::dataPath(QStringLiteral("res")) + QLatin1Char('/');
    if (!folderName.isEmpty())
        m_strLanguagePath += folderName + QLatin1Char('/');
    m_strPartnerNumber.clear();
    ReadPartnerNumber();

    if (!m_bmpBackground.load(m_strLanguagePath + QStringLiteral("images/start.bmp")))
        m_bmpBackground = QPixmap();
    m_btnPoster.LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button_Poster.bmp"));
    m_btnCalendar.LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button_Kalender.bmp"));
    m_btnBook.LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button_Buch.bmp"));
    m_btnCards.LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button_Karten.bmp"));
    m_btnPrints.LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button_fotos.bmp"));
    CHoverButton *bottom[] = {&m_btnOpen, &m_btnPrices, &m_btnUpdate, &m_btnQuit};
    // The four lower buttons share one strip and differ by caption: texts 12 to 15 are open,
    // prices, update and quit.
    for (int i = 0; i < 4; ++i) {
        bottom[i]->LoadBitmapFile(m_strLanguagePath + QStringLiteral("images/Button.bmp"));
        bottom[i]->SetCaption(m_pTexts->Text(12 + i));
    }
    // Set before the sizing below, since Layout returns at once while it is false.
    m_bInitialized = true;

    // The rounded window without a caption bar; the layout runs before the
    // window is first seen.
    setFixedSize(462, 425);
    QPainterPath rounded;
    // The visible shape keeps 3 pixels free on each side: 3 + 456 + 3 is the width of 462, and 3 +
    // 419 + 3 the height of 425.
    rounded.addRoundedRect(QRectF(3, 3, 456, 419), 13, 13);
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    Layout();

    // Started last, when the texts and the window are ready. The thread gets its own copy of the
    // version, so it does not touch the text table. The queued connection makes OnUpdateOffer run
    // in the window's thread, where it may open a dialog.
    m_pUpdateThread = new CUpdateThread(launcher::UpdateServer(), launcher::ShopHost(), m_pTexts->m_strVersion,
                                        s_nUpdateDelayMs);
    connect(m_pUpdateThread, &CUpdateThread::offerReady, this, &CStarterDlg::OnUpdateOffer, Qt::QueuedConnection);
    m_pUpdateThread->start(QThread::LowPriority);
}

int CStarterDlg::ChooseLanguage()
{
    const int count = m_pTexts->GetLanguageCount();
    auto idOf = [&](int i) { return leadingNumber(m_pTexts->GetLanguageID(i)); };
    if (!qb::Profile::contains(kSettings, kLanguage)) {
        // With no language installed there is no identifier to write.
        if (count == 0)
            return 0;
        const long long system = qb::systemLanguageId();
        // The first language is stored beforehand and replaced when the system's language is
        // installed. With ids 1031 and 1033 on a 1033 system, 1031 is written, then 1033, and
        // index 1 is returned. Either way the setting exists afterwards, and the next start takes
        // the stored branch below.
        WriteLanguageSetting(kLanguage, m_pTexts->GetLanguageID(0));
        for (int i = 0; i < count; ++i) {
            if (idOf(i) == system) {
                WriteLanguageSetting(kLanguage, m_pTexts->GetLanguageID(i));
                return i;
            }
        }
        return 0;
    }
    // A value that is not a plain number stands for the registry's other types:
    // language 0, and the value stays as it is.
    const QString stored = qb::Profile::getString(kSettings, kLanguage).trimmed();
    bool numeric = !stored.isEmpty();
    // A sign or a letter anywhere makes the value non-numeric: "-1" and "1031x" both lead to
    // language 0, although leadingNumber alone would read 1031 from the second.
    for (QChar c : stored)
        numeric = numeric && c.isDigit();
    if (!numeric)
        return 0;
    const long long id = leadingNumber(stored);
    for (int i = 0; i < count; ++i)
        if (idOf(i) == id)
            return i;
    // The stored language is not installed: the first one is used for this run, and the setting is
    // left alone, so the language is found again once it is back.
    return 0;
}

bool CStarterDlg::WriteLanguageSetting(const QString &name, const QString &valueText)
{
    // The setting is stored as a number, not as the text given; a text that does not start with a
    // digit is stored as 0.
    return qb::Profile::writeInt(kSettings, name, int(leadingNumber(valueText)));
}

void CStarterDlg::ReadPartnerNumber()
{
    QFile file(m_strLanguagePath + QStringLiteral("dqgp.db"));
    // Without the file the number stays empty, as OnInitDialog cleared it, and paintEvent then
    // draws no partner line.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A partner file is a few lines; a line longer than this is no partner entry.
    constexpr qint64 kMaxLine = 4096;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLine);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // The value follows the tag and one separator character. The loop runs on after a match,
        // so the last PNR line counts.
        if (line.left(3) == "PNR")
            m_strPartnerNumber = QString::fromLatin1(line.mid(4));
    }
}

CHoverButton *CStarterDlg::ProductButton(int product)
{
    CHoverButton *buttons[ProductCount] = {&m_btnBook, &m_btnPoster, &m_btnCalendar, &m_btnCards, &m_btnPrints};
    // A number outside the products gives null. Layout uses the result unchecked, which holds
    // because it passes loop indices below ProductCount.
    return product >= 0 && product < ProductCount ? buttons[product] : nullptr;
}

void CStarterDlg::Layout()
{
    // A resize can arrive before the texts are loaded, and the mask is read from them just below.
    if (!m_bInitialized)
        return;
    const ProductChoice choice = ProductsFromMask(m_pTexts->Text(0));
    for (int p = 0; p < ProductCount; ++p) {
        // Everything is hidden and its rectangles emptied first, since paintEvent skips empty
        // rectangles: a product that is not shown leaves no text behind.
        ProductButton(p)->hide();
        m_rcName[p] = QRect();
        m_rcDescription[p] = QRect();
    }
    m_nProductCount = choice.count;
    m_bShowBook = choice.shown[ProductBook];
    m_bShowPoster = choice.shown[ProductPoster];
    m_bShowCalendar = choice.shown[ProductCalendar];
    m_bShowCards = choice.shown[ProductCards];
    m_bShowPrints = choice.shown[ProductPrints];

    // The number of shown products selects the arrangement, and within it each product gets a
    // button, a name and, with up to three products, a description. For mask 44 (book, calendar,
    // cards) n is 3: the book goes to (60, 300), the calendar has ordinal 0 and goes to (5, 185),
    // and the cards have ordinal 1 and go to (225, 180).
    const int n = m_nProductCount;
    int ordinal = 0; // shown products other than the book: 0 first, 1 second, 2+ later
    for (int p = 0; p < ProductCount; ++p) {
        if (!choice.shown[p])
            continue;
        QRect button;
        QRect name;
        QRect description;
        if (p == ProductBook) {
            // Indexed by the number of shown products. Entry 0 is a filler, because the book
            // itself being shown makes n at least 1.
            static const QRect books[6] = {{}, {60, 240, 345, 71}, {60, 300, 345, 71}, {60, 300, 156, 71},
                                           {140, 290, 156, 71}, {145, 290, 156, 71}};
            button = books[n];
            if (n == 1) {
                name = ltrb(225, 250, 405, 335);
                description = ltrb(225, 265, 405, 335);
            } else if (n <= 3) {
                name = ltrb(225, 300, 405, 435);
                description = ltrb(225, 325, 405, 435);
            } else {
                // With four or five products the book has no description. Its rectangle stays
                // empty, which paintEvent takes as the sign to centre the names.
                name = ltrb(130, 359, 300, 380);
            }
        } else {
            const bool calendar = p == ProductCalendar;
            const bool poster = p == ProductPoster;
            const int which = ordinal++;
            switch (n) {
            case 1:
                button = QRect(60, 240, calendar ? 324 : 93, 97);
                name = ltrb(170, 250, 370, 335);
                description = ltrb(170, 265, 370, 335);
                break;
            case 2:
                button = calendar ? QRect(86, 180, 324, 97) : QRect(110, 180, 93, 97);
                name = ltrb(225, 200, 405, 335);
                description = ltrb(225, 225, 405, 335);
                break;
            case 3:
                if (which == 0) {
                    button = QRect(5, 185, calendar ? 123 : 93, 97);
                    name = ltrb(100, 200, 225, 335);
                    description = ltrb(100, 225, 225, 335);
                } else {
                    button = calendar ? QRect(190, 180, 123, 97) : QRect(225, 180, 93, 97);
                    name = ltrb(325, 200, 445, 335);
                    description = ltrb(325, 225, 445, 335);
                }
                break;
            case 4: {
                // The poster's name gets 20 more pixels of height. Its text may hold a "/n", which
                // paintEvent turns into a line break when names are centred, as they are with four
                // products.
                const int b1 = poster ? 340 : 320;
                const int b2 = poster ? 300 : 280;
                if (which == 0) {
                    button = QRect(25, 185, 93, 97);
                    name = ltrb(20, 280, 125, b1);
                } else if (which == 1) {
                    button = calendar ? QRect(160, 160, 123, 97) : QRect(180, 160, 93, 97);
                    name = ltrb(160, 255, 290, b2);
                } else {
                    button = QRect(340, 185, 93, 97);
                    name = ltrb(330, 280, 440, b1);
                }
                break;
            }
            default: {
                // With all five products shown each has a fixed place, so these tables are indexed
                // by product and not by ordinal. The book's entries are blank because it was
                // placed in the branch above.
                static const QRect buttons5[ProductCount] = {
                    {}, {110, 165, 93, 97}, {240, 165, 93, 97}, {18, 240, 93, 97}, {345, 240, 93, 97}};
                static const QRect names5[ProductCount] = {{},
                                                           ltrb(115, 260, 200, 280),
                                                           ltrb(225, 260, 330, 280),
                                                           ltrb(10, 335, 130, 380),
                                                           ltrb(330, 335, 445, 380)};
                button = buttons5[p];
                name = names5[p];
                break;
            }
            }
        }
        CHoverButton *b = ProductButton(p);
        b->setGeometry(button);
        b->show();
        m_rcName[p] = name;
        m_rcDescription[p] = description;
    }
    CHoverButton *bottom[] = {&m_btnOpen, &m_btnPrices, &m_btnUpdate, &m_btnQuit};
    // The buttons are 113 wide in steps of 114, so they cover 0 to 112, 114 to 226 and so on. The
    // free columns 113, 227 and 341 and the row 391 above them are where paintEvent draws its
    // lines; moving one means moving the other.
    for (int i = 0; i < 4; ++i)
        bottom[i]->setGeometry(QRect(i * 114, 392, 113, 26));
    update();
}

void CStarterDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Layout();
}

void CStarterDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Layout();
}

void CStarterDlg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_bmpBackground.isNull()) {
        p.drawPixmap(0, 0, m_bmpBackground);
    } else {
        // Without the picture: a plain light background, so the texts stay legible.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(214, 228, 245));
        p.fillRect(rect(), g);
    }
    p.setPen(QPen(kLineColour, 1));
    p.drawLine(0, 391, 467, 391);
    for (int x : {113, 227, 341})
        p.drawLine(x, 391, x, 418);

    p.setPen(kTextColour);
    p.setFont(m_fontTitle);
    p.drawText(ltrb(0, 124, 460, 209), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_pTexts->Text(1));

    // True with four or five products, and also when the book is not shown, as its description
    // rectangle is empty then too.
    const bool centred = m_rcDescription[ProductBook].width() <= 0;
    p.setFont(m_fontName);
    for (int k = 0; k < ProductCount; ++k) {
        if (m_rcName[k].isEmpty())
            continue;
        QString name = m_pTexts->Text(2 + k);
        if (centred && k == ProductPoster)
            name.replace(QStringLiteral("/n"), QStringLiteral("\n"));
        p.save();
        // The clip keeps a long translation from running over its neighbours. Saving and restoring
        // the painter takes the clip off again before the next text.
        p.setClipRect(m_rcName[k]);
        p.drawText(m_rcName[k], (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap, name);
        p.restore();
    }
    p.setFont(m_fontDescription);
    for (int k = 0; k < ProductCount; ++k) {
        if (m_rcDescription[k].isEmpty())
            continue;
        p.save();
        p.setClipRect(m_rcDescription[k]);
        p.drawText(m_rcDescription[k], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_pTexts->Text(7 + k));
        p.restore();
    }
    if (!m_strPartnerNumber.isEmpty()) {
        p.setFont(m_fontPartner);
        p.setClipRect(ltrb(390, 376, 490, 461));
        // The number alone would say nothing: it is named as the partner number.
        QString partner = m_pTexts->Text(38);
        // Text 38 holds the place of the number as "%s", which is replaced as plain text and not
        // by a formatting call.
        partner.replace(QLatin1String("%s"), m_strPartnerNumber);
        p.drawText(ltrb(390, 376, 490, 461), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, partner);
    }
}

QString CStarterDlg::DesignerPath() const { return m_strProgramFolder + QStringLiteral("/quenbrook"); }

QString CStarterDlg::OfflineProgramPath() const { return m_strProgramFolder + QStringLiteral("/quenbrook_offline"); }

bool CStarterDlg::StartOfflineProgram()
{
    const QString path = OfflineProgramPath();
    if (qb::desktop().startProgram(path, {})) {
        // No waiting: the launcher closes as soon as the program is on its way.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return true;
    }
    const QFileInfo info(path);
    // The code is worked out from the state of the file, as startProgram is used here just for
    // success or failure: missing gives ENOENT, present without execute permission EACCES, and
    // anything else ENOEXEC.
    const int code = !info.exists() ? ENOENT : (!info.isExecutable() ? EACCES : ENOEXEC);
    qb::messageBox(QStringLiteral("Error to run \"%1\", Error: %2").arg(path).arg(code), QStringLiteral("Error"),
                   qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return false;
}

void CStarterDlg::CloseAfterSecond()
{
    // The dialog is the timer's context object, so the call is dropped should the dialog be gone
    // before the second is over.
    QTimer::singleShot(1000, this, &QWidget::close);
}

void CStarterDlg::StartDesigner(const QString &productSwitch)
{
    const QString path = DesignerPath();
    const QStringList args{productSwitch};
    // The signal is sent after a successful start and before the launcher begins to close. After a
    // failure the launcher stays open, so the user can try again.
    if (qb::desktop().startProgram(path, args)) {
        emit designerStarted(path, args);
        CloseAfterSecond();
        return;
    }
    const QFileInfo info(path);
    const int code = !info.exists() ? ENOENT : (!info.isExecutable() ? EACCES : ENOEXEC);
    qb::messageBox(QStringLiteral("Fehler to run \"%1\", Error: %2").arg(path).arg(code), QStringLiteral("Fehler"),
                   qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

void CStarterDlg::OnPoster() { StartDesigner(QLatin1String(kSwitches[ProductPoster])); }
void CStarterDlg::OnBuch() { StartDesigner(QLatin1String(kSwitches[ProductBook])); }
void CStarterDlg::OnKalender() { StartDesigner(QLatin1String(kSwitches[ProductCalendar])); }
void CStarterDlg::OnKarte() { StartDesigner(QLatin1String(kSwitches[ProductCards])); }
void CStarterDlg::OnFotos() { StartDesigner(QLatin1String(kSwitches[ProductPrints])); }

QString CStarterDlg::OpenProjectFilter() const
{
    // The project file patterns, in the product order of the mask.
    static const char *const patterns[ProductCount] = {"*.qgb", "*.pos", "*.qka", "*.qkr", "*.qfo"};
    const ProductChoice choice = ProductsFromMask(m_pTexts->Text(0));
    QStringList pats;
    QStringList names;
    for (int p = 0; p < ProductCount; ++p) {
        if (choice.shown[p]) {
            pats << QLatin1String(patterns[p]);
            names << m_pTexts->Text(17 + p);
        }
    }
    if (pats.isEmpty())
        return QString();
    // Each filter entry is a label and its patterns, both ended by '|'. The first entry covers all
    // shown products, and one entry for each product follows. With just the book shown the result
    // is text 16 and "(*.qgb)|*.qgb;|", then text 17 and "(*.qgb)|*.qgb|".
    QString filter = m_pTexts->Text(16) + QLatin1Char('(') + pats.join(QString()) + QStringLiteral(")|") +
                     pats.join(QLatin1Char(';')) + (pats.size() == 1 ? QStringLiteral(";") : QString()) +
                     QLatin1Char('|');
    for (qsizetype i = 0; i < pats.size(); ++i)
        filter += names[i] + QLatin1Char('(') + pats[i] + QStringLiteral(")|") + pats[i] + QLatin1Char('|');
    return filter;
}

void CStarterDlg::OnOpenProject()
{
    qb::FileDialogRequest request;
    request.filter = OpenProjectFilter();
    // Where the projects are, as the designer's open starts; the folder the
    // user last opened one from wins.
    const QString projects = qb::storedProjectsFolder();
    // The closing '/' leaves the file name empty, so the value names a folder.
    request.initialName = (projects.isEmpty() ? qb::desktop().documentsFolder() : projects) + QLatin1Char('/');
    request.initialIsDefault = true;
    const QString path = qb::openFileDialog(request);
    if (path.isEmpty())
        return;
    // The designer opens the project itself; no file association is asked.
    const QString designer = DesignerPath();
    // The path is passed as one argument of its own, so blanks in it need no quoting.
    const QStringList args{path};
    if (qb::desktop().startProgram(designer, args)) {
        emit designerStarted(designer, args);
        CloseAfterSecond();
        return;
    }
    const QFileInfo info(designer);
    const int code = !info.exists() ? ENOENT : (!info.isExecutable() ? EACCES : ENOEXEC);
    qb::messageBox(QStringLiteral("Error to run \"%1\", Error: %2").arg(designer).arg(code), QStringLiteral("Error"),
                   qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

void CStarterDlg::OnPrices()
{
    // Opened as the designer opens its help, and when no program can show the
    // page (or it is missing) the user is told so in the designer's words,
    // which name it as the products and prices page it is.
    const QString res = qb::dataPath(QStringLiteral("res"));
    // The designer's texts are a table apart from the launcher's. The pointer passed belongs to
    // res, which therefore has to be a named variable that lives through the call.
    CLanguageTexts texts(reinterpret_cast<const char16_t *>(res.utf16()), u"*.lng");
    const QString folder = m_pTexts->GetLanguageFolder(m_nLanguage);
    // The language is matched by its folder name and not by its number, because the two tables
    // keep their own lists.
    for (int i = 0; i < texts.GetLanguageCount(); ++i)
        if (texts.LanguageFolder(i) == folder)
            texts.Load(i);
    qb::openPage(&texts, m_strLanguagePath, QStringLiteral("videos.html"), TextKey::MessagesPricesPageMissing,
                 TextKey::MessagesPricesPageNoProgram);
}

// Returns -1 when the check could not be made, 0 when there is nothing newer and 1 after the offer
// was shown. The pause holds up the window's thread, hence the wait cursor, which is taken back
// before a dialog can open.
int CStarterDlg::CheckForUpdate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (s_nUpdateDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(s_nUpdateDelayMs));
    const launcher::UpdateOffer offer =
        launcher::FetchUpdateOffer(launcher::UpdateServer(), launcher::ShopHost(), m_pTexts->m_strVersion);
    QApplication::restoreOverrideCursor();
    if (!offer.checked)
        return -1;
    if (!offer.newer)
        return 0;
    CDilalogUpdateInfo dlg;
    dlg.SetText(offer.message);
    dlg.SetURL(offer.url);
    dlg.exec();
    return 1;
}

void CStarterDlg::OnUpdate()
{
    switch (CheckForUpdate()) {
    case 0:
        qb::messageBox(m_pTexts->MessageText(30), QString::fromLatin1(launcher::kProgramName), qb::MsgButtons::Ok,
                       qb::MsgIcon::Information);
        break;
    case -1:
        qb::messageBox(m_pTexts->MessageText(37), QString::fromLatin1(launcher::kProgramName), qb::MsgButtons::Ok,
                       qb::MsgIcon::Warning);
        break;
    // The result 1 needs no message, as CheckForUpdate has already shown the offer.
    default:
        break;
    }
}

void CStarterDlg::OnUpdateOffer(bool newer, const QString &url, const QString &message)
{
    // The automatic check stays silent when there is nothing to offer, unlike OnUpdate, which
    // answers the user in each case.
    if (!newer)
        return;
    CDilalogUpdateInfo dlg;
    dlg.SetText(message);
    dlg.SetURL(url);
    dlg.exec();
}
