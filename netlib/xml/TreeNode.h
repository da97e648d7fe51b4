// TreeNode and TreeInfo: the library's XML document tree.
//
// What callers must know:
// - Every node of a tree points to one TreeInfo (root, XML declaration,
//   style-sheet instructions, DOCTYPE and other instruction texts, handle
//   count). The root owns its TreeInfo; deleting the root deletes the tree.
// - Only roots and detached subtrees are deleted: a node never unlinks itself.
// - Reference counts belong to the XML handles (ClsXml): each handle holds one
//   reference on the node it stands on, and the document's handle count is the
//   sum over its nodes. The handle that releases the last one deletes the tree.
// - Content is stored unescaped; the writer escapes it. Texts are UTF-8 by
//   convention and compared byte for byte.
// - Tree walks (deletion, searches, counting, writing) use explicit stacks or
//   queues, so the depth of a tree never exhausts the call stack.
// - A tree has no lock; the handles' locks do not serialise two handles on
//   one document.
// - Storage is compact, since a large document has a node per element: names
//   are shared (NameTable), and a node's attributes, its children list and
//   (once the element is complete) its content are one block each. A parsed
//   element that holds only a name and one text, or only a name and its
//   attributes, is no node at all until it is asked for: six bytes of its
//   parent's children list say all it holds (see KidsHeader). Asked for, it
//   becomes a node for good, at one address from then on.
// - A parsed document keeps the text it was read from (TreeStore): its nodes,
//   their children lists, contents and attributes live in that text and in
//   blocks allocated beside it, not in allocations of their own. A node
//   changed later gets blocks of its own; a subtree moved into another
//   document takes its stores along, so they stay until every document that
//   may point into them is gone.
#pragma once
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/xml/AttributeSet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class TreeNode;

// The memory behind a parsed document: the text it was read from (decoded in
// place) and blocks handed out from large chunks, all freed at once with the
// last reference.
class TreeStore {
public:
    // Takes the malloc'd text (may be null); null when memory is short (the
    // text is then freed).
    static TreeStore *create(char *text);
    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // size bytes aligned for a pointer; null when memory ran out.
    void *allocate(size_t size);
    // Takes over a region mapped with mmap, unmapped with the store; false
    // (the region still the caller's) when memory ran out.
    bool adoptMapping(void *at, size_t size);
    char *text() const { return m_text; }

private:
    struct Chunk {
        Chunk *next;
        size_t used;
        size_t size;
    };
    TreeStore() = default;
    ~TreeStore();
    std::atomic<int> m_refs{1};
    char *m_text = nullptr;
    Chunk *m_chunks = nullptr;
    size_t m_nextChunk = 64 * 1024;
    struct Mapping {
        void *at;
        size_t size;
    };
    Mapping *m_mappings = nullptr;
    int m_mappingCount = 0;
};

class TreeInfo : public TesvarnObject {
public:
    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;

    TreeInfo() = default;
    // Deletes the declaration, the style-sheet nodes and the texts, never the root.
    ~TreeInfo() override;
    TreeInfo(const TreeInfo &) = delete;
    TreeInfo &operator=(const TreeInfo &) = delete;

    bool isValid() const { return m_valid == kAlive; }

    uint8_t m_valid = kAlive;
    TreeNode *m_root = nullptr;
    TreeNode *m_declaration = nullptr;
    // Owned, in document order, chained by their sibling links.
    TreeNode *m_styleSheets = nullptr;
    TreeNode *m_lastStyleSheet = nullptr;
    StringBuffer *m_piText = nullptr;
    StringBuffer *m_doctypeText = nullptr;
    int m_handleCount = 0;

    // A further reference to store; false when memory ran out.
    bool addStore(TreeStore *store);
    // References to every store of other; false (nothing added) when memory ran out.
    bool addStoresOf(const TreeInfo &other);
    // Style sheets after the first, in document order.
    TreeNode **m_moreSheets = nullptr;
    int m_moreSheetCount = 0;
    TreeStore **m_stores = nullptr;
    int m_storeCount = 0;
};

class XmlTreeBuilder;

// Not a TesvarnObject: no container holds nodes, and a large tree has one
// per element, so the virtual table and serial number would be pure weight.
class TreeNode {
public:
    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;

