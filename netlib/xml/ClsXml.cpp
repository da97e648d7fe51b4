/*
 * Gives callers handles on single nodes of an XML document held as TreeNode objects. Each handle
 * with a tree holds one counted reference, and the handle that brings the document's count to zero
 * deletes the whole tree. Loading replaces the tree, navigation moves the handle, and child
 * lookups return new handles on the same document. Methods test valid() before touching the node.
 * Names and tags are mostly trimmed here before they reach the node, and evalPath combines the
 * node searches into a small path language.
 */
#include "netlib/xml/ClsXml.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {
// Returns a trimmed copy, with null read as empty text, so callers can pass on the result's
// getString() without a null check.
StringBuffer trimmed(const char *text)
{
    StringBuffer sb(text ? text : "");
    sb.trimWhitespace();
    return sb;
}
} // namespace

ClsXml::ClsXml()
{
    // A new handle starts on a document of its own with the root "unnamed" and holds one reference
    // to it. If no root can be made, m_node stays null and no reference is taken.
    m_node = TreeNode::createRoot("unnamed");
    if (m_node)
        m_node->addRef();
}

ClsXml::~ClsXml()
{
    CritSecExitor lock(*this);
    releaseTree();
}

bool ClsXml::valid() const
{
    return TreeNode::isValidNode(m_node);
}

void ClsXml::releaseTree()
{
    if (!valid())
        return;
    // The reference goes first and the count is read afterwards. Zero means that no other handle
    // is on the document, so the whole tree goes, whichever node this handle stood on. Otherwise
    // the tree lives on for the others.
    m_node->release();
    if (m_node->getDocRefCount() == 0)
        m_node->deleteTree();
    m_node = nullptr;
}

bool ClsXml::clear()
{
    CritSecExitor lock(*this);
    releaseTree();
    m_node = TreeNode::createRoot("unnamed");
    if (m_node)
        m_node->addRef();
    return true;
}

ClsXml *ClsXml::createForNode(TreeNode *node)
{
    if (!TreeNode::isValidNode(node))
        return nullptr;
    auto *h = new (std::nothrow) ClsXml();
    if (!h)
        return nullptr;
    // The constructor has already made an "unnamed" tree for the new handle. It must be released
    // before m_node is pointed at the given node, or nothing would ever delete it.
    h->releaseTree();
    h->m_node = node;
    node->addRef();
    return h;
}

// Turns the result of a node lookup into a handle, with null for nothing found. The caller owns
// the handle and must delete it; it has its own reference, so the document outlives the handle it
// was obtained from.
ClsXml *ClsXml::handleOn(TreeNode *node)
{
    return node ? createForNode(node) : nullptr;
}

ClsXml *ClsXml::newHandle()
{
    CritSecExitor lock(*this);
    return valid() ? createForNode(m_node) : nullptr;
}

// For methods that have already entered a log context: on failure this leaves that context for
// them, so they must return at once without leaving it again.
bool ClsXml::assertHasTree()
{
    if (valid())
        return true;
    m_log.logError(m_node ? "invalid tree" : "null tree");
    m_log.leaveContext();
    return false;
}

bool ClsXml::moveTo(TreeNode *node)
{
    if (!valid() || !TreeNode::isValidNode(node))
        return false;
    if (node == m_node)
        return true;
    // The new reference is taken before the old one is dropped. When both nodes are in one
    // document, the count therefore cannot reach zero in between and delete the tree that the
    // handle is moving within.
    node->addRef();
    TreeNode *old = m_node;
    m_node = node;
    old->release();
    if (old->getDocRefCount() == 0)
        old->deleteTree();
    return true;
}

// Drops the handle's current tree and takes a reference to the new root, which must not be null.
// The loaders call this only after parsing has produced a root, so a failed load leaves the
// previous document in place.
bool ClsXml::takeRoot(TreeNode *root)
{
    releaseTree();
    m_node = root;
    root->addRef();
    return true;
}

