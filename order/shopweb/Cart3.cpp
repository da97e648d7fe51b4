/*
 * Prepares the hand-over of a placed order. When CCart3 becomes active, it takes the item names
 * from the shop page, scans the order folder for their files and derives the size and time texts
 * from the total. Each way of handing over then records its mode and moves the sheet to the send
 * page, which relies on the paths and the mode being set by then. Copying for later also points
 * the slots of copied single files at their copies. CCart2 just paints texts and a logo, choosing
 * its heading by the shop page's prepayment flag.
 */
#include "order/shopweb/Cart3.h"

#include "document/DrelmoDoc.h"
#include "order/CartNavigation.h"
#include "order/OrderFiles.h"
#include "order/OrderPacking.h"
#include "order/shopweb/Cart1.h"
#include "order/shopweb/CartOnline.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "view/FolderDialog.h"
#include "transfer/TransferText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

// --- the information page ---

CCart2::CCart2(CCartOnline &sheet) : CCartPage(sheet, QColor(233, 233, 233)) {}

void CCart2::OnInitPage()
{
    m_fontTitle = Tahoma(22, 400, true);
    m_fontBold = Tahoma(13, 700);
    m_fontText = Tahoma(13);
    auto *left = new CCartPanel(1280, QRect(10, 0, 440, 600), this);
    // The painted texts hold pointers to the page's font members, so the fonts are set first and
    // must live as long as the panel uses them.
    left->texts = [this] {
        return std::vector<CCartPanel::PaintedText>{
            {Text(TextKey::CartText0), &m_fontBold, QRect(10, 10, 420, 35)},
            {Text(TextKey::CartText3), &m_fontText, QRect(10, 95, 420, 300), QColor(255, 178, 127)},
            {Text(TextKey::CartText1) + QStringLiteral("\n\n") + Text(TextKey::CartText2) + QStringLiteral("\n\n\n\n") +
                 Text(TextKey::CartText4) + QStringLiteral("\n\n") + Text(TextKey::CartText5),
             &m_fontText, QRect(10, 45, 420, 235)},
        };
    };
    auto *right = new CCartPanel(1281, QRect(460, 0, 440, 600), this);
    right->texts = [this] {
        // The flag is read inside the lambda, when the panel asks for its texts. The page is
        // initialised separately from the order, so a value captured here could be out of date.
        const bool prepayment = Cart().ShopPage().m_bPrepayment == 1;
        return std::vector<CCartPanel::PaintedText>{
            {Text(prepayment ? TextKey::Cart2Text2 : TextKey::Cart2Text0), &m_fontBold, QRect(40, 20, 350, 200)},
            {Text(TextKey::Cart2Text1), &m_fontText, QRect(40, 68, 300, 200)},
        };
    };
    if (!Doc().m_bmpLogo.isNull()) {
        auto *picture = new QLabel(left);
        // The logo is stretched to exactly 195 x 143; its proportions are not kept.
        picture->setPixmap(QPixmap::fromImage(Doc().m_bmpLogo.scaled(195, 143)));
        picture->setGeometry(0, 283, 195, 143);
    }
}

void CCart2::OnSetActive()
{
    Cart().SetWizardButtons(CWizardSheet::ButtonNext);
    Cart().Button(CWizardSheet::kIdCancel)->setEnabled(false);
}

// --- sizes and the choice of hand-over ---

CCart3::CCart3(CCartOnline &sheet) : CCartPage(sheet, QColor(242, 242, 242)) {}

void CCart3::OnInitPage()
{
    m_fontTitle = Tahoma(22);
    m_fontBold = Tahoma(13, 700);
    m_fontText = Tahoma(13);
    // The button rectangles below are written relative to the panel and then moved by this offset,
    // because the buttons are placed on the page. The transfer button at (25, 130), for example,
    // lands at (265, 130). Moving the panel through this point keeps both in step.
    const QPoint at(240, 0); // the right-hand panel's place on the page
    auto *panel = new CCartPanel(1283, QRect(at, QSize(660, 600)), this);
    // The side picture fills the column left of the panel.
    SetPicture(Doc().m_bmpLogo, QPoint(22, 25));
    panel->texts = [this] {
        return std::vector<CCartPanel::PaintedText>{
            {Text(TextKey::Cart3Text11), &m_fontBold, QRect(273, 285, 350, 200)},
            {m_strTimeText, &m_fontText, QRect(273, 130, 370, 120)},
            {Text(TextKey::Cart3Text10), &m_fontText, QRect(273, 264, 330, 200)},
            {m_strSizeText, &m_fontTitle, QRect(25, 10, 600, 100), Blue()},
        };
    };
    QPushButton *transfer = AddButton(1199, Text(TextKey::Cart3Text5), QRect(25, 130, 230, 48).translated(at));
    QPushButton *later = AddButton(1200, Text(TextKey::Cart3Text8), QRect(25, 330, 230, 30).translated(at));
    later->hide();
    later->setEnabled(false);
    connect(later, &QPushButton::clicked, this, &CCart3::OnSendLater);
    QPushButton *post = AddButton(1201, Text(TextKey::Cart3Text12), QRect(25, 264, 230, 48).translated(at));
    m_pOnline = AddOption(1040, Text(TextKey::Cart3Text5), QRect(25, 430, 400, 22).translated(at));
    QRadioButton *byPost = AddOption(1041, Text(TextKey::Cart3Text6), QRect(25, 458, 400, 22).translated(at));
    Q_UNUSED(byPost);
    // One option is checked from the start, so OnNext has a definite choice: online unless the
    // customer picks the post.
    m_pOnline->setChecked(true);
    QPushButton *next = AddButton(1001, Text(TextKey::ButtonNext), QRect(770, 560, 120, 32));
    connect(transfer, &QPushButton::clicked, this, &CCart3::OnTransfer);
    connect(post, &QPushButton::clicked, this, &CCart3::OnSendByPost);
    connect(next, &QPushButton::clicked, this, &CCart3::OnNext);
}

