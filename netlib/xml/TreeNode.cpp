#include "netlib/xml/TreeNode.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/vqQueue.h"
#include "netlib/xml/NameTable.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Siblings tend to have alike shapes, so a new children list starts as large
// as the previous sibling's; the cap keeps one huge element from making every
// later sibling reserve as much.
constexpr int kMaxChildrenHint = 256;

bool sameText(const char *a, const char *b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}
} // namespace

TreeInfo::~TreeInfo()
{
    m_valid = kDead;
    delete m_doctypeText;
    delete m_piText;
    if (TreeNode::isValidNode(m_declaration))
        delete m_declaration;
    for (TreeNode *n = m_styleSheets; TreeNode::isValidNode(n);) {
        TreeNode *next = n->getNextSibling();
        delete n;
        n = next;
    }
    m_styleSheets = m_lastStyleSheet = nullptr;
}

TreeNode::TreeNode(const char *tag, const char *content)
{
    if (tag && *tag)
        setTag(tag);
    if (content && *content)
        setContent(content);
}

TreeNode::~TreeNode()
{
    m_valid = kDead;
    xmlnames::release(m_tag);
    removeContent();
    // Children are taken off their lists before they are deleted, so each
    // deletion is shallow and a deep tree never recurses. The walk goes down
    // the tree's own parent links rather than an explicit stack: deleting
    // must not allocate, since it is what frees memory when memory ran out.
    TreeNode *n = this;
    while (n) {
        TreeNode *child = n->popChild();
        if (child) {
            if (isValidNode(child)) {
                child->m_parent = n; // the way back up
                n = child;
            }
            continue;
        }
        std::free(n->m_kids);
        n->m_kids = nullptr;
        if (n == this)
            break;
        TreeNode *up = n->m_parent;
        n->m_doc = nullptr; // only a root deletes its document
        delete n;
        n = up;
    }
    m_parent = m_next = m_prev = nullptr;
    m_refCount = 0;
    if (m_doc && m_doc->isValid() && m_doc->m_root == this)
        delete m_doc;
    m_doc = nullptr;
}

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
    n->m_doc = info;
    return n;
}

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
bool nameChar(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' ||
           c == '-' || c == '.' || c == ':' || c == '_';
}
} // namespace

