/*
 * Implements the XML tree: nodes with a name, content, attributes and a list of child entries,
 * where an entry is either a node's address or a packed leaf whose text or attributes lie in a
 * TreeStore. Searches look at packed leaves through ChildPeek, and unpackChild turns one into a
 * node when a caller needs it. A root's m_up points to its TreeInfo, which counts handles and
 * keeps the stores alive; any other node's m_up points to its parent, whose list header names the
 * document. Moving a subtree between documents therefore has to carry over stores, handle counts
 * and the document pointers in the lists. The XmlTreeBuilder functions at the end create nodes in
 * a store and pack them.
 */
#include "netlib/xml/TreeNode.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/vqQueue.h"
#include "netlib/xml/NameTable.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <vector>

// GCC pairs the destroying delete below with the global new and warns; the
// pairing is the intended one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Siblings tend to have alike shapes, so a new children list starts as large
// as the previous sibling's; the cap keeps one huge element from making every
// later sibling reserve as much.
constexpr int kMaxChildrenHint = 256;

// Null counts as the empty text, so tagEquals(nullptr) is true for a node without a name.
bool sameText(const char *a, const char *b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}
} // namespace

// Takes over text, which must come from malloc: it is freed here on failure and by the destructor
// otherwise, so the caller must not free it in either case.
TreeStore *TreeStore::create(char *text)
{
    auto *s = new (std::nothrow) TreeStore();
    if (!s) {
        std::free(text);
        return nullptr;
    }
    s->m_text = text;
    return s;
}

TreeStore::~TreeStore()
{
    for (Chunk *c = m_chunks; c;) {
        Chunk *next = c->next;
        std::free(c);
        c = next;
    }
    std::free(m_text);
    for (int i = 0; i < m_mappingCount; ++i)
        ::munmap(m_mappings[i].at, m_mappings[i].size);
    std::free(m_mappings);
}

// On failure the old list stays and the mapping is still the caller's; on success the destructor
// unmaps it.
bool TreeStore::adoptMapping(void *at, size_t size)
{
    auto *grown = static_cast<Mapping *>(std::realloc(m_mappings, sizeof(Mapping) * size_t(m_mappingCount + 1)));
    if (!grown)
        return false;
    m_mappings = grown;
    m_mappings[m_mappingCount++] = {at, size};
    return true;
}