    TreeNode(const char *tag, const char *content);
    ~TreeNode();
    // A node in a store's memory is destroyed, never freed on its own.
    void operator delete(TreeNode *node, std::destroying_delete_t);
    static void *operator new(size_t size) { return ::operator new(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return ::operator new(size, std::nothrow); }
    static void *operator new(size_t, void *at) noexcept { return at; }
    TreeNode(const TreeNode &) = delete;
    TreeNode &operator=(const TreeNode &) = delete;

    // A node with its own new document; null when memory is short.
    static TreeNode *createRoot(const char *tag);
    // createRoot without a parent, else a new last child of the parent.
    static TreeNode *createChild(TreeNode *parent, const char *tag);

    static bool isValidNode(const TreeNode *n) { return n && n->m_valid == kAlive; }
    bool isValid() const { return m_valid == kAlive; }
    // The document when it is valid, else null.
    TreeInfo *doc() const;

    // Tag and content.
    const char *getTag() const;
    // Characters that cannot stand in a name are dropped. False when memory
    // ran out (the tag is then unchanged).
    bool setTag(const char *tag);
    bool tagEquals(const char *tag) const;
    // Content is held as a text buffer while it grows (contentSb,
    // getOrCreateContent) and as one exactly sized block once the element is
    // complete (compact, setContent); either way an element may hold an empty
    // content, which the writer lays out differently from none.
    const char *getContent() const;
    int getContentLength() const;
    int getContentInt() const;
    bool hasContent() const;
    // The content as a text buffer, made one from the block if need be; null
    // when there is none (or memory ran out making it).
    StringBuffer *contentSb() const;
    void setContent(const char *text);
    StringBuffer *getOrCreateContent();
    void removeContent();
    // Gives back the spare room of the content and the attribute and children lists.
    void compact();
    bool isCdata() const { return m_cdata; }
    void setCdata(bool on) { m_cdata = on; }
    // Leading and trailing whitespace off the content; none left: no content.
    void trimContent();

    // Attributes.
    bool addAttribute(const char *name, const char *value); // false when memory ran out
    // The name an attribute is stored under: characters that cannot stand in
    // a name dropped, and an 'A' before a start that would read as a number.
    // False when nothing is left.
    static bool cleanAttributeName(const char *name, StringBuffer &clean);
    void updateAttribute(const char *name, const char *value);
    void removeAttribute(const char *name);
    bool getAttribute(const char *name, StringBuffer &out) const;
    bool hasAttrWithValue(const char *name, const char *value) const;
    bool attrMatches(const char *name, const char *pattern) const;
    const AttributeSet *attributes() const { return &m_attrs; }

    // Children and navigation.
    int getNumChildren() const { return m_kids ? kidCount() : 0; }
    // An element once given children keeps a (possibly empty) list; the
    // writer lays such an element out as a parent.
    bool hasChildrenList() const { return m_kids != nullptr; }
    // Child slots reserved (the reader trims them when an element closes).
    int getChildrenCapacity() const { return m_kids ? kidCapacity() : 0; }
    TreeNode *getChild(int index) const;
    TreeNode *getFirstChild() const { return getChild(0); }
    TreeNode *getParent() const { return m_hasParent ? static_cast<TreeNode *>(m_up) : nullptr; }
    TreeNode *getNextSibling() const;
    TreeNode *getPrevSibling() const;
    TreeNode *getRoot() const;
    TreeNode *findChild(const char *tag) const;
    bool hasChildWithTag(const char *tag) const { return findChild(tag) != nullptr; }
    TreeNode *findChildWithAttrMatch(const char *tag, const char *attrName, const char *pattern) const;
    TreeNode *getNthChildWithTag(int n, const char *tag) const;
    TreeNode *getNthChildWithContent(int n, const char *text) const;
    // The number of ancestors.
    int depth() const;

    // Moving subtrees.
    bool appendChildTree(TreeNode *child);
    void detachFromTree();

    // Reference counting.
    bool addRef();
    bool release();
    int getRefCount() const { return m_refCount; }
    int getDocRefCount() const;
    void deleteTree();
    int sumSubtreeRefs() const;
    void setDocForSubtree(TreeInfo *doc);

    // Breadth-first searches from this node (this node first). With after
    // given, candidates start with the node examined after it.
    TreeNode *searchForTag(const TreeNode *after, const char *tag);
    TreeNode *searchForContent(const TreeNode *after, const char *tag, const char *pattern);
    TreeNode *searchForAttribute(const TreeNode *after, const char *tag, const char *attrName,
                                 const char *pattern);
    // Appends the base64-decoded content of every node of the subtree; a node
    // with src="ext" and a short numeric content appends that element of sideList.
    void accumulateBase64(DataBuffer &out, ExtPtrArray *sideList);

    // Document-level values.
    void setDoctypeText(const char *text);
    void setPiText(const char *text);
    bool getEncoding(StringBuffer &out) const;
    bool getStandalone(StringBuffer &out) const;
    void setEncoding(const char *name);
    void ensureEncoding(const char *name);
    // Gives the document a declaration node (owned from then on).
    void setDeclaration(TreeNode *decl);
    // Adds a style-sheet node to the document (owned from then on).
    void addStyleSheet(TreeNode *sheet);

    // Writing (the library's fixed layout: CR LF, four blanks per level).
    void writeXml(StringBuffer &out, int index, int depth);
    bool writeOpenTag(StringBuffer &out, int depth);
    bool writeContent(StringBuffer &out);
    void writeCloseTag(StringBuffer &out, int depth);
    void writeStylesheets(StringBuffer &out);

private:
    friend class XmlTreeBuilder;
    enum ContentKind : uint8_t { kNone, kBorrowed, kBlock, kGrowing };
    TreeNode() = default;
    template <class Pred> TreeNode *breadthFirst(const TreeNode *after, Pred pred);

    // A children list is one block: the header, then six bytes per child.
    // An entry is the child node's address (even), or, for a child the
    // reader found holding nothing but a name and either one text or its
    // attributes, the child itself packed (odd): what it holds, the number
    // of its name, and where its text or attribute block stands in the
    // store's text. In a document of tiny elements ("<a/>") such an entry
    // is nearly all a child costs. A packed child becomes a node of its own
    // the first time its address is asked for (getChild and the like);
    // searches and the writer read it where it stands.
    struct KidsHeader {
        int32_t count;
        int32_t capacity;
        TreeInfo *doc;     // so that a node finds its document through its parent in one step
        TreeStore *store;  // whose text packed entries point into; null when none
    };
    static constexpr size_t kEntryBytes = 6;
    static constexpr uint32_t kPackedTagLimit = 1u << 14;
    enum PackedKind : uint8_t { kPackedBare, kPackedText, kPackedAttrs };
    static uint64_t readEntry(const unsigned char *at)
    {
        uint64_t e = 0;
        for (size_t i = 0; i < kEntryBytes; ++i)
            e |= uint64_t(at[i]) << (8 * i);
        return e;
    }
    static void writeEntry(unsigned char *at, uint64_t e)
    {
        for (size_t i = 0; i < kEntryBytes; ++i)
            at[i] = static_cast<unsigned char>(e >> (8 * i));
    }
    static bool isPacked(uint64_t e) { return e & 1u; }
    static uint32_t packedTag(uint64_t e) { return static_cast<uint32_t>(e >> 3) & (kPackedTagLimit - 1); }
    // Whether the node's address fits an entry (it always does where user
    // addresses have 48 bits).
    static bool fitsEntry(const TreeNode *n) { return (reinterpret_cast<uintptr_t>(n) >> 48) == 0; }
    KidsHeader *kidsHeader() const { return reinterpret_cast<KidsHeader *>(m_kids); }
    TreeInfo *kidsDoc() const { return kidsHeader()->doc; }
    void setKidsDoc(TreeInfo *d) { kidsHeader()->doc = d; }
    // The document, valid or not.
    TreeInfo *docRaw() const;
    int kidCount() const { return kidsHeader()->count; }
    int kidCapacity() const { return kidsHeader()->capacity; }
    void setKidCount(int n) { kidsHeader()->count = n; }
    unsigned char *entryAt(int i) const { return m_kids + sizeof(KidsHeader) + size_t(i) * kEntryBytes; }
    uint64_t entry(int i) const { return readEntry(entryAt(i)); }
    void setEntry(int i, uint64_t e) { writeEntry(entryAt(i), e); }
    // The node an unpacked entry names.
    static TreeNode *entryNode(uint64_t e) { return reinterpret_cast<TreeNode *>(static_cast<uintptr_t>(e)); }
    // Fills a node made by the default constructor from a packed entry of a
    // list whose texts lie in store; the entry's name reference becomes the node's.
    void takePacked(uint64_t e, const TreeStore *store);
    // The child at index as a node of its own (made from its packed entry
    // the first time); null when memory ran out.
    TreeNode *unpackChild(int index) const;
    // Room for at least capacity children (capacity >= count); false when memory ran out.
    bool reserveChildren(int capacity);
    StringBuffer *growingContent() const
    {
        return m_contentKind == kGrowing ? static_cast<StringBuffer *>(m_content) : nullptr;
    }
    // A children list in a store's memory becomes one of the node's own.
    bool ownChildren();
    // The content as one exact block; false (nothing changed) when memory ran out.
    bool packContent(const char *text, int length);

    // A child read where it stands: the node itself, or a stand-in filled in
    // from its packed entry, valid while this object lives and never to be
    // kept or changed.
    class ChildPeek;
    // The first child that pred accepts (read where it stands), as a node of
    // its own; null when none.
    template <class Pred> TreeNode *findChildWhere(Pred pred) const;

    // Fields ordered so that no padding is left: a large tree has a node per
    // element, and six words are what one costs.
    uint8_t m_valid = kAlive;
    bool m_cdata : 1 = false;
    bool m_hasParent : 1 = false; // m_up is the parent, else the document (or null)
    bool m_inStore : 1 = false;   // the node lives in a store's memory
    bool m_kidsInStore : 1 = false;
    // kBorrowed: NUL-terminated text in a store; kBlock: a malloc'd block of
    // a 32-bit length, the text and a NUL; kGrowing: a StringBuffer.
    mutable uint8_t m_contentKind : 2 = kNone;
    int m_refCount = 0;
    uint32_t m_tagId = 0;  // shared with equal names (NameTable)
    uint32_t m_index = 0;  // place in the parent's children list
    AttributeSet m_attrs; // one pointer: its block, null without attributes
    mutable void *m_content = nullptr;
    unsigned char *m_kids = nullptr; // null: no children list
    void *m_up = nullptr;        // the parent, or the document of a top node
};

class TreeNode::ChildPeek {
public:
    ChildPeek(const TreeNode *parent, int index);
    ~ChildPeek() { m_view.m_tagId = 0; } // the name reference stays the entry's
    ChildPeek(const ChildPeek &) = delete;
    ChildPeek &operator=(const ChildPeek &) = delete;
    TreeNode *node() const { return m_node; }
    bool isPacked() const { return m_node == &m_view; }

private:
    TreeNode m_view;
    TreeNode *m_node;
};

// What the reader uses to lay a parsed tree into a store.
class XmlTreeBuilder {
public:
    // Bytes of a children list's header and of each entry after it.
    static constexpr size_t kListHeader = sizeof(TreeNode::KidsHeader);
    static constexpr size_t kEntryBytes = TreeNode::kEntryBytes;
    // A node in the store's memory with the given name, made over spare when
    // given (a node packed away earlier); null when memory ran out.
    static TreeNode *newNode(TreeStore &store, const char *name, TreeNode *spare);
    // The child's parent (its place among the children is given when it is complete).
    static void link(TreeNode *parent, TreeNode *child, uint32_t index);
    // A complete child as an entry of its parent's list: packed when it holds
    // no more than a packed entry can say (the node is then left empty, to be
    // reused through newNode), else its address.
    static uint64_t entryFor(TreeNode *child, const TreeStore &store, bool &packed);
    // The parent's children list: a block of kListHeader bytes, then count
    // entries; in the store's memory, or else a malloc'd block the node takes over.
    static void setList(TreeNode *parent, unsigned char *block, bool inStore, int count, TreeInfo *doc,
                        TreeStore *store);
    // The entries of a block built for setList that never became a list: the
    // nodes deleted, the names released.
    static void dropEntries(const unsigned char *entries, size_t count);
    // A document of its own for a top node, holding the store; false when memory ran out.
    static bool setDocument(TreeNode *top, TreeStore &store);
    // Content that is NUL-terminated text inside the store.
    static void borrowContent(TreeNode *node, char *text);
    static bool adoptAttributes(TreeNode *node, unsigned char *region, size_t regionSize,
                                const unsigned char *entries, uint32_t used);
    static bool hasContent(const TreeNode *node);
};
