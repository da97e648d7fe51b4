/*
 * Holds the rules behind the card wizard's choices, working on plain structures and the document
 * instead of on widgets. The functions for the number of cards look up what the chosen format
 * sells and store the result in m_nPageCount, which counts card sides, so CardPagesFor stands
 * between the two units. AdaptCardCount only proposes a new page count and leaves the document as
 * it is. FindCardLayouts reads the document's format and design and therefore has to run after
 * both are chosen. The preview functions are plain arithmetic on a 555 by 340 box.
 */
#include "wizards/CardChoices.h"

#include "document/CardCounts.h"
#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "wizards/WizardText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace qb::wizard {

namespace {
// InitCardFormatList indexes m_formats up to this bound with no further check, so it must not
// exceed the table's size.
constexpr int kListedFormats = 20;
constexpr int kMatchedArticles = 20;

// Bends a wrong index to the nearest entry, so -1 reads format 0, whereas CardArticleOf answers
// such an index with -1.
const FormatRecord &formatOf(const CDrelmoDoc &doc, int format)
{
    return doc.m_formats[qBound(0, format, CDrelmoDoc::kFormats - 1)];
}
} // namespace

int CardArticleOf(const CDrelmoDoc &doc, int format)
{
    if (format < 0 || format >= CDrelmoDoc::kFormats)
        return -1;
    const QString &code = doc.m_formats[format].m_strCode;
    for (int j = 0; j < kMatchedArticles; ++j)
        if (doc.m_articles[j].m_strId == code)
            return j;
    return -1;
}

void InitCardFormatList(CardCountChoices &c, const CDrelmoDoc &doc)
{
    c.listFormats.clear();
    // The scan stops at the first format without a name, so a named one behind a gap is not
    // listed. A missing article only skips that one format.
    for (int i = 0; i < kListedFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i)
        if (CardArticleOf(doc, i) >= 0)
            c.listFormats.push_back(i);
}

void ChooseCardFormat(CardCountChoices &c, CDrelmoDoc &doc, int format)
{
    if (format == c.m_nFormatItem)
        return;
    // The item is remembered as given, but the document takes it only when it is a real format
    // index.
    c.m_nFormatItem = format;
    if (format >= 0 && format < CDrelmoDoc::kFormats)
        doc.m_nFormat = format;
}

void HotTrackCardFormat(CardCountChoices &c, const CDrelmoDoc &doc, int format)
{
    int a = format >= 0 ? CardArticleOf(doc, format) : -1;
    // A format under the mouse that has no article shows article 0, which keeps the info index
    // usable as an index.
    if (a < 0)
        a = 0;
    if (a == c.m_nInfoArticle)
        return;
    if (format < 0) {
        const int chosen = CardArticleOf(doc, c.m_nFormatItem);
        if (chosen >= 0)
            c.m_nInfoArticle = chosen;
    } else {
        c.m_nInfoArticle = a;
    }
}

int CardPagesFor(const FormatRecord &f, int cards) { return f.m_bDoublePage ? 2 * cards : cards; }

// Relies on the counts being in ascending order and not empty, as does MinCards.
int MaxCards(const CDrelmoDoc &doc, int format) { return qb::cardCountsSold(doc, format).back(); }

int MinCards(const CDrelmoDoc &doc, int format) { return qb::cardCountsSold(doc, format).front(); }

int StepCardCount(CDrelmoDoc &doc, int position, int direction)
{
    const std::vector<int> counts = qb::cardCountsSold(doc, doc.m_nFormat);
    int v = 0;
    if (direction > 0) {
        // The next count sold above the shown one; the largest stays.
        const auto it = std::upper_bound(counts.begin(), counts.end(), position);
        v = it == counts.end() ? counts.back() : *it;
    } else {
        // lower_bound finds the first count not below the shown one, so the entry before it is the
        // next smaller. With 10, 20 and 50 sold, both 20 and 15 step down to 10, and 10 stays.
        const auto it = std::lower_bound(counts.begin(), counts.end(), position);
        v = it == counts.begin() ? counts.front() : *(it - 1);
    }
    doc.m_nPageCount = CardPagesFor(formatOf(doc, doc.m_nFormat), v);
    return v;
}

bool TakeCardCount(CDrelmoDoc &doc, const QString &countText)
{
    bool ok = false;
    const int n = countText.trimmed().toInt(&ok);
    const std::vector<int> counts = qb::cardCountsSold(doc, doc.m_nFormat);
    // binary_search needs ascending counts. With 10 and 20 sold, "15" is a number but is refused
    // here.
    if (!ok || n <= 0 || !std::binary_search(counts.begin(), counts.end(), n))
        return false;
    doc.m_nPageCount = CardPagesFor(formatOf(doc, doc.m_nFormat), n);
    return true;
}

QString ZeroCardsMessage(const CDrelmoDoc &doc) { return LineBreaks(Text(doc, TextKey::MessagesStrings56)); }