void TreeStore::release()
{
    // The thread that drops the last reference must see what other threads wrote before they
    // released theirs, hence the acquire-release order.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Hands out the next piece of the newest chunk, rounded up to pointer alignment: with 8-byte
// pointers a request for 13 bytes takes 16. Pieces are not freed one by one; they go with the
// store. Null for size 0, for more than 2^40 bytes and when memory is short.
void *TreeStore::allocate(size_t size)
{
    constexpr size_t kAlign = alignof(void *);
    constexpr size_t kHead = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;
    size = (size + kAlign - 1) / kAlign * kAlign;
    if (size == 0 || size > (size_t(1) << 40))
        return nullptr;
    // When a piece does not fit, the rest of the current chunk is given up, since only the newest
    // chunk is looked at.
    if (!m_chunks || m_chunks->size - m_chunks->used < size) {
        // Chunks double up to a few megabytes: few allocations for a large
        // document, little slack for a small one. Untouched pages of a
        // chunk cost no memory.
        size_t chunk = m_nextChunk;
        // A piece larger than the next planned chunk gets a chunk of exactly its own size.
        if (chunk < size)
            chunk = size;
        auto *c = static_cast<Chunk *>(std::malloc(kHead + chunk));
        if (!c)
            return nullptr;
        c->next = m_chunks;
        c->used = 0;
        c->size = chunk;
        m_chunks = c;
        if (m_nextChunk < (size_t(8) << 20))
            m_nextChunk *= 2;
    }
    void *p = reinterpret_cast<char *>(m_chunks) + kHead + m_chunks->used;
    m_chunks->used += size;
    return p;
}

// The record owns its declaration and style sheets but not m_root: deleting the root is what
// deletes the record, through TreeNode's operator delete.
TreeInfo::~TreeInfo()
{
    // Marked dead first, so that doc() answers null for a node that still points here.
    m_valid = kDead;
    delete m_doctypeText;
    delete m_piText;
    if (TreeNode::isValidNode(m_declaration))
        delete m_declaration;
    if (TreeNode::isValidNode(m_styleSheets))
        delete m_styleSheets;
    for (int i = 0; i < m_moreSheetCount; ++i)
        if (TreeNode::isValidNode(m_moreSheets[i]))
            delete m_moreSheets[i];
    std::free(m_moreSheets);
    m_styleSheets = m_lastStyleSheet = nullptr;
    // Last: the nodes above may live in these stores.
    for (int i = 0; i < m_storeCount; ++i)
        m_stores[i]->release();
    std::free(m_stores);
}

// A record holds one reference on each of its stores; a store already listed is a success without
// a second reference.
bool TreeInfo::addStore(TreeStore *store)
{
    for (int i = 0; i < m_storeCount; ++i)
        if (m_stores[i] == store)
            return true;
    auto *grown = static_cast<TreeStore **>(std::realloc(m_stores, sizeof(TreeStore *) * size_t(m_storeCount + 1)));
    if (!grown)
        return false;
    m_stores = grown;
    m_stores[m_storeCount++] = store;
    store->retain();
    return true;
}

// All or nothing: addStore only appends, so on failure everything past the first had entries came
// from this call and is given back. With 2 stores before and 1 added, the count returns from 3 to
// 2.
bool TreeInfo::addStoresOf(const TreeInfo &other)
{
    const int had = m_storeCount;
    for (int i = 0; i < other.m_storeCount; ++i) {
        if (!addStore(other.m_stores[i])) {
            while (m_storeCount > had)
                m_stores[--m_storeCount]->release();
            return false;
        }
    }
    return true;
}

// A constructor cannot report that setTag failed, so createRoot and createChild construct an empty
// node and call setTag themselves.
TreeNode::TreeNode(const char *tag, const char *content)
{
    if (tag && *tag)
        setTag(tag);
    if (content && *content)
        setContent(content);
}

void TreeNode::operator delete(TreeNode *node, std::destroying_delete_t)
{
    // The flag and the document pointer are read now because the destructor clears or ends the
    // members. A node in a store only has its destructor run; its memory goes with the store.
    const bool inStore = node->m_inStore;
    // A root takes its document along, and the document may hold the store
    // the node lives in: it goes once the node, members and all, is gone.
    TreeInfo *d = node->m_hasParent ? nullptr : static_cast<TreeInfo *>(node->m_up);
    // Only the node that a valid record names as its root may take the record along.
    if (d && !(d->isValid() && d->m_root == node))
        d = nullptr;
    node->~TreeNode();
    if (!inStore)
        ::operator delete(node);
    delete d;
}

TreeNode::~TreeNode()
{
    m_valid = kDead;
    xmlnames::release(m_tagId);
    m_tagId = 0;
    removeContent();
    // Children are taken off their lists before they are deleted, so each
    // deletion is shallow and a deep tree never recurses. The walk goes down
    // the tree's own parent links rather than an explicit stack: deleting
    // must not allocate, since it is what frees memory when memory ran out.
    TreeNode *n = this;
    // For a root with children A and B, where B has a child C, the walk goes down to B and then C,
    // deletes C, returns to B and deletes it, and then does the same with A.
    while (n) {
        if (n->m_kids && n->kidCount() > 0) {
            const int last = n->kidCount() - 1;
            const uint64_t e = n->entry(last);
            n->setKidCount(last);
            // A packed leaf owns nothing but its name reference; its text or attributes belong to
            // the store.
            if (isPacked(e)) {
                xmlnames::release(packedTag(e));
                continue;
            }
            TreeNode *child = entryNode(e);
            if (isValidNode(child)) {
                child->m_up = n; // the way back up
                child->m_hasParent = true;
                n = child;
            }
            continue;
        }
        if (!n->m_kidsInStore)
            std::free(n->m_kids);
        n->m_kids = nullptr;
        if (n == this)
            break;
        // The way up is read before n goes. By now n has no list and its m_hasParent is set, so
        // deleting it neither walks further nor takes a document along.
        TreeNode *up = static_cast<TreeNode *>(n->m_up);
        delete n;
        n = up;
    }
    m_up = nullptr;
    m_hasParent = false;
    m_refCount = 0;
}

// Only a root points to the record itself. Any other node reads it from the header of its parent's
// children list, so there is no climb to the root; every list in a tree must therefore name the
// right document.
TreeInfo *TreeNode::docRaw() const
{
    if (!m_hasParent)
        return static_cast<TreeInfo *>(m_up);
    const auto *parent = static_cast<const TreeNode *>(m_up);
    return parent->m_kids ? parent->kidsDoc() : nullptr;
}

TreeInfo *TreeNode::doc() const
{
    TreeInfo *d = docRaw();
    return d && d->isValid() ? d : nullptr;
}

// Relies on m_index being the node's position in its parent's list, which appendChildTree,
// detachFromTree and unpackChild keep up. A packed sibling becomes a node here, so null can also
// mean that memory was short.
TreeNode *TreeNode::getNextSibling() const
{
    const TreeNode *p = getParent();
    return p && m_index + 1 < uint32_t(p->getNumChildren()) ? p->unpackChild(int(m_index) + 1) : nullptr;
}

TreeNode *TreeNode::getPrevSibling() const
{
    const TreeNode *p = getParent();
    return p && m_index > 0 && m_index <= uint32_t(p->getNumChildren()) ? p->unpackChild(int(m_index) - 1) : nullptr;
}

// The caller owns the root, and deleting it deletes the record made here. Until m_up is set the
// node has no document, so deleting it on failure frees just the node.
TreeNode *TreeNode::createRoot(const char *tag)
{
    auto *n = new (std::nothrow) TreeNode(nullptr, nullptr);
    if (!n)
        return nullptr;
    if (!n->setTag(tag)) {
        delete n;
        return nullptr;
    }
    auto *info = new (std::nothrow) TreeInfo();
    if (!info) {
        delete n;
        return nullptr;
    }
    info->m_root = n;
    n->m_up = info;
    return n;
}

// Without a parent the new node becomes the root of a new document. When it cannot be appended it
// is deleted, so a null result leaves nothing behind.
TreeNode *TreeNode::createChild(TreeNode *parent, const char *tag)
{
    if (!parent)
        return createRoot(tag);
    auto *n = new (std::nothrow) TreeNode(nullptr, nullptr);
    if (!n)
        return nullptr;
    if (!n->setTag(tag)) {
        delete n;
        return nullptr;
    }
    if (!parent->appendChildTree(n)) {
        delete n;
        return nullptr;
    }
    return n;
}

namespace {
// Tells which bytes setTag can take without cleaning. Bytes from 0x80 up pass unchecked, so UTF-8
// names go the short way.
bool nameChar(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' ||
           c == '-' || c == '.' || c == ':' || c == '_';
}
} // namespace

// A name made only of nameChar bytes is interned straight from the caller's text; any other is
// copied and cleaned first. Null and a name with nothing left after cleaning both give the empty
// name, number 0. On false the node keeps its old name.
bool TreeNode::setTag(const char *tag)
{
    if (!tag)
        tag = "";
    size_t n = 0;
    while (tag[n] && nameChar(static_cast<unsigned char>(tag[n])))
        ++n;
    uint32_t name = 0;
    if (!tag[n]) {
        name = xmlnames::acquire(tag, n);
        // acquire answers 0 for the empty name too, so 0 is a failure only when there was text to
        // intern.
        if (!name && n)
            return false;
    } else {
        StringBuffer clean;
        if (!clean.append(tag))
            return false;
        clean.removeInvalidNameChars();
        name = xmlnames::acquire(clean.getString(), static_cast<size_t>(clean.getLength()));
        if (!name && !clean.isEmpty())
            return false;
    }
    // The old name is released only after the new one is held, so tag may be this node's own name:
    // its count goes up and down again, and the text stays throughout.
    xmlnames::release(m_tagId);
    m_tagId = name;
    return true;
}

bool TreeNode::tagEquals(const char *tag) const
{
    return sameText(getTag(), tag);
}

const char *TreeNode::getTag() const
{
    return xmlnames::text(m_tagId);
}

// Borrowed text has no stored length, so its first byte is tested instead of scanning all of it.
bool TreeNode::hasContent() const
{
    return m_contentKind == kBorrowed ? *static_cast<const char *>(m_content) != '\0' : getContentLength() > 0;
}

// The pointer ends with the next change of the content. contentSb and trimContent count as
// changes, since they may replace the storage behind it.
const char *TreeNode::getContent() const
{
    switch (m_contentKind) {
    case kBorrowed: return static_cast<const char *>(m_content);
    case kBlock: return static_cast<const char *>(m_content) + sizeof(uint32_t);
    case kGrowing: return growingContent()->getString();
    default: return "";
    }
}

// Borrowed text is scanned on each call; a block keeps its length in its first four bytes.
int TreeNode::getContentLength() const
{
    switch (m_contentKind) {
    case kBorrowed: return static_cast<int>(std::strlen(static_cast<const char *>(m_content)));
    case kBlock: {
        uint32_t n;
        std::memcpy(&n, m_content, sizeof n);
        return static_cast<int>(n);
    }
    case kGrowing: return growingContent()->getLength();
    default: return 0;
    }
}

// Answers 0 both for missing content and when the working copy cannot be made.
int TreeNode::getContentInt() const
{
    if (m_contentKind == kNone)
        return 0;
    StringBuffer sb;
    if (!sb.appendN(getContent(), getContentLength()))
        return 0;
    return sb.intValue();
}

// Builds a block of a 32-bit length, the text and a NUL, so "abc" takes 4 + 3 + 1 = 8 bytes. The
// old content goes only after the copy is complete: text may point into it, as in trimContent, and
// a failed allocation leaves it untouched.
bool TreeNode::packContent(const char *text, int length)
{
    auto *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + static_cast<size_t>(length) + 1));
    if (!block)
        return false;
    const auto n = static_cast<uint32_t>(length);
    std::memcpy(block, &n, sizeof n);
    if (length)
        std::memcpy(block + sizeof n, text, static_cast<size_t>(length));
    block[sizeof n + static_cast<size_t>(length)] = '\0';
    removeContent();
    m_content = block;
    m_contentKind = kBlock;
    return true;
}

