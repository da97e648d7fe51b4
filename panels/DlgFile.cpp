#include "panels/DlgFile.h"

#include "document/DrelmoDoc.h"
#include "panels/PaneSwitches.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QDir>
#include <QPainter>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

CDlgFile::CDlgFile(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane)
    : QWidget(parent), m_doc(std::move(doc)), m_showPane(std::move(showPane))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(233, 233, 233));
    setPalette(pal);

    // The pane's own switch does nothing; a scrapbook has no use for the
    // layout, background, calendar and colour panes.
    m_pSwitches = std::make_unique<CPaneSwitches>(
        this,
        [this](int pane) { return CPaneSwitches::Refuses(m_doc ? m_doc() : nullptr, 1, pane); },
        m_showPane);
    CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    SetTexts();
    m_pSwitches->ApplyProductType(d ? d->m_nProductType : 0);

    // The tree fills the pane below the switches: 20, 37 and 15 pixels spare
    // to the right and at the bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 37, 15, 15);

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QStringLiteral("/"));
    m_Tree = new QTreeView;
    m_Tree->setObjectName(QStringLiteral("folderTree"));
    m_Tree->setModel(m_model);
    m_Tree->setHeaderHidden(true);
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_Tree->hideColumn(c);
    m_Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_Tree);
    connect(m_Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    ChooseFolder(m_model->filePath(current));
            });
}

CDlgFile::~CDlgFile() = default;

void CDlgFile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_frame.Paint(p, size());
}

void CDlgFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The product may have changed since the pane was last shown.
    if (const CDrelmoDoc *d = m_doc ? m_doc() : nullptr)
        m_pSwitches->ApplyProductType(d->m_nProductType);
    if (!m_bFirstSelection) {
        // Chosen while the pane was hidden: the tree shows it now.
        if (m_Tree->currentIndex().isValid())
            m_Tree->scrollTo(m_Tree->currentIndex());
        return;
    }
    m_bFirstSelection = false;
    // The folder the project's pictures came from (a wizard's picture folder),
    // else the one chosen last.
    const CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    QString folder = d ? d->m_strPictureFolder : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QDir::homePath());
    if (QDir(folder).exists())
        ChooseFolder(folder);
}

void CDlgFile::ShowFolder(const QString &folder)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    m_bFirstSelection = false;
    // The same folder again is listed anew: the project's pictures may have changed.
    m_strFolder.clear();
    ChooseFolder(folder);
}

void CDlgFile::ChooseFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean == m_strFolder)
        return;
    m_strFolder = clean;
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), clean);
    const QModelIndex index = m_model->index(clean);
    if (index.isValid() && m_Tree->currentIndex() != index) {
        const QSignalBlocker block(m_Tree->selectionModel());
        m_Tree->setCurrentIndex(index);
        m_Tree->scrollTo(index);
    }
    if (CDrelmoDoc *doc = m_doc ? m_doc() : nullptr) {
        setCursor(Qt::WaitCursor);
        doc->ScanPictureFolder(clean, false);
        unsetCursor();
    }
}

void CDlgFile::SetTexts()
{
    const CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    m_pSwitches->SetTexts(d ? d->m_pTexts.get() : nullptr);
}
