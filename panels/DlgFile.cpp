#include "panels/DlgFile.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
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

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *row = new QHBoxLayout;
    const char *captions[] = {"O", "T", "L", "H", "K", "C"};
    const TextKey tips[] = {TextKey::TooltipsText46, TextKey::TooltipsText47, TextKey::TooltipsText50,
                            TextKey::TooltipsText51, TextKey::TooltipsText60, TextKey::TooltipsText61};
    CDrelmoDoc *d = m_doc ? m_doc() : nullptr;
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(QLatin1String(captions[i]));
        b->setObjectName(QStringLiteral("switch%1").arg(1001 + i));
        b->setFixedSize(24, 22);
        // A switch never takes the focus. A click that gave it the focus would
        // lose it again at once under a window manager (the window's
        // activation hands the focus back to the widget that had it), and a
        // push button that loses the focus while pressed drops the click.
        b->setFocusPolicy(Qt::NoFocus);
        if (d && d->m_pTexts)
            b->setToolTip(d->m_pTexts->Text(tips[i]));
        connect(b, &QPushButton::clicked, this, [this, i] { OnSwitch(i + 1); });
        row->addWidget(b);
    }
    row->addStretch();
    layout->addLayout(row);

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

void CDlgFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_bFirstSelection)
        return;
    m_bFirstSelection = false;
    const QString folder = qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QDir::homePath());
    if (QDir(folder).exists())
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

void CDlgFile::OnSwitch(int pane)
{
    if (pane == 1 || !m_showPane)
        return;
    CDrelmoDoc *doc = m_doc ? m_doc() : nullptr;
    if (pane >= 3 && doc && doc->m_bScrapbook)
        return;
    m_showPane(pane);
}