bool TreeNode::setTag(const char *tag)
{
    if (!tag)
        tag = "";
    size_t n = 0;
    while (tag[n] && nameChar(static_cast<unsigned char>(tag[n])))
        ++n;
    const char *name = nullptr;
    if (!tag[n]) {
        name = xmlnames::acquire(tag, n);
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
    xmlnames::release(m_tag);
    m_tag = name;
    return true;
}

bool TreeNode::tagEquals(const char *tag) const
{
    return sameText(getTag(), tag);
}

const char *TreeNode::getContent() const
{
    if (!m_content)
        return "";
    return m_packed ? static_cast<const char *>(m_content) + sizeof(int) : growingContent()->getString();
}

int TreeNode::getContentLength() const
{
    if (!m_content)
        return 0;
    if (!m_packed)
        return growingContent()->getLength();
    int n;
    std::memcpy(&n, m_content, sizeof n);
    return n;
}

int TreeNode::getContentInt() const
{
    const StringBuffer *sb = contentSb();
    return sb ? sb->intValue() : 0;
}

bool TreeNode::packContent(const char *text, int length)
{
    auto *block = static_cast<char *>(std::malloc(sizeof(int) + static_cast<size_t>(length) + 1));
    if (!block)
        return false;
    std::memcpy(block, &length, sizeof length);
    if (length)
        std::memcpy(block + sizeof(int), text, static_cast<size_t>(length));
    block[sizeof(int) + static_cast<size_t>(length)] = '\0';
    removeContent();
    m_content = block;
    m_packed = true;
    return true;
}

StringBuffer *TreeNode::contentSb() const
{
    if (!m_content || !m_packed)
        return static_cast<StringBuffer *>(m_content);
    StringBuffer *sb = StringBuffer::createNewSB(120u);
    if (!sb || !sb->appendN(getContent(), getContentLength())) {
        delete sb;
        return nullptr;
    }
    std::free(m_content);
    m_content = sb;
    m_packed = false;
    return sb;
}

void TreeNode::setContent(const char *text)
{
    if (!text) {
        if (!m_content)
            return;
        if (m_packed)
            packContent("", 0);
        else
            growingContent()->clear();
        return;
    }
    const size_t n = std::strlen(text);
    if (n < 0x7fffffffu)
        packContent(text, static_cast<int>(n));
}

void TreeNode::compact()
{
    // Growth steps of a few hundred bytes per text are right while text is
    // appended, and most of a large tree once it is not: the reader calls
    // this when an element is complete.
    if (StringBuffer *sb = growingContent(); sb && m_content)
        packContent(sb->getString(), sb->getLength()); // a failed pack keeps the buffer
    m_attrs.compact();
    if (m_kids && kidCapacity() > kidCount())
        reserveChildren(kidCount()); // a failed shrink keeps the larger list
}

StringBuffer *TreeNode::getOrCreateContent()
{
    if (!m_content)
        m_content = StringBuffer::createNewSB(120u);
    return contentSb();
}

void TreeNode::removeContent()
{
    if (m_packed)
        std::free(m_content);
    else
        delete static_cast<StringBuffer *>(m_content);
    m_content = nullptr;
    m_packed = false;
}

bool TreeNode::addAttribute(const char *name, const char *value)
{
    if (!name || !*name)
        return true;
    StringBuffer clean(name);
    clean.removeInvalidNameChars();
    // The cleaned name is what gets written, so it is the one that must not
    // start like a number ("%1" would otherwise become "1", and "A1" when read back).
    const char c = clean.charAt(0);
    if ((c >= '0' && c <= '9') || c == '-' || c == '.')
        clean.prepend("A");
    if (clean.isEmpty())
        return true;
    return m_attrs.addAttribute(clean.getString(), value);
}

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

TreeNode *TreeNode::getChild(int index) const
{
    return index >= 0 && index < getNumChildren() ? kids()[index] : nullptr;
}

TreeNode *TreeNode::getRoot() const
{
    TreeInfo *d = doc();
    return d ? d->m_root : nullptr;
}

TreeNode *TreeNode::findChild(const char *tag) const
{
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagEquals(tag))
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::findChildWithAttrMatch(const char *tag, const char *attrName, const char *pattern) const
{
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagEquals(tag) && c->attrMatches(attrName, pattern))
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::getNthChildWithTag(int n, const char *tag) const
{
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagEquals(tag) && n-- == 0)
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::getNthChildWithContent(int n, const char *text) const
{
    if (!text)
        return nullptr;
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode *c = getChild(i);
        if (c && c->m_content && std::strcmp(c->getContent(), text) == 0 && n-- == 0)
            return c;
    }
    return nullptr;
}

int TreeNode::depth() const
{
    int d = 0;
    for (const TreeNode *p = m_parent; p; p = p->m_parent)
        ++d;
    return d;
}

TreeNode *TreeNode::popChild()
{
    const int n = getNumChildren();
    if (n == 0)
        return nullptr;
    setKidCount(n - 1);
    return kids()[n - 1];
}

bool TreeNode::reserveChildren(int capacity)
{
    const int count = getNumChildren();
    if (capacity < count || capacity > (1 << 28))
        return false;
    if (m_kids && capacity == kidCapacity())
        return true;
    auto *block = static_cast<TreeNode **>(
        std::realloc(m_kids, sizeof(TreeNode *) * (static_cast<size_t>(capacity) + kKidHeader)));
    if (!block)
        return false; // the old list stays as it was
    m_kids = block;
    reinterpret_cast<int *>(m_kids)[0] = count;
    reinterpret_cast<int *>(m_kids)[1] = capacity;
    return true;
}

bool TreeNode::appendChildTree(TreeNode *child)
{
    if (!isValidNode(child) || child == this || child->m_parent)
        return false;
    TreeInfo *childDoc = child->doc();
    const int moved = childDoc ? childDoc->m_handleCount : 0;
    if (child->m_doc && child->m_doc == m_doc)
        return false;
    const int count = getNumChildren();
    if (!m_kids || count == kidCapacity()) {
        // Siblings tend to have alike shapes: a first list starts as large as
        // the previous sibling's (capped); a full one grows by half.
        int capacity = count + count / 2 + 4;
        if (!m_kids && m_prev && m_prev->getNumChildren() > 0)
            capacity = m_prev->getNumChildren() < kMaxChildrenHint ? m_prev->getNumChildren() : kMaxChildrenHint;
        if (!reserveChildren(capacity))
            return false;
    }
    kids()[count] = child;
    setKidCount(count + 1);
    if (childDoc)
        delete childDoc; // its root is the child, which the record does not own
    child->m_doc = nullptr;
    TreeNode *last = getNumChildren() >= 2 ? getChild(getNumChildren() - 2) : nullptr;
    if (last)
        last->m_next = child;
    child->m_prev = last;
    child->m_next = nullptr;
    child->m_parent = this;
    child->setDocForSubtree(m_doc);
    if (TreeInfo *d = doc())
        d->m_handleCount += moved;
    return true;
}

