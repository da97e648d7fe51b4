// The writer: a node and its subtree as XML text in the library's fixed
// layout (CR LF line ends, four blanks per level up to 50 levels, attributes
// in double quotes, empty elements as " />"). Stored documents are compared
// byte for byte, so the layout must not drift.
#include "netlib/xml/TreeNode.h"

#include <cstring>
#include <vector>

namespace {
constexpr int kMaxIndentLevels = 50;

void indent(StringBuffer &out, int depth)
{
    out.appendCharN(' ', 4 * (depth < kMaxIndentLevels ? depth : kMaxIndentLevels));
}

void appendEscapedContent(StringBuffer &out, const char *p, int n)
{
    int run = 0;
    for (int i = 0; i < n; ++i) {
        const char *rep = nullptr;
        switch (p[i]) {
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&apos;"; break;
        case '&': rep = "&amp;"; break;
        default: break;
        }
        if (rep) {
            out.appendN(p + run, i - run);
            out.append(rep);
            run = i + 1;
        }
    }
    out.appendN(p + run, n - run);
}

// A CDATA section cannot hold "]]>": the text is split there into two
// sections ("]]" ends one, ">" begins the next), which a reader joins again.
void appendCdata(StringBuffer &out, const char *p, int n)
{
    out.append("<![CDATA[");
    int run = 0;
    for (int i = 0; i + 2 < n; ++i) {
        if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            out.appendN(p + run, i + 2 - run);
            out.append("]]><![CDATA[");
            run = i + 2;
        }
    }
    out.appendN(p + run, n - run);
    out.append("]]>");
}
} // namespace

bool TreeNode::writeOpenTag(StringBuffer &out, int depth)
{
    indent(out, depth);
    out.appendChar('<');
    out.append(m_tagId ? getTag() : "nothing");
    if (m_attrs.getNumAttributes() > 0)
        m_attrs.serialize(out);
    if (hasContent() || m_kids) {
        out.appendChar('>');
        return false;
    }
    out.append(" />\r\n");
    return true;
}

bool TreeNode::writeContent(StringBuffer &out)
{
    if (m_contentKind == kNone)
        return false;
    if (m_cdata)
        appendCdata(out, getContent(), getContentLength());
    else
        appendEscapedContent(out, getContent(), getContentLength());
    return true;
}

void TreeNode::writeCloseTag(StringBuffer &out, int depth)
{
    if (m_kids || out.lastChar() == '\n')
        indent(out, depth);
    out.append("</");
    out.append(m_tagId ? getTag() : "nothing");
    out.append(">\r\n");
}

void TreeNode::writeStylesheets(StringBuffer &out)
{
    TreeInfo *d = doc();
    if (!d)
        return;
    for (int i = -1; i < d->m_moreSheetCount; ++i) {
        TreeNode *s = i < 0 ? d->m_styleSheets : d->m_moreSheets[i];
        if (!isValidNode(s))
            continue;
        if (s->m_attrs.getNumAttributes() == 0)
            continue;
        out.append("<?xml-stylesheet");
        s->m_attrs.serialize(out);
        out.append(" ?>\r\n");
    }
}

void TreeNode::writeXml(StringBuffer &out, int index, int depth)
{
    TreeInfo *d = doc();
    if (!d)
        return;
    bool lineBreakDue = true;
    if (d->m_root == this) {
        TreeNode *decl = d->m_declaration;
        if (isValidNode(decl)) {
            out.append("<?xml");
            if (decl->m_attrs.getNumAttributes() > 0) {
                StringBuffer standalone;
                if (decl->m_attrs.getAttribute("standalone", standalone)) {
                    decl->m_attrs.removeAllByName("standalone");
                    decl->m_attrs.addAttribute("standalone", standalone.getString());
                }
                decl->m_attrs.serialize(out);
            }
            out.append(" ?>\r\n");
            lineBreakDue = false;
        }
        writeStylesheets(out);
        if (d->m_doctypeText && !d->m_doctypeText->isEmpty()) {
            out.appendSb(*d->m_doctypeText);
            out.append("\r\n");
            lineBreakDue = false;
        }
        if (d->m_piText && !d->m_piText->isEmpty()) {
            out.appendSb(*d->m_piText);
            out.append("\r\n");
            lineBreakDue = false;
        }
    }

    // The subtree is walked with an explicit stack: each frame is an element
    // whose start tag and content are written and whose children are due.
    struct Frame {
        TreeNode *node;
        int depth;
        int nextChild;
    };
    std::vector<Frame> stack;
    auto open = [&](TreeNode *n, int idx, int dep, bool breakDue) {
        // The buffer's own growth is linear past a point; doubling here keeps
        // writing a large document linear in its size.
        const int due = 300 + n->getContentLength();
        if (out.getCapacity() - out.getLength() < due) {
            const int more = out.getLength() > due ? out.getLength() : due;
            out.ensureSpaceFor(more < (1 << 30) ? more : due);
        }
        if (idx == 0 && breakDue)
            out.append("\r\n");
        if (n->writeOpenTag(out, dep))
            return;
        n->writeContent(out);
        stack.push_back({n, dep, 0});
    };
    open(this, index, depth, lineBreakDue);
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.nextChild < f.node->getNumChildren()) {
            const int i = f.nextChild++;
            const int dep = f.depth + 1;
            ChildPeek c(f.node, i);
            if (!c.node())
                continue;
            if (!c.isPacked()) {
                open(c.node(), i, dep, true);
                continue;
            }
            // A packed child has no children: written whole here, it never
            // becomes a node of its own (and f may move as the stack grows).
            const size_t depthBefore = stack.size();
            open(c.node(), i, dep, true);
            if (stack.size() > depthBefore) {
                stack.pop_back();
                c.node()->writeCloseTag(out, dep);
            }
            continue;
        }
        f.node->writeCloseTag(out, f.depth);
        stack.pop_back();
    }
}
