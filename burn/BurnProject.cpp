/*
 * Builds an ISO 9660 image, with optional Joliet, long-name, El Torito and UDF structures, from
 * files, callbacks and data at fixed sectors. Entries are added to a tree owned by the project;
 * computeLayout() then names and sorts them and assigns sectors, and writeImage() builds the
 * leading area in m_systemArea and streams it and the rest to a sink. A new entry clears
 * m_layoutDone, so the layout has to be computed again before writing. Sizing and writing walk the
 * same lists in the same order and the writer checks its position against the layout, so a change
 * on one side needs its match on the other.
 */
#include "burn/BurnProject.h"
#include "burn/EngineLog.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/SourceFile.h"
#include "netlib/base/UnicodeForms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace burn {

namespace {

// Counted in UTF-16 units, a version suffix included. A directory record stores its length in one
// byte, and 110 units make 33 + 220 + 1 = 254.
constexpr size_t kMaxNameUnits = 110;
// 33 + 206 + 1 bytes plus a 14-byte XA area come to 254, which still fits the length byte of a
// record.
constexpr size_t kMaxLongIsoBytes = 206;
const char kPublisher[] = "https://www.quenbrook.example/";

// Why a name cannot stand in a Joliet tree as it is, or "" when it can:
// Joliet holds UCS-2 names without control characters and without
// * / : ; ? and backslash. A name is refused rather than changed, since a
// changed name is a different file to whoever looks for it on the disc.
std::string jolietNameFault(const std::string &name)
{
    const auto *p = reinterpret_cast<const unsigned char *>(name.data());
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        const int n = utf8Decode(p + i, uint32_t(name.size() - i), cp);
        if (n == 0)
            return "it is not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
        // Tested before strchr(), which would match a NUL with the end of its own string.
        if (cp < 0x20)
            return "it holds the control character " + std::to_string(cp);
        if (cp < 0x80 && std::strchr("*/:;?\\", int(cp)))
            return std::string("it holds the character '") + char(cp) + "', which Joliet does not allow";
        i += size_t(n);
    }
    return std::string();
}

// Converts leniently where jolietNameFault() refuses: malformed input becomes U+FFFD. A bad lead
// byte or a broken sequence costs one byte and decoding resumes at the next; a sequence cut off by
// the end of the string ends the conversion.
std::u16string utf8ToUtf16(const std::string &s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { out += u'\xFFFD'; ++i; continue; }
        if (i + n > s.size()) { out += u'\xFFFD'; break; }
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) { out += u'\xFFFD'; ++i; continue; }
        i += n;
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F4C0 less 0x10000 is 0xF4C0, which
            // gives 0xD83D and 0xDCC0.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}


// Folds ASCII letters only; other letters have to match exactly.
bool sameNameNoCase(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// Takes both separators and drops empty parts, so "/a//b/" gives a and b, and "/" gives no parts,
// which findDirectory() reads as the root. "." and ".." are ordinary names here.
std::vector<std::string> splitPath(const std::string &p)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : p) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Rounds up: 2,049 bytes take 2 sectors, 0 bytes take none.
uint32_t sectorsOf(uint64_t bytes) { return uint32_t((bytes + kSectorSize - 1) / kSectorSize); }

void le16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void putBe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void le32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void putBe32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i)); }
void le64(uint8_t *p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }
// ISO 9660 stores many numbers twice, little-endian and then big-endian, so these two fill 4 and 8
// bytes. both16() of 1 writes 01 00 00 01.
void both16(uint8_t *p, uint32_t v) { le16(p, v); putBe16(p + 2, v); }
void both32(uint8_t *p, uint32_t v) { le32(p, v); putBe32(p + 4, v); }

// Fills exactly n bytes: longer text is cut, shorter text padded.
void padSpaces(uint8_t *p, size_t n, const std::string &s, bool upper)
{
    for (size_t i = 0; i < n; ++i) {
        char c = i < s.size() ? s[i] : ' ';
        if (upper && c >= 'a' && c <= 'z') c -= 32;
        p[i] = uint8_t(c);
    }
}

// Big-endian, as Joliet requires. Bytes behind the text are not touched, so the caller supplies a
// zeroed field.
void putUcs2(uint8_t *p, const std::u16string &s, size_t maxUnits)
{
    for (size_t i = 0; i < s.size() && i < maxUnits; ++i)
        putBe16(p + 2 * i, s[i]);
}

// d-characters: A-Z, 0-9 and '_'; everything else becomes '_'.
std::string dChars(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 'a' && c <= 'z') out += char(c - 32);
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += char(c);
        else out += '_';
    }
    return out;
}

// ECMA-119 order of file identifiers: name, then extension, each padded with spaces.
bool isoIdentifierLess(const std::string &a, const std::string &b)
{
    // Splits at the first dot. The padding makes a short name compare as if spaces followed it, so
    // A.TXT comes before A1.TXT, and the extension decides between equal names only.
    auto split = [](const std::string &s, std::string &n, std::string &e) {
        size_t dot = s.find('.');
        n = s.substr(0, dot);
        e = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    };
    std::string an, ae, bn, be;
    split(a, an, ae);
    split(b, bn, be);
    auto cmpPadded = [](std::string x, std::string y) {
        size_t n = std::max(x.size(), y.size());
        x.resize(n, ' ');
        y.resize(n, ' ');
        return x.compare(y);
    };
    int c = cmpPadded(an, bn);
    if (c != 0) return c < 0;
    return cmpPadded(ae, be) < 0;
}

// --- UDF helpers ---
uint16_t udfCrc(const uint8_t *p, size_t n)
{
    // Lookup table for the 16-bit CRC with polynomial 0x1021 and start value 0 that UDF tags
    // carry, filled on the first call.
    static uint16_t table[256];
    static bool init = false;
    if (!init) {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
            table[i] = c;
        }
        init = true;
    }
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// Writes the 16-byte tag in front of a descriptor. It has to come last, because the CRC covers
// crcLength bytes behind the tag and a field changed later would no longer match. The location is
// the block the descriptor lands in: a disc sector for volume structures, a block counted from the
// partition start inside the partition.
void udfTag(uint8_t *p, uint16_t id, uint32_t location, uint16_t crcLength)
{
    le16(p, id);
    le16(p + 2, 2);
    le16(p + 6, 1);
    le16(p + 8, udfCrc(p + 16, crcLength));
    le16(p + 10, crcLength);
    le32(p + 12, location);
    // Byte 4 holds this checksum and is left out of its own sum.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = uint8_t(sum + p[i]);
    p[4] = sum;
}

// The identifier gets at most 23 bytes and the suffix starts at byte 24. Byte 0 and the gaps are
// not written, so the descriptor has to be zeroed beforehand.
void udfRegid(uint8_t *p, const char *id, std::initializer_list<uint8_t> suffix)
{
    memcpy(p + 1, id, std::min<size_t>(strlen(id), 23));
    int i = 0;
    for (uint8_t s : suffix) p[24 + i++] = s;
}

void udfImplId(uint8_t *p) { udfRegid(p, "*Stellwarden OrvilUDF", {6}); }

void udfCharspec(uint8_t *p)
{
    p[0] = 0;
    memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// OSTA compressed Unicode; -1 for an unknown compression ID.
int udfCompressUnicode(const std::u16string &s, size_t count, int id, uint8_t *out)
{
    if (id != 8 && id != 16) return -1;
    int n = 0;
    // The returned length includes this ID byte: five characters take 6 bytes with ID 8 and 11
    // with ID 16. There is no bounds check, so the caller has to provide the room.
    out[n++] = uint8_t(id);
    for (size_t i = 0; i < count; ++i) {
        if (id == 8) out[n++] = uint8_t(s[i]);
        else { out[n++] = uint8_t(s[i] >> 8); out[n++] = uint8_t(s[i]); }
    }
    return n;
}

// The label as a dstring of len bytes; byte 8 compression when it fits.
void udfDstring(uint8_t *p, size_t len, const std::u16string &label)
{
    bool narrow = std::all_of(label.begin(), label.end(), [](char16_t c) { return c < 256; });
    int id = narrow ? 8 : 16;
    // One byte goes to the compression ID and the last one to the used length, so a 32-byte field
    // holds 30 narrow or 15 wide characters.
    size_t maxChars = narrow ? len - 2 : (len - 2) / 2;
    size_t count = std::min(label.size(), maxChars);
    // The field stays as the caller zeroed it, with a used length of 0.
    if (count == 0) return;
    int n = udfCompressUnicode(label, count, id, p);
    p[len - 1] = uint8_t(n);
}

void udfTimestamp(uint8_t *p, time_t t, bool local)
{
    struct tm tm {};
    int offsetMinutes = 0;
    if (local) {
        localtime_r(&t, &tm);
        offsetMinutes = int(tm.tm_gmtoff / 60);
    } else {
        gmtime_r(&t, &tm);
    }
    // The top four bits are type 1, local time; below them is the offset from UTC in minutes as a
    // 12-bit two's complement number. UTC-5 is -300 and is stored as 0x1ED4.
    le16(p, 0x1000 | (uint16_t(offsetMinutes) & 0x0FFF));
    le16(p + 2, uint32_t(tm.tm_year + 1900));
    p[4] = uint8_t(tm.tm_mon + 1);
    p[5] = uint8_t(tm.tm_mday);
    p[6] = uint8_t(tm.tm_hour);
    p[7] = uint8_t(tm.tm_min);
    p[8] = uint8_t(tm.tm_sec);
}

// Sectors counted from the session start. The two descriptor sequences have 16 sectors each, 32 to
// 47 and 48 to 63, and the partition begins directly behind the anchor at 256.
constexpr uint32_t kUdfMainVds = 32, kUdfReserveVds = 48, kUdfIntegrity = 64, kUdfAnchor = 256;
constexpr uint32_t kUdfPartitionStart = 257;
// An extent length has 30 bits, as the top two bits of its field are a type. The largest whole
// number of sectors below that is 524,287, so the next extent starts on a sector boundary.
constexpr uint64_t kUdfMaxExtent = (1u << 30) - kSectorSize;

// 38 fixed bytes, then a compression ID and two bytes per unit, rounded up to a multiple of 4.
// Without a name, as for the parent entry, this gives 40; five units give 49, rounded to 52.
size_t fidSize(size_t nameUnits) { return (38 + (nameUnits ? 1 + 2 * nameUnits : 0) + 3) & ~size_t(3); }

} // namespace

