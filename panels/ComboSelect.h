// How the panels show a stored value in a drop-down list: the first entry that
// begins with the text is chosen; without one the list keeps its choice. And
// the panels' yes/no lists.
#pragma once
#include <QComboBox>
#include <QFont>
#include <QStringList>

namespace qb::panels {

inline bool selectPrefix(QComboBox *box, const QString &s)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(s, Qt::CaseInsensitive)) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// A font: a Windows face this system has no family of (Arial) is shown as the
// family that stands in for it.
inline bool selectFace(QComboBox *box, const QString &face)
{
    if (selectPrefix(box, face))
        return true;
    for (const QString &name : QFont::substitutes(face))
        if (selectPrefix(box, name))
            return true;
    return false;
}

// A yes/no list: entry 0 is yes, entry 1 no, in the language of the texts.
// The entries are renamed in place, so a language switch keeps the choice.
inline void setYesNoItems(QComboBox *box, const QString &yes, const QString &no)
{
    if (box->count() != 2) {
        const int chosen = box->currentIndex();
        box->clear();
        box->addItems({yes, no});
        box->setCurrentIndex(chosen < 2 ? chosen : -1);
        return;
    }
    box->setItemText(0, yes);
    box->setItemText(1, no);
}

} // namespace qb::panels