void TreeNode::detachFromTree()
{
    TreeNode *parent = m_parent;
    if (!parent || !parent->m_kids)
        return;
    int index = -1;
    const int count = parent->getNumChildren();
    for (int i = 0; i < count; ++i)
        if (parent->kids()[i] == this) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    auto *info = new (std::nothrow) TreeInfo();
    if (!info)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    std::memmove(parent->kids() + index, parent->kids() + index + 1, sizeof(TreeNode *) * size_t(count - index - 1));
    parent->setKidCount(count - 1);
    m_parent = nullptr;

    const int refs = sumSubtreeRefs();
    // The handles that left with the subtree may have been the last ones
    // keeping the old tree; a tree that no handle ever held stays its owner's.
    if (TreeInfo *old = doc(); old && old->m_handleCount > 0) {
        old->m_handleCount -= refs;
        if (old->m_handleCount <= 0) {
            old->m_handleCount = 0;
            if (isValidNode(old->m_root))
                delete old->m_root;
        }
    }
    info->m_root = this;
    info->m_handleCount = refs;
    setDocForSubtree(info);
}

bool TreeNode::addRef()
{
    ++m_refCount;
    if (TreeInfo *d = doc()) {
        ++d->m_handleCount;
        return true;
    }
    return false;
}

bool TreeNode::release()
{
    bool docOk = true;
    if (m_doc) {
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

void TreeNode::deleteTree()
{
    TreeInfo *d = doc();
    if (d && isValidNode(d->m_root))
        delete d->m_root;
}

int TreeNode::sumSubtreeRefs() const
{
    int sum = 0;
    std::vector<const TreeNode *> stack{this};
    while (!stack.empty()) {
        const TreeNode *n = stack.back();
        stack.pop_back();
        sum += n->m_refCount;
        for (int i = 0; i < n->getNumChildren(); ++i)
            stack.push_back(n->getChild(i));
    }
    return sum;
}

void TreeNode::setDocForSubtree(TreeInfo *d)
{
    std::vector<TreeNode *> stack{this};
    while (!stack.empty()) {
        TreeNode *n = stack.back();
        stack.pop_back();
        n->m_doc = d;
        for (int i = 0; i < n->getNumChildren(); ++i)
            stack.push_back(n->getChild(i));
    }
}

template <class Pred> TreeNode *TreeNode::breadthFirst(const TreeNode *after, Pred pred)
{
    _vqQueue toExamine, withChildren;
    toExamine.push(this);
    bool candidate = after == nullptr;
    while (toExamine.hasObjects()) {
        auto *n = static_cast<TreeNode *>(toExamine.pop());
        if (!isValidNode(n))
            continue;
        if (candidate && pred(n))
            return n;
        if (n == after)
            candidate = true;
        if (n->getNumChildren() > 0)
            withChildren.push(n);
        if (!toExamine.hasObjects() && withChildren.hasObjects()) {
            auto *p = static_cast<TreeNode *>(withChildren.pop());
            for (int i = 0; i < p->getNumChildren(); ++i)
                toExamine.push(p->getChild(i));
        }
    }
    return nullptr;
}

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

void TreeNode::accumulateBase64(DataBuffer &out, ExtPtrArray *sideList)
{
    breadthFirst(nullptr, [&out, sideList](TreeNode *n) {
        if (!n->hasContent())
            return false;
        StringBuffer src;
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
    if (!d || !isValidNode(sheet) || sheet->m_parent || sheet->m_next || sheet->m_prev || sheet == d->m_lastStyleSheet) {
        delete sheet;
        return;
    }
    // Chained through their sibling links: a style-sheet node has no siblings of its own.
    if (d->m_lastStyleSheet) {
        d->m_lastStyleSheet->m_next = sheet;
        sheet->m_prev = d->m_lastStyleSheet;
    } else {
        d->m_styleSheets = sheet;
    }
    d->m_lastStyleSheet = sheet;
}
