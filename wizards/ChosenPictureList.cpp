#include "wizards/ChosenPictureList.h"

#include "document/DrelmoDoc.h"
#include "wizards/WizardText.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>

namespace qb::wizard {

std::vector<int> MovePictureRows(QStringList &chosen, std::vector<int> selected, bool up)
{
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    const int n = int(chosen.size());
    std::vector<int> moved;
    while (!selected.empty()) {
        const int r = selected.front();
        selected.erase(selected.begin());
        if (r < 0 || r >= n)
            continue;
        const int to = up ? r - 1 : r + 1;
        if (to < 0 || to >= n)
            return {}; // at the edge nothing more moves and nothing is selected again
        chosen.swapItemsAt(r, to);
        // A row moved onto a selected row's place takes that row's place in the queue.
        for (int &s : selected)
            if (s == to)
                s = r;
        std::sort(selected.begin(), selected.end());
        moved.push_back(to);
    }
    return moved;
}

bool MoveChosenPictures(QListWidget *list, QStringList &chosen, bool up, MoveSelection which)
{
    if (!list)
        return false;
    std::vector<int> selected;
    for (QListWidgetItem *i : list->selectedItems())
        selected.push_back(list->row(i));
    std::sort(selected.begin(), selected.end());
    if (which == MoveSelection::First && selected.size() > 1)
        selected.resize(1);
    const std::vector<int> now = MovePictureRows(chosen, selected, up);
    if (now.empty())
        return false;
    // Rebuild the rows from the paths, each with its own name and thumbnail.
    QHash<QString, QIcon> icons;
    for (int r = 0; r < list->count(); ++r)
        icons.insert(list->item(r)->text(), list->item(r)->icon());
    list->clear();
    for (const QString &path : chosen)
        new QListWidgetItem(icons.value(QFileInfo(path).fileName()), QFileInfo(path).fileName(), list);
    for (int r : now)
        if (r >= 0 && r < list->count())
            list->item(r)->setSelected(true);
    list->setCurrentRow(now.front(), QItemSelectionModel::NoUpdate);
    list->scrollToItem(list->item(now.front()));
    return true;
}

namespace {
class DeleteKeyFilter : public QObject {
public:
    DeleteKeyFilter(QObject *parent, std::function<void()> remove) : QObject(parent), m_remove(std::move(remove)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            m_remove();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_remove;
};
} // namespace

void AddChosenListActions(QListWidget *list, const CDrelmoDoc &doc, std::function<void(bool up)> move,
                          std::function<void()> remove)
{
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto add = [&](TextKey key, std::function<void()> act) {
        auto *a = new QAction(Text(doc, key), list);
        QObject::connect(a, &QAction::triggered, list, std::move(act));
        list->addAction(a);
    };
    add(TextKey::Ass3Popup1, [move] { move(true); });
    add(TextKey::Ass3Popup2, [move] { move(false); });
    add(TextKey::Ass3Popup3, remove);
    list->installEventFilter(new DeleteKeyFilter(list, std::move(remove)));
}

} // namespace qb::wizard
