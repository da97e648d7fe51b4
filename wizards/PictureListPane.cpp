#include "wizards/PictureListPane.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/ImageLoader.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "wizards/PictureCheckQueue.h"
#include "wizards/PictureDecodes.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardText.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <thread>
#include <optional>
#include <utility>

namespace qb::wizard {

namespace {
constexpr int kListTop = 50, kListWidth = 270, kButtonsX = 276, kChosenX = 328;
// How often the checks' verdicts are taken while any is outstanding.
constexpr int kCheckPollMs = 20;
// A wait shorter than this shows no progress window (it would only flash).
constexpr qint64 kMomentMs = 300;
// Verdicts that arrive within this of the first one told wait to be told with it.
constexpr qint64 kBurstMs = 1000;

QByteArray encodeRows(const QList<int> &rows)
{
    QStringList parts;
    for (int r : rows)
        parts << QString::number(r);
    return parts.join(QLatin1Char(',')).toLatin1();
}
} // namespace

QList<int> DraggedRows(const QMimeData *data, const char *mime)
{
    QList<int> rows;
    if (!data || !data->hasFormat(QLatin1String(mime)))
        return rows;
    for (const QByteArray &part : data->data(QLatin1String(mime)).split(',')) {
        bool ok = false;
        const int r = part.toInt(&ok);
        if (ok && r >= 0)
            rows << r;
    }
    return rows;
}

// --- the lists ----------------------------------------------------------------------------------

CPictureListWidget::CPictureListWidget(const char *mime, QWidget *parent)
    : QListWidget(parent), m_mime(QLatin1String(mime))
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setDragEnabled(true);
}

QStringList CPictureListWidget::mimeTypes() const { return {m_mime}; }

QMimeData *CPictureListWidget::mimeData(const QList<QListWidgetItem *> &items) const
{
    QList<int> rows;
    for (QListWidgetItem *i : items)
        rows << row(i);
    std::sort(rows.begin(), rows.end());
    auto *data = new QMimeData;
    data->setData(m_mime, encodeRows(rows));
    return data;
}

bool CPictureListWidget::Accepts(const QMimeData *data) const
{
    if (!m_bDropTarget || !data)
        return false;
    return data->hasFormat(QLatin1String(kFolderRowsMime)) || data->hasFormat(QLatin1String(kChosenRowsMime));
}

void CPictureListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPictureListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPictureListWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!Accepts(data)) {
        event->ignore();
        return;
    }
    // A drop on a row's right half goes after it.
    const QPoint pos = event->position().toPoint();
    int at = count();
    if (QListWidgetItem *hit = itemAt(pos)) {
        const QRect r = visualItemRect(hit);
        at = row(hit) + ((viewMode() == QListView::IconMode || flow() == QListView::LeftToRight)
                             ? (pos.x() > r.center().x() ? 1 : 0)
                             : (pos.y() > r.center().y() ? 1 : 0));
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    for (const char *mime : {kFolderRowsMime, kChosenRowsMime}) {
        const QList<int> rows = DraggedRows(data, mime);
        if (!rows.isEmpty()) {
            emit RowsDropped(QLatin1String(mime), rows, at);
            return;
        }
    }
}

// --- the pane -----------------------------------------------------------------------------------