// Turns a block or borrowed text into a StringBuffer that can grow, although the method is const:
// the text stays the same and only its storage changes. Null when memory is short, with the
// content as it was.
StringBuffer *TreeNode::contentSb() const
{
    if (m_contentKind == kNone || m_contentKind == kGrowing)
        return growingContent();
    StringBuffer *sb = StringBuffer::createNewSB(120u);
    if (!sb || !sb->appendN(getContent(), getContentLength())) {
        delete sb;
        return nullptr;
    }
    // Only a block is freed; borrowed text belongs to the store.
    if (m_contentKind == kBlock)
        std::free(m_content);
    m_content = sb;
    m_contentKind = kGrowing;
    return sb;
}

// Null empties the content but keeps it present: a growing buffer is cleared and other forms
// become an empty block. A node without content stays without. A text of 0x7fffffff bytes or more
// is ignored, so that lengths fit an int.
void TreeNode::setContent(const char *text)
{
    if (!text) {
        if (m_contentKind == kNone)
            return;
        if (m_contentKind == kGrowing)
            growingContent()->clear();
        else
            packContent("", 0);
        return;
    }
    const size_t n = std::strlen(text);
    if (n < 0x7fffffffu)
        packContent(text, static_cast<int>(n));
}

// Content that is only whitespace is removed altogether. Borrowed text is trimmed in place: for "
// ab \n" b becomes 2 and e becomes 4, so the pointer moves on by 2 and a NUL is written after
// "ab".
void TreeNode::trimContent()
{
    if (m_contentKind == kGrowing) {
        growingContent()->trimWhitespace();
        if (growingContent()->isEmpty())
            removeContent();
        return;
    }
    if (m_contentKind == kNone)
        return;
    auto isWs = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *t = getContent();
    uint32_t b = 0, e = static_cast<uint32_t>(getContentLength());
    while (b < e && isWs(t[b]))
        ++b;
    while (e > b && isWs(t[e - 1]))
        --e;
    if (b == e) {
        removeContent();
    } else if (m_contentKind == kBorrowed) {
        // The store's text is the document's own to rewrite.
        char *w = static_cast<char *>(m_content) + b;
        w[e - b] = '\0';
        m_content = w;
    } else if (b > 0 || e < static_cast<uint32_t>(getContentLength())) {
        // Reached only when there is something to cut, so a block that is already trimmed is not
        // copied again.
        packContent(t + b, static_cast<int>(e - b));
    }
}

