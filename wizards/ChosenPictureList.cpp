/*
 * Reorders chosen pictures in the path list and the list widget together. MovePictureRows and
 * MoveRowsTo work on a plain string list; the two widget versions run them first on a list of row
 * numbers, which shows whether anything moves and which old row lands where. They then repeat the
 * move on the paths and have ApplyRowOrder arrange the items to match. Path i and row i must
 * belong together, so both refuse a widget whose row count differs from the paths.
 */
#include "wizards/ChosenPictureList.h"

#include "document/DrelmoDoc.h"
#include "wizards/WizardText.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>

namespace qb::wizard {

// Works from the lowest row up, one swap a row. With A B C D and rows 1 and 2 moved up, 1 swaps
// with 0, then 2 with 1: B C A D, new rows 0 and 1.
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

std::vector<int> MoveRowsTo(QStringList &chosen, std::vector<int> rows, int at)
{
    const int n = int(chosen.size());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [n](int r) { return r < 0 || r >= n; }), rows.end());
    if (rows.empty())
        return {};
    at = std::clamp(at, 0, n);
    QStringList moved, rest;
    // `at` counts rows before the move, so each moved row above it shifts the place down by one.
    // With A B C D, rows 0 and 2 and `at` 3, it becomes 1 and B A C D results.
    int insertAt = at;
    for (int r = 0; r < n; ++r) {
        if (std::binary_search(rows.begin(), rows.end(), r)) {
            moved << chosen[r];
            if (r < at)
                --insertAt;
        } else {
            rest << chosen[r];
        }
    }
    QStringList out = rest.mid(0, insertAt);
    out += moved;
    out += rest.mid(insertAt);
    std::vector<int> now;
    for (int i = 0; i < int(moved.size()); ++i)
        now.push_back(insertAt + i);
    // Equal paths alone don't prove that nothing moved: the same picture may be chosen twice, so
    // the rows are compared too.
    if (out == chosen && std::vector<int>(rows) == now)
        return {};
    chosen = out;
    return now;
}

namespace {
// The list's rows put in the order of `order` (old row of each new row), each
// with its own name and thumbnail; `selected` rows selected afterwards.
void ApplyRowOrder(QListWidget *list, const QStringList &order, const std::vector<int> &selected)
{
    // takeItem gives up the widget's ownership, so `order` must name each old row exactly once, or
    // an item would be lost or added twice.
    std::vector<QListWidgetItem *> items;
    while (list->count() > 0)
        items.push_back(list->takeItem(0));
    for (const QString &o : order)
        list->addItem(items[size_t(o.toInt())]);
    list->clearSelection();
    for (int r : selected)
        if (r >= 0 && r < list->count())
            list->item(r)->setSelected(true);
    if (!selected.empty()) {
        // NoUpdate keeps the selection just made; a plain setCurrentRow could replace it with this
        // one row.
        list->setCurrentRow(selected.front(), QItemSelectionModel::NoUpdate);
        list->scrollToItem(list->item(selected.front()));
    }
}

// The numbers are strings so that the path functions can move them; afterwards each entry tells
// which old row now stands there.
QStringList identityOrder(int n)
{
    QStringList order;
    for (int i = 0; i < n; ++i)
        order << QString::number(i);
    return order;
}
} // namespace

bool MoveChosenPictures(QListWidget *list, QStringList &chosen, bool up, MoveSelection which)
{
    if (!list || list->count() != chosen.size())
        return false;
    std::vector<int> selected;
    for (QListWidgetItem *i : list->selectedItems())
        selected.push_back(list->row(i));
    // selectedItems promises no row order; sorted, First keeps the topmost row.
    std::sort(selected.begin(), selected.end());
    if (which == MoveSelection::First && selected.size() > 1)
        selected.resize(1);
    QStringList order = identityOrder(int(chosen.size()));
    // Tried on the row numbers first: an empty result may come after some swaps, and here those
    // touch only this scratch list.
    const std::vector<int> now = MovePictureRows(order, selected, up);
    if (now.empty())
        return false;
    MovePictureRows(chosen, selected, up);
    ApplyRowOrder(list, order, now);
    return true;
}

bool MoveChosenPicturesTo(QListWidget *list, QStringList &chosen, const std::vector<int> &rows, int at)
{
    if (!list || list->count() != chosen.size())
        return false;
    QStringList order = identityOrder(int(chosen.size()));
    const std::vector<int> now = MoveRowsTo(order, rows, at);
    if (now.empty())
        return false;
    MoveRowsTo(chosen, rows, at);
    ApplyRowOrder(list, order, now);
    return true;
}

namespace {
// Swallows the Delete key press after running the callback, so the list does not handle it as
// well; other events pass on.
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
        // The list is parent of the actions and of the key filter, so they go when it goes.
        auto *a = new QAction(Text(doc, key), list);
        QObject::connect(a, &QAction::triggered, list, std::move(act));
        list->addAction(a);
    };
    add(TextKey::Ass3Popup1, [move] { move(true); });
    add(TextKey::Ass3Popup2, [move] { move(false); });
    // `remove` is copied here and moved from only in the next statement, so this order matters.
    add(TextKey::Ass3Popup3, remove);
    list->installEventFilter(new DeleteKeyFilter(list, std::move(remove)));
}

} // namespace qb::wizard