CPictureListPane::CPictureListPane(CDrelmoDoc &doc, QStringList &chosen, const PictureListSetup &setup,
                                   QWidget *page)
    : QWidget(page), m_doc(doc), m_chosen(chosen), m_setup(setup)
{
    resize(598, kListTop + setup.listHeight);
    m_pLoader = new CWizardThumbnailLoader(this);
    m_decodes = std::make_shared<CWizardPictureDecodes>();
    m_pLoader->ShareDecodes(m_decodes);
    connect(m_pLoader, &CWizardThumbnailLoader::ThumbnailReady, this,
            [this](int generation, int row, const QImage &img, const qb::PictureStatus &status) {
                if (generation != m_pLoader->Generation() || row >= m_pFolderList->count())
                    return;
                QListWidgetItem *item = m_pFolderList->item(row);
                m_rowStatus.insert(row, status);
                // A chosen picture still waiting for its check takes this
                // verdict (not while the list is being added to or waited
                // for: its own check comes then).
                if (const QString path = m_strFolder + QLatin1Char('/') + item->text();
                    !m_bWaiting && m_unjudged.contains(path)) {
                    m_unjudged.remove(path);
                    // Told, and counted again, by the timer: a box here would
                    // run other deliveries inside this one.
                    m_bRemovedUncounted = ApplyVerdict(path, status) || m_bRemovedUncounted;
                    QueueChecks();
                }
                if (CDrelmoDoc::IsDamagedPicture(status)) {
                    // Marked as the designer marks it, and named in its words.
                    item->setIcon(DamagedMark(status));
                    item->setToolTip(m_doc.AddedPictureMessage(m_strFolder + QLatin1Char('/') + item->text(), status));
                    ++m_nThumbnailsDone;
                    return;
                }
                QImage shown = img;
                if (shown.isNull()) {
                    shown = QImage(CWizardThumbnailLoader::kWidth, CWizardThumbnailLoader::kHeight,
                                   QImage::Format_RGB32);
                    shown.fill(Qt::white);
                }
                item->setIcon(QIcon(QPixmap::fromImage(shown)));
                ++m_nThumbnailsDone;
            });

    m_pFolderEdit = new QLineEdit(this);
    m_pFolderEdit->setGeometry(0, 0, 300, 22);
    m_pBrowse = new QPushButton(QStringLiteral("..."), this);
    m_pBrowse->setGeometry(304, 0, 30, 22);
    // Return in the folder box takes the folder; it must not press a button of the pane.
    m_pBrowse->setAutoDefault(false);
    connect(m_pFolderEdit, &QLineEdit::editingFinished, this, [this] {
        if (m_pFolderEdit->text() != m_strFolder)
            ChooseFolder(m_pFolderEdit->text());
    });
    // Return in the box takes the folder and stays there: a line edit passes
    // the key on, and the wizard's default button would end the wizard.
    m_pFolderEdit->installEventFilter(this);
    connect(m_pBrowse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, Text(m_doc, m_setup.folderTitle), m_strFolder);
        if (!dir.isEmpty())
            ChooseFolder(dir);
    });

    m_pFolderList = new CPictureListWidget(kFolderRowsMime, this);
    m_pFolderList->setGeometry(0, kListTop, kListWidth, setup.listHeight);
    m_pFolderList->setDragDropMode(QAbstractItemView::DragOnly);
    m_pChosenList = new CPictureListWidget(kChosenRowsMime, this);
    m_pChosenList->setGeometry(kChosenX, kListTop, kListWidth, setup.listHeight);
    m_pChosenList->m_bDropTarget = true;
    SetListView(m_pFolderList, false);
    SetListView(m_pChosenList, false);
    connect(m_pChosenList, &CPictureListWidget::RowsDropped, this,
            [this](const QString &mime, const QList<int> &rows, int at) {
                if (mime == QLatin1String(kFolderRowsMime))
                    AddPictures(rows);
                else
                    MovePicturesTo(rows, at);
            });
    connect(m_pFolderList, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });

    const auto button = [this](const char *label, QRect r, std::optional<TextKey> tip, auto act) {
        auto *b = new QPushButton(QString::fromUtf8(label), this);
        b->setGeometry(r);
        b->setAutoDefault(false);
        if (m_setup.tooltips && tip)
            b->setToolTip(Text(m_doc, *tip));
        connect(b, &QPushButton::clicked, this, act);
        return b;
    };
    m_pAddAll = button(">>", QRect(kButtonsX, 60, 46, 26), TextKey::TooltipsText38, [this] { AddAll(); });
    m_pAdd = button(">", QRect(kButtonsX, 95, 46, 26), TextKey::TooltipsText39, [this] { AddSelected(); });
    m_pRemove = button("X", QRect(kButtonsX, 130, 46, 26), std::nullopt, [this] { RemoveSelected(); });
    m_pMoveUp = button("\u2191", QRect(kButtonsX, 180, 46, 26), TextKey::TooltipsText40, [this] { MovePictures(true); });
    m_pMoveDown =
        button("\u2193", QRect(kButtonsX, 215, 46, 26), TextKey::TooltipsText41, [this] { MovePictures(false); });
    // The view buttons sit above the right edge of their list.
    m_pFolderSmall = button("\u2261", QRect(kListWidth - 52, 26, 24, 20), TextKey::TooltipsText44,
                            [this] { SetListView(m_pFolderList, false); });
    m_pFolderIcons = button("\u25A6", QRect(kListWidth - 24, 26, 24, 20), TextKey::TooltipsText45,
                            [this] { SetListView(m_pFolderList, true); });
    m_pChosenSmall = button("\u2261", QRect(kChosenX + kListWidth - 52, 26, 24, 20), TextKey::TooltipsText44,
                            [this] { SetListView(m_pChosenList, false); });
    m_pChosenIcons = button("\u25A6", QRect(kChosenX + kListWidth - 24, 26, 24, 20), TextKey::TooltipsText45,
                            [this] { SetListView(m_pChosenList, true); });

    AddChosenListActions(m_pChosenList, m_doc, [this](bool up) { MovePictures(up); }, [this] { RemoveSelected(); });

    m_checkTimer.setInterval(kCheckPollMs);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { TakeVerdicts(true); });
}

