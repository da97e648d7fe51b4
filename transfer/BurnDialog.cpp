/*
 * Burns the chosen order items to a disc from a modal dialog, with a log, a progress bar and a
 * percentage. Choosing a drive, or a poll every two seconds, leads to the free space check, which
 * enables the burn button when the orders fit. OnBurn then builds the disc's file tree in m_burner
 * and starts the run, whose result returns to the UI thread as a queued call. m_bMediumAccepted,
 * m_bBurning and m_bFinished are the shared state that decides what a button, a drive change or a
 * timer may do. After a run the burn button closes the dialog.
 */
#include "transfer/BurnDialog.h"

#include "document/DrelmoDoc.h"
#include "pages/OrderArchive.h"
#include "platform/LanguageTexts.h"
#include "transfer/TransferText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace {

// The dialog's layout is given in dialog units; about 1.5 pixels each.
QRect du(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 3 / 2 + y / 4, w * 3 / 2, h * 3 / 2 + h / 4); }

// paintEvent fills the dialog with the first, the top band with the second, and writes all three
// texts in the third.
const QColor kBackground(233, 233, 233);
const QColor kHeader(214, 214, 214);
const QColor kHeading(0, 85, 160);

} // namespace

// Takes over the drive access and hands it to the burn engine. Only widgets and connections are
// made here; drives, texts and running timers come with OnInitDialog.
CBurn_Dialog::CBurn_Dialog(QWidget *parent, std::unique_ptr<burn::DriveAccess> access)
    : QDialog(parent), m_burner(std::move(access))
{
    setModal(true);
    setWindowTitle(QString());
    // 278 by 207 units give 417 by 361 pixels: 207 * 3 / 2 is 310, plus 207 / 4, which is 51.
    resize(du(0, 0, 278, 207).size());
    m_pDrives = new QComboBox(this);
    m_pDrives->setGeometry(du(7, 65, 264, 12));
    m_pLog = new QPlainTextEdit(this);
    m_pLog->setReadOnly(true);
    m_pLog->setGeometry(du(7, 91, 264, 61));
    m_pPercent = new QLabel(this);
    m_pPercent->setGeometry(du(7, 156, 111, 8));
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pProgress->setGeometry(du(7, 168, 264, 10));
    // This caption and that of the cancel button last only until OnInitDialog sets the texts of
    // the chosen language.
    m_pBurn = new QPushButton(QStringLiteral("Brennen"), this);
    m_pBurn->setGeometry(du(7, 185, 80, 14));
    m_pCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_pCancel->setGeometry(du(191, 185, 80, 14));
    // activated is sent for a user's choice only, not for setCurrentIndex, which is why
    // OnInitDialog calls OnDriveChanged itself.
    connect(m_pDrives, &QComboBox::activated, this, [this](int) { OnDriveChanged(); });
    connect(m_pBurn, &QPushButton::clicked, this, &CBurn_Dialog::OnBurn);
    connect(m_pCancel, &QPushButton::clicked, this, &CBurn_Dialog::reject);
    connect(&m_progressTimer, &QTimer::timeout, this, &CBurn_Dialog::OnProgressTimer);
    connect(&m_verifyTimer, &QTimer::timeout, this, &CBurn_Dialog::OnVerifyTimer);
    connect(&m_mediumTimer, &QTimer::timeout, this, &CBurn_Dialog::OnMediumTimer);
    // Stays off until CheckFreeSpace has accepted a disc.
    m_pBurn->setEnabled(false);
}

CBurn_Dialog::~CBurn_Dialog()
{
    m_progressTimer.stop();
    m_verifyTimer.stop();
    m_mediumTimer.stop();
    // The engine's destructor waits for a run still going on; a callback it
    // posts meanwhile is dropped with this object.
}

// Gives an empty string when there is no active document or it has no texts, so callers need no
// check of their own.
QString CBurn_Dialog::T(TextKey key) const
{
    CDrelmoDoc *doc = activeDocument();
    return doc && doc->m_pTexts ? doc->m_pTexts->Text(key) : QString();
}

