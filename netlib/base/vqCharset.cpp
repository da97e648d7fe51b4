/*
 * Translates between charset names and numeric code pages, and keeps one such pair in a _vqCharset
 * object. A name is normalised, looked up in a hash map built from the alias table, and gives a
 * code page; a code page is looked up in a second table and gives the one name used for output.
 * The two directions are separate tables, so a code page can be reachable by name and still have
 * no output name. Code page 0 stands for no or unknown charset throughout. The object's setters go
 * through these same lookups and store the output spelling, not the caller's.
 */
#include "netlib/base/vqCharset.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/SystemServices.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// One accepted spelling of a charset. Many rows may share a code page: "latin1", "cp819" and
// "iso-8859-1" all give 28591. The lookup compares exactly against normalised input, so a row
// containing a capital letter or '_', or shorter than three characters, could never be found.
struct NameEntry {
    // Must point to text that lives as long as the process, because the map's keys refer to these
    // characters without copying them.
    const char *name;
    // Must not be 0, since the lookup returns 0 for a name it doesn't find.
    int codePage;
};
// The reverse direction: the single name given out for a code page. It is kept apart from the
// aliases because an alias row can't tell which of several spellings is preferred.
struct CanonicalEntry {
    // The search key. The scan stops at the first match, so a second row for the same page would
    // have no effect.
    int codePage;
    // Output spelling, which need not be normalised: "shift_jis" and "ks_c_5601-1987" keep their
    // underscores and still read back, because the name lookup turns '_' into '-'.
    const char *name;
};