CPictureListPane::~CPictureListPane()
{
    // The workers hold no pointer into the pane; they are waited for first.
    m_checkTimer.stop();
    m_checks.reset();
    StopThumbnailThread();
    for (const QString &path : std::as_const(m_toldDamaged))
        m_doc.m_damagedPicturesTold.remove(path);
}

void CPictureListPane::SetListView(CPictureListWidget *list, bool thumbnails)
{
    if (thumbnails) {
        list->setViewMode(QListView::IconMode);
        list->setIconSize(QSize(CWizardThumbnailLoader::kWidth, CWizardThumbnailLoader::kHeight));
        list->setGridSize(QSize(120, 110));
    } else {
        // Small icons in rows, as many to a row as fit.
        list->setViewMode(QListView::ListMode);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setIconSize(QSize(16, 16));
        list->setGridSize(QSize());
    }
    // Either view keeps the list's own dragging (the list view's movement
    // setting turns dragging and dropping off).
    list->setMovement(QListView::Static);
    list->setDragDropMode(list->m_bDropTarget ? QAbstractItemView::DragDrop : QAbstractItemView::DragOnly);
    // Drags are delivered to the viewport, which must take them itself.
    list->viewport()->setAcceptDrops(list->m_bDropTarget);
}

QIcon CPictureListPane::DamagedMark(const qb::PictureStatus &status) const
{
    // The grey the designer's page gives a damaged (missing) picture, with
    // what is wrong with it.
    QImage mark(CWizardThumbnailLoader::kWidth, CWizardThumbnailLoader::kHeight, QImage::Format_RGB32);
    mark.fill(QColor(200, 200, 200));
    QPainter p(&mark);
    p.setPen(QColor(160, 0, 0));
    p.drawRect(0, 0, mark.width() - 1, mark.height() - 1);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(4, 4, mark.width() - 8, mark.height() - 8), Qt::AlignCenter | Qt::TextWordWrap,
               m_doc.PictureFaultText(status));
    p.end();
    return QIcon(QPixmap::fromImage(mark));
}

QIcon CPictureListPane::Placeholder() const
{
    QImage placeholder(CWizardThumbnailLoader::kWidth, CWizardThumbnailLoader::kHeight, QImage::Format_RGB32);
    placeholder.fill(Qt::white);
    QPainter p(&placeholder);
    p.setPen(Qt::black);
    p.drawText(QRect(6, 20, 88, 40), Qt::AlignCenter | Qt::TextWordWrap, Text(m_doc, TextKey::MainText21));
    p.end();
    return QIcon(QPixmap::fromImage(placeholder));
}

void CPictureListPane::SetFolder(const QString &folder)
{
    // The loader reads the document's folder data: stop it before the list changes.
    StopThumbnailThread();
    m_strFolder = folder;
    m_doc.ScanPictureFolder(folder, true);
    m_pFolderEdit->setText(folder);
    m_pFolderList->clear();
    const QIcon icon = Placeholder();
    for (const QString &name : m_doc.m_wizardPictures)
        new QListWidgetItem(icon, name, m_pFolderList);
    StartThumbnailThread();
}