// Everything is worked out anew on each activation, since the names on the shop page are known
// only after the order is placed.
void CCart3::OnSetActive()
{
    CDrelmoDoc &doc = Doc();
    CCart1 &shop = Cart().ShopPage();
    Cart().SetWizardButtons(CWizardSheet::ButtonBack);

    const QString folder = OrderPacking::OrderFolder(doc);
    if (!doc.m_strWorkFolder.isEmpty() && !QDir().mkpath(folder))
        qb::messageBox(Text(TextKey::MessagesStrings35), QStringLiteral("Nr. 5001"));

    QStringList missing;
    // One scan fills both the page's path slots and the project's transfer files, and returns the
    // total in bytes. Names without a file are collected and reported one by one afterwards.
    m_nTotalSize = CartNav::ScanItems(folder, shop.m_strItemNames, m_strItemPaths, doc.m_strTransferFiles, &missing);
    for (const QString &name : missing)
        qb::messageBox(qb::transfer::FormatText(Text(TextKey::Cart3Text14), {name}));

    // Megabytes of 1024 x 1024 bytes: 52428800 bytes give 50.
    const float megabytes = float(m_nTotalSize) / 1024 / 1024;
    m_strSizeText = qb::FormatText(Text(TextKey::Cart3Text2), {double(megabytes)}, qb::SlashN::LineBreak,
                                   qb::DecimalSeparator(Text(TextKey::MainDecimalSeparator)));
    quint64 h192 = 0, m192 = 0, h64 = 0, m64 = 0;
    CartNav::TransferTime(m_nTotalSize, 192, h192, m192);
    CartNav::TransferTime(m_nTotalSize, 64, h64, m64);
    m_strTimeText = qb::transfer::FormatText(Text(TextKey::Cart3Text4),
                                             {qulonglong(h192), qulonglong(m192), qulonglong(h64), qulonglong(m64)});
    update();
}

void CCart3::OnNext()
{
    if (m_pOnline->isChecked())
        OnTransfer();
    else
        OnSendByPost();
}

void CCart3::OnTransfer()
{
    // The mode must be set before the page change, because the send page reads it.
    m_nMode = 1;
    CCartOnline &sheet = Cart();
    // The send page decides what the customer sees while and after it sends.
    sheet.SetActivePage(CCartOnline::kSendPage);
    // The sheet may have ended while the send page was being activated; no further page may be
    // opened then.
    if (sheet.IsEnded())
        return;
    // The sheet returns to this page before the send runs. If no send function is installed,
    // SendHttpNow gives false and the send page is opened again to stay.
    sheet.SetActivePage(CCartOnline::kTransferPage);
    if (!sheet.SendHttpNow())
        sheet.SetActivePage(CCartOnline::kSendPage);
}

void CCart3::OnSendByPost()
{
    const CCartOnline::PostRunner &post = CCartOnline::CurrentPostRunner();
    // The mode and the page change only when the runner reports success. After a cancelled CD
    // dialog the customer is still on this page and can choose again.
    if (post && post(Cart(), m_strItemPaths, m_nTotalSize)) {
        m_nMode = 2;
        Cart().SetActivePage(CCartOnline::kSendPage);
    }
}

// --- copying the order for later ---

namespace {

// The name and the extension (with its dot) of a path's last part.
void splitName(const QString &path, QString &name, QString &ext)
{
    const QString file = QFileInfo(path).fileName();
    // The last dot decides: "a.b.dqb" splits into "a.b" and ".dqb". A name without a dot gets an
    // empty extension, which OnSendLater relies on to recognise folders.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    name = dot < 0 ? file : file.left(dot);
    ext = dot < 0 ? QString() : file.mid(dot);
}

} // namespace

