#include "netlib/xml/XmlParser.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ParseEngine.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqCharset.h"
#include "netlib/xml/TreeNode.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

inline bool isWs(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends n bytes with the five predefined entities decoded, each reference
// once (a decoded "&amp;lt;" is "&lt;", never "<").
// False when memory ran out.
bool appendDecoded(StringBuffer &out, const char *p, int n)
{
    const void *amp = std::memchr(p, '&', n);
    if (!amp)
        return out.appendN(p, n);
    bool ok = true;
    int run = 0;
    for (int i = static_cast<int>(static_cast<const char *>(amp) - p); i < n; ++i) {
        if (p[i] != '&')
            continue;
        struct Ref {
            const char *name;
            int len;
            char c;
        };
        static const Ref refs[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'},
                                   {"&apos;", 6, '\''}, {"&amp;", 5, '&'}};
        for (const Ref &r : refs) {
            if (i + r.len <= n && std::memcmp(p + i, r.name, r.len) == 0) {
                ok = out.appendN(p + run, i - run) && out.appendChar(r.c) && ok;
                run = i + r.len;
                i += r.len - 1;
                break;
            }
        }
    }
    return out.appendN(p + run, n - run) && ok;
}

// Decodes the five predefined entities of n bytes in place, each reference
// once, as appendDecoded does; the new length.
int decodeInPlace(char *p, int n)
{
    const void *amp = std::memchr(p, '&', static_cast<size_t>(n));
    if (!amp)
        return n;
    struct Ref {
        const char *name;
        int len;
        char c;
    };
    static const Ref refs[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
                               {"&amp;", 5, '&'}};
    int w = static_cast<int>(static_cast<const char *>(amp) - p);
    int i = w;
    while (i < n) {
        if (p[i] == '&') {
            bool matched = false;
            for (const Ref &r : refs) {
                if (i + r.len <= n && std::memcmp(p + i, r.name, static_cast<size_t>(r.len)) == 0) {
                    p[w++] = r.c;
                    i += r.len;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        p[w++] = p[i++];
    }
    return w;
}

void removeChars(StringBuffer &sb, const char *set)
{
    for (const char *c = set; *c; ++c)
        if (sb.containsChar(*c))
            sb.removeChar(*c);
}

// The text is the store's, and the parser rewrites it as it goes: texts are
// decoded where they stand and NUL-terminated there, and a start tag's bytes
// take its packed attributes.
class Parser {
public:
    Parser(TreeStore *store, LogBase &log, bool trim) : store(store), s(store->text()), log(log), trim(trim) {}
    ~Parser();
    bool run(int &pos, TreeNode *&rootOut);

private:
    void skipWs()
    {
        while (isWs(s[p]))
            ++p;
    }
    bool startsWith(const char *t) const { return std::strncmp(s + p, t, std::strlen(t)) == 0; }
    bool startsWithNoCase(const char *t) const { return asciiCaseCompareN(s + p, t, std::strlen(t)) == 0; }
    // Advances to the next c (or the end).
    void seek(char c)
    {
        const char *q = std::strchr(s + p, c);
        p = q ? static_cast<int>(q - s) : p + static_cast<int>(std::strlen(s + p));
    }
    // Copies up to the first byte of stops (or the end).
    void capture(const char *stops, StringBuffer &out)
    {
        const int n = static_cast<int>(std::strcspn(s + p, stops));
        out.appendN(s + p, n);
        p += n;
    }
    bool text();
    bool cdata();
    // The open element's content, ready for a further piece of text; null
    // when memory ran out.
    StringBuffer *beginSegment();
    void markup();
    void comment();
    void doctype();
    void instruction();
    void piAttributes(TreeNode *node);
    // Whether the tag being read has an attribute of this name (as written)
    // already; notes it when not.
    bool repeatedName(const char *name, size_t length);
    void endTag();
    void startTag();
    // Gives a complete element its children list and gives back spare room.
    bool finish(TreeNode *el);
    void close(TreeNode *el);
    void adopt(TreeNode *top);
    // Children read so far of the open element.
    size_t openKids() const
    {
        return (pendingUsed - levels.back() - XmlTreeBuilder::kListHeader) / XmlTreeBuilder::kEntryBytes;
    }
    // Room for more bytes of pending; false (and out of memory) when there is none.
    bool reservePending(size_t more);
    // Every node of a failed read, whose open elements have no lists yet.
    void dropUnfinished();
    void outOfMemory(int bytes)
    {
        log.logOutOfMemory(1, bytes);
        stop = failed = outOfMem = true;
    }

    TreeStore *store;
    char *s;
    int p = 0;
    LogBase &log;
    bool trim;
    bool stop = false;
    bool failed = false, outOfMem = false;
    const char *failure = nullptr; // what a failed read says, unless memory ran out
    // Once a search for "?>" failed, none exists further on either.
    bool noPiEnd = false;
    // A child element of the open element ended since its last text.
    bool afterChild = false;
    TreeNode *open = nullptr;
    TreeNode *openTop = nullptr;
    TreeInfo *openTopDoc = nullptr;
    int openDepth = 0;
    // The children lists of the open elements, one after the other, each
    // with room for its header: an element's list is made once, exactly
    // sized, when it closes. Past a few pages the block is mapped memory of
    // its own, so that growing it moves no bytes and the top element's list
    // can be the block itself: a document of a million tiny elements needs
    // no second copy of its largest list at any moment.
    unsigned char *pendingBuf = nullptr;
    size_t pendingUsed = 0, pendingCap = 0;
    bool pendingMapped = false;
    static constexpr size_t kMapPendingFrom = size_t(256) << 10;
    void freePending();
    std::vector<size_t> levels; // per open element, where its list starts in pending
    // An element packed into its parent's list leaves its node to the next one.
    TreeNode *spare = nullptr;
    std::vector<unsigned char> packed; // the attributes of the tag being read
    // Their names as written: looked up one by one while they are few, in a
    // set once there are many, so that a tag of thousands of attributes still
    // costs time in proportion to its length.
    static constexpr size_t kFewNames = 16;
    std::string tagNames;
    std::vector<std::pair<size_t, size_t>> tagNameAt;
    std::unordered_set<std::string> manyNames;
    TreeNode *root = nullptr;
    TreeNode *decl = nullptr;
    std::vector<TreeNode *> styles;
    StringBuffer doctypeText{2000u};
    StringBuffer piText{2000u};
    // Reused for every tag, so that names and values cost no allocation each.
    StringBuffer scratchName, scratchAttr, scratchValue, scratchRaw;
};

void Parser::freePending()
{
    if (pendingMapped)
        ::munmap(pendingBuf, pendingCap);
    else
        std::free(pendingBuf);
    pendingBuf = nullptr;
    pendingCap = pendingUsed = 0;
    pendingMapped = false;
}

Parser::~Parser()
{
    freePending();
    delete decl;
    for (TreeNode *n : styles)
        delete n;
    store->release();
}

bool Parser::reservePending(size_t more)
{
    if (pendingCap - pendingUsed >= more)
        return true;
    size_t cap = pendingCap ? pendingCap * 2 : 4096;
    while (cap - pendingUsed < more)
        cap *= 2;
    void *grown = nullptr;
    if (cap < kMapPendingFrom) {
        grown = std::realloc(pendingBuf, cap);
    } else if (pendingMapped) {
        grown = ::mremap(pendingBuf, pendingCap, cap, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            grown = nullptr;
    } else {
        grown = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED) {
            grown = nullptr;
        } else {
            std::memcpy(grown, pendingBuf, pendingUsed);
            std::free(pendingBuf);
            pendingMapped = true;
        }
    }
    if (!grown) {
        outOfMemory(static_cast<int>(more));
        return false;
    }
    pendingBuf = static_cast<unsigned char *>(grown);
    pendingCap = cap;
    return true;
}

void Parser::dropUnfinished()
{
    // The open elements are in no list yet, and have none of their own.
    for (TreeNode *n = open; n && n != openTop;) {
        TreeNode *up = n->getParent();
        delete n;
        n = up;
    }
    for (size_t k = 0; k < levels.size(); ++k) {
        const size_t begin = levels[k] + XmlTreeBuilder::kListHeader;
        const size_t end = k + 1 < levels.size() ? levels[k + 1] : pendingUsed;
        XmlTreeBuilder::dropEntries(pendingBuf + begin, (end - begin) / XmlTreeBuilder::kEntryBytes);
    }
    pendingUsed = 0;
    levels.clear();
    if (openTop && openTop != root)
        delete openTop;
    openTop = open = nullptr;
    openDepth = 0;
}

bool Parser::finish(TreeNode *el)
{
    const size_t start = levels.back();
    const size_t bytes = pendingUsed - start;
    const size_t count = (bytes - XmlTreeBuilder::kListHeader) / XmlTreeBuilder::kEntryBytes;
    if (count > (1u << 28)) {
        outOfMemory(0);
        return false;
    }
    bool adopted = false;
    if (count > 0 && start == 0 && pendingMapped) {
        // The top element's list is the pending block itself, trimmed in
        // place (a failed trim keeps it whole).
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t mapped = (bytes + page - 1) / page * page;
        if (mapped < pendingCap && ::mremap(pendingBuf, pendingCap, mapped, 0) != MAP_FAILED)
            pendingCap = mapped;
        if (store->adoptMapping(pendingBuf, pendingCap)) {
            XmlTreeBuilder::setList(el, pendingBuf, true, static_cast<int>(count), openTopDoc, store);
            pendingBuf = nullptr;
            pendingCap = 0;
            pendingMapped = false;
            adopted = true;
        }
    }
    if (count == 0 || adopted) {
        // nothing to copy
    } else {
        auto *block = static_cast<unsigned char *>(store->allocate(bytes));
        if (!block) {
            outOfMemory(static_cast<int>(bytes & 0x7fffffff));
            return false;
        }
        std::memcpy(block, pendingBuf + start, bytes);
        XmlTreeBuilder::setList(el, block, true, static_cast<int>(count), openTopDoc, store);
    }
    pendingUsed = start;
    levels.pop_back();
    el->compact();
    return true;
}

// Hands the pending declaration, style sheets and texts to a completed top-level element.
void Parser::adopt(TreeNode *top)
{
    if (decl) {
        top->setDeclaration(decl);
        decl = nullptr;
    }
    for (TreeNode *n : styles)
        top->addStyleSheet(n);
    styles.clear();
    top->setDoctypeText(doctypeText.getString());
    top->setPiText(piText.getString());
}

void Parser::close(TreeNode *el)
{
    TreeNode *parent = el->getParent();
    // Room for the parent's entry first, so that a complete element is never left in no list.
    if ((parent && !reservePending(XmlTreeBuilder::kEntryBytes)) || !finish(el))
        return;
    open = parent;
    --openDepth;
    afterChild = true;
    if (open) {
        const auto index = static_cast<uint32_t>(openKids());
        bool packed = false;
        const uint64_t e = XmlTreeBuilder::entryFor(el, *store, packed);
        if (packed)
            spare = el;
        else
            XmlTreeBuilder::link(open, el, index);
        for (size_t i = 0; i < XmlTreeBuilder::kEntryBytes; ++i)
            pendingBuf[pendingUsed++] = static_cast<unsigned char>(e >> (8 * i));
        return;
    }
    openTop = nullptr;
    adopt(el);
    if (root && root != el)
        delete root;
    root = el;
}

// Text of the open element up to the next markup; false when a CDATA section
// follows (read by cdata(), after which the text goes on).
bool Parser::text()
{
    const int wsBegin = p;
    skipWs();
    const int begin = p;
    seek('<');
    int end = p;
    const bool cdataNext = startsWith("<![CDATA[");
    if (s[p] == '<' && !cdataNext)
        ++p;
    if (trim)
        while (end > begin && isWs(s[end - 1]))
            --end;
    const int from = trim ? begin : wsBegin;
    // Blanks alone are kept (preserve mode) where they may be all the element holds.
    const bool keep = end > begin || (!trim && end > wsBegin && openKids() == 0);
    if (keep && !XmlTreeBuilder::hasContent(open) && !cdataNext) {
        // The common case, an element's only text: it stays where it stands
        // in the text, decoded there (decoding only shortens it), the byte
        // after it (the '<' already passed, or the end) becoming its end. Not
        // before a CDATA section, whose '<' is read again.
        const int n = decodeInPlace(s + from, end - from);
        s[from + n] = '\0';
        XmlTreeBuilder::borrowContent(open, s + from);
        afterChild = false;
    } else if (keep) {
        StringBuffer *content = beginSegment();
        if (!content || !appendDecoded(*content, s + from, end - from))
            outOfMemory(end - from);
    }
    return !cdataNext;
}

StringBuffer *Parser::beginSegment()
{
    StringBuffer *content = open->getOrCreateContent();
    // Texts on either side of a child element are joined by a blank; a
    // comment, an instruction or a CDATA boundary splits no text.
    if (content && afterChild && content->getLength() > 0 && !content->appendChar(' '))
        content = nullptr;
    afterChild = false;
    return content;
}

// One CDATA section at p; the text after it is read as any other. False when
// memory ran out.
bool Parser::cdata()
{
    p += 9;
    StringBuffer *content = beginSegment();
    if (!content)
        return false;
    const char *q = std::strstr(s + p, "]]>");
    const int n = q ? static_cast<int>(q - (s + p)) : static_cast<int>(std::strlen(s + p));
    if (!content->appendN(s + p, n))
        return false;
    p += q ? n + 3 : n;
    open->setCdata(true);
    return true;
}

void Parser::comment()
{
    // Past the opener: in "<!-->" its dashes are no part of an end.
    const char *q = std::strstr(s + p + 3, "-->");
    if (!q) {
        log.logError("Unclosed comment");
        stop = true;
        return;
    }
    p = static_cast<int>(q - s) + 3;
}

void Parser::doctype()
{
    doctypeText.appendChar('<');
    int depth = 1;
    const int begin = p;
    for (; s[p]; ++p) {
        if (s[p] == '<')
            ++depth;
        else if (s[p] == '>' && --depth == 0)
            break;
    }
    if (s[p]) {
        ++p;
        doctypeText.appendN(s + begin, p - begin);
    } else {
        doctypeText.appendN(s + begin, p - begin);
        log.logError("Failed to parse DTD");
    }
    doctypeText.appendChar('\n');
}

void Parser::piAttributes(TreeNode *node)
{
    skipWs();
    while (s[p] && s[p] != '>') {
        StringBuffer name, value;
        capture(" \t\r\n=?>", name);
        removeChars(name, "\"");
        skipWs();
        if (s[p] == '=') {
            ++p;
            skipWs();
            bool quoted = false;
            if (s[p] == '"') {
                ++p;
                quoted = true;
            }
            if (s[p] == '\'') {
                ++p;
                quoted = true;
            }
            StringBuffer raw;
            capture(quoted ? "\"'\r\n" : " \t\"'\r\n", raw);
            removeChars(raw, "\"");
            if (!appendDecoded(value, raw.getString(), raw.getLength()))
                outOfMemory(raw.getLength());
            if (s[p] == '"')
                ++p;
            if (s[p] == '\'')
                ++p;
        }
        node->addAttribute(name.getString(), value.getString());
        skipWs();
        if (s[p] == '?') {
            ++p;
            skipWs();
        }
    }
    if (s[p] == '>')
        ++p;
}

void Parser::instruction()
{
    ++p; // the '?'
    if (startsWithNoCase("xml ") || startsWithNoCase("xml-stylesheet")) {
        const bool isDecl = startsWithNoCase("xml ");
        StringBuffer name;
        capture(" \t\r\n/>", name);
        skipWs();
        if (s[p] == '/')
            ++p;
        TreeNode *node = TreeNode::createRoot(name.getString());
        if (!node) {
            seek('>');
            return;
        }
        if (isDecl) {
            delete decl;
            decl = node;
        } else {
            styles.push_back(node);
        }
        piAttributes(node);
        return;
    }
    if (noPiEnd)
        return;
    const char *q = std::strstr(s + p, "?>");
    if (!q) {
        noPiEnd = true;
        return;
    }
    const int end = static_cast<int>(q - s) + 2;
    // The '<' may already be the end of the text before it (read in place).
    piText.appendChar('<');
    piText.appendN(s + p - 1, end - (p - 1));
    piText.appendChar('\n');
    p = end;
}

bool Parser::repeatedName(const char *name, size_t length)
{
    const std::string_view n(name, length);
    if (tagNameAt.size() < kFewNames) {
        for (const auto &[at, size] : tagNameAt)
            if (std::string_view(tagNames).substr(at, size) == n)
                return true;
        tagNameAt.emplace_back(tagNames.size(), length);
        tagNames.append(n);
        return false;
    }
    if (manyNames.empty())
        for (const auto &[at, size] : tagNameAt)
            manyNames.emplace(tagNames, at, size);
    return !manyNames.emplace(n).second;
}

void Parser::endTag()
{
    // Advance to '>' unless a '<' comes first.
    const int n = static_cast<int>(std::strcspn(s + p, "<>"));
    p += n;
    if (s[p] == '>') {
        ++p;
    } else if (s[p] == '<') {
        log.logError("Error in closing tag");
        if (open)
            log.logData("error_tag", open->getTag());
    }
    if (!open)
        return;
    if (!trim && openKids() > 0)
        open->trimContent();
    close(open);
}

void Parser::startTag()
{
    const int tagStart = p; // the bytes from here to the '>' are free once read
    StringBuffer &name = scratchName;
    name.clear();
    capture(" \t\r\n/>", name);
    if (!s[p]) {
        stop = true;
        return;
    }
    removeChars(name, "<");
    bool selfClosing = false;
    skipWs();
    if (s[p] == '/') {
        ++p;
        selfClosing = true;
    }
    if (openDepth >= kMaxXmlDepth) {
        log.logError("Maximum nesting depth exceeded");
        log.logDataLong("maxDepth", kMaxXmlDepth);
        stop = true;
        failed = true;
        failure = "XML not read: nesting too deep.";
        return;
    }
    if (!reservePending(XmlTreeBuilder::kListHeader))
        return;
    TreeNode *el = XmlTreeBuilder::newNode(*store, name.getString(), spare);
    spare = nullptr;
    if (!el) {
        outOfMemory(name.getLength());
        return;
    }
    if (open) {
        XmlTreeBuilder::link(open, el, 0);
    } else if (XmlTreeBuilder::setDocument(el, *store)) {
        openTop = el;
        openTopDoc = el->doc();
    } else {
        delete el;
        outOfMemory(name.getLength());
        return;
    }
    open = el;
    ++openDepth;
    afterChild = false;
    levels.push_back(pendingUsed);
    pendingUsed += XmlTreeBuilder::kListHeader;
    packed.clear();
    tagNames.clear();
    tagNameAt.clear();
    manyNames.clear();
    skipWs();
    while (s[p] && s[p] != '>') {
        StringBuffer &attrName = scratchAttr, &value = scratchValue, &raw = scratchRaw;
        attrName.clear();
        value.clear();
        raw.clear();
        capture(" \t\r\n=/>", attrName);
        removeChars(attrName, "\"'<");
        // XML allows a name once on an element: which of two values a reader
        // takes is anyone's guess, so the document is not read at all.
        if (!attrName.isEmpty() && repeatedName(attrName.getString(), size_t(attrName.getLength()))) {
            log.logError("Attribute repeated in a tag");
            log.logData("tag", name.getString());
            log.logData("attribute", attrName.getString());
            stop = failed = true;
            failure = "XML not read: an attribute repeated in a tag.";
            return;
        }
        skipWs();
        if (s[p] == '=') {
            ++p;
            skipWs();
            char q = 0;
            if (s[p] == '"' || s[p] == '\'')
                q = s[p++];
            if (q) {
                const char stops[2] = {q, 0};
                capture(stops, raw);
            } else {
                capture("\"'", raw);
            }
            if (!appendDecoded(value, raw.getString(), raw.getLength()))
                outOfMemory(raw.getLength());
            if (s[p] == '"' || s[p] == '\'')
                ++p;
        }
        if (!attrName.isEmpty()) {
            StringBuffer &clean = scratchRaw;
            if (TreeNode::cleanAttributeName(attrName.getString(), clean)) {
                const auto nl = static_cast<uint32_t>(clean.getLength());
                const auto vl = static_cast<uint32_t>(std::strlen(value.getString()));
                const size_t at = packed.size();
                packed.resize(at + AttributeSet::packedSize(nl, vl));
                AttributeSet::packEntry(packed.data() + at, clean.getString(), nl, value.getString(), vl);
            }
        }
        skipWs();
        if (s[p] == '/') {
            ++p;
            skipWs();
            selfClosing = true;
        }
    }
    // The attributes go over the tag they were read from when they fit there.
    if (!packed.empty() &&
        (packed.size() >= 0x7fffffffu ||
         !XmlTreeBuilder::adoptAttributes(el, reinterpret_cast<unsigned char *>(s + tagStart),
                                          static_cast<size_t>(p - tagStart), packed.data(),
                                          static_cast<uint32_t>(packed.size())))) {
        outOfMemory(static_cast<int>(packed.size() & 0x7fffffff));
        return;
    }
    if (s[p])
        ++p;
    if (selfClosing)
        close(el);
}

// At the byte after a '<'.
void Parser::markup()
{
    const char k = s[p];
    skipWs();
    if (!s[p]) {
        stop = true;
        return;
    }
    if (k == '!') {
        if (startsWithNoCase("!--"))
            comment();
        else if (startsWithNoCase("!DOCTYPE"))
            doctype();
        else {
            seek('>');
            if (s[p])
                ++p;
        }
    } else if (k == '?') {
        instruction();
    } else if (k == '/') {
        endTag();
    } else {
        startTag();
    }
}

bool Parser::run(int &pos, TreeNode *&rootOut)
{
    p = pos;
    bool ok = true;
    try {
        levels.reserve(64);
        while (s[p] && !stop && ok) {
            if (open) {
                if (text()) {
                    markup();
                    continue;
                }
                if (!cdata()) {
                    outOfMem = true;
                    ok = false;
                    break;
                }
                continue;
            }
            skipWs();
            if (!s[p])
                break;
            seek('<');
            if (s[p])
                ++p;
            markup();
        }
        // Elements left open at the end are complete as they stand.
        while (open && open->getParent() && !outOfMem)
            close(open);
        if (open && !outOfMem && finish(open)) {
            TreeNode *top = open;
            open = openTop = nullptr;
            openDepth = 0;
            if (root) {
                delete top; // the start of a further top-level element
            } else {
                adopt(top);
                root = top;
            }
        }
    } catch (const std::bad_alloc &) {
        outOfMemory(0);
    }
    if (outOfMem)
        ok = false;
    pos = p;
    if (!ok || failed) {
        // Never a partial tree: what was read is dropped with the failure.
        log.logError(failed && !outOfMem && failure ? failure : "XML not read: out of memory.");
        dropUnfinished();
        delete root;
        root = nullptr;
        ok = false;
    }
    rootOut = root;
    root = nullptr;
    return ok;
}

} // namespace

namespace {
// Parses a malloc'd, NUL-terminated text that the tree takes over; false
// when memory ran out before the parse.
bool parseOwnedText(char *text, LogBase &log, TreeNode *&root, bool trim, int &pos)
{
    TreeStore *store = TreeStore::create(text);
    if (!store) {
        log.logError("XML not read: out of memory.");
        return false;
    }
    Parser parser(store, log, trim);
    return parser.run(pos, root);
}

// A copy the parser may rewrite; null when memory is short.
char *copyText(const char *text)
{
    const size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}
} // namespace

bool parseXmlTree(ParseEngine &engine, LogBase *log, TreeNode *&root, bool trim)
{
    root = nullptr;
    LogNull quiet;
    LogBase &lg = log ? *log : quiet;
    const int start = engine.position();
    char *copy = copyText(engine.text() + start);
    if (!copy) {
        lg.logError("XML not read: out of memory.");
        return false;
    }
    int pos = 0;
    const bool ok = parseOwnedText(copy, lg, root, trim, pos);
    engine.setPosition(start + pos);
    return ok;
}

bool parseXmlString(const char *text, LogBase *log, TreeNode *&root, bool trim)
{
    root = nullptr;
    LogNull quiet;
    LogBase &lg = log ? *log : quiet;
    char *copy = copyText(text ? text : "");
    if (!copy) {
        lg.logError("XML not read: out of memory.");
        return false;
    }
    int pos = 0;
    return parseOwnedText(copy, lg, root, trim, pos);
}

bool loadXmlFileUtf8(const char *path, DataBuffer &out, LogBase &log)
{
    if (!out.loadFile(path, log))
        return false;
    convertXmlBytesToUtf8(out, log);
    return true;
}

void convertXmlBytesToUtf8(DataBuffer &bytes, LogBase &log)
{
    const unsigned char *b = bytes.getData();
    const uint32_t n = bytes.getSize();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const int from = b[0] == 0xFF ? 1200 : 1201;
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(from, 65001, b + 2, n - 2, utf8, log);
        bytes.takeFrom(utf8);
        return;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bytes.removeFront(3);
        return;
    }
    bool found = false;
    const uint32_t start = bytes.indexOf("<?xml", 5, found);
    if (!found)
        return;
    uint32_t end = start + 5;
    while (end < n && b[end] != '>')
        ++end;
    if (end >= n)
        return;
    StringBuffer decl;
    for (uint32_t i = start + 5; i < end; ++i)
        if (b[i] != ' ' && b[i] != 0)
            decl.appendChar(static_cast<char>(b[i]));
    decl.toLowerCase();
    const char *d = decl.getString();
    const char *at = std::strstr(d, "encoding=\"");
    if (!at)
        at = std::strstr(d, "encoding='");
    if (!at)
        return;
    at += 10;
    const char *stopAt = std::strchr(at, '"');
    if (!stopAt)
        stopAt = std::strchr(at, '\'');
    StringBuffer name;
    name.appendN(at, stopAt ? static_cast<int>(stopAt - at) : static_cast<int>(std::strlen(at)));
    if (name.isEmpty() || !isKnownCharset(name.getString()) || name.equalsIgnoreCase("utf-8"))
        return;
    DataBuffer utf8;
    EncodingConvert conv;
    conv.convertFromName(name.getString(), 65001, b, n, utf8, log);
    bytes.takeFrom(utf8);
}

bool parseXmlFile(const char *path, LogBase *log, TreeNode *&root, bool trim)
{
    root = nullptr;
    LogNull quiet;
    LogBase &lg = log ? *log : quiet;
    DataBuffer bytes;
    if (!loadXmlFileUtf8(path, bytes, lg))
        return false;
    // Read in place, not through a copy of the text: the text ends at its
    // first NUL either way.
    if (!bytes.appendChar('\0')) {
        lg.logError("XML not read: out of memory.");
        return false;
    }
    int pos = 0;
    const bool ok = parseOwnedText(reinterpret_cast<char *>(bytes.releaseData()), lg, root, trim, pos);
    if (root) {
        StringBuffer enc;
        if (root->getEncoding(enc) &&
            (enc.equalsIgnoreCase("utf-16") || enc.equalsIgnoreCase("ucs-2") || enc.equalsIgnoreCase("unicode")))
            root->setEncoding("utf-8");
    }
    return ok;
}