void CPictureListPane::ChooseFolder(const QString &folder)
{
    SetFolder(folder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QDir::cleanPath(folder));
}

bool CPictureListPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pFolderEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_pFolderEdit->text() != m_strFolder)
                ChooseFolder(m_pFolderEdit->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CPictureListPane::StartThumbnailThread()
{
    m_nThumbnailsDone = 0;
    m_rowStatus.clear();
    m_pLoader->Start(m_strFolder, m_doc.m_wizardPictures);
}

bool CPictureListPane::StopThumbnailThread() { return m_pLoader->Stop(); }

void CPictureListPane::AddSelected()
{
    QList<int> rows;
    for (QListWidgetItem *i : m_pFolderList->selectedItems())
        rows << m_pFolderList->row(i);
    std::sort(rows.begin(), rows.end());
    AddPictures(rows);
}

void CPictureListPane::AddAll()
{
    m_pFolderList->selectAll();
    AddSelected();
}

void CPictureListPane::AddPictures(const QList<int> &rows)
{
    if (rows.isEmpty())
        return;
    // Headers read quickly; a folder that is slow to read (a network share)
    // shows the progress window after a moment, and the user may stop: what
    // was added stays.
    std::unique_ptr<qb::ProgressWindow> progress;
    QElapsedTimer started;
    started.start();
    // The progress window's pumping takes no verdict into the list meanwhile.
    m_bWaiting = true;
    m_pChosenList->clearSelection();
    QStringList refused, damaged;
    QListWidgetItem *last = nullptr;
    bool cancelled = false;
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const int row = rows[at];
        if (!progress && rows.size() > 5 && started.elapsed() > kMomentMs) {
            qb::ProgressRequest request = m_doc.StandardProgress();
            progress = qb::createProgressWindow(request);
            progress->GoModal();
            progress->SetRange(0, int(rows.size()), 1);
            progress->SetPos(int(at));
            progress->SetText(LineBreaks(Text(m_doc, TextKey::progressedass)));
        }
        if (progress) {
            progress->StepIt();
            progress->PeekAndPump();
            if ((cancelled = progress->IsCancelled()))
                break;
        }
        if (row < 0 || row >= m_doc.m_wizardPictures.size())
            continue;
        const QString name = m_doc.m_wizardPictures[row];
        const QString path = m_strFolder + QLatin1Char('/') + name;
        if (m_setup.onceEach) {
            if (const qsizetype held = m_chosen.indexOf(path); held >= 0) {
                if (held < m_pChosenList->count()) {
                    last = m_pChosenList->item(int(held));
                    last->setSelected(true);
                }
                if (row < m_pFolderList->count())
                    m_pFolderList->item(row)->setSelected(false);
                continue;
            }
        }
        bool unjudged = false;
        if (m_setup.refuseUnreadable) {
            // A verdict already reached (the thumbnail's decode) is told now,
            // as is a header that refuses the picture; the rest is judged on
            // the workers once the picture is in the list.
            std::optional<qb::PictureStatus> known;
            if (const auto thumb = m_rowStatus.constFind(row); thumb != m_rowStatus.cend()) {
                known = *thumb;
            } else if (qb::PictureStatus header; qb::imageFileSize(path, &header).isEmpty() || !header.ok()) {
                // The full check says why in the words a whole check uses (a
                // file cut inside its header is cut short, not "no picture");
                // it decodes nothing for a header that does not read.
                known = qb::checkPictureFile(path);
            } else {
                unjudged = true;
            }
            if (known) {
                QString told;
                const qb::PictureStatus status = m_doc.JudgeChosenPicture(path, told, &*known);
                if (!told.isEmpty()) {
                    damaged << told;
                    m_toldDamaged << path;
                } else if (!status.ok()) {
                    refused << m_doc.UnusablePictureMessage(path, status);
                    continue;
                }
            }
        }
        m_chosen << path;
        if (unjudged)
            m_unjudged.insert(path);
        QIcon icon;
        QString tip;
        if (row < m_pFolderList->count()) {
            icon = m_pFolderList->item(row)->icon();
            tip = m_pFolderList->item(row)->toolTip();
            m_pFolderList->item(row)->setSelected(false);
        }
        last = new QListWidgetItem(icon, name, m_pChosenList);
        last->setToolTip(tip);
        last->setSelected(true);
    }
    progress.reset();
    m_bWaiting = false;
    QueueChecks();
    QPointer<CPictureListPane> self(this);
    if (cancelled) {
        m_bTelling = true;
        qb::messageBox(Text(m_doc, TextKey::Ass3Text15), QLatin1String(CDrelmoDoc::kAppTitle));
        if (!self)
            return;
        m_bTelling = false;
    }
    if (last) {
        m_pChosenList->setFocus();
        m_pChosenList->scrollToItem(last);
    }
    // Told now, with whatever verdicts of earlier pictures wait to be told.
    m_refusedToTell = refused + m_refusedToTell;
    m_damagedToTell = damaged + m_damagedToTell;
    TellCollected();
    if (!self)
        return;
    m_bRemovedUncounted = false;
    emit ChosenChanged();
    // The page counted the pictures again: as many as it takes now are judged.
    if (self)
        QueueChecks();
}

