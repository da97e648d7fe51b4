// The picture-list orders, the transfer list and the program's own file paths.
#include "document/DrelmoDoc.h"
#include "pages/LayoutReader.h"
#include "pages/Products.h"
#include "platform/DataFolder.h"

#include <algorithm>
#include <numeric>

namespace {

// Both ends are inclusive. A range of one entry is refused too, since there is nothing to sort in
// it.
bool validRange(qsizetype size, int first, int last)
{
    return first >= 0 && first < last && last < size;
}

// Sorts names[first..last] and the times beside them with one permutation, so
// the two lists stay parallel. A stable sort keeps equal keys in listing order.
template <typename Less>
void sortRange(QStringList &names, int first, int last, std::vector<qint64> *times, Less less)
{
    // Times may be longer than the names but not shorter. When a check fails, both lists stay
    // untouched.
    if (!validRange(names.size(), first, last) || (times && static_cast<qsizetype>(times->size()) < names.size()))
        return;
    std::vector<int> order(static_cast<size_t>(last - first + 1));
    // The permutation holds positions in the whole list, not offsets into the range, so a
    // comparator can index names and times directly: first 2 and last 4 give 2, 3, 4.
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), less);
    // The sorted entries are gathered in copies first. Writing straight into the range would
    // overwrite entries that a later step of the permutation still has to read.
    QStringList sortedNames;
    std::vector<qint64> sortedTimes;
    for (int i : order) {
        sortedNames.append(names[i]);
        if (times)
            sortedTimes.push_back((*times)[static_cast<size_t>(i)]);
    }
    for (size_t k = 0; k < order.size(); ++k) {
        names[first + static_cast<int>(k)] = sortedNames[static_cast<qsizetype>(k)];
        if (times)
            (*times)[static_cast<size_t>(first) + k] = sortedTimes[k];
    }
}

} // namespace

// Names compare case-sensitively by UTF-16 code unit: "Zebra" before "apple".
void CDrelmoDoc::SortNamesAscending(QStringList &names, int first, int last, std::vector<qint64> *times)
{
    sortRange(names, first, last, times, [&](int a, int b) { return names[a] < names[b]; });
}

void CDrelmoDoc::SortNamesDescending(QStringList &names, int first, int last, std::vector<qint64> *times)
{
    // The operands are swapped rather than the result negated: the order stays strict, as
    // std::stable_sort requires, and equal names keep their listing order.
    sortRange(names, first, last, times, [&](int a, int b) { return names[b] < names[a]; });
}

void CDrelmoDoc::SortByDateAscending(QStringList &names, int first, int last, std::vector<qint64> &times)
{
    sortRange(names, first, last, &times, [&](int a, int b) { return times[a] < times[b]; });
}

void CDrelmoDoc::SortByDateDescending(QStringList &names, int first, int last, std::vector<qint64> &times)
{
    sortRange(names, first, last, &times, [&](int a, int b) { return times[b] < times[a]; });
}

// Blanks each matching entry instead of removing it, so the other entries keep their positions in
// the list.
void CDrelmoDoc::RemoveFromTransferList(const QString &name)
{
    for (QString &entry : m_strTransferFiles)
        if (!entry.isEmpty() && entry == name)
            entry.clear();
}

QString CDrelmoDoc::GetProgramFile(const QString &subFolder, const QString &name, const QString &extension)
{
    QString path = qb::dataFolder();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Backslashes become slashes and leading ones go, so "\res\x" and "res/x" give the same path,
    // with one slash after the data folder.
    QString sub = subFolder;
    sub.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (sub.startsWith(QLatin1Char('/')))
        sub.remove(0, 1);
    path += sub;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    // The extension may come with or without its dot. An empty one adds nothing, which also lets a
    // caller build a bare folder path.
    if (!extension.isEmpty()) {
        if (!extension.startsWith(QLatin1Char('.')))
            path += QLatin1Char('.');
        path += extension;
    }
    return path;
}

int CDrelmoDoc::ProductFromSwitch(const QString &arg)
{
    // The match is exact and case-sensitive; an argument that is no product's switch gives -1.
    for (int i = ProductBook; i <= ProductPhotoPrints; ++i)
        if (arg == QLatin1String(productLabels(i).commandSwitch))
            return i;
    return -1;
}

QString CDrelmoDoc::ProductFolderWord(int productType)
{
    return qb::productFolderWord(productType);
}

QString CDrelmoDoc::ProductWord(int productType)
{
    return ProductFolderWord(productType).toLower();
}