// A surrogate pair is joined into one code point and uses up two units. A surrogate without its
// partner is encoded as three bytes of its own and not dropped.
std::string utf16ToUtf8(const std::u16string &w)
{
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 63));
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        }
    }
    return out;
}

BurnProject::BurnProject() { resetFileTree(); }

// m_files and m_dirs own the objects; the lists inside the nodes hold plain pointers to them.
BurnProject::~BurnProject()
{
    for (FileEntry *f : m_files) delete f;
    for (DirectoryNode *d : m_dirs) delete d;
}

// Empties the project but keeps the volume label. Entry and node pointers handed out earlier
// become invalid. Mode 1 selects long ISO 9660:1999 names, other values 8.3 names.
void BurnProject::resetFileTree(int mode)
{
    m_longNames = mode == 1;
    for (FileEntry *f : m_files) delete f;
    for (DirectoryNode *d : m_dirs) delete d;
    m_files.clear();
    m_dirs.clear();
    m_isoOrder.clear();
    m_jolietOrder.clear();
    m_systemArea.clear();
    m_systemArea.shrink_to_fit();
    m_root = new DirectoryNode;
    // The root is its own parent, as its ".." record requires, so writeDirectory() and
    // udfWriteArea() need no special case for it.
    m_root->parent = m_root;
    m_root->isoName = "ROOT_DIR";
    m_dirs.push_back(m_root);
    m_bootImage.clear();
    m_layoutDone = false;
}

// The label is kept as given for the primary descriptor and as UTF-16 for Joliet and UDF, whose
// fields may cut it further.
void BurnProject::setVolumeLabel(const std::string &label)
{
    m_label = label;
    if (!label.empty()) {
        m_wideLabel = utf8ToUtf16(label);
        if (m_wideLabel.size() > 31) m_wideLabel.resize(31);
    }
    m_layoutDone = false;
}

// The result is false in every case, so a caller can record the error and leave in one statement.
bool BurnProject::fail(int code, const std::string &text)
{
    m_lastError = code;
    // The texts quote names from the folders being added: escaped once
    // here, so no message carries a control byte to a terminal or window.
    m_lastErrorText = printableText(text);
    return false;
}

// An empty path gives the root. A missing folder, or a part that names a file, gives null without
// setting an error.
DirectoryNode *BurnProject::findDirectory(const std::string &imagePath) const
{
    DirectoryNode *cur = m_root;
    for (const std::string &part : splitPath(imagePath)) {
        std::u16string key = utf8ToUtf16(part);
        DirectoryNode *next = nullptr;
        auto exact = cur->byName.find(key);
        if (exact != cur->byName.end()) {
            next = exact->second->node;
        } else {
            // A path typed in another case finds the folder when only one fits.
            for (FileEntry *e : cur->entries) {
                if (e->node && sameNameNoCase(e->longName, key)) {
                    // Two folders fit, so the choice between them would be arbitrary.
                    if (next) return nullptr;
                    next = e->node;
                }
            }
        }
        if (!next) return nullptr;
        cur = next;
    }
    return cur;
}

// Climbs from the folder to the root and puts each name in front. The root gives "/"; other paths
// have no trailing slash.
std::string BurnProject::imagePathOf(const DirectoryNode *d) const
{
    std::string path;
    for (; d && d != m_root; d = d->parent)
        path = "/" + utf16ToUtf8(d->longName) + path;
    return path.empty() ? "/" : path;
}

// The common way into the tree for files and folders. Name, clash and size are checked before
// anything is allocated, so a refused entry leaves the tree unchanged, returns null and sets the
// last error. A name already present is updated in place, which keeps its pointer valid, or with
// m_replaceMode 0 is returned as it stands.
FileEntry *BurnProject::addEntry(DirectoryNode *dir, const std::string &name, const struct stat &st,
                                 const std::string &source, Clash clash)
{
    bool isDir = S_ISDIR(st.st_mode);
    if (m_joliet) {
        std::string fault = jolietNameFault(name);
        if (!fault.empty()) {
            std::string shown = source.empty() ? imagePathOf(dir) + (dir == m_root ? "" : "/") + name : source;
            fail(kErrBadName, "the name of " + shown + " cannot stand on the disc: " + fault);
            return nullptr;
        }
    }
    std::u16string key = utf8ToUtf16(name);
    // The version becomes part of the long name and so counts towards the length limit below.
    if (m_versionSuffix && !isDir && key.find(u";1") == std::u16string::npos)
        key += u";1";
    // Names are compared exactly: E.txt and e.txt are two files, and Joliet
    // and UDF hold both.
    FileEntry *e = nullptr;
    auto found = dir->byName.find(key);
    if (found != dir->byName.end()) {
        e = found->second;
        // Under Refuse a second source may not replace the first; adding the same source again is
        // no clash.
        if (clash == Clash::Refuse && e->sourcePath != source) {
            fail(kErrNameClash, "two files would take the name " + name + " in " + imagePathOf(dir) + ": " +
                                    e->sourcePath + " and " + source);
            return nullptr;
        }
        if (e->isDirectory != isDir) {
            fail(kErrNameClash, "a folder and a file would take the name " + name + " in " + imagePathOf(dir));
            return nullptr;
        }
        if (m_replaceMode == 0)
            return e;
    }
    if (engineLogOpen()) {
        // The folder as "\Orders\2016\", the root as "\".
        std::string where = imagePathOf(dir);
        std::replace(where.begin(), where.end(), '/', '\\');
        if (where.size() > 1) where += '\\';
        engineLog("%64s - %10u - %s\n", name.c_str(), uint32_t(st.st_size), where.c_str());
    }
    if (key.size() > kMaxNameUnits) {
        engineLog("Skipping file name (length > 110)\n");
        fail(kErrNameTooLong, "name longer than 110 characters: " + name);
        return nullptr;
    }
    // The data length in a directory record has 32 bits, so 4,294,967,295 bytes is the most it can
    // express.
    if (!isDir && uint64_t(st.st_size) > 0xFFFFFFFFull) {
        fail(kErrFileTooLarge, "file of 4 GiB or more cannot be stored in ISO 9660: " + source);
        return nullptr;
    }
    if (!e) {
        e = new FileEntry;
        e->longName = key;
        e->isDirectory = isDir;
        dir->entries.push_back(e);
        dir->byName.emplace(key, e);
        // Folders are in this list too, so loops over file data have to skip them.
        m_files.push_back(e);
    }
    e->size = e->sourceSize = isDir ? 0 : uint64_t(st.st_size);
    e->modified = st.st_mtime;
    // Kept so that writeImage() can tell whether the file is still the one listed here.
    e->source = SourceIdentity::Of(st);
    e->sourcePath = source;
    m_layoutDone = false;
    return e;
}

// An existing folder is returned as it is, so two trees added to one place merge. A new node goes
// to the end of m_dirs, behind its parent; the root thus stays first, and the layout depends on
// that.
DirectoryNode *BurnProject::addDirectoryNode(DirectoryNode *parent, const std::string &name, const struct stat &st)
{
    auto found = parent->byName.find(utf8ToUtf16(name));
    if (found != parent->byName.end() && found->second->node)
        return found->second->node;
    if (found != parent->byName.end()) {
        fail(kErrNameClash, "a file of that name is already in the image: " + name);
        return nullptr;
    }
    FileEntry *e = addEntry(parent, name, st, std::string());
    if (!e) return nullptr;
    auto *d = new DirectoryNode;
    d->entry = e;
    d->parent = parent;
    d->longName = e->longName;
    e->node = d;
    m_dirs.push_back(d);
    return d;
}

// The stat is made up: its mode marks the entry as a folder and its time becomes the recorded
// date. A missing parent gives null without an error text.
DirectoryNode *BurnProject::createDirectory(const std::string &parentPath, const std::string &name)
{
    DirectoryNode *parent = findDirectory(parentPath);
    if (!parent) return nullptr;
    struct stat st {};
    st.st_mode = S_IFDIR | 0755;
    st.st_mtime = time(nullptr);
    return addDirectoryNode(parent, name, st);
}

// Creates what is missing along the path and reuses what exists. If a part is refused, the folders
// made before it stay.
DirectoryNode *BurnProject::makeDirectoryPath(DirectoryNode *start, const std::string &relPath)
{
    std::vector<std::string> parts = splitPath(relPath);
    if (parts.empty()) return m_root;
    DirectoryNode *cur = start ? start : m_root;
    for (const std::string &part : parts) {
        struct stat st {};
        st.st_mode = S_IFDIR | 0755;
        st.st_mtime = time(nullptr);
        cur = addDirectoryNode(cur, part, st);
        if (!cur) return nullptr;
    }
    return cur;
}

struct BurnProject::TreeWalk {
    std::string rootReal;          // the chosen folder, links resolved
    std::string mask;
    std::vector<std::pair<dev_t, ino_t>> onPath; // folders from the chosen one down
};