// ---- loading and saving ----

bool ClsXml::LoadXml(const char *text, bool trim)
{
    CritSecExitor lock(*this);
    enterContextBase("LoadXml");
    TreeNode *root = nullptr;
    parseXmlString(text, &m_log, root, trim);
    const bool ok = root && takeRoot(root);
    m_log.leaveContext();
    return ok;
}

bool ClsXml::LoadXmlX(XString &text, bool trim)
{
    return LoadXml(text.getUtf8(), trim);
}

bool ClsXml::LoadXmlFile(const char *path, bool trim)
{
    CritSecExitor lock(*this);
    enterContextBase("LoadXmlFile");
    m_log.logData("filename", path ? path : "");
    const bool ok = loadXmlFile(path, trim, m_log);
    logSuccess(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsXml::loadXmlFile(const char *path, bool trim, LogBase &log)
{
    StringBuffer p = trimmed(path);
    TreeNode *root = nullptr;
    parseXmlFile(p.getString(), &log, root, trim);
    return root && takeRoot(root);
}

bool ClsXml::SaveXml(XString &path)
{
    CritSecExitor lock(*this);
    enterContextBase("SaveXml");
    if (!assertHasTree())
        return false;
    const bool ok = saveXml(path.getUtf8(), m_log);
    logSuccess(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsXml::saveXml(const char *path, LogBase &log)
{
    if (!valid())
        return false;
    StringBuffer p = trimmed(path);
    StringBuffer enc;
    // A document that declares no encoding is given utf-8, and the tree keeps that declaration
    // after the save.
    if (!m_node->getEncoding(enc)) {
        m_node->setEncoding("utf-8");
        enc.setString("utf-8");
    }
    StringBuffer xml;
    m_node->writeXml(xml, 0, 0);
    // The file is replaced only by a complete text in the declared charset:
    // a charset the converter does not know, or characters it cannot hold,
    // fail the save and leave an existing file as it was.
    DataBuffer converted;
    // bytes points into either xml or converted, so both buffers must live until the file has been
    // written; that is why converted is declared outside the branch that fills it.
    const void *bytes = xml.getString();
    size_t size = static_cast<size_t>(xml.getLength());
    if (!enc.equalsIgnoreCase("utf-8")) {
        EncodingConvert conv;
        if (!conv.convertToName(65001, enc.getString(), reinterpret_cast<const unsigned char *>(xml.getString()),
                                static_cast<uint32_t>(xml.getLength()), converted, log)) {
            log.logError("The XML cannot be written in its declared charset.");
            log.logData("charset", enc.getString());
            return false;
        }
        bytes = converted.getData();
        size = converted.getSize();
    }
    std::string error;
    if (!replaceFileContent(p.getString(), bytes, size, &error)) {
        log.logError("Failed to write the XML file.");
        log.logData("reason", error.c_str());
        return false;
    }
    return true;
}

bool ClsXml::getXmlSb(StringBuffer &out)
{
    if (!valid())
        return false;
    out.clear();
    CritSecExitor lock(*this);
    // Only output that starts at the document's root has an encoding ensured; writing from an
    // inner node leaves the declaration alone.
    if (m_node->getRoot() == m_node)
        m_node->ensureEncoding("utf-8");
    m_node->writeXml(out, 0, 0);
    return true;
}

bool ClsXml::getXmlX(XString &out)
{
    StringBuffer sb;
    const bool ok = getXmlSb(sb);
    // Runs on failure too: sb is then still empty, so out ends up empty instead of keeping older
    // text.
    out.setFromUtf8(sb.getString());
    return ok;
}

bool ClsXml::setEncoding(const char *name)
{
    if (!valid())
        return false;
    StringBuffer n = trimmed(name);
    // These characters have no place in an encoding name and could upset the XML declaration it
    // ends up in. For example, "utf -8>" becomes "utf-8".
    for (char c : {' ', '\n', '\r', '>', '<', '/'})
        n.removeChar(c);
    m_node->setEncoding(n.getString());
    return true;
}

// ---- tag and content ----

bool ClsXml::setTag(const char *tag)
{
    if (!valid())
        return false;
    return m_node->setTag(tag);
}

const char *ClsXml::getTagPtr()
{
    // The lock covers fetching the pointer, not the caller's use of it afterwards.
    CritSecExitor lock(*this);
    return valid() ? m_node->getTag() : "";
}

bool ClsXml::tagEquals(const char *text)
{
    return valid() && m_node->tagEquals(text);
}

const char *ClsXml::getContentPtr()
{
    CritSecExitor lock(*this);
    return valid() ? m_node->getContent() : "";
}

bool ClsXml::getContentSb(StringBuffer &out)
{
    if (!valid())
        return false;
    if (m_node->hasContent())
        out.setString(m_node->getContent());
    return true;
}

bool ClsXml::getContentX(XString &out)
{
    if (!valid())
        return false;
    out.setFromUtf8(m_node->getContent());
    return true;
}

int ClsXml::getContentLength()
{
    return valid() ? m_node->getContentLength() : 0;
}

int ClsXml::getContentInt()
{
    return valid() ? m_node->getContentInt() : 0;
}

bool ClsXml::contentEquals(const char *text)
{
    // A null text is compared as empty, so it equals a node without content.
    return valid() && std::strcmp(m_node->getContent(), text ? text : "") == 0;
}

bool ClsXml::setContent(const char *text)
{
    if (!valid())
        return false;
    m_node->setContent(text);
    return true;
}

// ---- attributes ----

bool ClsXml::addAttribute(const char *name, const char *value)
{
    if (!valid())
        return false;
    StringBuffer n = trimmed(name);
    CritSecExitor lock(*this);
    m_node->addAttribute(n.getString(), value);
    return true;
}

bool ClsXml::removeAttribute(const char *name)
{
    if (!valid())
        return false;
    StringBuffer n = trimmed(name);
    m_node->removeAttribute(n.getString());
    return true;
}

bool ClsXml::getAttrValue(const char *name, StringBuffer &out)
{
    if (!valid())
        return false;
    out.clear();
    StringBuffer n = trimmed(name);
    CritSecExitor lock(*this);
    return m_node->getAttribute(n.getString(), out);
}

int ClsXml::getAttrValueInt(const char *name)
{
    if (!valid())
        return 0;
    StringBuffer n = trimmed(name), v;
    // Zero also stands for a missing attribute; a caller that must tell this from a stored "0"
    // needs getAttrValue.
    return m_node->getAttribute(n.getString(), v) ? v.intValue() : 0;
}

bool ClsXml::hasAttrWithValue(const char *name, const char *value)
{
    if (!valid())
        return false;
    StringBuffer n = trimmed(name);
    return m_node->hasAttrWithValue(n.getString(), value);
}

bool ClsXml::updateAttribute(const char *name, const char *value)
{
    if (!valid())
        return false;
    m_node->updateAttribute(name, value);
    return true;
}

bool ClsXml::updateAttributeInt(const char *name, int value)
{
    StringBuffer v;
    v.appendInt(value);
    return updateAttribute(name, v.getString());
}

// ---- children ----

int ClsXml::getNumChildren()
{
    CritSecExitor lock(*this);
    return valid() ? m_node->getNumChildren() : 0;
}

ClsXml *ClsXml::getChild(int index)
{
    CritSecExitor lock(*this);
    return valid() ? handleOn(m_node->getChild(index)) : nullptr;
}

ClsXml *ClsXml::getFirstChild()
{
    return valid() ? handleOn(m_node->getFirstChild()) : nullptr;
}

ClsXml *ClsXml::findChild(const char *tag)
{
    StringBuffer t = trimmed(tag);
    return valid() ? handleOn(m_node->findChild(t.getString())) : nullptr;
}

ClsXml *ClsXml::getChildWithTag(const char *tag)
{
    StringBuffer t = trimmed(tag);
    return valid() ? handleOn(m_node->getNthChildWithTag(0, t.getString())) : nullptr;
}

ClsXml *ClsXml::findChildWithAttr(const char *tag, const char *attrName, const char *pattern)
{
    StringBuffer t = trimmed(tag);
    return valid() ? handleOn(m_node->findChildWithAttrMatch(t.getString(), attrName, pattern)) : nullptr;
}

bool ClsXml::hasChildWithTag(const char *tag)
{
    return valid() && m_node->hasChildWithTag(tag);
}

bool ClsXml::getChildContent(const char *tag, StringBuffer &out)
{
    if (!valid())
        return false;
    out.clear();
    TreeNode *c = m_node->findChild(tag);
    if (!c)
        return false;
    out.append(c->getContent());
    return true;
}

const char *ClsXml::getChildContentPtr(const char *tag)
{
    if (!valid())
        return "";
    TreeNode *c = m_node->findChild(tag);
    // Null means that there is no such child, while an empty string is returned when the handle
    // has no tree. Callers must be ready for both.
    return c ? c->getContent() : nullptr;
}

bool ClsXml::childContentEquals(const char *tag, const char *text)
{
    if (!valid())
        return false;
    StringBuffer t = trimmed(tag);
    TreeNode *c = m_node->findChild(t.getString());
    return c && std::strcmp(c->getContent(), text ? text : "") == 0;
}

bool ClsXml::getChildBool(const char *tag, bool &out)
{
    StringBuffer v;
    // Just the exact text "true" gives true; "True", "1" or a missing child give false. The return
    // value tells only whether there is a tree, not whether the child was found.
    out = getChildContent(tag, v) && v.equals("true");
    return valid();
}

bool ClsXml::getChildContentBase64(const char *tag, DataBuffer &out)
{
    // Emptied before the lookup, so a missing child does not leave earlier bytes in out.
    out.clear();
    StringBuffer v;
    if (!getChildContent(tag, v))
        return false;
    return ContentCoding::decodeBase64ToDb(v.getString(), static_cast<uint32_t>(v.getLength()), out);
}

bool ClsXml::getChildContentQp(const char *tag, DataBuffer &out)
{
    out.clear();
    StringBuffer v;
    if (!getChildContent(tag, v))
        return false;
    // An existing child with empty content is a success with no bytes, unlike a missing child,
    // which returns false above.
    if (!v.isEmpty())
        ContentCoding::decodeQuotedPrintable(v.getString(), static_cast<uint32_t>(v.getLength()), out);
    return true;
}

// Uses the "unnamed" root that comes with a new handle as the child itself: it is renamed, filled
// and appended under this node, and the same handle is returned on it. The caller must have
// checked that this handle has a tree, and it owns the result.
ClsXml *ClsXml::newChildInner(const char *tag, const char *content)
{
    auto *h = new (std::nothrow) ClsXml();
    if (!h)
        return nullptr;
    TreeNode *child = h->m_node;
    if (!TreeNode::isValidNode(child)) {
        delete h;
        return nullptr;
    }
    // The handle's reference was taken while the node was a document of its own. It is given up
    // before the node joins this tree and taken again after the append, so that it counts for the
    // document the node then belongs to.
    child->release();
    if (!child->setTag(tag)) {
        child->deleteTree();
        // The node is already deleted, so the handle must forget it before its destructor runs and
        // tries to release it.
        h->m_node = nullptr;
        delete h;
        return nullptr;
    }
    child->setContent(content);
    if (!m_node->appendChildTree(child)) {
        child->deleteTree();
        h->m_node = nullptr;
        delete h;
        return nullptr;
    }
    child->addRef();
    return h;
}

ClsXml *ClsXml::newChild(const char *tag, const char *content)
{
    if (!valid())
        return nullptr;
    StringBuffer t = trimmed(tag);
    // Outer blanks are trimmed first and inner ones become underscores, so " first name " gives
    // the tag "first_name".
    t.replaceCharUtf8(' ', '_');
    CritSecExitor lock(*this);
    return newChildInner(t.getString(), content);
}

bool ClsXml::newChild2(const char *tag, const char *content)
{
    ClsXml *h = newChild(tag, content);
    // Only the handle goes. The new node stays in the tree, which this handle's own reference
    // keeps alive. Deleting null after a failure does nothing.
    delete h;
    return h != nullptr;
}

bool ClsXml::newChildBase64(const char *tag, const DataBuffer &bytes)
{
    StringBuffer b64;
    // The encoded text is stored as ordinary content; getChildContentBase64 turns it back into
    // bytes.
    bytes.encodeDb("base64", b64);
    return newChild2(tag, b64.getString());
}

bool ClsXml::newChildQp(const char *tag, const char *text)
{
    DataBuffer bytes;
    bytes.appendStr(text ? text : "");
    StringBuffer qp;
    bytes.encodeDb("qp", qp);
    return newChild2(tag, qp.getString());
}

bool ClsXml::newChildBool(const char *tag, bool flag)
{
    return newChild2(tag, flag ? "true" : "false");
}

bool ClsXml::addChildTree(ClsXml *other)
{
    CritSecExitor lock(*this);
    // A handle cannot be added to itself, and the other handle's node must be valid before it is
    // detached.
    if (!valid() || !other || other == this || !TreeNode::isValidNode(other->m_node))
        return false;
    CritSecExitor lockOther(*other);
    // The subtree leaves its former place before it is appended here. The node is moved, not
    // copied, and other stays on it, so changes made through other then show in this document.
    other->m_node->detachFromTree();
    return m_node->appendChildTree(other->m_node);
}

bool ClsXml::accumulateBinaryContent(DataBuffer &out, ExtPtrArray *sideList)
{
    if (!valid())
        return false;
    m_node->accumulateBase64(out, sideList);
    return true;
}

// ---- navigation ----

bool ClsXml::moveToParent()
{
    // The navigation methods leave the checking of the target to moveTo. When it refuses, the
    // handle stays on its node, so a loop over moveToNextSibling ends on the last sibling it
    // reached.
    return valid() && moveTo(m_node->getParent());
}

bool ClsXml::moveToRoot()
{
    return valid() && moveTo(m_node->getRoot());
}

bool ClsXml::moveToChild(int index)
{
    return valid() && moveTo(m_node->getChild(index));
}

bool ClsXml::moveToFirstChild()
{
    return valid() && moveTo(m_node->getFirstChild());
}

bool ClsXml::moveToNextSibling()
{
    return valid() && moveTo(m_node->getNextSibling());
}

bool ClsXml::moveToChildWithTag(const char *tag)
{
    StringBuffer t = trimmed(tag);
    return valid() && moveTo(m_node->findChild(t.getString()));
}

// ---- paths ----

bool ClsXml::TesvarnPath(XString &path, XString &result)
{
    CritSecExitor lock(*this);
    // The log starts afresh, so after the call it holds only what this path evaluation wrote.
    m_log.clear();
    m_log.enterContext("TesvarnPath");
    const bool ok = evalPath(path.getUtf8(), result, m_log);
    m_log.leaveContext();
    return ok;
}

// Follows the steps that end in '|', then carries out the command after the last bar. From the
// current node, "a|b[1]|*" goes to child a, then to its child b with index 1, and returns that
// node's content. A path such as "a|b" fails, because its last part "b" is no command.
bool ClsXml::evalPath(const char *path, XString &result, LogBase &log)
{
    result.clear();
    if (!valid() || !path)
        return false;
    // The walk uses a plain pointer, so the handle itself stays where it is unless the final
    // command is '$'. A step that fails therefore changes nothing but result.
    TreeNode *cur = m_node;
    const char *seg = path;
    for (const char *bar = std::strchr(seg, '|'); bar; seg = bar + 1, bar = std::strchr(seg, '|')) {
        StringBuffer step;
        step.appendN(seg, static_cast<int>(bar - seg));
        const char *st = step.getString();
        TreeNode *next = nullptr;
        if (step.equals("..")) {
            next = cur->getParent();
        } else if (step.beginsWith("/T/")) {
            // The searches with a slash prefix are tested before '[' and '{', so those characters
            // may appear in their patterns. Adding 3 skips the prefix: "/T/item" searches for
            // "item".
            next = cur->searchForTag(nullptr, st + 3);
        } else if (step.beginsWith("/C/")) {
            StringBuffer tag(st + 3);
            // The first comma parts tag from pattern: "/C/item,a*" looks for the tag "item" with
            // the pattern "a*". Without a comma the pattern is empty.
            const char *comma = std::strchr(st + 3, ',');
            StringBuffer pattern(comma ? comma + 1 : "");
            if (comma)
                tag.chopAtFirstChar(',');
            next = cur->searchForContent(nullptr, tag.getString(), pattern.getString());
        } else if (step.beginsWith("/A/")) {
            const char *c1 = std::strchr(st + 3, ',');
            const char *c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
            // Both commas are required. Only the first two divide the step, so the pattern may
            // hold more: "/A/item,id,4,5" gives the tag "item", the name "id" and the pattern
            // "4,5".
            if (!c2) {
                log.logData("InvalidCmd", st);
                return false;
            }
            StringBuffer tag, name, pattern(c2 + 1);
            tag.appendN(st + 3, static_cast<int>(c1 - (st + 3)));
            name.appendN(c1 + 1, static_cast<int>(c2 - (c1 + 1)));
            next = cur->searchForAttribute(nullptr, tag.getString(), name.getString(), pattern.getString());
        } else if (const char *br = std::strchr(st, '[')) {
            int n = 0;
            StringBuffer tag;
            // "item[2]" asks for index 2 among the children tagged "item", and "[2]" for index 2
            // among the children of whatever tag. If no number follows the bracket, the whole step
            // is taken as a tag with index 0.
            if (std::sscanf(br + 1, "%d", &n) == 1) {
                tag.appendN(st, static_cast<int>(br - st));
                tag.trimWhitespace();
            } else {
                n = 0;
                tag.setString(st);
            }
            next = tag.isEmpty() ? cur->getChild(n) : cur->getNthChildWithTag(n, tag.getString());
        } else if (const char *brace = std::strchr(st, '{')) {
            const char *close = std::strchr(brace + 1, '}');
            // Without a closing brace next stays null, and the check after the branches ends the
            // walk.
            if (close) {
                StringBuffer content;
                content.appendN(brace + 1, static_cast<int>(close - (brace + 1)));
                next = cur->getNthChildWithContent(0, content.getString());
            }
        } else if (!step.isEmpty()) {
            next = cur->findChild(st);
        } else {
            // An empty step stays on the same node, so "a||*" gives the same result as "a|*".
            next = cur;
        }
        if (!TreeNode::isValidNode(next))
            return false;
        cur = next;
    }
    // Only the first character selects the command. An empty command, as in "a|", succeeds with an
    // empty result and so tests whether the node exists.
    switch (*seg) {
    case '\0':
        return true;
    case '*':
        result.setFromUtf8(cur->getContent());
        return true;
    case '$':
        // Moves the handle to the node reached; this also succeeds when the handle is already
        // there.
        return moveTo(cur);
    case '(': {
        StringBuffer name(seg + 1);
        // "(id)" becomes the attribute name "id". A missing attribute returns false, which tells
        // it from an attribute with an empty value.
        name.chopAtFirstChar(')');
        StringBuffer value;
        if (!cur->getAttribute(name.getString(), value))
            return false;
        result.setFromUtf8(value.getString());
        return true;
    }
    default:
        return false;
    }
}
