/*
 * Turns a product's layout files into LayoutRecords. loadLayouts asks layoutFolderOf for the
 * folder and mask, runs readLayoutFile on each match and adds the file name to the record. Inside
 * a file, the frames are read by the shared readFrames, while captions, day grid and notes area go
 * through the small helpers here, which turn words into numeric codes. Missing sections leave the
 * record's defaults, and only a file that fails to load counts as an error. getLayoutIndex later
 * searches the finished list.
 */
#include "pages/LayoutReader.h"

#include "pages/CatalogueXml.h"
#include "pages/ProductType.h"
#include "platform/DirList.h"
#include "platform/MessageBox.h"

using tinyxml2::XMLElement;

namespace qb {

namespace {

// The code is the word's position in the list, counted from 1, so the order of words at each call
// fixes the stored values: "right" is 3 among alignments but 4 among weekday positions. A missing
// child or an unlisted word gives 0; the match is exact, including case.
int codeOf(const XMLElement *parent, const char *name, std::initializer_list<const char *> words)
{
    QString t;
    if (!childText(parent, name, t))
        return 0;
    int code = 1;
    for (const char *w : words) {
        if (t == QLatin1String(w))
            return code;
        ++code;
    }
    return 0;
}

void readBounds(const XMLElement *item, PercentRect &r)
{
    if (!item)
        return;
    const XMLElement *b = item->FirstChildElement("bounds_rect");
    readChildFloat(b, "left", r.fLeft);
    readChildFloat(b, "top", r.fTop);
    readChildFloat(b, "width", r.fWidth);
    readChildFloat(b, "height", r.fHeight);
}

// A year or month caption: its box, "horz" or not, and its alignment.
void readCaption(const XMLElement *caption, PercentRect &rect, std::uint8_t &vertical, std::int32_t &align)
{
    if (!caption)
        return;
    readBounds(caption, rect);
    QString form;
    // Without a "form" the flag keeps its value, and every word other than "horz" means vertical.
    // The alignment below is different: it is overwritten with 0 when missing.
    if (childText(caption, "form", form))
        vertical = form == QLatin1String("horz") ? 0 : 1;
    align = codeOf(caption, "alignment", {"left", "middle", "right"});
}

} // namespace

QString productFolderWord(int productType)
{
    // Indexed by ProductType from ProductBook to ProductCards, so the order must follow the enum;
    // ProductPhotoPrints (4) falls outside and gets an empty word.
    static const char *const words[] = {"Buch", "Kalender", "Poster", "Karte"};
    return productType >= 0 && productType < 4 ? QLatin1String(words[productType]) : QString();
}

bool layoutFolderOf(int productType, QString &subFolder, QString &mask)
{
    subFolder = productFolderWord(productType);
    if (subFolder.isEmpty())
        return false;
    // When the function returns false, subFolder has been emptied but mask is untouched.
    mask = productType == ProductCalendar ? QStringLiteral("*.lpk") : QStringLiteral("*.lpg");
    return true;
}

bool readLayoutFile(const QString &path, LayoutRecord &rec)
{
    CatalogueXml x;
    if (!x.load(path))
        return false;
    // Reset only after a successful load, so a failed one leaves the caller's record as it was.
    rec = LayoutRecord();
    const XMLElement *layout = x.root("layout");
    // Well-formed XML without a "layout" root still succeeds, with a blank record.
    if (!layout)
        return true;

    if (const XMLElement *info = layout->FirstChildElement("info")) {
        readChildInt(info, "image_number", rec.m_nImageCount);
        childText(info, "produkt_id", rec.m_strProductIds);
        QString single;
        // An "info" without this entry means a single page; one with it must say exactly "true".
        // Without any "info" the flag stays 0.
        rec.m_bSinglePage = !childText(info, "is_single_page", single) || single == QLatin1String("true");
    }

    readFrames(layout->FirstChildElement("image_items"), "image_item", rec.m_imageFrames);
    // A layout's text items give their place only, not font or alignment.
    readFrames(layout->FirstChildElement("text_items"), "text_item", rec.m_textFrames);

    // A layout without calendar parts is complete here.
    const XMLElement *cal = layout->FirstChildElement("cal_item");
    if (!cal)
        return true;
    readCaption(cal->FirstChildElement("year"), rec.m_rcYear, rec.m_bYearVertical, rec.m_nYearAlign);
    readCaption(cal->FirstChildElement("month"), rec.m_rcMonth, rec.m_bMonthVertical, rec.m_nMonthAlign);
    if (const XMLElement *grid = cal->FirstChildElement("cal")) {
        readChildInt(grid, "split", rec.m_nCalSplit);
        readChildInt(grid, "lines", rec.m_nCalLines);
        readBounds(grid, rec.m_rcCal);
        rec.m_nWeekdayPos = codeOf(grid, "weekday_pos", {"top", "bottom", "left", "right"});
        rec.m_nWeekNrPos = codeOf(grid, "weeknr_pos", {"top", "bottom", "left", "right"});
        rec.m_nCalAlign = codeOf(grid, "alignment", {"left", "middle", "right"});
        rec.m_nCalVAlign = codeOf(grid, "v_alignment", {"top", "middle", "bottom"});
        readChildInt(grid, "rahmen", rec.m_nCalFrame);
    }
    if (const XMLElement *tab = cal->FirstChildElement("tab")) {
        readChildInt(tab, "split", rec.m_nTabSplit);
        readChildInt(tab, "lines", rec.m_nTabLines);
        readBounds(tab, rec.m_rcTab);
        readChildInt(tab, "rahmen", rec.m_nTabFrame);
    }
    return true;
}

bool loadLayouts(const QString &programFolder, int productType, const QString &failText,
                 QVector<LayoutRecord> &layouts)
{
    QString sub, mask;
    if (!layoutFolderOf(productType, sub, mask))
        return true;
    QString folder = findPathCaseInsensitive(programFolder + QStringLiteral("/Layouts/") + sub);
    // A missing layout folder is no error: the list just gains nothing.
    if (folder.isEmpty())
        return true;
    for (const QString &name : matchFiles(folder, mask)) {
        const QString path = folder + QLatin1Char('/') + name;
        LayoutRecord rec;
        if (!readLayoutFile(path, rec)) {
            messageBox(failText + path);
            return false;
        }
        // Set after reading, because readLayoutFile replaces the whole record and would wipe the
        // name.
        rec.m_strFile = name;
        layouts.append(rec);
    }
    return true;
}

int getLayoutIndex(const QVector<LayoutRecord> &layouts, int formatIdNr, const QString &name)
{
    int k = 0;
    for (const LayoutRecord &l : layouts) {
        if (!l.ServesFormat(formatIdNr))
            continue;
        // Only layouts serving the format are counted, so the result is no index into the full
        // list. With ids "11", "2" and "11;12", the third layout has position 1 for format 11.
        ++k;
        if (l.m_strFile == name)
            return k - 1;
    }
    // An unknown name is indistinguishable from the first layout, which also gives 0.
    return 0;
}

} // namespace qb