// Adds one folder level and descends. The level is listed and checked in full before its folders
// and then its files are added, so a bad entry is found before this level changes the tree.
// Folders added by earlier levels are not taken back on failure.
bool BurnProject::addTreeWorker(TreeWalk &walk, const std::string &source, DirectoryNode *target, bool recurse)
{
    DIR *dh = opendir(source.c_str());
    if (!dh) return fail(kErrSource, "cannot list the folder " + source + ": " + strerror(errno));
    std::vector<std::string> names;
    for (;;) {
        // readdir() returns null both at the end and on an error, and errno tells them apart only
        // if it was cleared before. It is saved below, since closedir() may change it.
        errno = 0;
        dirent *de = readdir(dh);
        if (!de) break;
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
        names.emplace_back(de->d_name);
    }
    int listErr = errno;
    closedir(dh);
    if (listErr) return fail(kErrSource, "cannot list the folder " + source + ": " + strerror(listErr));
    // The order of readdir() depends on the file system; sorting makes the order of entries, and
    // with it the layout, repeatable.
    std::sort(names.begin(), names.end());
    bool allFiles = walk.mask.empty() || walk.mask == "*" || walk.mask == "*.*";
    std::vector<std::pair<std::string, struct stat>> dirs, files;
    for (const std::string &n : names) {
        std::string path = source + "/" + n;
        struct stat st;
        // lstat() shows the link itself. Once a link is followed, st holds the data of its target,
        // so the rest of the loop treats it as an ordinary file or folder under the link's name.
        if (lstat(path.c_str(), &st) != 0)
            return fail(kErrSource, "cannot read " + path + ": " + strerror(errno));
        if (S_ISLNK(st.st_mode)) {
            // A link is followed only to what lies inside the chosen folder:
            // anything else would put files on the disc that nobody chose.
            char *real = realpath(path.c_str(), nullptr);
            if (!real || stat(real, &st) != 0) {
                int err = errno;
                free(real);
                return fail(kErrLink, "the link " + path + " leads nowhere: " + strerror(err));
            }
            std::string target(real);
            free(real);
            // The slash is part of the comparison: with /data/set as the root, /data/set2/x shares
            // the letters but not the separator and is refused.
            if (target != walk.rootReal && target.compare(0, walk.rootReal.size() + 1, walk.rootReal + "/") != 0)
                return fail(kErrLink, "the link " + path + " leads out of the folder being added, to " + target);
        }
        if (S_ISDIR(st.st_mode)) {
            if (!recurse) continue;
            // Compared by device and inode, since a loop through a link has a longer path each
            // time round. The list holds the current path alone, so a folder linked from two
            // places is added twice and is not taken for a loop.
            for (const auto &id : walk.onPath)
                if (id.first == st.st_dev && id.second == st.st_ino)
                    return fail(kErrLink, "the link " + path + " leads back into a folder that contains it");
            // Folders are walked whatever the mask says; it applies to file names, without regard
            // to case.
            dirs.emplace_back(n, st);
        } else if (allFiles || fnmatch(walk.mask.c_str(), n.c_str(), FNM_CASEFOLD) == 0) {
            if (!S_ISREG(st.st_mode))
                return fail(kErrSource, "neither a file nor a folder: " + path);
            // A trial open finds an unreadable file now and not in the middle of writing.
            // O_NOFOLLOW fails with ELOOP on a link, which has passed the checks above and is then
            // opened through. O_NONBLOCK keeps the open from waiting.
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 && errno == ELOOP) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) return fail(kErrSource, "cannot read the file " + path + ": " + strerror(errno));
            close(fd);
            files.emplace_back(n, st);
        }
    }
    for (auto &[n, st] : dirs) {
        DirectoryNode *node = addDirectoryNode(target, n, st);
        if (!node) return false;
        // The folder is on the path while its contents are walked and comes off again before the
        // result is looked at.
        walk.onPath.emplace_back(st.st_dev, st.st_ino);
        bool ok = addTreeWorker(walk, source + "/" + n, node, true);
        walk.onPath.pop_back();
        if (!ok) return false;
    }
    for (auto &[n, st] : files) {
        if (!addEntry(target, n, st, source + "/" + n, Clash::Refuse)) return false;
    }
    return true;
}

// Adds the contents of a folder, not the folder itself, below imagePath. Returns the image folder
// that received them, or null with the last error set.
DirectoryNode *BurnProject::addDirectoryTree(const std::string &source, const std::string &imagePath,
                                             const std::string &mask, bool recurse, bool keepSourcePath)
{
    DirectoryNode *target = findDirectory(imagePath);
    if (!target) {
        fail(kErrSource, "no folder " + imagePath + " in the image");
        return nullptr;
    }
    std::string src = source;
    while (src.size() > 1 && src.back() == '/') src.pop_back();
    TreeWalk walk;
    walk.mask = mask;
    // The link checks compare resolved paths, so the chosen folder is resolved as well. Entries
    // still record the path as it was given.
    char *real = realpath(src.c_str(), nullptr);
    struct stat st;
    if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        int err = real ? ENOTDIR : errno;
        free(real);
        fail(kErrSource, "cannot list the folder " + src + ": " + strerror(err));
        return nullptr;
    }
    walk.rootReal = real;
    free(real);
    walk.onPath.emplace_back(st.st_dev, st.st_ino);
    // With this option /srv/orders added to /backup lands in /backup/srv/orders.
    if (keepSourcePath && src.size() > 2) {
        // The folder's own path from the file system's root, below the target.
        std::string chain = std::filesystem::absolute(src).lexically_normal().string();
        target = chain == "/" ? m_root : makeDirectoryPath(target, chain);
        if (!target) return nullptr;
    }
    if (!addTreeWorker(walk, src, target, recurse)) return nullptr;
    // Reorders the receiving folder alone; subfolders keep the order of the walk.
    if (m_sortAfterTree)
        std::stable_sort(target->entries.begin(), target->entries.end(),
                         [](const FileEntry *a, const FileEntry *b) { return a->longName < b->longName; });
    return target;
}