void TreeNode::compact()
{
    // Growth steps of a few hundred bytes per text are right while text is
    // appended, and most of a large tree once it is not: the reader calls
    // this when an element is complete.
    if (StringBuffer *sb = growingContent())
        packContent(sb->getString(), sb->getLength()); // a failed pack keeps the buffer
    m_attrs.compact();
    if (m_kids && !m_kidsInStore && kidCapacity() > kidCount())
        reserveChildren(kidCount()); // a failed shrink keeps the larger list
}

// Gives a buffer to append to, whatever form the content had, or null when memory is short.
// compact later packs the buffer into a block of exact size.
StringBuffer *TreeNode::getOrCreateContent()
{
    if (m_contentKind == kNone) {
        m_content = StringBuffer::createNewSB(120u);
        if (!m_content)
            return nullptr;
        m_contentKind = kGrowing;
    }
    return contentSb();
}

// Borrowed text is merely forgotten, since the store frees it.
void TreeNode::removeContent()
{
    if (m_contentKind == kBlock)
        std::free(m_content);
    else if (m_contentKind == kGrowing)
        delete static_cast<StringBuffer *>(m_content);
    m_content = nullptr;
    m_contentKind = kNone;
}

// Answers false when no usable name comes out. A cleaned name that starts with a digit, '-' or '.'
// gets an "A" in front, so "-x" becomes "A-x".
bool TreeNode::cleanAttributeName(const char *name, StringBuffer &clean)
{
    clean.clear();
    if (!name || !*name || !clean.append(name))
        return false;
    clean.removeInvalidNameChars();
    // The cleaned name is what gets written, so it is the one that must not
    // start like a number ("%1" would otherwise become "1", and "A1" when read back).
    const char c = clean.charAt(0);
    if ((c >= '0' && c <= '9') || c == '-' || c == '.')
        clean.prepend("A");
    return !clean.isEmpty();
}

bool TreeNode::addAttribute(const char *name, const char *value)
{
    if (!name || !*name)
        return true;
    StringBuffer clean;
    // An attribute without a usable name is dropped and still counts as success.
    if (!cleanAttributeName(name, clean))
        return true;
    return m_attrs.addAttribute(clean.getString(), value);
}

// All attributes of that name are removed first, so duplicates end up as a single one. The name
// goes to the attribute list as given, not through cleanAttributeName.
void TreeNode::updateAttribute(const char *name, const char *value)
{
    if (m_attrs.hasAttribute(name))
        m_attrs.removeAllByName(name);
    m_attrs.addAttribute(name, value);
}

void TreeNode::removeAttribute(const char *name)
{
    m_attrs.removeAllByName(name);
}

bool TreeNode::getAttribute(const char *name, StringBuffer &out) const
{
    return m_attrs.getAttribute(name, out);
}

bool TreeNode::hasAttrWithValue(const char *name, const char *value) const
{
    return m_attrs.hasAttrWithValue(name, value);
}

bool TreeNode::attrMatches(const char *name, const char *pattern) const
{
    return m_attrs.attrMatches(name, pattern);
}

// A packed child becomes a node here, so null means an index out of range or too little memory.
TreeNode *TreeNode::getChild(int index) const
{
    return index >= 0 && index < getNumChildren() ? unpackChild(index) : nullptr;
}

// Fills an empty node from a packed entry; entryFor builds the layout. No reference is acquired on
// the name: the node uses the one the entry holds.
void TreeNode::takePacked(uint64_t e, const TreeStore *store)
{
    m_tagId = packedTag(e);
    const auto kind = static_cast<uint8_t>((e >> 1) & 3u);
    char *at = store ? store->text() + (e >> 17) : nullptr;
    if (kind == kPackedText && at) {
        m_content = at;
        m_contentKind = kBorrowed;
    } else if (kind == kPackedAttrs && at) {
        m_attrs.setBorrowedBlock(reinterpret_cast<unsigned char *>(at));
    }
}

// Replaces a packed entry with a real node at the same place, so later calls give the same node.
// Null when no node can be made, with the entry still packed.
TreeNode *TreeNode::unpackChild(int index) const
{
    const uint64_t e = entry(index);
    if (!isPacked(e))
        return entryNode(e);
    // Callers never share a tree between threads unserialised (the handles
    // change its counts), so the entry is replaced without a lock.
    auto *n = new (std::nothrow) TreeNode();
    if (!n)
        return nullptr;
    // Tested before takePacked: deleting n after that would release the name that the entry still
    // holds.
    if (!fitsEntry(n)) {
        delete n;
        return nullptr;
    }
    n->takePacked(e, kidsHeader()->store);
    n->m_up = const_cast<TreeNode *>(this);
    n->m_hasParent = true;
    n->m_index = static_cast<uint32_t>(index);
    const_cast<TreeNode *>(this)->setEntry(index, reinterpret_cast<uintptr_t>(n));
    return n;
}

// Looks at a child without allocating: a real node is used where it stands, and a packed one is
// decoded into m_view. That view lasts only as long as the peek, so its address must not be kept.
// The node is null when the entry's node is not valid.
TreeNode::ChildPeek::ChildPeek(const TreeNode *parent, int index)
{
    const uint64_t e = parent->entry(index);
    if (TreeNode::isPacked(e)) {
        m_view.takePacked(e, parent->kidsHeader()->store);
        m_node = &m_view;
    } else {
        m_node = entryNode(e);
        if (!isValidNode(m_node))
            m_node = nullptr;
    }
}

// The predicate may be given a peek's temporary view, so it must not keep the pointer. Only the
// match is unpacked, and that gives null when memory is short.
template <class Pred> TreeNode *TreeNode::findChildWhere(Pred pred) const
{
    for (int i = 0; i < getNumChildren(); ++i) {
        ChildPeek c(this, i);
        if (c.node() && pred(c.node()))
            return c.isPacked() ? unpackChild(i) : c.node();
    }
    return nullptr;
}