int CBurn_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CBurn_Dialog::OnInitDialog()
{
    m_titleFont = QFont(QStringLiteral("Tahoma"));
    m_titleFont.setPixelSize(22);
    m_titleFont.setItalic(true);
    m_textFont = QFont(QStringLiteral("Tahoma"));
    m_textFont.setPixelSize(13);
    m_textFont.setBold(true);

    // Emptied first, so that a second DoModal does not list the drives twice.
    m_pDrives->clear();
    for (int i = 0; i < m_burner.GetDriveCount(); ++i) {
        // The list shows the drive without its "host:target:lun," prefix.
        QString name = QString::fromStdString(m_burner.GetDriveName(i));
        // "1:0:0,Writer" becomes "Writer". Without a comma indexOf gives -1, so mid starts at 0
        // and keeps the whole name.
        m_pDrives->addItem(name.mid(name.indexOf(QLatin1Char(',')) + 1).trimmed());
    }
    if (m_pDrives->count() > 0)
        m_pDrives->setCurrentIndex(0);
    OnDriveChanged();
    // Runs from the start, but OnProgressTimer does nothing until m_bBurning is set.
    m_progressTimer.start(100);
    m_mediumTimer.start(2000);
    m_pBurn->setText(T(TextKey::CDBurnText5));
    m_pCancel->setText(T(TextKey::ButtonCancel));
    SetPercent(0);
}

void CBurn_Dialog::SetPercent(double percent)
{
    m_pPercent->setText(qb::transfer::FormatText(T(TextKey::CDBurnText4), {percent}));
}

// Moves to the end first, because a click in the log may have left the cursor elsewhere. Each call
// ends its line itself, so an empty text adds a blank line.
void CBurn_Dialog::AppendLog(const QString &line)
{
    m_pLog->moveCursor(QTextCursor::End);
    m_pLog->insertPlainText(line + QLatin1Char('\n'));
    m_pLog->verticalScrollBar()->setValue(m_pLog->verticalScrollBar()->maximum());
}

QString CBurn_Dialog::LogText() const { return m_pLog->toPlainText(); }

// Ends in one of three ways: the drive cannot write, a disc is ready and its space is checked, or
// there is no disc yet. The engine's drive must not change under a run, hence the early return.
void CBurn_Dialog::OnDriveChanged()
{
    if (m_bBurning)
        return;
    m_burner.SelectDrive(m_pDrives->currentIndex());
    if (!m_burner.IsWriter()) {
        AppendLog(T(TextKey::CDBurnText13));
        m_pBurn->setEnabled(false);
        m_bMediumAccepted = false;
        return;
    }
    if (m_burner.IsUnitReady()) {
        CheckFreeSpace();
        return;
    }
    // Leaving the medium unaccepted keeps OnMediumTimer looking, so a disc put in later is found
    // without choosing the drive again.
    AppendLog(T(TextKey::CDBurnText12));
    m_pBurn->setEnabled(false);
    m_bMediumAccepted = false;
}

void CBurn_Dialog::CheckFreeSpace()
{
    // A sector holds 2048 bytes: 1000 free sectors are 2,048,000 bytes, so orders of that size
    // pass and one byte more is refused.
    quint64 freeSectors = m_burner.GetFreeSectors();
    // Exactly as much room as needed is enough.
    if (double(m_nNeededBytes) > double(freeSectors) * 2048.0) {
        AppendLog(T(TextKey::CDBurnText15));
        // The megabytes are for the message only; the decision above was made in bytes.
        float neededMb = float(m_nNeededBytes) / 1024.0f / 1024.0f;
        float freeMb = float(double(freeSectors) * 2048.0 / 1024.0 / 1024.0);
        AppendLog(qb::FormatText(T(TextKey::CDBurnText16), {double(neededMb), double(freeMb)}, qb::SlashN::LineBreak,
                                 qb::DecimalSeparator(T(TextKey::MainDecimalSeparator))));
        m_pBurn->setEnabled(false);
        m_bMediumAccepted = false;
        return;
    }
    AppendLog(T(TextKey::CDBurnText14));
    m_pBurn->setEnabled(true);
    // Ends the polling for this disc, which would otherwise repeat the check and its log line.
    m_bMediumAccepted = true;
}

// Looks for a disc put in after the drive was chosen. It logs nothing while the drive is not
// ready.
void CBurn_Dialog::OnMediumTimer()
{
    if (m_bMediumAccepted || m_bBurning || m_bFinished)
        return;
    if (m_burner.IsWriter() && m_burner.IsUnitReady())
        CheckFreeSpace();
}

