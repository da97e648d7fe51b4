// Helpers of the XML tests: a compact text form of a parsed tree, so that a
// table row can state a whole expected tree in one string; a handle's XML.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/AttributeSet.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <string>

namespace qbtest {

// tag[name=value;...]{content}(child,child); a CDATA content reads {!content}.
inline std::string dumpTree(const TreeNode *n)
{
    std::string s = n->getTag();
    if (const AttributeSet *a = n->attributes(); a && a->getNumAttributes() > 0) {
        s += '[';
        for (int i = 0; i < a->getNumAttributes(); ++i) {
            const char *name, *value;
            int nl, vl;
            a->getAt(i, name, nl, value, vl);
            if (i)
                s += ';';
            s += std::string(name, nl) + '=' + std::string(value, vl);
        }
        s += ']';
    }
    if (n->contentSb())
        s += std::string("{") + (n->isCdata() ? "!" : "") + n->getContent() + "}";
    if (n->getNumChildren() > 0) {
        s += '(';
        for (int i = 0; i < n->getNumChildren(); ++i)
            s += (i ? "," : "") + dumpTree(n->getChild(i));
        s += ')';
    }
    return s;
}

inline std::string serialize(TreeNode *n)
{
    StringBuffer out;
    n->writeXml(out, 0, 0);
    return std::string(out.getString(), out.getLength());
}

inline std::string xmlOf(ClsXml &x)
{
    StringBuffer sb;
    x.getXmlSb(sb);
    return std::string(sb.getString(), sb.getLength());
}

} // namespace qbtest