TreeNode *TreeNode::getRoot() const
{
    TreeInfo *d = doc();
    return d ? d->m_root : nullptr;
}

TreeNode *TreeNode::findChild(const char *tag) const
{
    return findChildWhere([tag](const TreeNode *c) { return c->tagEquals(tag); });
}

TreeNode *TreeNode::findChildWithAttrMatch(const char *tag, const char *attrName, const char *pattern) const
{
    return findChildWhere(
        [&](const TreeNode *c) { return c->tagEquals(tag) && c->attrMatches(attrName, pattern); });
}

// n counts from 0 and goes down only on children whose tag matches, because && stops before n--.
// With n = 1 and children a, b, a, the first a lowers n to 0, b is passed over and the second a is
// found.
TreeNode *TreeNode::getNthChildWithTag(int n, const char *tag) const
{
    return findChildWhere([&](const TreeNode *c) { return c->tagEquals(tag) && n-- == 0; });
}

// Children without any content are not counted, even when text is empty.
TreeNode *TreeNode::getNthChildWithContent(int n, const char *text) const
{
    if (!text)
        return nullptr;
    return findChildWhere([&](const TreeNode *c) {
        return c->m_contentKind != kNone && std::strcmp(c->getContent(), text) == 0 && n-- == 0;
    });
}

int TreeNode::depth() const
{
    int d = 0;
    for (const TreeNode *p = getParent(); p; p = p->getParent())
        ++d;
    return d;
}

// A list in a store cannot be resized or freed on its own, so it is copied into a malloc block
// before it changes. The header is copied too, which keeps the document and the store that packed
// entries refer to. On false the list is unchanged.
bool TreeNode::ownChildren()
{
    if (!m_kidsInStore)
        return true;
    const size_t bytes = sizeof(KidsHeader) + static_cast<size_t>(getNumChildren()) * kEntryBytes;
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    if (!block)
        return false;
    std::memcpy(block, m_kids, bytes);
    m_kids = block;
    m_kidsInStore = false;
    kidsHeader()->capacity = kidCount();
    return true;
}

// Sets the capacity exactly, up or down, but not below the number of children and not above 2^28.
bool TreeNode::reserveChildren(int capacity)
{
    if (!ownChildren())
        return false;
    const int count = getNumChildren();
    if (capacity < count || capacity > (1 << 28))
        return false;
    if (m_kids && capacity == kidCapacity())
        return true;
    auto *block = static_cast<unsigned char *>(
        std::realloc(m_kids, sizeof(KidsHeader) + static_cast<size_t>(capacity) * kEntryBytes));
    if (!block)
        return false; // the old list stays as it was
    const bool first = !m_kids;
    m_kids = block;
    kidsHeader()->count = count;
    kidsHeader()->capacity = capacity;
    // A first list must name the document at once, since the children will find it through this
    // header. It has no store because it starts without packed entries.
    if (first) {
        kidsHeader()->doc = docRaw();
        kidsHeader()->store = nullptr;
    }
    return true;
}

// Moves a whole tree under this node. The child must be a root, and not the root of this same
// tree. Everything that can fail comes before the entry is written, so on false the child is still
// its caller's, with its own document.
bool TreeNode::appendChildTree(TreeNode *child)
{
    if (!isValidNode(child) || child == this || child->m_hasParent || !fitsEntry(child))
        return false;
    if (child->m_up && child->m_up == docRaw())
        return false; // the child is this tree's own root
    TreeInfo *childDoc = child->doc();
    TreeInfo *myDoc = doc();
    // Read before the child's record is deleted below. The handles move along: a child document
    // with 2 handles joined to one with 3 gives 5.
    const int moved = childDoc ? childDoc->m_handleCount : 0;
    // The child's nodes may live in its document's stores, which must stay
    // as long as the document the child joins.
    if (childDoc && childDoc->m_storeCount > 0 && (!myDoc || !myDoc->addStoresOf(*childDoc)))
        return false;
    const int count = getNumChildren();
    if (!m_kids || count == kidCapacity() || m_kidsInStore) {
        // Siblings tend to have alike shapes: a first list starts as large as
        // the previous sibling's (capped); a full one grows by half.
        int capacity = count + count / 2 + 4;
        // Without a usable previous sibling the formula above stands: 0 children give room for 4,
        // and 10 give room for 19. A previous sibling with 1000 children gives 256. It is only
        // peeked at, so it stays packed if it was.
        const TreeNode *parent = getParent();
        if (!m_kids && parent && m_index > 0 && m_index <= uint32_t(parent->getNumChildren())) {
            ChildPeek prev(parent, int(m_index) - 1);
            const int had = prev.node() ? prev.node()->getNumChildren() : 0;
            if (had > 0)
                capacity = had < kMaxChildrenHint ? had : kMaxChildrenHint;
        }
        if (!reserveChildren(capacity))
            return false;
    }
    setEntry(count, reinterpret_cast<uintptr_t>(child));
    setKidCount(count + 1);
    if (childDoc)
        delete childDoc; // its root is the child, which the record does not own
    child->m_up = this;
    child->m_hasParent = true;
    child->m_index = static_cast<uint32_t>(count);
    // With m_hasParent set, setDocForSubtree leaves the new parent link in m_up alone and changes
    // only the children lists.
    child->setDocForSubtree(docRaw());
    if (myDoc)
        myDoc->m_handleCount += moved;
    return true;
}