// Serves the button in both its roles: it starts the burn, and once m_bFinished is set it closes
// the dialog.
void CBurn_Dialog::OnBurn()
{
    if (m_bFinished) {
        m_burner.ResetFileTree();
        // The base class is called directly, because this class's own reject ignores every call
        // once m_bFinished is set.
        if (m_bFailed)
            QDialog::reject();
        else
            accept();
        return;
    }
    // The disc may have been taken out since it was accepted. Clearing the flag lets the medium
    // timer look for the next one.
    if (!m_burner.IsUnitReady()) {
        AppendLog(T(TextKey::CDBurnText12));
        m_pBurn->setEnabled(false);
        m_bMediumAccepted = false;
        return;
    }
    m_mediumTimer.stop();
    m_burner.SetUnderrunProtection(m_burner.GetUnderrunProtection());
    AppendLog(T(TextKey::CDBurnText7));
    // Locked before the tree is built; EndRun frees the drive box and the burn button again.
    m_pDrives->setEnabled(false);
    m_pBurn->setEnabled(false);
    m_pCancel->setEnabled(false);
    m_bBurning = true;

    // Starts from an empty tree, so that nothing added earlier reaches this disc.
    m_burner.ResetFileTree();
    m_burner.SetVolumeLabel("quenbrookweb");
    m_burner.SetSpeed(0, 0);
    // Once false it stays false: the remaining items are no longer added, and the burn is not
    // started.
    bool complete = true;
    for (const QString &item : m_strItems) {
        if (item.isEmpty())
            continue;
        QFileInfo info(item);
        QByteArray path = QFile::encodeName(item);
        // What the item is on disk decides: an order folder becomes a folder
        // of that name in the disc's root, an order file goes into the root.
        if (info.isDir()) {
            // Only the last part of the path names the folder on the disc: "/orders/A12" becomes
            // "A12" in the root.
            QByteArray name = QFile::encodeName(info.fileName());
            burn::DirectoryNode *folder = complete ? m_burner.CreateDirectory("\\", name.toStdString()) : nullptr;
            folder = folder ? m_burner.AddDirectoryTree(name.toStdString(), path.toStdString()) : nullptr;
            complete = folder != nullptr;
            // Has to happen before ComputeLayout, so that the layout is made with the notes
            // already marked.
            if (folder)
                LeaveOutOrderNotes(*folder);
        } else {
            complete = complete && m_burner.AddFile("\\", path.toStdString());
        }
    }
    // A disc without all the orders must not be reported as done; the log
    // names what was refused.
    if (!complete || m_burner.ComputeLayout() == 0) {
        EndRun();
        // A failed preparation ends like a failed burn: it is logged, the disc is ejected and the
        // orders stay in the transfer list.
        OnBurnFinished(1);
        return;
    }
    m_burner.SetCloseDisc(true);
    // The dialog itself travels as the context pointer, from which OnBurnDone finds its way back.
    // If the start is refused, the end is reported from here.
    if (!m_burner.StartBurn(&CBurn_Dialog::OnBurnDone, this)) {
        OnBurnFinished(1);
        return;
    }
    AppendLog(T(TextKey::CDBurnText8));
}

// Folders packed by older versions hold the waiting lists' own note beside the
// order; the shop reads the order alone, so the disc carries what an upload sends.
void CBurn_Dialog::LeaveOutOrderNotes(burn::DirectoryNode &folder)
{
    // An entry with a node is a subfolder and is searched in turn. Notes are only marked as
    // excluded in the tree; the files on the hard disk stay.
    for (burn::FileEntry *entry : folder.entries) {
        if (entry->node)
            LeaveOutOrderNotes(*entry->node);
        else if (qb::isOrderSummaryFile(QString::fromStdU16String(entry->longName)))
            entry->state = burn::kStateExcluded;
    }
}

void CBurn_Dialog::OnBurnDone(int, int failed, void *context)
{
    // On the engine's writer thread: hand over to the UI thread.
    auto *dlg = static_cast<CBurn_Dialog *>(context);
    // The method is looked up by name at run time, so renaming OnBurnFinished without changing
    // this string would still compile, but the result would no longer arrive.
    QMetaObject::invokeMethod(dlg, "OnBurnFinished", Qt::QueuedConnection, Q_ARG(int, failed));
}

void CBurn_Dialog::OnBurnFinished(int failed)
{
    // Kept beyond this call, since OnBurn later closes the dialog with reject or accept according
    // to it.
    m_bFailed = failed != 0;
    AppendLog(T(m_bFailed ? TextKey::CDBurnText17 : TextKey::CDBurnText9));
    if (m_bFailed && !m_burner.lastError().empty())
        AppendLog(QString::fromStdString(m_burner.lastError()));
    AppendLog(QString());
    // The timer's own figures stop at 98 %, so label and bar are set to full here, after a failure
    // too.
    m_progressTimer.stop();
    SetPercent(100.0);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(100);
    // Only burned orders leave the transfer list; after a failure they remain there for another
    // try.
    if (!m_bFailed) {
        if (CDrelmoDoc *doc = activeDocument())
            for (const QString &item : m_strItems)
                if (!item.isEmpty())
                    doc->RemoveFromTransferList(item);
    }
    m_burner.EjectDisc();
    EndRun();
}