QStringList CPictureListPane::UnjudgedUsed() const
{
    // Only the pictures the product takes: the others stay unused, unless
    // they are moved up (or those before them go); the rest waits for the
    // designer, which judges a picture when it places it.
    const int used = m_setup.picturesUsed ? m_setup.picturesUsed() : int(m_chosen.size());
    QStringList unjudged;
    for (int i = 0; i < m_chosen.size() && i < used; ++i)
        if (m_unjudged.contains(m_chosen[i]) && !unjudged.contains(m_chosen[i]))
            unjudged << m_chosen[i];
    return unjudged;
}

CPictureCheckQueue &CPictureListPane::Checks()
{
    if (!m_checks)
        m_checks = std::make_unique<CPictureCheckQueue>(0, m_decodes);
    return *m_checks;
}

void CPictureListPane::QueueChecks()
{
    // The checks go on while the user is on other pages; only their verdicts
    // wait for the list to be shown (or for the product to be made).
    const QStringList waiting = UnjudgedUsed();
    if (!waiting.isEmpty())
        Checks();
    if (m_checks)
        m_checks->SetWaiting(waiting);
    if (isVisible() && (m_bRemovedUncounted || (m_checks && m_checks->Busy())) && !m_checkTimer.isActive())
        m_checkTimer.start();
}

bool CPictureListPane::ApplyVerdict(const QString &path, const qb::PictureStatus &status, bool tell)
{
    QString told;
    const qb::PictureStatus judged = m_doc.JudgeChosenPicture(path, told, &status);
    if (!told.isEmpty()) {
        // Kept, marked and named as the folder list marks a damaged picture.
        if (tell)
            m_damagedToTell << told;
        m_toldDamaged << path;
        const QIcon mark = DamagedMark(judged);
        for (int r = 0; r < m_chosen.size() && r < m_pChosenList->count(); ++r)
            if (m_chosen[r] == path) {
                m_pChosenList->item(r)->setIcon(mark);
                m_pChosenList->item(r)->setToolTip(told);
            }
    } else if (!judged.ok()) {
        if (tell)
            m_refusedToTell << m_doc.UnusablePictureMessage(path, judged);
        for (int r = int(m_chosen.size()) - 1; r >= 0; --r)
            if (m_chosen[r] == path) {
                m_chosen.removeAt(r);
                delete m_pChosenList->takeItem(r);
            }
        return true;
    }
    return false;
}