// Makes this node the root of a document of its own, with the stores it may live in and the
// handles that stand in it. Nothing changes when it has no parent or memory is short: whatever can
// fail comes before the entry is taken out.
void TreeNode::detachFromTree()
{
    TreeNode *parent = getParent();
    if (!parent || !parent->m_kids)
        return;
    const int count = parent->getNumChildren();
    const uint64_t me = reinterpret_cast<uintptr_t>(this);
    // m_index is tried first and believed only if the entry there is this node; otherwise the list
    // is searched.
    int index = m_index < uint32_t(count) && parent->entry(int(m_index)) == me ? int(m_index) : -1;
    for (int i = 0; index < 0 && i < count; ++i)
        if (parent->entry(i) == me)
            index = i;
    if (index < 0)
        return;
    TreeInfo *old = doc();
    auto *info = new (std::nothrow) TreeInfo();
    if (!info)
        return;
    // The subtree's nodes may live in the old document's stores.
    if ((old && !info->addStoresOf(*old)) || !parent->ownChildren()) {
        delete info;
        return;
    }
    std::memmove(parent->entryAt(index), parent->entryAt(index + 1), kEntryBytes * size_t(count - index - 1));
    parent->setKidCount(count - 1);
    // The entries after the gap have moved down by one, so their nodes are renumbered. Packed ones
    // store no index and get theirs in unpackChild.
    for (int i = index; i < count - 1; ++i)
        if (const uint64_t e = parent->entry(i); !isPacked(e))
            entryNode(e)->m_index = static_cast<uint32_t>(i);
    m_up = nullptr;
    m_hasParent = false;
    m_index = 0;

    const int refs = sumSubtreeRefs();
    // The handles that left with the subtree may have been the last ones
    // keeping the old tree; a tree that no handle ever held stays its owner's.
    if (old && old->m_handleCount > 0) {
        // With 3 handles on the old document and 2 of them in this subtree, 1 stays and the old
        // tree lives on; with all 3 in the subtree the old tree is deleted. This node is already
        // off its parent's list, so that deletion does not reach it.
        old->m_handleCount -= refs;
        if (old->m_handleCount <= 0) {
            old->m_handleCount = 0;
            if (isValidNode(old->m_root))
                delete old->m_root;
        }
    }
    info->m_root = this;
    info->m_handleCount = refs;
    // m_hasParent is now false, so this also points m_up at the new record.
    setDocForSubtree(info);
}

// Counts the handle on the node and on its document. The node's count goes up even without a valid
// document; the answer tells only whether the document counted it.
bool TreeNode::addRef()
{
    ++m_refCount;
    if (TreeInfo *d = doc()) {
        ++d->m_handleCount;
        return true;
    }
    return false;
}

// Undoes one addRef but deletes nothing, even when the counts reach zero; getDocRefCount and
// deleteTree serve for that. False when a count was already at zero or the record is no longer
// valid.
bool TreeNode::release()
{
    bool docOk = true;
    if (docRaw()) {
        if (TreeInfo *d = doc(); d && d->m_handleCount > 0)
            --d->m_handleCount;
        else
            docOk = false;
    }
    const bool had = m_refCount > 0;
    if (had)
        --m_refCount;
    return docOk && had;
}

int TreeNode::getDocRefCount() const
{
    TreeInfo *d = doc();
    return d ? d->m_handleCount : 0;
}

// Deletes from the root down, so this node is gone as well when the call returns.
void TreeNode::deleteTree()
{
    TreeInfo *d = doc();
    if (d && isValidNode(d->m_root))
        delete d->m_root;
}

// Adds up the handles on this node and everything below it, which detachFromTree moves to the new
// document. The stack is explicit, so a deep tree does not exhaust the call stack.
int TreeNode::sumSubtreeRefs() const
{
    int sum = 0;
    std::vector<const TreeNode *> stack{this};
    while (!stack.empty()) {
        const TreeNode *n = stack.back();
        stack.pop_back();
        sum += n->m_refCount;
        // A packed child is held by no handle and has no children.
        for (int i = 0; i < n->getNumChildren(); ++i)
            if (const uint64_t e = n->entry(i); !isPacked(e))
                stack.push_back(entryNode(e));
    }
    return sum;
}

void TreeNode::setDocForSubtree(TreeInfo *d)
{
    // The top node and every children list name the document.
    if (!m_hasParent)
        m_up = d;
    std::vector<TreeNode *> stack{this};
    while (!stack.empty()) {
        TreeNode *n = stack.back();
        stack.pop_back();
        // A node without a list stores no document pointer below itself; docRaw finds its document
        // through the parent.
        if (!n->m_kids)
            continue;
        n->setKidsDoc(d);
        for (int i = 0; i < n->getNumChildren(); ++i)
            if (const uint64_t e = n->entry(i); !isPacked(e))
                stack.push_back(entryNode(e));
    }
}

// Visits this node, then its descendants level by level, and returns the first that pred accepts.
// With after set, nodes up to and including it are passed over, which lets a search resume: for a
// root with children a and b, where a holds c, the order is root, a, b, c, and after = a starts at
// b. An after outside this subtree finds nothing.
template <class Pred> TreeNode *TreeNode::breadthFirst(const TreeNode *after, Pred pred)
{
    // Children are examined where they stand; only the one found becomes a
    // node of its own, so a search leaves a large document's size alone.
    if (!isValidNode(this))
        return nullptr;
    bool candidate = after == nullptr;
    if (candidate && pred(this))
        return this;
    if (this == after)
        candidate = true;
    _vqQueue withChildren;
    if (getNumChildren() > 0)
        withChildren.push(this);
    while (withChildren.hasObjects()) {
        auto *p = static_cast<TreeNode *>(withChildren.pop());
        for (int i = 0; i < p->getNumChildren(); ++i) {
            ChildPeek c(p, i);
            TreeNode *n = c.node();
            if (!n)
                continue;
            if (candidate && pred(n))
                return c.isPacked() ? p->unpackChild(i) : n;
            if (n == after)
                candidate = true;
            // A packed child has no children, so a peek's temporary view does not get into the
            // queue, where it would outlive the peek.
            if (n->getNumChildren() > 0)
                withChildren.push(n);
        }
    }
    return nullptr;
}