// The result means "go on", not "copied": an existing target and a failed copy are reported and
// still give true, so the remaining files get their turn. Only a cancel gives false, and the
// callers then stop.
bool CCart3::CopyFile(const QString &source, const QString &target, qb::ProgressWindow &progress, qint64 &position,
                      int steps)
{
    // A file of the same name is never overwritten; the customer is told.
    if (QFileInfo::exists(target)) {
        qb::messageBox(Text(TextKey::MessagesStrings36) + QLatin1Char('\n') + target);
        return true;
    }
    switch (OrderFiles::CopyUnderProgress(source, target, progress, position, steps)) {
    case qb::CopyOutcome::Copied:
        return true;
    case qb::CopyOutcome::Failed:
        qb::messageBox(Text(TextKey::MessagesStrings36) + QLatin1Char('\n') + target);
        return true;
    case qb::CopyOutcome::Cancelled:
        break;
    }
    const QString abort = Text(TextKey::progressedabort);
    qb::messageBox(abort, abort);
    return false;
}

void CCart3::OnSendLater()
{
    CDrelmoDoc &doc = Doc();
    bool folders = false;
    for (const QString &path : m_strItemPaths) {
        QString name, ext;
        splitName(path, name, ext);
        // An item whose extension sorts before ".dqb" is treated as a folder. A folder named
        // "1234" has an empty extension, which does so. Unused slots would pass the same
        // comparison, hence the test for an empty path.
        if (!path.isEmpty() && ext.compare(QStringLiteral(".dqb")) < 0)
            folders = true;
    }
    qb::ProgressRequest request = doc.StandardProgress();
    const QString heading = Text(TextKey::progressedcopy) + QLatin1Char('\n') + Text(TextKey::progressedwait);

    if (folders) {
        CFolderDialog dialog(Text(TextKey::Ass3Text3), doc.m_strWorkFolder, this);
        if (dialog.DoModal() != CFolderDialog::IDOK)
            return;
        const QString chosen = dialog.GetChosenPath();
        if (chosen != m_strItemPaths[0]) {
            auto progress = qb::createProgressWindow(request);
            qint64 position = 0;
            progress->GoModal();
            // The bar gets 2 steps for each full 4096 bytes, so 40960000 bytes make 10000 blocks
            // and a range of 20000. The factor must equal the steps value passed to CopyFile
            // below, or the bar would end early or late.
            progress->SetRange(0, 2 * int(quint32(m_nTotalSize / 4096)), 1);
            progress->SetText(heading);
            for (QString &path : m_strItemPaths) {
                if (path.isEmpty())
                    continue;
                QString name, ext;
                splitName(path, name, ext);
                if (ext.compare(QStringLiteral(".dqb")) < 0) {
                    const QString target = chosen + QLatin1Char('/') + QFileInfo(path).fileName();
                    if (!QDir().mkpath(target))
                        qb::messageBox(Text(TextKey::MessagesStrings35), QStringLiteral("Nr. 3001"));
                    // Takes the files directly inside the item's folder, hidden and system files
                    // included, without going into subfolders.
                    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System);
                    while (it.hasNext()) {
                        const QString file = it.next();
                        if (!CopyFile(file, target + QLatin1Char('/') + it.fileName(), *progress, position, 2))
                            return;
                    }
                } else {
                    // The loop variable refers to the slot itself. The old path is saved first,
                    // because from the next line on the slot names the copy.
                    const QString source = path;
                    path = chosen + QLatin1Char('/') + name + ext;
                    if (!CopyFile(source, path, *progress, position, 2))
                        return;
                }
            }
        }
    } else {
        qb::FileDialogRequest ask;
        ask.initialName = doc.m_strWorkFolder.isEmpty() ? Cart().ShopPage().m_strItemNames[0]
                                                        : doc.m_strWorkFolder + QLatin1Char('/') + Cart().ShopPage().m_strItemNames[0];
        ask.filter = Text(TextKey::Cart3Text13);
        ask.save = true;
        const QString chosenFile = qb::openFileDialog(ask);
        // A cancelled dialog leaves the mode and the slots as they were.
        if (chosenFile.isEmpty())
            return;
        // Only the folder of the chosen file counts; the items keep their own names in it.
        const QString chosen = QFileInfo(chosenFile).absolutePath();
        // If the folder already holds the first item, nothing is copied: each target there would
        // be its own source.
        if (chosen != QFileInfo(m_strItemPaths[0]).absolutePath()) {
            auto progress = qb::createProgressWindow(request);
            qint64 position = 0;
            progress->GoModal();
            // The same block count as for folders, but with 10 steps a block, matching the 10
            // passed to CopyFile.
            progress->SetRange(0, 10 * int(quint32(m_nTotalSize / 4096)), 1);
            progress->SetText(heading);
            for (QString &path : m_strItemPaths) {
                if (path.isEmpty())
                    continue;
                QString name, ext;
                splitName(path, name, ext);
                const QString source = path;
                path = chosen + QLatin1Char('/') + name + ext;
                if (!CopyFile(source, path, *progress, position, 10))
                    return;
            }
        }
    }
    // Reached after the copy loop has run through or when no copying was needed; the returns above
    // leave the earlier mode in place.
    m_nMode = 3;
    Cart().SetActivePage(CCartOnline::kSendPage);
}
