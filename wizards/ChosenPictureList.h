// The list of chosen pictures that the book and calendar picture pages share:
// moving pictures up and down or to a dropped place, the context menu and
// the Delete key.
#pragma once
#include <QStringList>

#include <functional>
#include <vector>

class CDrelmoDoc;
class QListWidget;

namespace qb::wizard {

// Moves the pictures at the selected rows one row up or down, in the order of
// the rows; at the edge nothing more moves. Returns the rows to select after
// the move (empty when nothing could move).
std::vector<int> MovePictureRows(QStringList &chosen, std::vector<int> selected, bool up);

// Which selected rows a page moves: every one (calendar) or only the first (book).
enum class MoveSelection { All, First };

// Moves the list's selected pictures and their paths together and shows the
// result with each row's thumbnail kept; true when something moved.
bool MoveChosenPictures(QListWidget *list, QStringList &chosen, bool up, MoveSelection which);

// Puts the pictures at `rows` before row `at` (the row count: at the end),
// keeping their order. Returns their new rows (empty when nothing changed).
std::vector<int> MoveRowsTo(QStringList &chosen, std::vector<int> rows, int at);
// The same on the list and its paths together, the moved rows selected.
bool MoveChosenPicturesTo(QListWidget *list, QStringList &chosen, const std::vector<int> &rows, int at);

// The chosen list's context menu (up, down, delete, with the language's
// texts) and its Delete key.
void AddChosenListActions(QListWidget *list, const CDrelmoDoc &doc, std::function<void(bool up)> move,
                          std::function<void()> remove);

} // namespace qb::wizard