// Follows links and accepts regular files only. The name in the image is the part behind the last
// slash. A missing image folder or source gives null without an error text.
FileEntry *BurnProject::addFile(const std::string &source, const std::string &imagePath)
{
    DirectoryNode *dir = findDirectory(imagePath);
    struct stat st;
    if (!dir || stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    size_t slash = source.find_last_of('/');
    return addEntry(dir, slash == std::string::npos ? source : source.substr(slash + 1), st, source);
}

// Describes data at a given absolute sector. The layout gives it no space, and dataSector()
// returns the number as it is, without adding the session start.
FileEntry *BurnProject::addFixedFile(const std::string &imagePath, const std::string &name, uint64_t size,
                                     uint32_t sector, time_t modified)
{
    DirectoryNode *dir = findDirectory(imagePath);
    if (!dir) return nullptr;
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = off_t(size);
    st.st_mtime = modified;
    FileEntry *e = addEntry(dir, name, st, std::string());
    if (e) {
        e->extentFixed = true;
        e->extent = sector;
    }
    return e;
}

// Gives data already in the image another name. The link goes to the end of the chain, the entry
// that owns the data. If the name turns out to be the owner's own, no link is set, because
// following it would never end.
FileEntry *BurnProject::addSharedFile(const std::string &imagePath, const std::string &name, FileEntry *dataOf)
{
    DirectoryNode *dir = findDirectory(imagePath);
    if (!dir || !dataOf || dataOf->isDirectory) return nullptr;
    while (dataOf->sharesDataWith) dataOf = dataOf->sharesDataWith;
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = off_t(dataOf->size);
    st.st_mtime = dataOf->modified;
    FileEntry *e = addEntry(dir, name, st, std::string());
    if (e && e != dataOf) e->sharesDataWith = dataOf;
    return e;
}

// The data is fetched during writeImage(), so the context has to stay valid until then. The
// callback must deliver size bytes in total; ending early fails the image.
FileEntry *BurnProject::addCallbackFile(const std::string &imagePath, const std::string &name, uint64_t size,
                                        DataCallback callback, void *context, time_t modified)
{
    DirectoryNode *dir = findDirectory(imagePath);
    if (!dir || !callback) return nullptr;
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = off_t(size);
    st.st_mtime = modified;
    FileEntry *e = addEntry(dir, name, st, std::string());
    if (e) {
        e->dataCallback = callback;
        e->callbackContext = context;
    }
    return e;
}

// Linux offers no 8.3 aliases: every entry gets a d-character 8.3 name
// (directories 8 characters). A name that had to be cut, or that another
// entry took first, gets a number at the end of its base (BESTELL1.PDF,
// BESTEL12.PDF): d-characters only, as ISO 9660 readers expect. Each base
// keeps its own counter, so many names with one beginning cost no search.
bool BurnProject::makeIsoNames()
{
    for (DirectoryNode *d : m_dirs) {
        if (m_longNames) {
            for (FileEntry *e : d->entries) {
                // The limit is in bytes of UTF-8, so 110 units of three-byte characters, 330
                // bytes, are refused although addEntry() took them.
                std::string id = utf16ToUtf8(e->longName);
                if (id.size() > kMaxLongIsoBytes)
                    return fail(kErrNameTooLong, "name longer than 206 bytes for ISO 9660:1999: " + id);
                e->isoName = id;
                if (e->node) e->node->isoName = id;
            }
            continue;
        }
        // Names have to be unique within one folder only, so both tables start afresh for each.
        std::unordered_set<std::string> taken;
        std::unordered_map<std::string, uint32_t> nextNumber;
        struct Wanted {
            FileEntry *entry;
            std::string base, ext;
            bool cut;
        };
        std::vector<Wanted> wanted;
        wanted.reserve(d->entries.size());
        for (FileEntry *e : d->entries) {
            std::string name;
            // Low surrogates are skipped, so a character stored as a pair becomes one underscore
            // and not two.
            for (char16_t c : e->longName)
                if (c < 0xDC00 || c > 0xDFFF) name += c < 0x80 ? char(c) : '_';
            // Taken off so that it does not end up in the extension, and put back once the names
            // are settled.
            if (m_versionSuffix && !e->isDirectory && name.size() >= 2 && name.compare(name.size() - 2, 2, ";1") == 0)
                name.resize(name.size() - 2);
            std::string base, ext;
            if (e->isDirectory) {
                base = dChars(name);
            } else {
                // The last dot separates the extension: a.tar.gz becomes A_TAR.GZ, while .profile
                // has no base and becomes _.PRO. A folder has no extension, so v1.2 becomes V1_2.
                size_t dot = name.find_last_of('.');
                base = dChars(dot == std::string::npos ? name : name.substr(0, dot));
                if (dot != std::string::npos) ext = dChars(name.substr(dot + 1)).substr(0, 3);
            }
            if (base.empty()) base = "_";
            bool cut = base.size() > 8;
            if (cut) base.resize(8);
            wanted.push_back({e, base, ext, cut});
        }
        auto make = [](const std::string &b, const std::string &ext) { return ext.empty() ? b : b + "." + ext; };
        // Names that fit unchanged come first, so that none of them is
        // pushed aside by a numbered one.
        std::vector<Wanted *> numbered;
        for (Wanted &w : wanted) {
            std::string id = make(w.base, w.ext);
            if (!w.cut && taken.insert(id).second)
                w.entry->isoName = id;
            else
                numbered.push_back(&w);
        }
        for (Wanted *w : numbered) {
            std::string key = make(w->base, w->ext);
            uint32_t &n = nextNumber[key];
            std::string id;
            // Numbers that would give a name already taken are skipped. The base gives up as many
            // characters as it needs to stay within eight: BESTELLU with 12 becomes BESTEL12. An
            // eight-digit number would leave no base and is refused.
            do {
                std::string digits = std::to_string(++n);
                if (digits.size() >= 8) return fail(kErrNameClash, "too many names alike in " + imagePathOf(d));
                id = make(w->base.substr(0, 8 - digits.size()) + digits, w->ext);
            } while (!taken.insert(id).second);
            w->entry->isoName = id;
        }
        for (FileEntry *e : d->entries) {
            if (m_versionSuffix && !e->isDirectory) e->isoName += ";1";
            if (e->node) e->node->isoName = e->isoName;
        }
    }
    return true;
}

// Path tables list directories level by level, by parent number, then by
// name: the ISO table by ISO identifier, the Joliet table by UCS-2 name.
void BurnProject::orderPathTables()
{
    for (int tree = 0; tree < 2; ++tree) {
        bool joliet = tree == 1;
        std::vector<DirectoryNode *> order{m_root};
        m_root->isoNumber = m_root->jolietNumber = 1;
        // The list grows while it is walked, so it is read by index; an iterator could become
        // invalid after push_back().
        for (size_t i = 0; i < order.size(); ++i) {
            std::vector<DirectoryNode *> kids;
            for (FileEntry *e : order[i]->entries)
                if (e->node) kids.push_back(e->node);
            std::sort(kids.begin(), kids.end(), [&](DirectoryNode *a, DirectoryNode *b) {
                return joliet ? a->longName < b->longName : isoIdentifierLess(a->isoName, b->isoName);
            });
            // Breadth first keeps levels together and parents before children.
            for (DirectoryNode *k : kids) {
                k->depth = order[i]->depth + 1;
                order.push_back(k);
            }
        }
        // Breadth-first order within a level follows the parents' order already.
        for (size_t i = 0; i < order.size(); ++i) {
            // Path table entries name their parent by this position, counted from 1.
            if (joliet) order[i]->jolietNumber = uint16_t(i + 1);
            else order[i]->isoNumber = uint16_t(i + 1);
        }
        (joliet ? m_jolietOrder : m_isoOrder) = order;
    }
}

// The records of both trees in ECMA-119 order: ISO identifiers as the
// standard compares them, Joliet names by UCS-2 code unit. Sizing and
// writing both read these lists, so they cannot pack records differently.
void BurnProject::sortRecords()
{
    for (DirectoryNode *d : m_dirs) {
        d->isoRecords.clear();
        for (FileEntry *e : d->entries)
            if (e->state != kStateExcluded) d->isoRecords.push_back(e);
        // Both trees hold the same entries, without the excluded ones, and differ in order only.
        d->jolietRecords = d->isoRecords;
        std::sort(d->isoRecords.begin(), d->isoRecords.end(), [this](const FileEntry *a, const FileEntry *b) {
            return m_longNames ? a->isoName < b->isoName : isoIdentifierLess(a->isoName, b->isoName);
        });
        std::sort(d->jolietRecords.begin(), d->jolietRecords.end(),
                  [](const FileEntry *a, const FileEntry *b) { return a->longName < b->longName; });
    }
}

// 33 fixed bytes, the identifier, a pad byte when the identifier has an even length, then the XA
// bytes. Without XA, README gives 33 + 6 + 1 = 40 and A.TXT gives 33 + 5 = 38.
uint32_t BurnProject::recordLength(const FileEntry *e, bool joliet) const
{
    uint32_t idLen = joliet ? 2 * uint32_t(e->longName.size()) : uint32_t(e->isoName.size());
    return 33 + idLen + (idLen % 2 == 0 ? 1 : 0) + uint32_t(m_xaLength);
}

// Places the records of a folder into sectors, without a callback for sizing and with one for
// writing. A record may not cross a sector boundary, so one that does not fit opens a new sector
// and the callback is told. The "." and ".." records take 34 bytes each beforehand, which leaves
// 1,980 without XA. An empty folder still takes one sector.
uint32_t BurnProject::packRecords(const DirectoryNode *d, bool joliet,
                                  const std::function<void(const FileEntry *, uint32_t, bool)> &each) const
{
    uint32_t sectors = 1, remain = kSectorSize - 2 * (34 + uint32_t(m_xaLength));
    for (const FileEntry *e : joliet ? d->jolietRecords : d->isoRecords) {
        uint32_t len = recordLength(e, joliet);
        // With 40 bytes left, a 48-byte record moves to the next sector and the 40 stay unused.
        bool newSector = len > remain;
        if (newSector) {
            ++sectors;
            remain = kSectorSize;
        }
        remain -= len;
        if (each) each(e, len, newSector);
    }
    return sectors;
}

uint32_t BurnProject::directorySectors(const DirectoryNode *d, bool joliet) const
{
    return packRecords(d, joliet, nullptr);
}

// The absolute sector for an entry's records. Shared entries use their owner's, and empty files
// and folders give 0. Ordinary extents count from the start of the file data, so the result holds
// only after computeLayout().
uint32_t BurnProject::dataSector(const FileEntry *e) const
{
    while (e->sharesDataWith) e = e->sharesDataWith;
    if (e->extentFixed) return e->extent;
    if (e->size == 0 || e->isDirectory) return 0;
    return m_sessionStart + m_fileDataStart + e->extent;
}

// Assigns sectors from front to back; 0 means failure. Naming, sorting and numbering come first
// because the sizes depend on the names. The sequence mirrors writeSystemArea() and writeImage(),
// so a structure added here has to be written at the same place there.
uint32_t BurnProject::computeLayout()
{
    m_layoutDone = false;
    if (!makeIsoNames()) return 0;
    sortRecords();
    orderPathTables();
    uint32_t next = 16;
    next += 1;                      // primary
    if (!m_bootImage.empty()) next += 1;
    if (m_longNames) next += 1;     // enhanced
    if (m_joliet) next += 1;
    next += 1;                      // terminator
    if (m_udf) {
        udfLayoutHead();
        // The first two blocks of the partition hold the file set descriptor and its terminator;
        // the ISO path tables come behind them.
        next = kUdfPartitionStart + 2;
    }
    // The root has a one-byte identifier: 8 + 1 and a pad byte. The other entries take 8 bytes
    // plus the name, padded to an even length.
    m_isoPathTableSize = 10;
    for (size_t i = 1; i < m_isoOrder.size(); ++i) {
        uint32_t n = uint32_t(m_isoOrder[i]->isoName.size());
        m_isoPathTableSize += 8 + n + (n & 1);
    }
    m_isoPathL = next;
    next += sectorsOf(m_isoPathTableSize);
    m_isoPathM = next;
    next += sectorsOf(m_isoPathTableSize);
    if (m_joliet) {
        m_jolietPathTableSize = 10;
        for (size_t i = 1; i < m_jolietOrder.size(); ++i)
            m_jolietPathTableSize += 8 + 2 * uint32_t(m_jolietOrder[i]->longName.size());
        m_jolietPathL = next;
        next += sectorsOf(m_jolietPathTableSize);
        m_jolietPathM = next;
        next += sectorsOf(m_jolietPathTableSize);
    }
    m_isoRootSector = next;
    m_isoDirSectors = 0;
    for (DirectoryNode *d : m_dirs) {
        uint32_t s = directorySectors(d, false);
        // Counted from the first directory sector. m_dirs begins with the root, so its extent is 0
        // and it lies at m_isoRootSector, where the volume descriptors point.
        d->isoExtent = m_isoDirSectors;
        d->isoSize = s * kSectorSize;
        m_isoDirSectors += s;
    }
    next += m_isoDirSectors;
    if (m_joliet) {
        m_jolietRootSector = next;
        m_jolietDirSectors = 0;
        for (DirectoryNode *d : m_dirs) {
            uint32_t s = directorySectors(d, true);
            d->jolietExtent = m_jolietDirSectors;
            d->jolietSize = s * kSectorSize;
            m_jolietDirSectors += s;
        }
        next += m_jolietDirSectors;
    }
    if (!m_bootImage.empty()) m_bootCatalogSector = next++;
    m_systemAreaEnd = std::max<uint32_t>(next, 150);
    // The leading area has at least 150 sectors. With next at 40 the filler is 110; with next at
    // 300 it is negative and writeSystemArea() adds nothing.
    m_leadingFiller = 150 - int32_t(next);
    if (next < 150) next = 150;
    if (!m_bootImage.empty()) {
        struct stat st;
        m_bootImageSize = stat(m_bootImage.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
        m_bootImageSector = next;
        // The whole image, its last partial sector included, so nothing overlaps it.
        next += sectorsOf(m_bootImageSize);
    }
    if (m_udf) {
        m_udfAreaStart = m_udfNext = next;
        m_udfDirs = m_udfFiles = 0;
        // Advances m_udfNext, so the UDF file entries and folder data get their sectors ahead of
        // the file data.
        udfLayoutTree(m_root);
        m_udfAreaSectors = m_udfNext - m_udfAreaStart;
        next = m_udfNext;
    }
    m_fileDataStart = next;
    uint32_t counter = 0;
    // Extents follow the order of m_files, the order in which writeImage() streams the data.
    for (FileEntry *f : m_files) {
        if (f->isDirectory || f->extentFixed || f->sharesDataWith) continue;
        if (f->size == 0) { f->extent = 0; continue; }
        f->extent = counter;
        if (f->xaForm2) {
            // Form 2 sectors carry 2,324 bytes; the records count them at 2,048.
            uint32_t sectors = uint32_t((f->sourceSize + 2323) / 2324);
            // Computed from sourceSize, because size is overwritten here and a second layout would
            // otherwise start from the changed value. 1,000,000 bytes need 431 sectors and are
            // recorded as 882,688 bytes.
            f->size = uint64_t(sectors) * kSectorSize;
            f->paddedSize = uint64_t(std::max<uint32_t>(sectors, 150)) * kSectorSize;
            counter += sectors;
        } else {
            counter += sectorsOf(f->size);
        }
    }
    // A pass of its own, since the owners' sizes and extents have to be final before they are
    // copied.
    for (FileEntry *f : m_files) {
        if (!f->sharesDataWith) continue;
        const FileEntry *o = f->sharesDataWith;
        while (o->sharesDataWith) o = o->sharesDataWith;
        f->size = o->size;
        f->extent = o->extent;
    }
    m_fileDataSectors = counter;
    m_volumeSpaceSize = m_fileDataStart + m_fileDataSectors;
    m_endOfData = m_volumeSpaceSize;
    if (m_udf) m_volumeSpaceSize += 1; // room for the closing anchor
    // Rounded up to a multiple of 32 sectors. The sector added for UDF keeps the last one free:
    // data ending at 1,024 gives 1,056 sectors, the closing anchor at 1,055 and a partition of
    // 798.
    m_volumeSpaceSize = (m_volumeSpaceSize + 31) / 32 * 32;
    if (m_udf) {
        m_udfClosingAnchor = m_volumeSpaceSize - 1;
        m_udfPartitionLength = m_udfClosingAnchor - kUdfPartitionStart;
    }
    m_layoutDone = true;
    engineLog("Image Size %10u MBytes (%10u Sectors)\n", uint32_t(uint64_t(m_volumeSpaceSize) * kSectorSize) >> 20,
              m_volumeSpaceSize);
    return m_endOfData + (m_udf ? 1 : 0);
}

// Local time in the 7-byte form of directory records. The year counts from 1900, and the last byte
// is the signed offset from UTC in quarter hours: UTC+2 gives 8, UTC-5 gives -20, stored as 0xEC.
void BurnProject::isoDate(time_t t, uint8_t out[7])
{
    struct tm tm {};
    localtime_r(&t, &tm);
    out[0] = uint8_t(tm.tm_year);
    out[1] = uint8_t(tm.tm_mon + 1);
    out[2] = uint8_t(tm.tm_mday);
    out[3] = uint8_t(tm.tm_hour);
    out[4] = uint8_t(tm.tm_min);
    out[5] = uint8_t(tm.tm_sec);
    out[6] = uint8_t(int8_t(tm.tm_gmtoff / 900));
}

// Appends to m_systemArea, whose size serves as the current position for padSector(),
// expectSector() and the UDF head.
void BurnProject::put(const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    m_systemArea.insert(m_systemArea.end(), p, p + n);
}

void BurnProject::putZeros(size_t n) { m_systemArea.insert(m_systemArea.end(), n, 0); }

void BurnProject::padSector()
{
    // A buffer that already ends on a boundary gets nothing, so a second call changes nothing.
    size_t rest = m_systemArea.size() % kSectorSize;
    if (rest) putZeros(kSectorSize - rest);
}

// Fills a 34-byte record for a folder whose identifier is a single byte. The buffer must be
// zeroed, which supplies identifier 0; the caller adds the date and, for the parent record,
// identifier 1.
static void rootRecord(uint8_t *r, uint32_t sector, uint32_t size)
{
    r[0] = 34;
    both32(r + 2, sector);
    both32(r + 10, size);
    r[25] = 2;
    both16(r + 28, 1);
    r[32] = 1;
}

// Sixteen digits, the last two for hundredths of a second, then a zone byte of 0 because the time
// is UTC.
static void descriptorDate(uint8_t *p, time_t when)
{
    struct tm tm {};
    gmtime_r(&when, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    memcpy(p, buf, 16);
    p[16] = 0;
}

// Kind 1 is the primary, 2 the Joliet and 3 the enhanced descriptor. They share one layout; the
// first and the last point at the ISO tree, the Joliet one at its own path tables and root.
void BurnProject::writeVolumeDescriptor(int kind)
{
    uint8_t s[kSectorSize] = {};
    bool joliet = kind == 2;
    // The enhanced descriptor (ISO 9660:1999) is the primary one with type 2
    // and structure version 2. Neither carries an escape sequence: that field
    // is unused (zero) in a primary descriptor, and in a type 2 descriptor
    // readers take "%/@" for Joliet and would read the 8-bit names as UCS-2.
    s[0] = uint8_t(kind == 3 ? 2 : kind);
    memcpy(s + 1, "CD001", 5);
    // ISO 9660:1999 gives the enhanced descriptor version 2; readers tell it
    // from a Joliet descriptor by that.
    s[6] = kind == 3 ? 2 : 1;
    // Sizes and addresses here count from the start of the disc, hence the session start.
    uint32_t volume = m_sessionStart + m_volumeSpaceSize;
    if (!joliet) {
        padSpaces(s + 8, 32, "", false);
        padSpaces(s + 40, 32, m_label, true);
    } else {
        putUcs2(s + 40, m_wideLabel, 16);
    }
    both32(s + 80, volume);
    if (joliet) {
        // The escape sequence %/E, which marks Joliet level 3.
        s[88] = 0x25; s[89] = 0x2F; s[90] = 0x45;
    }
    both16(s + 120, 1);
    both16(s + 124, 1);
    both16(s + 128, kSectorSize);
    uint32_t size = joliet ? m_jolietPathTableSize : m_isoPathTableSize;
    both32(s + 132, size);
    // The little-endian table has its address in little-endian form, the big-endian table in
    // big-endian form. The fields for optional second copies, at 144 and 152, stay 0, meaning
    // none.
    le32(s + 140, m_sessionStart + (joliet ? m_jolietPathL : m_isoPathL));
    putBe32(s + 148, m_sessionStart + (joliet ? m_jolietPathM : m_isoPathM));
    if (joliet)
        rootRecord(s + 156, m_sessionStart + m_jolietRootSector, m_root->jolietSize);
    else
        rootRecord(s + 156, m_sessionStart + m_isoRootSector, m_root->isoSize);
    isoDate(recordingDate(m_root), s + 156 + 18);
    if (!joliet) {
        padSpaces(s + 190, 128, "", false);
        padSpaces(s + 318, 128, kPublisher, true);
        padSpaces(s + 446, 128, "", false);
        padSpaces(s + 574, 128, "", false);
        padSpaces(s + 702, 111, "", false);
        padSpaces(s + 1024, 8, "", false);
    } else {
        std::u16string pub = utf8ToUtf16(kPublisher);
        putUcs2(s + 318, pub, 32);
    }
    descriptorDate(s + 813, m_recordedAt);
    descriptorDate(s + 830, m_recordedAt);
    s[881] = kind == 3 ? 2 : 1;
    put(s, sizeof s);
}

void BurnProject::writeBootRecord()
{
    uint8_t s[kSectorSize] = {};
    memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    memcpy(s + 7, "EL TORITO SPECIFICATION", 23);
    // El Torito has the catalog address at byte 71, little-endian. The record type at byte 0 is 0
    // and needs no assignment.
    le32(s + 71, m_bootCatalogSector);
    put(s, sizeof s);
}

void BurnProject::writeTerminator()
{
    uint8_t s[kSectorSize] = {};
    s[0] = 255;
    memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    put(s, sizeof s);
}

// Writes one table: ISO or Joliet, little-endian or big-endian. The entries come in the order
// orderPathTables() numbered, so a parent number refers to an entry written earlier. The root has
// a single zero byte as its name and itself as its parent.
void BurnProject::writePathTable(bool joliet, bool bigEndian)
{
    const auto &order = joliet ? m_jolietOrder : m_isoOrder;
    uint32_t rootSector = m_sessionStart + (joliet ? m_jolietRootSector : m_isoRootSector);
    for (size_t i = 0; i < order.size(); ++i) {
        const DirectoryNode *d = order[i];
        uint8_t r[8 + 256] = {};
        size_t idLen;
        if (i == 0) {
            idLen = 1;
        } else if (joliet) {
            idLen = 2 * d->longName.size();
            putUcs2(r + 8, d->longName, d->longName.size());
        } else {
            idLen = d->isoName.size();
            memcpy(r + 8, d->isoName.data(), idLen);
        }
        r[0] = uint8_t(idLen);
        uint32_t loc = rootSector + (joliet ? d->jolietExtent : d->isoExtent);
        uint32_t parent = i == 0 ? 1 : (joliet ? d->parent->jolietNumber : d->parent->isoNumber);
        if (bigEndian) { putBe32(r + 2, loc); putBe16(r + 6, parent); }
        else { le32(r + 2, loc); le16(r + 6, parent); }
        // An odd identifier is followed by a zero byte that its length does not count.
        put(r, 8 + idLen + (idLen & 1));
    }
    padSector();
}

// The attributes are 0x8D55 for a folder, 0x1555 for a Form 2 file and 0x0D55 for other files. The
// owner and reserved bytes are not written, so r has to be zeroed.
void BurnProject::putXa(uint8_t *r, bool directory, bool form2) const
{
    // owner group and user 0, attributes, "XA", file number, 5 reserved bytes
    r[4] = directory ? 0x8D : form2 ? 0x15 : 0x0D;
    r[5] = 0x55;
    r[6] = 'X';
    r[7] = 'A';
    r[8] = form2 ? 1 : 0;
}

// Writes one folder of one tree and compares the sectors it took with the layout. Folder extents
// count from the root of their tree, so where() adds the root's sector.
bool BurnProject::writeDirectory(const DirectoryNode *d, bool joliet)
{
    uint32_t rootSector = m_sessionStart + (joliet ? m_jolietRootSector : m_isoRootSector);
    auto where = [&](const DirectoryNode *n) { return rootSector + (joliet ? n->jolietExtent : n->isoExtent); };
    auto size = [&](const DirectoryNode *n) { return joliet ? n->jolietSize : n->isoSize; };
    size_t start = m_systemArea.size();
    for (int dot = 0; dot < 2; ++dot) {
        uint8_t r[34 + 14] = {};
        // The first record is the folder itself with identifier 0, the second its parent with
        // identifier 1.
        const DirectoryNode *n = dot == 0 ? d : d->parent;
        rootRecord(r, where(n), size(n));
        // Dated like every other record; a zero date reads as no date (or
        // as 1900) in the readers that show these two.
        isoDate(recordingDate(n), r + 18);
        r[0] = uint8_t(34 + m_xaLength);
        r[33] = uint8_t(dot);
        if (m_xaLength) putXa(r + 34, true, false);
        put(r, 34 + size_t(m_xaLength));
    }
    // The same packing gave the folder its size, so lengths and sector breaks agree with the
    // layout.
    packRecords(d, joliet, [&](const FileEntry *e, uint32_t len, bool newSector) {
        uint8_t r[256 + 14] = {};
        size_t idLen = joliet ? 2 * e->longName.size() : e->isoName.size();
        r[0] = uint8_t(len);
        if (e->node) {
            both32(r + 2, where(e->node));
            both32(r + 10, size(e->node));
        } else if (e->size > 0) {
            both32(r + 2, dataSector(e));
            both32(r + 10, uint32_t(e->size));
        }
        isoDate(e->modified, r + 18);
        // No hidden flag: this system has no hidden attribute to carry, and a
        // flagged entry would vanish from the disc on systems that honour it.
        r[25] = uint8_t(e->isDirectory ? 2 : 0);
        both16(r + 28, 1);
        r[32] = uint8_t(idLen);
        if (joliet)
            putUcs2(r + 33, e->longName, e->longName.size());
        else
            padSpaces(r + 33, idLen, e->isoName, !m_longNames);
        // The XA area is the last 14 bytes of the record, behind the identifier and its pad byte.
        if (m_xaLength) putXa(r + len - 14, e->isDirectory, e->xaForm2);
        // Padding comes before the record, so the record begins on the sector boundary that
        // packRecords() assumed.
        if (newSector) padSector();
        put(r, len);
    });
    padSector();
    uint32_t written = uint32_t((m_systemArea.size() - start) / kSectorSize);
    if (written != size(d) / kSectorSize)
        return fail(kErrLayout, "directory " + imagePathOf(d) + " of the " + (joliet ? "Joliet" : "ISO 9660") +
                                    " tree took " + std::to_string(written) + " sectors, the layout gave it " +
                                    std::to_string(size(d) / kSectorSize));
    return true;
}

void BurnProject::writeBootCatalog()
{
    uint8_t s[kSectorSize] = {};
    s[0] = 1;
    s[30] = 0x55;
    s[31] = 0xAA;
    uint16_t sum = 0;
    // The 16 words of this validation entry have to add up to 0 modulo 65,536. With the checksum
    // field still 0 they give 0x0001 + 0xAA55 = 0xAA56, so 0x55AA is stored.
    for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + (s[i] | (s[i + 1] << 8)));
    le16(s + 28, uint16_t(0x10000 - sum));
    s[32] = 0x88;
    uint8_t media;
    // The size of the image picks the emulation: none for 2,048 bytes, a floppy for the 1.2, 1.44
    // and 2.88 MB sizes, a hard disk for anything else.
    switch (m_bootImageSize) {
    case 2048: media = 0; break;
    case 1228800: media = 1; break;
    case 1474560: media = 2; break;
    case 2949120: media = 3; break;
    default: media = 4; break;
    }
    s[33] = media;
    // Counted in 512-byte sectors, so 4 loads the whole 2,048-byte image; with emulation one boot
    // sector is loaded.
    le16(s + 38, media == 0 ? 4 : 1);
    le32(s + 40, m_bootImageSector);
    put(s, sizeof s);
}

// Compares bytes, so a structure that ended in the middle of a sector is noticed as well.
bool BurnProject::expectSector(uint32_t sector, const char *what)
{
    if (m_systemArea.size() == size_t(sector) * kSectorSize) return true;
    return fail(kErrLayout, std::string(what) + " would be written at byte " + std::to_string(m_systemArea.size()) +
                                ", the layout puts it at sector " + std::to_string(sector));
}

// Every structure is checked against the sector the layout gave it: a
// displaced structure moves everything after it, and the image would be
// unreadable while looking complete.
time_t BurnProject::recordingDate(const DirectoryNode *d) const
{
    // The root has no entry and takes the time that writeSystemArea() sets, which therefore has to
    // happen before a record is written.
    return d && d->entry ? d->entry->modified : m_recordedAt;
}

// Builds the image from sector 0 to m_systemAreaEnd in memory. The descriptors have to come out in
// the number and the blocks in the order that computeLayout() counted.
bool BurnProject::writeSystemArea()
{
    if (!m_layoutDone)
        return fail(kErrNoLayout, "no layout for the current file tree");
    m_recordedAt = time(nullptr);
    m_systemArea.clear();
    m_systemArea.reserve(size_t(m_systemAreaEnd) * kSectorSize);
    putZeros(16 * kSectorSize);
    writeVolumeDescriptor(1);
    // El Torito expects the boot record in sector 17, directly behind the primary descriptor.
    if (!m_bootImage.empty()) writeBootRecord();
    if (m_longNames) writeVolumeDescriptor(3);
    if (m_joliet) writeVolumeDescriptor(2);
    writeTerminator();
    // Pads up to the UDF structures and ends behind the second block of the partition, where the
    // layout put the ISO path table.
    if (m_udf) udfWriteHead();
    if (!expectSector(m_isoPathL, "the ISO path table")) return false;
    writePathTable(false, false);
    writePathTable(false, true);
    if (m_joliet) {
        if (!expectSector(m_jolietPathL, "the Joliet path table")) return false;
        writePathTable(true, false);
        writePathTable(true, true);
    }
    // Walks m_dirs as computeLayout() did, so each folder meets the extent it was given.
    for (DirectoryNode *d : m_dirs) {
        if (!expectSector(m_isoRootSector + d->isoExtent, "an ISO 9660 directory") || !writeDirectory(d, false))
            return false;
    }
    if (m_joliet) {
        for (DirectoryNode *d : m_dirs) {
            if (!expectSector(m_jolietRootSector + d->jolietExtent, "a Joliet directory") ||
                !writeDirectory(d, true))
                return false;
        }
    }
    if (!m_bootImage.empty()) {
        if (!expectSector(m_bootCatalogSector, "the boot catalog")) return false;
        writeBootCatalog();
    }
    if (m_leadingFiller > 0) putZeros(size_t(m_leadingFiller) * kSectorSize);
    return expectSector(m_systemAreaEnd, "the end of the leading area");
}

// --- UDF bridge ---

void BurnProject::udfLayoutHead()
{
    // One time for the volume structures and folders, fixed here, so that both descriptor
    // sequences agree.
    m_udfTime = time(nullptr);
    // The first sector behind the ISO descriptors: 16, plus the primary and the terminator, plus
    // the optional ones. With Joliet alone this is 19.
    m_udfVrs = 16 + 2 + (m_joliet ? 1 : 0) + (m_bootImage.empty() ? 0 : 1) + (m_longNames ? 1 : 0);
}

// Depth first: a folder takes one sector for its file entry and then the sectors of its
// identifiers, and its children follow. udfWriteArea() has to walk the same way. A root at sector
// n that holds one file uses n, n + 1 and n + 2.
void BurnProject::udfLayoutTree(DirectoryNode *d)
{
    ++m_udfDirs;
    d->udfFileEntrySector = m_udfNext++;
    // One link from the parent; each subfolder adds one through its own parent entry.
    d->udfLinkCount = 1;
    // The parent identifier, as fidSize(0) gives it.
    uint64_t size = 40;
    for (FileEntry *e : d->entries) {
        if (e->state == kStateExcluded) continue;
        size += fidSize(e->longName.size());
        if (e->node) ++d->udfLinkCount;
    }
    d->udfDataSize = size;
    d->udfDataSector = m_udfNext;
    m_udfNext += sectorsOf(size);
    for (FileEntry *e : d->entries) {
        if (e->state == kStateExcluded) continue;
        if (e->node) {
            udfLayoutTree(e->node);
            e->udfFileEntrySector = e->node->udfFileEntrySector;
        } else {
            ++m_udfFiles;
            e->udfFileEntrySector = m_udfNext++;
        }
    }
}

// Tells a reader where the two descriptor sequences lie, 32,768 bytes or 16 sectors each. It is
// written at sector 256 and again in the last sector, and the copies differ in the location in
// their tag.
std::vector<uint8_t> BurnProject::udfAnchor(uint32_t sector) const
{
    std::vector<uint8_t> s(kSectorSize, 0);
    le32(&s[16], 32768);
    le32(&s[20], m_sessionStart + kUdfMainVds);
    le32(&s[24], 32768);
    le32(&s[28], m_sessionStart + kUdfReserveVds);
    udfTag(&s[0], 2, m_sessionStart + sector, 496);
    return s;
}

// Expects m_systemArea to end directly behind the ISO terminator and leaves it at the end of
// partition block 1.
void BurnProject::udfWriteHead()
{
    // Volume recognition sequence directly after the terminator.
    for (const char *id : {"BEA01", "NSR02", "TEA01"}) {
        uint8_t s[kSectorSize] = {};
        memcpy(s + 1, id, 5);
        s[6] = 1;
        put(s, sizeof s);
    }
    uint32_t base = m_sessionStart;
    uint32_t partStart = base + kUdfPartitionStart;
    auto sequence = [&](uint32_t at) {
        // Fills up to the wanted sector. What is already there must not reach past it, or the
        // unsigned difference would wrap. Five ISO descriptors and the three above end at sector
        // 24, below 32.
        putZeros(size_t(at) * kSectorSize - m_systemArea.size());
        uint32_t loc = base + at;
        uint8_t s[kSectorSize];
        // primary volume descriptor
        memset(s, 0, sizeof s);
        le32(s + 16, 1);
        udfDstring(s + 24, 32, m_wideLabel);
        le16(s + 56, 1); le16(s + 58, 1); le16(s + 60, 2); le16(s + 62, 3);
        le32(s + 64, 1); le32(s + 68, 1);
        // A dstring set by hand: compression ID 8, eight characters, and the used length 9 in the
        // last byte of the field.
        s[72] = 8; memcpy(s + 73, "0CFE90CB", 8); s[199] = 9;
        udfCharspec(s + 200); udfCharspec(s + 264);
        udfTimestamp(s + 376, m_udfTime, false);
        udfImplId(s + 388);
        udfTag(s, 1, loc, 496);
        put(s, sizeof s);
        // logical volume descriptor
        memset(s, 0, sizeof s);
        le32(s + 16, 2);
        udfCharspec(s + 20);
        udfDstring(s + 84, 128, m_wideLabel);
        le32(s + 212, kSectorSize);
        udfRegid(s + 216, "*OSTA UDF Compliant", {0x50, 0x01, 3});
        // The extent of the file set descriptor: two sectors from block 0 of the partition, its
        // terminator included.
        le32(s + 248, 4096); le32(s + 252, 0);
        le32(s + 264, 6); le32(s + 268, 1);
        udfImplId(s + 272);
        le32(s + 432, 8192); le32(s + 436, base + kUdfIntegrity);
        s[440] = 1; s[441] = 6; le16(s + 442, 1); le16(s + 444, 0);
        // The CRC ends with the partition map: 440 + 6 - 16 = 430.
        udfTag(s, 6, loc + 1, 430);
        put(s, sizeof s);
        // partition descriptor
        memset(s, 0, sizeof s);
        le32(s + 16, 3);
        le16(s + 20, 1);
        udfRegid(s + 24, "+NSR02", {0x50, 0x01, 0x06});
        le32(s + 184, 1);
        le32(s + 188, partStart);
        le32(s + 192, m_udfPartitionLength);
        udfImplId(s + 196);
        udfTag(s, 5, loc + 2, 496);
        put(s, sizeof s);
        // unallocated space descriptor
        memset(s, 0, sizeof s);
        le32(s + 16, 4);
        udfTag(s, 7, loc + 3, 8);
        put(s, sizeof s);
        // implementation use volume descriptor
        memset(s, 0, sizeof s);
        le32(s + 16, 5);
        udfRegid(s + 20, "*UDF LV Info", {0x50, 0x01, 6});
        udfCharspec(s + 52);
        udfDstring(s + 116, 128, m_wideLabel);
        udfImplId(s + 352);
        udfTag(s, 4, loc + 4, 496);
        put(s, sizeof s);
        // terminating descriptor
        memset(s, 0, sizeof s);
        udfTag(s, 8, loc + 5, 496);
        put(s, sizeof s);
    };
    sequence(kUdfMainVds);
    // The reserve is built anew and not copied, since each tag carries the sector of its own
    // descriptor.
    sequence(kUdfReserveVds);
    putZeros(size_t(kUdfIntegrity) * kSectorSize - m_systemArea.size());
    uint8_t s[kSectorSize] = {};
    udfTimestamp(s + 16, m_udfTime, false);
    le32(s + 28, 1);
    // The next unused unique ID. udfWriteArea() counts from 16 for everything but the root, so
    // this value lies above all it hands out.
    le64(s + 40, uint64_t(m_udfDirs) + m_udfFiles + 16);
    le32(s + 72, 1);
    le32(s + 76, 48);
    le32(s + 80, 0);
    le32(s + 84, m_udfPartitionLength);
    udfImplId(s + 88);
    le32(s + 120, m_udfFiles);
    le32(s + 124, m_udfDirs);
    le16(s + 128, 0x150); le16(s + 130, 0x150); le16(s + 132, 0x150);
    udfTag(s, 9, base + kUdfIntegrity, 120);
    put(s, sizeof s);
    memset(s, 0, sizeof s);
    udfTag(s, 8, base + kUdfIntegrity + 1, 496);
    put(s, sizeof s);
    putZeros(size_t(kUdfAnchor) * kSectorSize - m_systemArea.size());
    std::vector<uint8_t> anchor = udfAnchor(kUdfAnchor);
    put(anchor.data(), anchor.size());
    // file set descriptor (logical block 0) and its terminator
    memset(s, 0, sizeof s);
    udfTimestamp(s + 16, m_udfTime, false);
    le16(s + 28, 3); le16(s + 30, 3); le32(s + 32, 1); le32(s + 36, 1);
    udfCharspec(s + 48);
    udfDstring(s + 112, 128, m_wideLabel);
    udfCharspec(s + 240);
    udfDstring(s + 304, 32, m_wideLabel);
    le32(s + 400, kSectorSize);
    // Addresses inside the partition are blocks counted from its start.
    le32(s + 404, m_root->udfFileEntrySector - kUdfPartitionStart);
    udfRegid(s + 416, "*OSTA UDF Compliant", {0x50, 0x01});
    udfTag(s, 256, 0, 496);
    put(s, sizeof s);
    memset(s, 0, sizeof s);
    udfTag(s, 8, 1, 496);
    put(s, sizeof s);
}

// Fills one sector with a UDF file entry; the caller appends it. Sectors are passed relative to
// the session and turned into partition blocks here.
void BurnProject::udfFileEntry(uint8_t *s, uint32_t sector, bool dir, uint64_t infoLen, uint16_t links,
                               time_t t, uint32_t dataSector, uint64_t uniqueId)
{
    memset(s, 0, kSectorSize);
    le16(s + 16 + 4, 4);
    le16(s + 16 + 8, 1);
    s[16 + 11] = dir ? 4 : 5;
    // All ones leave owner and group unspecified. 0x14A5 is the value 5, read and execute, in each
    // of three five-bit groups.
    le32(s + 36, 0xFFFFFFFF);
    le32(s + 40, 0xFFFFFFFF);
    le32(s + 44, 0x14A5);
    le16(s + 48, links);
    le64(s + 56, infoLen);
    le64(s + 64, sectorsOf(infoLen));
    udfTimestamp(s + 72, t, !dir);
    udfTimestamp(s + 84, t, !dir);
    udfTimestamp(s + 96, t, !dir);
    le32(s + 108, 1);
    udfImplId(s + 128);
    le64(s + 160, uniqueId);
    // Room for 234 allocation descriptors of 8 bytes, which fills the sector: 176 + 1,872 = 2,048.
    le32(s + 172, 1872);
    uint8_t *ad = s + 176;
    uint64_t left = infoLen;
    uint32_t block = dataSector - kUdfPartitionStart;
    // A large file becomes several consecutive extents: 3,221,225,472 bytes give three full ones
    // and a last one of 6,144. An empty file gets none, and descriptors left over stay zero.
    for (int i = 0; left > 0 && i < 234; ++i) {
        uint64_t len = std::min(left, kUdfMaxExtent);
        le32(ad, uint32_t(len));
        le32(ad + 4, block);
        ad += 8;
        left -= len;
        block += uint32_t(kUdfMaxExtent / kSectorSize);
    }
    udfTag(s, 261, sector - kUdfPartitionStart, 2032);
}

// Appends the file entries and folder data of the whole tree in the order that udfLayoutTree()
// gave them sectors.
void BurnProject::udfWriteArea()
{
    uint64_t uniqueId = 16;
    std::vector<uint8_t> fids;
    // fids is shared by all levels of the recursion, so a folder's identifiers are written out
    // before the walk goes down and reuses it.
    std::function<void(DirectoryNode *)> walk = [&](DirectoryNode *d) {
        uint8_t s[kSectorSize];
        udfFileEntry(s, d->udfFileEntrySector, true, d->udfDataSize, d->udfLinkCount, m_udfTime,
                     d->udfDataSector, d == m_root ? 0 : uniqueId++);
        put(s, sizeof s);
        fids.assign(sectorsOf(d->udfDataSize) * size_t(kSectorSize), 0);
        size_t pos = 0;
        auto fid = [&](const std::u16string *name, uint32_t feSector, uint8_t chars) {
            size_t n = fidSize(name ? name->size() : 0);
            uint8_t *p = &fids[pos];
            le16(p + 16, 1);
            p[18] = chars;
            le32(p + 20, kSectorSize);
            le32(p + 24, feSector - kUdfPartitionStart);
            // Names are written with 16-bit units even when they are plain ASCII, because
            // fidSize() reckons with two bytes for each.
            if (name) p[19] = uint8_t(udfCompressUnicode(*name, name->size(), 16, p + 38));
            // The tag names the block in which the identifier begins; the identifier itself may
            // run on into the next one.
            udfTag(p, 257, d->udfDataSector - kUdfPartitionStart + uint32_t(pos / kSectorSize), uint16_t(n - 16));
            pos += n;
        };
        // The value 2 marks a directory and 8 the entry for the parent.
        fid(nullptr, d->parent->udfFileEntrySector, 2 | 8);
        for (FileEntry *e : d->entries)
            if (e->state != kStateExcluded) fid(&e->longName, e->udfFileEntrySector, e->node ? 2 : 0);
        put(fids.data(), fids.size());
        for (FileEntry *e : d->entries) {
            if (e->state == kStateExcluded) continue;
            if (e->node) {
                walk(e->node);
            } else {
                // dataSector() counts from the start of the disc, so the session start comes off
                // again. An empty file passes the partition start, which keeps the block number at
                // 0.
                udfFileEntry(s, e->udfFileEntrySector, false, e->size, 1, e->modified,
                             e->size ? dataSector(e) - m_sessionStart : kUdfPartitionStart, uniqueId++);
                put(s, sizeof s);
            }
        }
    };
    walk(m_root);
}

// Sends the image to the sink from front to back, without seeking: leading area, boot image, UDF
// area, file data, closing anchor, padding. It stops at the first error, and what the sink has
// received by then is incomplete.
bool BurnProject::writeImage(const std::function<bool(const void *, size_t)> &sink)
{
    if (!writeSystemArea())
        return false;
    // The position in the image. Sectors in this method count from the image's own start, without
    // the session start.
    uint64_t written = 0;
    auto out = [&](const void *p, size_t n) {
        written += n;
        return sink(p, n);
    };
    if (!out(m_systemArea.data(), m_systemArea.size()))
        return fail(kErrWrite, "cannot write the image");
    std::vector<uint8_t> buf(4u << 20);
    static const uint8_t zeros[64 * kSectorSize] = {};
    auto padTo = [&](uint64_t bytes) {
        while (written < bytes) {
            size_t n = size_t(std::min<uint64_t>(sizeof zeros, bytes - written));
            if (!out(zeros, n)) return fail(kErrWrite, "cannot write the image");
        }
        return true;
    };
    // Each piece must begin exactly where the layout put it; padding over a
    // gap or writing past it would hide a layout fault in a complete-looking image.
    auto at = [&](uint32_t sector, const std::string &what) {
        if (written == uint64_t(sector) * kSectorSize) return true;
        return fail(kErrLayout, what + " would begin at byte " + std::to_string(written) +
                                    ", the layout puts it at sector " + std::to_string(sector));
    };
    // size bytes of data from the source (or the callback), of which the
    // source gives have; the rest of the last sector and any rounding are zeros.
    auto stream = [&](const FileEntry *f, const std::string &path, uint64_t have, uint64_t size) {
        int fd = -1;
        if (!f || !f->dataCallback) {
            // Opened without waiting (a pipe put in the file's place would
            // block the open for ever); a link the scan followed inside the
            // tree is opened through, and the identity check below decides
            // whether it is still the file listed.
            fd = SourceFile::OpenWithoutWaiting(path);
            if (fd < 0) return fail(kErrSource, "cannot read " + path + ": " + strerror(errno));
            posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        // The file as listed, or a clear failure: a file that grew would be
        // cut to its old length on the disc, one that shrank padded, and
        // another file under its name would put bytes nobody chose on it.
        auto unchanged = [&](const char *when) {
            struct stat now;
            if (fstat(fd, &now) != 0) return fail(kErrSource, "cannot read " + path + ": " + strerror(errno));
            // The boot image has no entry, so its size is all there is to compare.
            SourceIdentity listed = f ? f->source : SourceIdentity();
            listed.size = have;
            const std::string what = SourceFile::Change(now, listed);
            if (what.empty()) return true;
            return fail(kErrSource, "the file " + path + " changed " + when + ": " + what);
        };
        if (fd >= 0 && !unchanged("after the folder was read")) {
            close(fd);
            return false;
        }
        uint64_t done = 0, left = std::min(have, size);
        bool ok = true;
        while (ok && left > 0) {
            size_t want = size_t(std::min<uint64_t>(left, buf.size()));
            ssize_t n;
            if (fd >= 0) {
                n = read(fd, buf.data(), want);
                if (n < 0 && errno == EINTR) continue;
            } else {
                uint32_t len = uint32_t(want);
                // The callback gets the offset and the room in len and puts the delivered count
                // there, which may be smaller. A failure or a count above the room becomes -1 and
                // ends the file as an error, as 0 does below.
                n = f->dataCallback(const_cast<FileEntry *>(f), done, buf.data(), &len, f->callbackContext) && len <= want
                        ? ssize_t(len) : -1;
            }
            if (n <= 0) {
                ok = fail(kErrSource, (fd >= 0 ? "the file " + path + " changed while the image was written: it ended "
                                                 "after " + std::to_string(done) + " of " + std::to_string(have) + " bytes"
                                               : "the data of " + utf16ToUtf8(f->longName) + " ended early"));
                break;
            }
            if (!out(buf.data(), size_t(n))) ok = fail(kErrWrite, "cannot write the image");
            left -= uint64_t(n);
            done += uint64_t(n);
        }
        if (fd >= 0) {
            // A byte past the listed end, or a new size or time, means that
            // what was copied is not the whole file.
            char more;
            ssize_t past;
            do past = read(fd, &more, 1); while (past < 0 && errno == EINTR);
            // Left out when the source is longer than the part to write, since bytes behind that
            // part are then expected.
            if (ok && past > 0 && have <= size)
                ok = fail(kErrSource, "the file " + path + " changed while the image was written: it grew past " +
                                          std::to_string(have) + " bytes");
            ok = ok && unchanged("while the image was written");
            close(fd);
        }
        // Zeros complete the last sector: 5,000 bytes take 3 sectors, so 1,144 zeros follow.
        // Counting from done also fills what a source shorter than size leaves open.
        return ok && padTo(written + (uint64_t(sectorsOf(size)) * kSectorSize - done));
    };
    if (!m_bootImage.empty()) {
        if (!at(m_bootImageSector, "the boot image") || !stream(nullptr, m_bootImage, m_bootImageSize, m_bootImageSize))
            return false;
    }
    if (m_udf) {
        // put() appends to m_systemArea, so the leading area is set aside and an empty buffer
        // collects the UDF area. The swap back comes before either failure can return.
        std::vector<uint8_t> keep;
        keep.swap(m_systemArea);
        udfWriteArea();
        bool placed = at(m_udfAreaStart, "the UDF file entries");
        bool ok = placed && m_systemArea.size() == size_t(m_udfAreaSectors) * kSectorSize &&
                  out(m_systemArea.data(), m_systemArea.size());
        m_systemArea.swap(keep);
        if (!placed) return false;
        if (!ok) return fail(kErrWrite, "cannot write the image");
    }
    if (!at(m_fileDataStart, "the file data")) return false;
    for (FileEntry *f : m_files) {
        if (!f->streamed()) continue;
        // Holds as long as m_files still has the order in which computeLayout() handed out the
        // extents.
        if (!at(m_fileDataStart + f->extent, "the data of " + f->sourcePath)) return false;
        if (!stream(f, f->sourcePath, f->sourceSize, f->size)) return false;
    }
    if (!at(m_endOfData, "the end of the file data")) return false;
    if (m_udf) {
        // The closing anchor belongs in the last sector of the volume; the gap behind the data is
        // filled with zeros.
        if (!padTo(uint64_t(m_udfClosingAnchor) * kSectorSize)) return false;
        std::vector<uint8_t> anchor = udfAnchor(m_udfClosingAnchor);
        if (!out(anchor.data(), anchor.size())) return fail(kErrWrite, "cannot write the image");
    }
    // Fills up to the rounded volume size. With UDF the anchor has already reached it and nothing
    // is added.
    return padTo(uint64_t(m_volumeSpaceSize) * kSectorSize);
}

} // namespace burn