// A null tag finds nothing here, whereas tagEquals takes null for the empty name. Comparing the
// first characters spares the strcmp call when they differ.
TreeNode *TreeNode::searchForTag(const TreeNode *after, const char *tag)
{
    if (!tag)
        return nullptr;
    return breadthFirst(after, [tag](TreeNode *n) {
        const char *t = n->getTag();
        return t[0] == tag[0] && std::strcmp(t, tag) == 0;
    });
}

TreeNode *TreeNode::searchForContent(const TreeNode *after, const char *tag, const char *pattern)
{
    if (!tag)
        return nullptr;
    return breadthFirst(after, [tag, pattern](TreeNode *n) {
        return n->tagEquals(tag) && wildcardMatch(n->getContent(), pattern ? pattern : "", true);
    });
}

TreeNode *TreeNode::searchForAttribute(const TreeNode *after, const char *tag, const char *attrName,
                                       const char *pattern)
{
    if (!tag)
        return nullptr;
    return breadthFirst(after, [tag, attrName, pattern](TreeNode *n) {
        return n->tagEquals(tag) && n->attrMatches(attrName, pattern);
    });
}

// Uses breadthFirst as a plain visitor: the predicate answers false each time, so every node is
// visited and none is unpacked. The pieces are therefore joined level by level, not in document
// order.
void TreeNode::accumulateBase64(DataBuffer &out, ExtPtrArray *sideList)
{
    breadthFirst(nullptr, [&out, sideList](TreeNode *n) {
        if (!n->hasContent())
            return false;
        StringBuffer src;
        // A short content with src="ext" is not data but an index into sideList; "3" appends the
        // element at index 3, and a null element adds nothing. Without a sideList such content is
        // decoded like any other.
        if (n->getContentLength() <= 7 && sideList && n->getAttribute("src", src) && src.equals("ext")) {
            auto *db = static_cast<DataBuffer *>(sideList->elementAt(n->getContentInt()));
            if (db)
                out.appendDb(*db);
        } else {
            out.appendEncoded(n->getContent(), "base64");
        }
        return false;
    });
}

// The text belongs to the document record, so any node of the tree will do. Null or empty text
// removes the present one, and a node without a valid document ignores the call.
void TreeNode::setDoctypeText(const char *text)
{
    TreeInfo *d = doc();
    if (!d)
        return;
    delete d->m_doctypeText;
    d->m_doctypeText = text && *text ? StringBuffer::createNewSB(text) : nullptr;
}

void TreeNode::setPiText(const char *text)
{
    TreeInfo *d = doc();
    if (!d)
        return;
    delete d->m_piText;
    d->m_piText = text && *text ? StringBuffer::createNewSB(text) : nullptr;
}

// False when the document has no declaration as well as when the declaration has no such
// attribute.
bool TreeNode::getEncoding(StringBuffer &out) const
{
    TreeInfo *d = doc();
    return d && isValidNode(d->m_declaration) && d->m_declaration->getAttribute("encoding", out);
}

bool TreeNode::getStandalone(StringBuffer &out) const
{
    TreeInfo *d = doc();
    return d && isValidNode(d->m_declaration) && d->m_declaration->getAttribute("standalone", out);
}

void TreeNode::setEncoding(const char *name)
{
    TreeInfo *d = doc();
    if (!d)
        return;
    // A document without a declaration gets one, with its version added before the encoding. It is
    // a root with a record of its own, and the document's record deletes it.
    if (!isValidNode(d->m_declaration)) {
        d->m_declaration = createRoot("xml");
        if (!d->m_declaration)
            return;
        d->m_declaration->addAttribute("version", "1.0");
    }
    d->m_declaration->removeAttribute("encoding");
    d->m_declaration->addAttribute("encoding", name);
}

void TreeNode::ensureEncoding(const char *name)
{
    StringBuffer enc;
    if (!getEncoding(enc))
        setEncoding(name);
}

// Takes over decl in every case, deleting it at once when there is no document to hold it. Null
// removes the present declaration, and passing the present one again keeps it.
void TreeNode::setDeclaration(TreeNode *decl)
{
    TreeInfo *d = doc();
    if (!d) {
        delete decl;
        return;
    }
    if (d->m_declaration != decl && isValidNode(d->m_declaration))
        delete d->m_declaration;
    d->m_declaration = decl;
}

void TreeNode::addStyleSheet(TreeNode *sheet)
{
    TreeInfo *d = doc();
    if (!d || !isValidNode(sheet) || sheet->m_hasParent || sheet == d->m_lastStyleSheet || sheet == d->m_styleSheets) {
        delete sheet;
        return;
    }
    // The first sheet has its own field and only later ones need the array; both keep the order of
    // the calls.
    if (!d->m_styleSheets) {
        d->m_styleSheets = sheet;
    } else {
        const int n = d->m_moreSheetCount;
        // No capacity is stored, as it follows from the count: room grows to 1, 2, 4 and 8 when
        // the count is 0, 1, 2 and 4, and a count of 3 still has a free slot.
        if ((n & (n - 1)) == 0) { // full at each power of two
            const size_t room = n ? size_t(n) * 2 : 1;
            auto *grown = static_cast<TreeNode **>(std::realloc(d->m_moreSheets, sizeof(TreeNode *) * room));
            if (!grown) {
                delete sheet;
                return;
            }
            d->m_moreSheets = grown;
        }
        d->m_moreSheets[d->m_moreSheetCount++] = sheet;
    }
    d->m_lastStyleSheet = sheet;
}

