/*
 * Fills theme records from a product's XML design files, then lets a separate index rename,
 * regroup or drop them. loadThemes finds the folder and mask, sorts the paths and passes them one
 * by one to readThemeFile, which hands the sections of the XML to small readers that write into
 * one record. loadThemeIndex works on records already in the vector and finds them by m_strFile,
 * so it has to run after loadThemes. Missing sections are no error: their fields keep the
 * defaults.
 */
#include "pages/ThemeReader.h"

#include "pages/CatalogueXml.h"
#include "pages/LayoutReader.h"
#include "pages/ProductType.h"
#include "platform/DirList.h"
#include "platform/MessageBox.h"

#include <algorithm>

using tinyxml2::XMLElement;

namespace qb {

namespace {

const QString kNone = QStringLiteral("keine");

// QStringList::value gives an empty string for a j past the end, so the loops below may run to
// their fixed limits however short the code list is. Prefix "file_" and code "A4" give "file_A4".
QByteArray elementName(const char *prefix, const QStringList &codes, int j)
{
    return QByteArray(prefix) + codes.value(j).toUtf8();
}

// A missing bounds_rect makes b null, which readChildInt accepts, leaving the number as it was.
// The angle is a child of the background element itself, beside bounds_rect and not inside it.
void readRect5(const XMLElement *background, ThemeRecord::Rect5 &r)
{
    const XMLElement *b = background->FirstChildElement("bounds_rect");
    readChildInt(b, "left", r[0]);
    readChildInt(b, "top", r[1]);
    readChildInt(b, "width", r[2]);
    readChildInt(b, "height", r[3]);
    readChildInt(background, "angle", r[4]);
}

// One background element: per format the first file_C, or in a scrapbook every
// file_C of the format in turn from index 0 (later formats write over earlier ones).
void readBackground(const XMLElement *background, const QString &folder, const QStringList &codes, bool list,
                    ThemeRecord::FileList &files, ThemeRecord::Rect5 *rect)
{
    if (!background)
        return;
    if (const XMLElement *file = background->FirstChildElement("file")) {
        for (int j = 0; j < ThemeRecord::kEntries; ++j) {
            const QByteArray name = elementName("file_", codes, j);
            const XMLElement *e = file->FirstChildElement(name.constData());
            // In a list, i is the position among equally named siblings: three elements of one
            // code go to entries 0, 1 and 2, and those after the 70th are dropped. Otherwise the
            // slot is the format index j.
            for (int i = 0; e && i < ThemeRecord::kEntries; ++i, e = e->NextSiblingElement(name.constData())) {
                files[list ? i : j] = folder + fromWindowsPath(CatalogueXml::text(e));
                if (!list)
                    break;
            }
        }
    }
    if (rect)
        readRect5(background, *rect);
}

void readPageLayouts(const XMLElement *layouts, const QString &folder, const QStringList &codes, int productType,
                     ThemeRecord &rec)
{
    if (!layouts)
        return;
    if (rec.m_strCategory == QLatin1String("scrapbook")) {
        int n = 0;
        for (const XMLElement *e = layouts->FirstChildElement("page_layout"); e && n < ThemeRecord::kEntries;
             e = e->NextSiblingElement("page_layout"))
            rec.m_pageLayouts[n++] = CatalogueXml::text(e);
    }
    if (rec.m_strCategory == QLatin1String("scrap-poster")) {
        // Found entries are packed without gaps, so the slot no longer tells the format and the
        // code is added after a semicolon. If just the third of three codes has an element, entry
        // 0 holds its text, ";" and the third code.
        int n = 0;
        for (int j = 0; j < ThemeRecord::kEntries; ++j)
            if (const XMLElement *e = layouts->FirstChildElement(elementName("page_layout_", codes, j).constData()))
                rec.m_pageLayouts[n++] = CatalogueXml::text(e) + QLatin1Char(';') + codes.value(j);
    }
    if (productType == ProductCards) {
        for (int j = 0; j < 20; ++j)
            if (const XMLElement *e = layouts->FirstChildElement(elementName("layout_", codes, j).constData()))
                rec.m_pageLayouts[j] = folder + fromWindowsPath(CatalogueXml::text(e));
    }
}

} // namespace

void sortCaseSensitive(QStringList &list)
{
    // By UTF-16 code unit, "Zebra" before "apple", as the document sorts names.
    std::stable_sort(list.begin(), list.end());
}

bool themeFolderOf(int productType, QString &subFolder, QString &mask)
{
    // Indexed by product type: a type for which productFolderWord gives a word must have its mask
    // at that position.
    static const char *const masks[] = {"*.pgt", "*.kat", "*.spt", "*.krt"};
    subFolder = productFolderWord(productType);
    if (subFolder.isEmpty())
        return false;
    mask = QLatin1String(masks[productType]);
    return true;
}

bool readThemeFile(const QString &path, const QString &designFolder, const QStringList &formatCodes,
                   int productType, ThemeRecord &rec, QStringList &categories)
{
    CatalogueXml x;
    if (!x.load(path))
        return false;
    // Cleared after the load has succeeded, so an unreadable file leaves the caller's rec as it
    // was. The background lists then need "keine", because a default QString is empty and not the
    // marker for no picture.
    rec = ThemeRecord();
    rec.m_coverFiles.fill(kNone);
    rec.m_pageFiles.fill(kNone);
    rec.m_pageRightFiles.fill(kNone);
    const XMLElement *theme = x.root("theme");
    if (!theme)
        return true;
    // The category has to be read first, because the page backgrounds and layouts below are read
    // according to it. An element that is present but empty is appended to categories too.
    if (const XMLElement *info = theme->FirstChildElement("info")) {
        if (childText(info, "category", rec.m_strCategory))
            categories.append(rec.m_strCategory);
        childText(info, "name", rec.m_strName);
    }
    const bool scrapbook = rec.m_strCategory == QLatin1String("scrapbook");
    const QString &f = designFolder;
    readBackground(theme->FirstChildElement("cover_background"), f, formatCodes, false, rec.m_coverFiles,
                   &rec.m_coverRect);
    // The general page background goes first, so that a left background overwrites the entries it
    // names and the others keep the general file.
    readBackground(theme->FirstChildElement("page_background"), f, formatCodes, false, rec.m_pageFiles, nullptr);
    readBackground(theme->FirstChildElement("page_background_left"), f, formatCodes, scrapbook, rec.m_pageFiles,
                   &rec.m_pageLeftRect);
    readBackground(theme->FirstChildElement("page_background_right"), f, formatCodes, scrapbook,
                   rec.m_pageRightFiles, &rec.m_pageRightRect);
    readFrames(theme->FirstChildElement("pic_items"), "pic_item", rec.m_picItems);
    // A design's text items carry their font and alignment too.
    readFrames(theme->FirstChildElement("text_items"), "text_item", rec.m_textItems,
               [](const XMLElement *it, TextFrameRecord &f) {
                   childText(it, "default_font", f.m_strFont);
                   readChildInt(it, "alignment", f.m_nAlignment);
               });
    readPageLayouts(theme->FirstChildElement("page_layouts"), f, formatCodes, productType, rec);
    return true;
}

bool loadThemes(const QString &programFolder, int productType, const QStringList &formatCodes,
                QVector<ThemeRecord> &themes, QStringList &categories)
{
    QString sub, mask;
    if (!themeFolderOf(productType, sub, mask))
        return true;
    const QString folder = findPathCaseInsensitive(programFolder + QStringLiteral("/Themen/") + sub);
    if (!folder.isEmpty()) {
        QStringList paths;
        for (const QString &name : matchFiles(folder, mask))
            paths << folder + QLatin1Char('/') + name;
        sortCaseSensitive(paths);
        for (const QString &path : paths) {
            ThemeRecord rec;
            // Designs read before the failing one stay in themes, and categories is left unsorted.
            if (!readThemeFile(path, folder + QLatin1Char('/'), formatCodes, productType, rec, categories)) {
                messageBox(QStringLiteral("Datei %1 kann nicht gelesen werden.").arg(path));
                return false;
            }
            // The extra 1 skips the slash: with folder "/a/b" the path "/a/b/x.pgt" gives mid(5),
            // "x.pgt". loadThemeIndex compares this name with its file elements.
            rec.m_strFile = path.mid(folder.size() + 1);
            themes.append(rec);
        }
    }
    sortCaseSensitive(categories);
    return true;
}

bool loadThemeIndex(const QString &resFolder, QVector<ThemeRecord> &themes, QStringList &categories)
{
    CatalogueXml x;
    const QString folder = resFolder.endsWith(QLatin1Char('/')) ? resFolder : resFolder + QLatin1Char('/');
    if (!x.load(folder + QStringLiteral("themen.db")))
        return false;
    QStringList hidden;
    QString file, category, name;
    const XMLElement *root = x.root("themen");
    for (const XMLElement *t = root ? root->FirstChildElement("theme") : nullptr; t;
         t = t->NextSiblingElement("theme")) {
        // An entry without one of its elements keeps the previous entry's text.
        childText(t, "file", file);
        childText(t, "category", category);
        childText(t, "name", name);
        const auto it = std::find_if(themes.begin(), themes.end(),
                                     [&](const ThemeRecord &r) { return r.m_strFile == file; });
        if (it == themes.end())
            continue;
        if (name == kNone) {
            hidden << file;
            continue;
        }
        it->m_strCategory = category;
        it->m_strName = name;
        const qsizetype i = it - themes.begin();
        if (i < categories.size())
            categories[i] = category;
    }
    // Removed after the loop, so that positions in themes do not shift while index entries are
    // still being matched.
    themes.removeIf([&](const ThemeRecord &r) { return hidden.contains(r.m_strFile); });
    sortCaseSensitive(categories);
    return true;
}

} // namespace qb