// Common end of burning and verifying. Setting m_bFinished turns the next press of the burn button
// into closing, and the caption changes to match.
void CBurn_Dialog::EndRun()
{
    m_bBurning = false;
    m_pBurn->setEnabled(true);
    m_pDrives->setEnabled(true);
    m_bFinished = true;
    m_pBurn->setText(T(TextKey::ButtonFinish));
}

void CBurn_Dialog::OnProgressTimer()
{
    // The engine's counters are polled; both are 0 until the run has something to report.
    uint32_t total = m_burner.GetBurnTotal(), done = m_burner.GetBurnDone();
    if (!m_bBurning || (total == 0 && done == 0))
        return;
    // 100 % is shown only once the disc has been closed.
    m_pProgress->setRange(0, int(total + 400));
    // The 400 extra steps keep the bar short of its end: with total and done both 10000 it stands
    // at 10000 of 10400.
    m_pProgress->setValue(int(done));
    // Scaled to 98: 5000 of 10000 shows 49. A total of 0 would divide by zero, so it shows 0.
    SetPercent(total ? double(done) * 98.0 / double(total) : 0.0);
}

// Swaps the progress timer for the verify timer, since both write to the same bar and label.
// m_bBurning is set here too, so the dialog cannot be cancelled during the check.
void CBurn_Dialog::OnVerify()
{
    m_pProgress->setValue(0);
    m_progressTimer.stop();
    m_verifyTimer.start(100);
    m_burner.SetSpeed(0, 0);
    m_burner.ComputeLayout();
    m_pBurn->setEnabled(false);
    m_pDrives->setEnabled(false);
    m_bBurning = true;
    m_burner.StartVerify(false, true, &CBurn_Dialog::OnVerifyFile, this);
    AppendLog(T(TextKey::CDBurnText10));
}

// Hands the report on as a queued call by name, as OnBurnDone does.
void CBurn_Dialog::OnVerifyFile(int, int fileIndex, int flag, void *context)
{
    auto *dlg = static_cast<CBurn_Dialog *>(context);
    QMetaObject::invokeMethod(dlg, "OnVerifyFileResult", Qt::QueuedConnection, Q_ARG(int, fileIndex), Q_ARG(int, flag));
}

void CBurn_Dialog::OnVerifyFileResult(int fileIndex, int flag)
{
    // An index from 0 up reports a single file and the run goes on; a negative one reports the end
    // of the whole run.
    if (fileIndex >= 0) {
        QString name = QString::fromStdString(m_burner.GetFileName(fileIndex));
        AppendLog(qb::transfer::FormatText(T(flag ? TextKey::CDBurnText19 : TextKey::CDBurnText20), {name}));
        return;
    }
    m_verifyTimer.stop();
    AppendLog(T(flag ? TextKey::CDBurnText18 : TextKey::CDBurnText11));
    m_burner.EjectDisc();
    EndRun();
}

void CBurn_Dialog::OnVerifyTimer()
{
    uint32_t total = m_burner.GetVerifyTotal(), done = m_burner.GetVerifyDone();
    if (total == 0 && done == 0)
        return;
    m_pProgress->setRange(0, int(total));
    m_pProgress->setValue(int(done));
    // Runs to the full 100, unlike burning: 1000 of 4000 shows 25.
    SetPercent(total ? double(done) * 100.0 / double(total) : 0.0);
}

// The Escape key and the window's close button arrive here as well, so this one test holds the
// dialog open for them too.
void CBurn_Dialog::reject()
{
    // Cancel closes the dialog only before a burn starts.
    if (m_bBurning || m_bFinished)
        return;
    QDialog::reject();
}

void CBurn_Dialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // Covers rows 0 to 78, which is where the first hint's rectangle ends.
    p.fillRect(QRect(0, 0, width(), 79), kHeader);
    p.setPen(kHeading);
    // The title and the first hint in the band, the second hint between the band
    // and the drive box it speaks of, each over the dialog's width: a hint that
    // reached under the box would show only its last words.
    const int right = width() - 15;
    p.setFont(m_titleFont);
    p.drawText(QRect(QPoint(15, 4), QPoint(right, 32)), Qt::AlignLeft | Qt::AlignVCenter, T(TextKey::CDBurnText1));
    p.setFont(m_textFont);
    p.drawText(QRect(QPoint(15, 33), QPoint(right, 78)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               T(TextKey::CDBurnText2));
    // The drive box begins at row 113, so this hint has rows 80 to 111. Moving the box moves the
    // lower edge with it.
    p.drawText(QRect(QPoint(15, 80), QPoint(right, m_pDrives->y() - 2)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               T(TextKey::CDBurnText3));
}