QString CardThemeFile(const CDrelmoDoc &doc, int theme, bool cover)
{
    if (theme < 0 || theme >= doc.m_themes.size())
        return QString();
    const size_t f = size_t(qBound(0, doc.m_nFormat, ThemeRecord::kEntries - 1));
    const QString file = cover ? doc.m_themes[theme].m_coverFiles[f] : doc.m_themes[theme].m_pageFiles[f];
    // Only the name without folder and extension is compared, so "Keine.jpg" also means no
    // picture.
    if (file.isEmpty() || QFileInfo(file).completeBaseName().compare(QLatin1String("keine"), Qt::CaseInsensitive) == 0)
        return QString();
    return file;
}

bool ChooseCardTheme(CDrelmoDoc &doc, int theme)
{
    if (CardThemeFile(doc, theme, true).isEmpty()) {
        qb::messageBox(Text(doc, TextKey::Ass_Kart1error1), QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok,
                       qb::MsgIcon::Warning);
        return false;
    }
    doc.m_nTheme = theme;
    return true;
}

QStringList NamesFromFile(const QByteArray &bytes)
{
    QString text;
    const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (bom) {
        text = qb::decodeTextFile(bytes);
    } else {
        // Without a byte order mark the bytes are tried as UTF-8 first. A lone FC byte before a
        // letter is invalid there, and then the whole text is decoded again as Windows-1252.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes);
        if (utf8.hasError())
            text = qb::fromCp1252(bytes);
    }
    QStringList list;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            list.append(name); // the file's order is the cards' order
    }
    return list;
}

bool ImportNamesFile(const QString &path, QStringList &list)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    list = NamesFromFile(file.readAll());
    return true;
}

CardCountAdaption AdaptCardCount(const CDrelmoDoc &doc, int names)
{
    CardCountAdaption a;
    const FormatRecord &f = formatOf(doc, doc.m_nFormat);
    const std::vector<int> counts = qb::cardCountsSold(doc, doc.m_nFormat);
    a.pages = doc.m_nPageCount;
    a.maxCards = counts.back();
    if (names <= 0)
        return a;
    const int cards = f.m_bDoublePage ? doc.m_nPageCount / 2 : doc.m_nPageCount;
    // The fewest cards sold that take every name; the most sold when none does.
    const int wanted = qb::cardCountAtLeast(counts, names);
    // Set before the early return, so the limit is reported even when no question is asked, as
    // with 60 names, 50 cards and 50 the most sold.
    a.capped = names > wanted;
    // A yes that would leave the count as it is, or make an older project
    // larger for fewer names, is not asked for.
    if (wanted == cards || (names < cards && wanted > cards) || (names > cards && wanted < cards))
        return a;
    // With 10, 20 and 50 sold, a two-sided project of 20 pages has 10 cards; 14 names want 20
    // cards, so this asks for more and proposes 40 pages.
    a.ask = names > cards ? CardCountAdaption::MoreCards : CardCountAdaption::FewerCards;
    a.pages = CardPagesFor(f, wanted);
    return a;
}

void FindCardLayouts(CardSlotChoices &c, const CDrelmoDoc &doc)
{
    const int format = qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1);
    const FormatRecord &f = doc.m_formats[format];
    if (doc.m_nTheme >= 0 && doc.m_nTheme < doc.m_themes.size()) {
        const QString name = QFileInfo(doc.m_themes[doc.m_nTheme].m_pageLayouts[size_t(format)]).fileName();
        for (int i = 0; !name.isEmpty() && i < doc.m_layouts.size(); ++i)
            if (doc.m_layouts[i].m_strFile == name) {
                c.m_nOutsideLayout = i;
                break;
            }
    }
    // Cleared before the search, so the inside layout of a format chosen earlier cannot remain.
    c.m_nInsideLayout = -1;
    const QString inside = f.m_strCode + QLatin1String(".lpg");
    for (int i = 0; i < doc.m_layouts.size(); ++i)
        if (doc.m_layouts[i].m_strFile == inside) {
            c.m_nInsideLayout = i;
            break;
        }
}

CardPreviewBox CardPreview(int pictureWidth, int pictureHeight)
{
    CardPreviewBox b;
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return b;
    // The tighter side decides the scale. A 1000 x 1000 picture becomes 340 x 340 with offX 107; a
    // 1000 x 500 one becomes 555 x 277 with offY 31.
    const float r = float(pictureHeight) / float(pictureWidth);
    if (r > 340.0f / 555.0f) {
        b.H = 340;
        b.W = int(340.0f / r);
        b.offX = (555 - b.W) / 2;
    } else {
        b.W = 555;
        b.H = int(555.0f * r);
        b.offY = (340 - b.H) / 2;
    }
    return b;
}

QRect CardFrameRect(const CardPreviewBox &box, float left, float top, float width, float height)
{
    // Uses the same origin as CardPreviewBox::rect(). In a full box, a left edge of 10 percent
    // lands at 30 + 55 = 85.
    return QRect(30 + box.offX + int(box.W * left / 100), 120 + box.offY + int(box.H * top / 100),
                 int(box.W * width / 100), int(box.H * height / 100));
}

} // namespace qb::wizard