void CPictureListPane::TakeVerdicts(bool tell)
{
    // A page left takes its verdicts when it is shown again: a picture is
    // never taken out of a list the user does not see.
    if (!isVisible() && tell) {
        m_checkTimer.stop();
        return;
    }
    if (m_bTelling || (tell && m_bWaiting))
        return;
    if (m_checks) {
        for (const auto &[path, status] : m_checks->TakeVerdicts()) {
            if (!m_unjudged.remove(path))
                continue; // taken out meanwhile, or the thumbnail's verdict came first
            m_bRemovedUncounted = ApplyVerdict(path, status) || m_bRemovedUncounted;
        }
    }
    if ((!m_refusedToTell.isEmpty() || !m_damagedToTell.isEmpty()) && !m_sinceFirstCollected.isValid())
        m_sinceFirstCollected.start();
    const bool busy = m_checks && m_checks->Busy();
    if (!tell)
        return;
    if (m_bRemovedUncounted) {
        m_bRemovedUncounted = false;
        // The page counts again, and may say so in a box of its own.
        QPointer<CPictureListPane> self(this);
        m_bTelling = true;
        emit ChosenChanged();
        if (!self)
            return;
        m_bTelling = false;
        QueueChecks();
    }
    // A burst of verdicts gives one box: told when the checks are done or
    // the first of them has waited long enough.
    if (!m_refusedToTell.isEmpty() || !m_damagedToTell.isEmpty())
        if (!busy || m_sinceFirstCollected.elapsed() >= kBurstMs)
            TellCollected();
    if (!busy && m_refusedToTell.isEmpty() && m_damagedToTell.isEmpty())
        m_checkTimer.stop();
}