// Every name is complete and normalised (lower case, '-' for '_').
const NameEntry kNames[] = {
    {"cp037", 37}, {"csibm037", 37}, {"ebcdic", 37}, {"ebcdic-cp-ca", 37}, {"ebcdic-cp-nl", 37}, {"ebcdic-cp-us", 37}, {"ebcdic-cp-wt", 37}, {"ibm037", 37},
    {"cp437", 437}, {"cspc8codepage437", 437}, {"ibm437", 437},
    {"cp500", 500}, {"csibm500", 500}, {"ebcdic-cp-be", 500}, {"ebcdic-cp-ch", 500}, {"ibm500", 500},
    {"asmo-708", 708},
    {"asmo-449", 709}, {"asmo-449+", 709},
    {"dos-720", 720},
    {"ibm737", 737},
    {"ibm775", 775},
    {"cp850", 850}, {"ibm850", 850},
    {"cp852", 852}, {"ibm852", 852},
    {"cp855", 855}, {"ibm855", 855},
    {"cp857", 857}, {"ibm857", 857},
    {"ccsid00858", 858}, {"cp00858", 858}, {"cp858", 858}, {"ibm00858", 858},
    {"cp860", 860}, {"ibm860", 860},
    {"cp861", 861}, {"ibm861", 861},
    {"cp862", 862}, {"dos-862", 862}, {"ibm862", 862},
    {"cp863", 863}, {"ibm863", 863},
    {"cp864", 864}, {"ibm864", 864},
    {"cp865", 865}, {"ibm865", 865},
    {"cp866", 866}, {"ibm866", 866},
    {"cp869", 869}, {"ibm869", 869},
    {"cp870", 870}, {"csibm870", 870}, {"ebcdic-cp-roece", 870}, {"ebcdic-cp-yu", 870}, {"ibm870", 870},
    {"dos-874", 874}, {"iso-8859-11", 874}, {"tis-620", 874}, {"windows-874", 874},
    {"cp875", 875},
    {"csshiftjis", 932}, {"cswindows31j", 932}, {"ms-kanji", 932}, {"shift-jis", 932}, {"sjis", 932}, {"x-sjis", 932},
    {"chinese", 936}, {"cn-gb", 936}, {"csgb2312", 936}, {"csgb231280", 936}, {"csiso58gb231280", 936}, {"gb-2312-80", 936}, {"gb18030", 936}, {"gb18030-2000", 936}, {"gb2312", 936}, {"gb2312-80", 936}, {"gbk", 936}, {"iso-ir-58", 936},
    {"csksc56011987", 949}, {"iso-ir-149", 949}, {"korean", 949}, {"ks-c-5601", 949}, {"ks-c-5601-1987", 949}, {"ks-c-5601-1989", 949}, {"ks-c5601", 949}, {"ksc-5601", 949}, {"ksc5601", 949},
    {"big5", 950}, {"big5-hkscs", 950}, {"cn-big5", 950}, {"csbig5", 950}, {"x-x-big5", 950},
    {"cp1026", 1026}, {"csibm1026", 1026}, {"ibm1026", 1026},
    {"ibm01047", 1047},
    {"ccsid01140", 1140}, {"cp01140", 1140}, {"ebcdic-us-37+euro", 1140}, {"ibm01140", 1140},
    {"ccsid01141", 1141}, {"cp01141", 1141}, {"ebcdic-de-273+euro", 1141}, {"ibm01141", 1141},
    {"ccsid01142", 1142}, {"cp01142", 1142}, {"ebcdic-dk-277+euro", 1142}, {"ebcdic-no-277+euro", 1142}, {"ibm01142", 1142},
    {"ccsid01143", 1143}, {"cp01143", 1143}, {"ebcdic-fi-278+euro", 1143}, {"ebcdic-se-278+euro", 1143}, {"ibm01143", 1143},
    {"ccsid01144", 1144}, {"cp01144", 1144}, {"ebcdic-it-280+euro", 1144}, {"ibm01144", 1144},
    {"ccsid01145", 1145}, {"cp01145", 1145}, {"ebcdic-es-284+euro", 1145}, {"ibm01145", 1145},
    {"ccsid01146", 1146}, {"cp01146", 1146}, {"ebcdic-gb-285+euro", 1146}, {"ibm01146", 1146},
    {"ccsid01147", 1147}, {"cp01147", 1147}, {"ebcdic-fr-297+euro", 1147}, {"ibm01147", 1147},
    {"ccsid01148", 1148}, {"cp01148", 1148}, {"ibm01148", 1148},
    {"ccsid01149", 1149}, {"cp01149", 1149}, {"ebcdic-is-871+euro", 1149}, {"ibm01149", 1149},
    {"iso-10646-ucs-2", 1200}, {"ucs-2", 1200}, {"ucs2", 1200}, {"unicode", 1200}, {"utf-16", 1200}, {"utf-16le", 1200}, {"utf16", 1200},
    {"unicodefffe", 1201}, {"utf-16be", 1201},
    {"windows-1250", 1250}, {"x-cp1250", 1250},
    {"windows-1251", 1251}, {"x-cp1251", 1251},
    {"windows-1252", 1252}, {"x-ansi", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"cp1256", 1256}, {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"johab", 1361},
    {"macintosh", 10000}, {"macroman", 10000},
    {"macjapanese", 10001}, {"x-mac-japanese", 10001},
    {"macchinesetrad", 10002}, {"x-mac-chinesetrad", 10002},
    {"mackorean", 10003}, {"x-mac-korean", 10003},
    {"macarabic", 10004}, {"x-mac-arabic", 10004},
    {"machebrew", 10005}, {"x-mac-hebrew", 10005},
    {"macgreek", 10006}, {"x-mac-greek", 10006},
    {"maccyrillic", 10007}, {"x-mac-cyrillic", 10007},
    {"macchinesesimp", 10008}, {"x-mac-chinesesimp", 10008},
    {"x-mac-romanian", 10010},
    {"x-mac-ukrainian", 10017},
    {"x-mac-thai", 10021},
    {"maccentraleurope", 10029}, {"x-mac-ce", 10029},
    {"macicelandic", 10079}, {"x-mac-icelandic", 10079},
    {"macturkish", 10081}, {"x-mac-turkish", 10081},
    {"x-mac-croatian", 10082},
    {"x-chinese-cns", 20000},
    {"x-cp20001", 20001},
    {"x-chinese-eten", 20002},
    {"x-cp20003", 20003},
    {"x-cp20004", 20004},
    {"x-cp20005", 20005},
    {"irv", 20105}, {"x-ia5", 20105},
    {"din-66003", 20106}, {"german", 20106}, {"x-ia5-german", 20106},
    {"sen-850200-b", 20107}, {"swedish", 20107}, {"x-ia5-swedish", 20107},
    {"norwegian", 20108}, {"ns-4551-1", 20108}, {"x-ia5-norwegian", 20108},
    {"ansi-x3.4-1968", 20127}, {"ansi-x3.4-1986", 20127}, {"ascii", 20127}, {"cp367", 20127}, {"csascii", 20127}, {"ibm367", 20127}, {"iso-646.irv:1991", 20127}, {"iso-ir-6", 20127}, {"iso646-us", 20127}, {"us-ascii", 20127},
    {"x-cp20261", 20261},
    {"x-cp20269", 20269},
    {"cp273", 20273}, {"csibm273", 20273}, {"ibm273", 20273},
    {"csibm277", 20277}, {"ebcdic-cp-dk", 20277}, {"ebcdic-cp-no", 20277}, {"ibm277", 20277},
    {"cp278", 20278}, {"csibm278", 20278}, {"ebcdic-cp-fi", 20278}, {"ebcdic-cp-se", 20278}, {"ibm278", 20278},
    {"cp280", 20280}, {"csibm280", 20280}, {"ebcdic-cp-it", 20280}, {"ibm280", 20280},
    {"cp284", 20284}, {"csibm284", 20284}, {"ebcdic-cp-es", 20284}, {"ibm284", 20284},
    {"cp285", 20285}, {"csibm285", 20285}, {"ebcdic-cp-gb", 20285}, {"ibm285", 20285},
    {"cp290", 20290}, {"csibm290", 20290}, {"ebcdic-jp-kana", 20290}, {"ibm290", 20290},
    {"cp297", 20297}, {"csibm297", 20297}, {"ebcdic-cp-fr", 20297}, {"ibm297", 20297},
    {"cp420", 20420}, {"csibm420", 20420}, {"ebcdic-cp-ar1", 20420}, {"ibm420", 20420},
    {"cp423", 20423}, {"csibm423", 20423}, {"ebcdic-cp-gr", 20423}, {"ibm423", 20423},
    {"cp424", 20424}, {"csibm424", 20424}, {"ebcdic-cp-he", 20424}, {"ibm424", 20424},
    {"x-ebcdic-koreanextended", 20833},
    {"csibmthai", 20838}, {"ibm-thai", 20838},
    {"cskoi8r", 20866}, {"koi", 20866}, {"koi8", 20866}, {"koi8-r", 20866}, {"koi8r", 20866},
    {"cp871", 20871}, {"csibm871", 20871}, {"ebcdic-cp-is", 20871}, {"ibm871", 20871},
    {"cp880", 20880}, {"csibm880", 20880}, {"ebcdic-cyrillic", 20880}, {"ibm880", 20880},
    {"cp905", 20905}, {"csibm905", 20905}, {"ebcdic-cp-tr", 20905}, {"ibm905", 20905},
    {"ccsid00924", 20924}, {"cp00924", 20924}, {"ebcdic-latin9--euro", 20924}, {"ibm00924", 20924},
    {"x-cp20936", 20936},
    {"x-cp20949", 20949},
    {"cp1025", 21025},
    {"x-cp21027", 21027},
    {"koi8-ru", 21866}, {"koi8-u", 21866},
    {"cp819", 28591}, {"csisolatin1", 28591}, {"ibm819", 28591}, {"iso-8859-1", 28591}, {"iso-8859-1:1987", 28591}, {"iso-ir-100", 28591}, {"latin-1", 28591}, {"latin1", 28591},
    {"csisolatin2", 28592}, {"iso-8859-2", 28592}, {"iso-8859-2:1987", 28592}, {"iso-ir-101", 28592}, {"latin-2", 28592}, {"latin2", 28592},
    {"csisolatin3", 28593}, {"iso-8859-3", 28593}, {"iso-8859-3:1988", 28593}, {"iso-ir-109", 28593}, {"latin-3", 28593}, {"latin3", 28593},
    {"csisolatin4", 28594}, {"iso-8859-4", 28594}, {"iso-8859-4:1988", 28594}, {"iso-ir-110", 28594}, {"latin-4", 28594}, {"latin4", 28594},
    {"csisolatincyrillic", 28595}, {"cyrillic", 28595}, {"iso-8859-5", 28595}, {"iso-8859-5:1988", 28595}, {"iso-ir-144", 28595},
    {"arabic", 28596}, {"csisolatinarabic", 28596}, {"ecma-114", 28596}, {"iso-8859-6", 28596}, {"iso-8859-6:1987", 28596}, {"iso-ir-127", 28596},
    {"csisolatingreek", 28597}, {"ecma-118", 28597}, {"elot-928", 28597}, {"greek", 28597}, {"greek8", 28597}, {"iso-8859-7", 28597}, {"iso-8859-7:1987", 28597}, {"iso-ir-126", 28597},
    {"csisolatinhebrew", 28598}, {"hebrew", 28598}, {"iso-8859-8", 28598}, {"iso-8859-8 visual", 28598}, {"iso-8859-8:1988", 28598}, {"iso-ir-138", 28598}, {"logical", 28598}, {"visual", 28598},
    {"csisolatin5", 28599}, {"iso-8859-9", 28599}, {"iso-8859-9:1989", 28599}, {"iso-ir-148", 28599}, {"latin-5", 28599}, {"latin5", 28599},
    {"iso-8859-13", 28603},
    {"csisolatin9", 28605}, {"iso-8859-15", 28605}, {"latin-9", 28605}, {"latin9", 28605},
    {"x-europa", 29001},
    {"iso-8859-8-i", 38598},
    {"x-user-defined", 50000},
    {"csiso2022jp", 50220}, {"iso-2022-jp", 50220},
    {"iso-2022-jp-1", 50221},
    {"iso-2022-jp-2", 50222},
    {"csiso2022kr", 50225}, {"iso-2022-kr", 50225}, {"iso-2022-kr-7", 50225}, {"iso-2022-kr-7bit", 50225},
    {"cp50227", 50227}, {"x-cp50227", 50227},
    {"cp930", 50930},
    {"x-ebcdic-japaneseanduscanada", 50931},
    {"cp933", 50933},
    {"cp935", 50935},
    {"cp937", 50937},
    {"cp939", 50939},
    {"cseucpkdfmtjapanese", 51932}, {"euc-jp", 51932}, {"iso-2022-jpeuc", 51932}, {"x-euc", 51932}, {"x-euc-jp", 51932},
    {"euc-cn", 51936}, {"x-euc-cn", 51936},
    {"cseuckr", 51949}, {"euc-kr", 51949}, {"iso-2022-kr-8", 51949}, {"iso-2022-kr-8bit", 51949},
    {"euc-tw", 51950},
    {"hz-gb-2312", 52936},
    {"x-iscii-de", 57002},
    {"x-iscii-be", 57003},
    {"x-iscii-ta", 57004},
    {"x-iscii-te", 57005},
    {"x-iscii-as", 57006},
    {"x-iscii-or", 57007},
    {"x-iscii-ka", 57008},
    {"x-iscii-ma", 57009},
    {"x-iscii-gu", 57010},
    {"x-iscii-pa", 57011},
    {"csunicode11utf7", 65000}, {"unicode-1-1-utf-7", 65000}, {"unicode-2-0-utf-7", 65000}, {"utf-7", 65000}, {"x-unicode-1-1-utf-7", 65000}, {"x-unicode-2-0-utf-7", 65000},
    {"unicode-1-1-utf-8", 65001}, {"unicode-2-0-utf-8", 65001}, {"utf-8", 65001}, {"utf8", 65001}, {"x-unicode-1-1-utf-8", 65001}, {"x-unicode-2-0-utf-8", 65001},
    {"utf-32", 65005},
    {"utf-32be", 65006},
};
// A trip from page to name and back doesn't always return the same page. Both 20932 and 51932 give
// "euc-jp", which reads back as 51932, and 54936 gives "gb18030", which reads back as 936. Some
// pages in the alias table have no row here, such as 709 and 51950, so callers must cope with a
// page that has no name.
const CanonicalEntry kCanonical[] = {
    {37, "ibm037"}, {437, "ibm437"}, {500, "ibm500"}, {708, "asmo-708"}, {720, "dos-720"}, {737, "ibm737"},
    {775, "ibm775"}, {850, "ibm850"}, {852, "ibm852"}, {855, "ibm855"}, {857, "ibm857"}, {858, "ibm00858"},
    {860, "ibm860"}, {861, "ibm861"}, {862, "dos-862"}, {863, "ibm863"}, {864, "ibm864"}, {865, "ibm865"},
    {866, "cp866"}, {869, "ibm869"}, {870, "ibm870"}, {874, "windows-874"}, {875, "cp875"}, {932, "shift_jis"},
    {936, "gb2312"}, {949, "ks_c_5601-1987"}, {950, "big5"}, {1026, "ibm1026"}, {1047, "ibm01047"}, {1140, "ibm01140"},
    {1141, "ibm01141"}, {1142, "ibm01142"}, {1143, "ibm01143"}, {1144, "ibm01144"}, {1145, "ibm01145"}, {1146, "ibm01146"},
    {1147, "ibm01147"}, {1148, "ibm01148"}, {1149, "ibm01149"}, {1200, "unicode"}, {1201, "unicodefffe"}, {1250, "windows-1250"},
    {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"}, {1361, "johab"}, {10000, "macintosh"}, {10001, "x-mac-japanese"}, {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"}, {10004, "x-mac-arabic"}, {10005, "x-mac-hebrew"}, {10006, "x-mac-greek"}, {10007, "x-mac-cyrillic"}, {10008, "x-mac-chinesesimp"},
    {10010, "x-mac-romanian"}, {10017, "x-mac-ukrainian"}, {10021, "x-mac-thai"}, {10029, "x-mac-ce"}, {10079, "x-mac-icelandic"}, {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"}, {20000, "x-chinese-cns"}, {20001, "x-cp20001"}, {20002, "x-chinese-eten"}, {20003, "x-cp20003"}, {20004, "x-cp20004"},
    {20005, "x-cp20005"}, {20105, "x-ia5"}, {20106, "x-ia5-german"}, {20107, "x-ia5-swedish"}, {20108, "x-ia5-norwegian"}, {20127, "us-ascii"},
    {20261, "x-cp20261"}, {20269, "x-cp20269"}, {20273, "ibm273"}, {20277, "ibm277"}, {20278, "ibm278"}, {20280, "ibm280"},
    {20284, "ibm284"}, {20285, "ibm285"}, {20290, "ibm290"}, {20297, "ibm297"}, {20420, "ibm420"}, {20423, "ibm423"},
    {20424, "ibm424"}, {20833, "x-ebcdic-koreanextended"}, {20838, "ibm-thai"}, {20866, "koi8-r"}, {20871, "ibm871"}, {20880, "ibm880"},
    {20905, "ibm905"}, {20924, "ibm00924"}, {20932, "euc-jp"}, {20936, "x-cp20936"}, {20949, "x-cp20949"}, {21025, "cp1025"},
    {21866, "koi8-u"}, {28591, "iso-8859-1"}, {28592, "iso-8859-2"}, {28593, "iso-8859-3"}, {28594, "iso-8859-4"}, {28595, "iso-8859-5"},
    {28596, "iso-8859-6"}, {28597, "iso-8859-7"}, {28598, "iso-8859-8"}, {28599, "iso-8859-9"}, {28603, "iso-8859-13"}, {28605, "iso-8859-15"},
    {29001, "x-europa"}, {38598, "iso-8859-8-i"}, {50220, "iso-2022-jp"}, {50221, "csiso2022jp"}, {50222, "iso-2022-jp"}, {50225, "iso-2022-kr"},
    {50227, "x-cp50227"}, {51932, "euc-jp"}, {51936, "euc-cn"}, {51949, "euc-kr"}, {52936, "hz-gb-2312"}, {54936, "gb18030"},
    {57002, "x-iscii-de"}, {57003, "x-iscii-be"}, {57004, "x-iscii-ta"}, {57005, "x-iscii-te"}, {57006, "x-iscii-as"}, {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"}, {57009, "x-iscii-ma"}, {57010, "x-iscii-gu"}, {57011, "x-iscii-pa"}, {65000, "utf-7"}, {65001, "utf-8"},
    {65005, "utf-32"}, {65006, "utf-32be"},
};

// Gives the alias table as a hash map, so that a lookup needn't walk several hundred rows.
const std::unordered_map<std::string_view, int> &nameMap()
{
    // Built by the first call and then only read. Initialisation of a function-local static is
    // guarded by the language, so threads making the first call together still build it once.
    static const std::unordered_map<std::string_view, int> map = [] {
        // The keys are views of the string literals in the alias table, which outlive the map.
        std::unordered_map<std::string_view, int> m;
        // emplace leaves an existing key alone, so if a name were listed twice the earlier row
        // would win.
        for (const NameEntry &e : kNames)
            m.emplace(e.name, e.codePage);
        return m;
    }();
    return map;
}

// Walks the table from the start and returns a pointer to a literal, which the caller must not
// free, or null when the page has no row.
const char *canonicalName(int codePage)
{
    for (const CanonicalEntry &e : kCanonical) {
        if (e.codePage == codePage)
            return e.name;
    }
    return nullptr;
}

} // namespace

// Returns the code page for a name, or 0 when the name is null, too short or not listed. Case,
// surrounding white space and the choice of '_' or '-' don't matter: " Shift_JIS " becomes
// "shift-jis" and gives 932.
int codePageFromCharsetName(const char *name)
{
    if (!name)
        return 0;
    // The normalising steps edit the text in place, so they work on a copy.
    StringBuffer sb(name);
    sb.trimWhitespace();
    sb.toLowerCase();
    // Matches the '-' convention of the alias table; without it "iso_8859-1" would not be found.
    sb.replaceChar('_', '-');
    // Measured after trimming, so padding doesn't count. The shortest aliases, such as "gbk",
    // "koi" and "irv", have exactly three characters; adding a shorter one would mean lowering
    // this limit too.
    if (sb.getLength() < 3)
        return 0;
    // "ansi" has no row in the table because its page is asked for at run time. The alias "x-ansi"
    // is different: it is fixed at 1252.
    if (sb.equals("ansi"))
        return ansiCodePage();
    const auto &map = nameMap();
    // The view borrows the characters of sb, which stays alive and unchanged until the search is
    // over.
    const auto it = map.find(std::string_view(sb.getString(), static_cast<size_t>(sb.getLength())));
    return it == map.end() ? 0 : it->second;
}

// Writes the output name of a code page to out, replacing what was there. For 65001 it gives
// "utf-8"; for a page without a row it returns false and out is left empty.
bool charsetNameFromCodePage(int codePage, StringBuffer &out)
{
    // Cleared before the lookup so that a failure can't leave an earlier name behind.
    out.clear();
    const char *name = canonicalName(codePage);
    // The null test comes first, so append is not reached without a name.
    return name && out.append(name);
}

// Asks whether the name leads to a code page, not whether that page has an output name: "euc-tw"
// is known although 51950 has none. "oem" and "default" are not known here, although setByName
// accepts them.
bool isKnownCharset(const char *name) { return codePageFromCharsetName(name) != 0; }

_vqCharset::_vqCharset() { m_name.shrinkToFit(); }

// The base part is copied by its own constructor; copyFrom then fills in the code page and the
// name.
_vqCharset::_vqCharset(const _vqCharset &other) : TesvarnObject(other) { copyFrom(other); }

// Assigns the code page and the name but not the base part. Self-assignment is caught in copyFrom.
_vqCharset &_vqCharset::operator=(const _vqCharset &other)
{
    copyFrom(other);
    return *this;
}

void _vqCharset::copyFrom(const _vqCharset &other)
{
    // Keeps the name buffer from being set from itself.
    if (this == &other)
        return;
    m_codePage = other.m_codePage;
    m_name.setSb(other.m_name);
}

// Puts the object in its "no charset" state, page 0 with an empty name. The setters also use it
// when they can't resolve their input.
void _vqCharset::clear()
{
    m_codePage = 0;
    m_name.clear();
}

// Sets page and name together, or clears both when the page has no output name: 28591 gives
// "iso-8859-1", while 51950 leaves page 0 and an empty name.
void _vqCharset::setByCodePage(int codePage)
{
    // This call writes straight into m_name and empties it on failure, so the page is stored only
    // after success and the other branch must reset it. Otherwise the old page would remain beside
    // an empty name.
    if (charsetNameFromCodePage(codePage, m_name)) {
        m_codePage = codePage;
    } else {
        clear();
    }
    // Comes last because storing the name may have enlarged the buffer.
    m_name.shrinkToFit();
}

// Sets the charset from a name and returns whether the name was accepted. The result alone doesn't
// promise a nonzero code page, as the special names below show.
bool _vqCharset::setByName(const char *name)
{
    // Null leaves the object as it was, whereas an unrecognised name clears it.
    if (!name)
        return false;
    // Both names mean that no particular charset is chosen, so the object is cleared and the call
    // still succeeds. The comparison is exact, unlike the two below, which ignore case. It must
    // precede the general lookup, where "x-user-defined" has a row with page 50000.
    if (std::strcmp(name, "default") == 0 || std::strcmp(name, "x-user-defined") == 0) {
        clear();
        return true;
    }
    // Going through setByCodePage means that a system page without an output name clears the
    // object, yet the result is still true.
    if (asciiCaseCompare(name, "ansi") == 0) {
        setByCodePage(ansiCodePage());
        return true;
    }
    // The name lookup has no entry for "oem", so it has to be resolved here.
    if (asciiCaseCompare(name, "oem") == 0) {
        setByCodePage(oemCodePage());
        return true;
    }
    const int codePage = codePageFromCharsetName(name);
    // A failed lookup drops the previous charset too, so a caller that ignores the result doesn't
    // go on with the old one.
    if (codePage == 0) {
        clear();
        return false;
    }
    // The page is kept even if it has no output name, unlike in setByCodePage: "euc-tw" leaves
    // page 51950 with an empty name and returns true. Code that needs to know whether a charset is
    // set should therefore look at the page, not the name.
    m_codePage = codePage;
    // Stores the output spelling: after "latin1" the name is "iso-8859-1".
    charsetNameFromCodePage(codePage, m_name);
    m_name.shrinkToFit();
    return true;
}