// Builds a node in the store, or in the memory of spare, which must itself lie in a store.
// entryFor empties a child that it packs, so such a child can serve as the spare. Spare's node is
// ended in either case, even when null comes back.
TreeNode *XmlTreeBuilder::newNode(TreeStore &store, const char *name, TreeNode *spare)
{
    void *at = spare;
    if (spare)
        spare->~TreeNode();
    else if (!(at = store.allocate(sizeof(TreeNode))))
        return nullptr;
    auto *n = new (at) TreeNode();
    // Set before anything can fail, so that delete runs the destructor but does not try to free
    // store memory.
    n->m_inStore = true;
    if (!TreeNode::fitsEntry(n) || !n->setTag(name)) {
        delete n;
        return nullptr;
    }
    return n;
}

// Sets only the child's side of the link; the entry in the parent's list is written separately,
// and index must be its position there.
void XmlTreeBuilder::link(TreeNode *parent, TreeNode *child, uint32_t index)
{
    child->m_up = parent;
    child->m_hasParent = true;
    child->m_index = index;
}

// Gives the entry that stands for child in its parent's list. A leaf is packed if it has no CDATA
// mark and no handles, its name number is small enough, and it has borrowed text or borrowed
// attributes but not both. Otherwise the entry is the node's address and the node must stay.
uint64_t XmlTreeBuilder::entryFor(TreeNode *child, const TreeStore &store, bool &packed)
{
    packed = false;
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(child));
    if (child->m_kids || child->m_cdata || child->m_refCount || child->m_tagId >= TreeNode::kPackedTagLimit)
        return self;
    unsigned char *attrs = child->m_attrs.borrowedBlock();
    const bool ownAttrs = !attrs && child->m_attrs.getNumAttributes() > 0;
    uint64_t kind = TreeNode::kPackedBare;
    const char *at = nullptr;
    if (ownAttrs || (attrs && child->m_contentKind != TreeNode::kNone))
        return self;
    if (child->m_contentKind == TreeNode::kBorrowed) {
        kind = TreeNode::kPackedText;
        at = static_cast<const char *>(child->m_content);
    } else if (child->m_contentKind != TreeNode::kNone) {
        return self;
    } else if (attrs) {
        kind = TreeNode::kPackedAttrs;
        at = reinterpret_cast<const char *>(attrs);
    }
    uint64_t offset = 0;
    if (at) {
        // The entry stores an offset into the store's text instead of an address, so data from
        // elsewhere or 2^31 bytes or more into it cannot be packed.
        if (at < store.text() || static_cast<uint64_t>(at - store.text()) >= (uint64_t(1) << 31))
            return self;
        offset = static_cast<uint64_t>(at - store.text());
    }
    // Bit 0 marks a packed entry and is clear in an aligned node address. Bits 1 and 2 hold the
    // kind, bits 3 to 16 the name number, and the offset starts at bit 17: name 5 adds 5 << 3 =
    // 40, and offset 100 adds 100 << 17 = 13107200.
    const uint64_t e = 1u | kind << 1 | uint64_t(child->m_tagId) << 3 | offset << 17;
    // The node gives up what the entry now holds, name reference included.
    child->m_tagId = 0;
    child->m_content = nullptr;
    child->m_contentKind = TreeNode::kNone;
    child->m_attrs.setBorrowedBlock(nullptr);
    packed = true;
    return e;
}

// The block must hold a header followed by count entries, and parent must not have a list yet,
// since an old one is not freed. Capacity equals count, so the next append makes a new block. The
// store is the one whose text the packed offsets count from.
void XmlTreeBuilder::setList(TreeNode *parent, unsigned char *block, bool inStore, int count, TreeInfo *doc,
                             TreeStore *store)
{
    auto *h = reinterpret_cast<TreeNode::KidsHeader *>(block);
    h->count = count;
    h->capacity = count;
    h->doc = doc;
    h->store = store;
    parent->m_kids = block;
    parent->m_kidsInStore = inStore;
}

// Gives up entries that have not become part of a list: packed ones release their name, and nodes
// are deleted with all below them. The memory of the entries themselves stays the caller's.
void XmlTreeBuilder::dropEntries(const unsigned char *entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint64_t e = TreeNode::readEntry(entries + i * kEntryBytes);
        if (TreeNode::isPacked(e))
            xmlnames::release(TreeNode::packedTag(e));
        else if (TreeNode *n = TreeNode::entryNode(e); TreeNode::isValidNode(n))
            delete n;
    }
}

// Makes top the root of a new document that keeps the store alive. Children lists already made are
// not updated here. On false top is unchanged and still the caller's.
bool XmlTreeBuilder::setDocument(TreeNode *top, TreeStore &store)
{
    auto *info = new (std::nothrow) TreeInfo();
    if (!info)
        return false;
    if (!info->addStore(&store)) {
        delete info;
        return false;
    }
    info->m_root = top;
    top->m_up = info;
    top->m_hasParent = false;
    return true;
}

// The text must end with a NUL, stay in place as long as the node uses it and be writable, since
// trimContent cuts it where it stands.
void XmlTreeBuilder::borrowContent(TreeNode *node, char *text)
{
    node->removeContent();
    node->m_content = text;
    node->m_contentKind = TreeNode::kBorrowed;
}

bool XmlTreeBuilder::adoptAttributes(TreeNode *node, unsigned char *region, size_t regionSize,
                                     const unsigned char *entries, uint32_t used)
{
    return node->m_attrs.adoptPacked(region, regionSize, entries, used);
}

// Unlike TreeNode::hasContent, this is also true for content that is present but empty.
bool XmlTreeBuilder::hasContent(const TreeNode *node)
{
    return node->m_contentKind != TreeNode::kNone;
}