void CPictureListPane::TellCollected()
{
    const QStringList refused = std::exchange(m_refusedToTell, {});
    const QStringList damaged = std::exchange(m_damagedToTell, {});
    m_sinceFirstCollected.invalidate();
    if (refused.isEmpty() && damaged.isEmpty())
        return;
    QPointer<CPictureListPane> self(this);
    m_bTelling = true;
    if (!refused.isEmpty())
        qb::messageBox(refused.join(QLatin1String("\n\n")), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    if (self && !damaged.isEmpty())
        qb::messageBox(damaged.join(QLatin1String("\n\n")), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    if (self)
        m_bTelling = false;
}

bool CPictureListPane::JudgeUsedPictures(ForWhatIsLeft left)
{
    if (m_bTelling)
        return false;
    m_bWaiting = true;
    QElapsedTimer waited;
    waited.start();
    std::unique_ptr<qb::ProgressWindow> progress;
    bool cancelled = false;
    int neededAtStart = -1;
    for (;;) {
        // Counted once the wait is over: a removal's counting may say more
        // (a capped calendar's note) than belongs inside the wait.
        TakeVerdicts(false);
        const QStringList needed = UnjudgedUsed();
        if (needed.isEmpty() || left == ForWhatIsLeft::Placing)
            break;
        Checks().SetWaiting(needed);
        if (neededAtStart < 0)
            neededAtStart = int(needed.size());
        if (!progress && waited.elapsed() > kMomentMs) {
            qb::ProgressRequest request = m_doc.StandardProgress();
            progress = qb::createProgressWindow(request);
            progress->GoModal();
            progress->SetRange(0, neededAtStart, 1);
            progress->SetText(LineBreaks(Text(m_doc, TextKey::progressedass)));
        }
        if (progress) {
            progress->SetPos(std::max(0, neededAtStart - int(needed.size())));
            progress->PeekAndPump();
            if ((cancelled = progress->IsCancelled()))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    progress.reset();
    m_bWaiting = false;
    QPointer<CPictureListPane> self(this);
    if (std::exchange(m_bRemovedUncounted, false))
        emit ChosenChanged();
    if (!self)
        return false;
    TellCollected();
    if (!self)
        return false;
    if (cancelled) {
        // Staying, the checks go on in the list's order.
        QueueChecks();
        return false;
    }
    if (m_checks)
        m_checks->SetWaiting({});
    return true;
}

bool CPictureListPane::TakeToldVerdicts(const qb::PictureVerdicts &verdicts, bool checkOn)
{
    bool removed = false;
    for (const auto &[path, status] : verdicts) {
        m_unjudged.remove(path);
        // Also where the list's own check found it sound: the product is
        // made again without it, so it must leave the list.
        if (!status.ok())
            removed = ApplyVerdict(path, status, false) || removed;
    }
    QPointer<CPictureListPane> self(this);
    if (removed)
        emit ChosenChanged();
    // What the making did not judge (all of it, when it was cancelled) is
    // checked on, while the user stays.
    if (self && checkOn)
        QueueChecks();
    else if (self && m_checks)
        m_checks->SetWaiting({});
    return removed;
}

bool ArrivedVerdictsRefuse(CDrelmoDoc &doc, const std::function<void(const qb::PictureVerdicts &)> &take)
{
    // Nothing is waited for: the previews still loading judge their photos
    // for whatever shows the product next, and the packing of the order
    // judges every picture before anything is sent, as for a product made
    // for the order at once. Waiting here kept the user seconds under a
    // progress window after a preview clicked at once.
    doc.TakeArrivedPictures();
    doc.TellArrivedPictureVerdicts();
    const qb::PictureVerdicts found = doc.DamagedPicturesOpened();
    bool refused = false;
    for (const auto &[path, status] : found)
        refused = refused || (!status.ok() && !CDrelmoDoc::IsDamagedPicture(status));
    take(found);
    return refused;
}

bool PreviousProductStands(CDrelmoDoc &doc, MadeFor purpose, bool &madeFromHeaders,
                           const std::function<void(const qb::PictureVerdicts &)> &take,
                           const std::function<void()> &reset)
{
    if (!madeFromHeaders || purpose == MadeFor::Preview)
        return true;
    const bool refused = ArrivedVerdictsRefuse(doc, take);
    // Once every preview has arrived the list holds all their verdicts.
    madeFromHeaders = doc.PicturesLoading();
    if (!refused)
        return true;
    // A photo it cannot use left the list: made again, the next ones moved up.
    reset();
    return false;
}

void LoadPreviewsAfterOrder(CDrelmoDoc &doc)
{
    // A preview's loading still under way goes on: it holds every one pending.
    if (doc.PicturesLoading())
        return;
    for (const CPictureObjList *page : doc.m_pages)
        if (page)
            for (const CPictureObj *o : page->Objects())
                if (o->PreviewPending()) {
                    doc.LoadPendingPreviews();
                    return;
                }
}

void CPictureListPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QueueChecks();
}

void CPictureListPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The checks go on (the user reads the next pages meanwhile); a picture
    // is never taken out of a list the user does not see, so their verdicts
    // wait until the list is shown again or the product is made.
    m_checkTimer.stop();
}

void CPictureListPane::RemoveSelected()
{
    QList<int> rows;
    for (QListWidgetItem *i : m_pChosenList->selectedItems())
        rows << m_pChosenList->row(i);
    RemovePictures(rows);
}

void CPictureListPane::RemovePictures(const QList<int> &chosenRows)
{
    QList<int> rows;
    for (int r : chosenRows)
        if (r >= 0 && r < m_chosen.size() && !rows.contains(r))
            rows << r;
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        const QString path = m_chosen.takeAt(row);
        delete m_pChosenList->takeItem(row);
        // Its check is dropped, unless the picture is chosen twice.
        if (!m_chosen.contains(path))
            m_unjudged.remove(path);
    }
    // The row that moved into the place after the last removed one is selected:
    // removing the last rows selects nothing.
    const int next = rows.front() - int(rows.size()) + 1;
    m_pChosenList->clearSelection();
    if (next < m_pChosenList->count()) {
        m_pChosenList->item(next)->setSelected(true);
        m_pChosenList->setCurrentRow(next, QItemSelectionModel::NoUpdate);
    }
    QPointer<CPictureListPane> self(this);
    emit ChosenChanged();
    // Pictures further down move up into what the product takes.
    if (self)
        QueueChecks();
}

bool CPictureListPane::MovePictures(bool up)
{
    if (!MoveChosenPictures(m_pChosenList, m_chosen, up, m_setup.move))
        return false;
    QueueChecks();
    emit ChosenMoved();
    return true;
}

bool CPictureListPane::MovePicturesTo(const QList<int> &rows, int at)
{
    if (!MoveChosenPicturesTo(m_pChosenList, m_chosen, std::vector<int>(rows.begin(), rows.end()), at))
        return false;
    QueueChecks();
    emit ChosenMoved();
    return true;
}

} // namespace qb::wizard
