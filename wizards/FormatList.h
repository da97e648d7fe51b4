// The list of product formats on the first page of the book, calendar and
// card wizards. Each row shows a format's thumbnail and whole name and keeps
// its format's index, so a format left out of the list shifts no position.
// User-interface thread only.
#pragma once
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class CDrelmoDoc;
class QListWidget;
class QPushButton;
class QWidget;

namespace qb::wizard {

struct FormatListItems {
    const std::vector<int> &formats;        // format indices, in list order
    std::function<QString(int)> name;       // the text shown for a format
};

// A list of `items` at `geometry` in `parent`, with the document's format
// thumbnail as each item's icon where there is one. `chosen` runs with the
// format of a new current item; `hovered` with the format under the mouse.
QListWidget *MakeFormatList(QWidget *parent, const CDrelmoDoc &doc, const FormatListItems &items, QRect geometry,
                            std::function<void(int)> chosen, std::function<void(int)> hovered);

// The book and calendar wizards' two lists, ordinary and photo formats, in one
// place (the photo list hidden), each item named after its format, and the
// "normal" and "foto" tabs above them at `tabTop`, shown only when there are
// photo formats; each tab shows its list. `chosen` also says whether the item
// is of the ordinary list.
struct FormatTabs {
    QListWidget *normal = nullptr;
    QListWidget *photo = nullptr;
    QPushButton *tabNormal = nullptr;
    QPushButton *tabPhoto = nullptr;
};
FormatTabs MakeFormatTabs(QWidget *parent, const CDrelmoDoc &doc, const std::vector<int> &normal,
                          const std::vector<int> &photo, bool withPhotoFormats, QRect listGeometry, int tabTop,
                          const std::function<void(int, bool)> &chosen, const std::function<void(int)> &hovered);

// The two large buttons of a first page, "Freigestalten" (design freely) on the
// left and "Assistent" (go on with the wizard) on the right, from `top`.
struct StartButtons {
    QPushButton *free = nullptr;
    QPushButton *wizard = nullptr;
};
StartButtons MakeStartButtons(QWidget *parent, const CDrelmoDoc &doc, int top, int height);

// Shows the photo list or the ordinary one, hiding the other.
void ShowFormatList(QListWidget *normal, QListWidget *photo, bool showPhoto);

} // namespace qb::wizard
