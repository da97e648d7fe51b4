/*
 * Log calls on Logger take its lock, add a node to the ErrorLog tree and, for most kinds, append
 * to the mirror file. ErrorLog hangs each new node under the context on top of its stack; the tree
 * owns the nodes and the stack only points at them. The getters and saveXmlToFile walk the tree
 * from the root, with each LogEntry2 rendering itself and then its children. Contexts must be
 * entered and left in pairs, because both the stack and the mirror's indentation follow those
 * calls.
 */
#include "netlib/base/Logger.h"

#include <cstdio>
#include <cstring>
#include <new>

// ---- LogEntry2 ----

LogEntry2::~LogEntry2()
{
    reset();
}

LogEntry2 *LogEntry2::create()
{
    // Yields null when memory runs out, so each caller has to test the result.
    return new (std::nothrow) LogEntry2();
}

// Leaves m_type alone because every setter assigns it straight afterwards. The pointers are nulled
// so that the node can be filled again or destroyed.
void LogEntry2::reset()
{
    delete m_name;
    delete m_value;
    m_name = m_value = nullptr;
    if (m_children) {
        m_children->removeAllObjects();
        delete m_children;
        m_children = nullptr;
    }
}

bool LogEntry2::setContext(const char *name)
{
    reset();
    m_type = 'C';
    m_name = StringBuffer::createNewSB(name ? name : "");
    m_children = new (std::nothrow) ExtPtrArray();
    // On false the node may be half built. The renderers test for both parts and print nothing for
    // such a node.
    return m_name && m_children;
}

bool LogEntry2::setNameValue(const char *name, const char *value)
{
    reset();
    m_type = 'T';
    m_name = StringBuffer::createNewSB(name ? name : "");
    m_value = StringBuffer::createNewSB(value ? value : "");
    return m_name && m_value;
}

bool LogEntry2::setLine(char type, const char *text)
{
    reset();
    m_type = type;
    m_value = StringBuffer::createNewSB(text ? text : "");
    return m_value != nullptr;
}

bool LogEntry2::setError(const char *text) { return setLine('E', text); }
bool LogEntry2::setInfo(const char *text) { return setLine('I', text); }
bool LogEntry2::setDataLine(const char *text) { return setLine('X', text); }

// Text that already holds both a CDATA opening and a closing mark is taken as wrapped and is not
// wrapped again. Otherwise one newline, tab or markup character is enough: "a<b" needs a section,
// "a b" does not.
bool LogEntry2::needsCdata(const char *text)
{
    if (!text)
        return false;
    if (std::strstr(text, "<![CDATA[") && std::strstr(text, "]]>"))
        return false;
    return std::strpbrk(text, "\n\t&><") != nullptr;
}

static void appendIndent(StringBuffer &out, int depth)
{
    if (depth > 0)
        out.appendCharN(' ', 2 * depth);
}

// A context prints its name with a colon, then its children one level deeper, then "--" and the
// name at its own level. The root is at depth 0, so an entry two contexts below it is indented by
// four spaces.
void LogEntry2::toText(StringBuffer &out, int depth) const
{
    switch (m_type) {
    case 'C':
        if (!m_name || !m_children)
            return;
        appendIndent(out, depth);
        out.appendSb(*m_name);
        out.append(":\r\n");
        for (int i = 0; i < m_children->getCount(); ++i)
            if (auto *c = m_children->at<LogEntry2>(i))
                c->toText(out, depth + 1);
        appendIndent(out, depth);
        out.append("--");
        out.appendSb(*m_name);
        out.append("\r\n");
        return;
    case 'T':
        if (!m_name || !m_value)
            return;
        appendIndent(out, depth);
        out.appendSb(*m_name);
        out.append(": ");
        out.appendSb(*m_value);
        out.append("\r\n");
        return;
    // Errors, information and raw lines look the same here; only the XML form tells them apart.
    default:
        if (!m_value)
            return;
        appendIndent(out, depth);
        out.appendSb(*m_value);
        out.append("\r\n");
        return;
    }
}

static void appendXmlText(StringBuffer &out, const StringBuffer &text)
{
    if (LogEntry2::needsCdata(text.getString())) {
        out.append("<![CDATA[");
        out.appendSb(text);
        out.append("]]>");
    } else {
        out.appendSb(text);
    }
}

void LogEntry2::toXml(StringBuffer &out) const
{
    switch (m_type) {
    case 'C':
        if (!m_name || !m_children)
            return;
        out.append("<");
        out.appendSb(*m_name);
        out.append(">\r\n");
        for (int i = 0; i < m_children->getCount(); ++i)
            if (auto *c = m_children->at<LogEntry2>(i))
                c->toXml(out);
        out.append("</");
        out.appendSb(*m_name);
        out.append(">\r\n");
        return;
    case 'T':
        if (!m_name || !m_value)
            return;
        out.append("<");
        out.appendSb(*m_name);
        out.append(">");
        appendXmlText(out, *m_value);
        out.append("</");
        out.appendSb(*m_name);
        out.append(">\r\n");
        return;
    // Raw lines go out without a tag or CDATA, so markup in the text becomes part of the
    // document's structure.
    case 'X':
        if (!m_value)
            return;
        out.appendSb(*m_value);
        out.append("\r\n");
        return;
    default:
        if (!m_value)
            return;
        out.append(m_type == 'E' ? "<error>" : "<info>");
        appendXmlText(out, *m_value);
        out.append(m_type == 'E' ? "</error>\r\n" : "</info>\r\n");
        return;
    }
}

static void appendEncoded(StringBuffer &out, const StringBuffer &text)
{
    // The encoding changes the buffer in place, so it works on a copy and the recorded value stays
    // as logged for the other formats.
    StringBuffer enc(text);
    enc.encodeXmlEntities();
    out.appendSb(enc);
}

void LogEntry2::toHtml(StringBuffer &out) const
{
    switch (m_type) {
    case 'C':
        if (!m_name || !m_children)
            return;
        out.appendSb(*m_name);
        out.append(":<blockquote>\r\n");
        for (int i = 0; i < m_children->getCount(); ++i)
            if (auto *c = m_children->at<LogEntry2>(i))
                c->toHtml(out);
        out.append("</blockquote>\r\n");
        return;
    case 'T':
        if (!m_name || !m_value)
            return;
        out.appendSb(*m_name);
        out.append(": ");
        appendEncoded(out, *m_value);
        out.append("<br>\r\n");
        return;
    // Raw lines are entity-encoded here like the rest, so their markup shows as text, unlike in
    // toXml.
    default:
        if (!m_value)
            return;
        appendEncoded(out, *m_value);
        out.append("<br>\r\n");
        return;
    }
}

// ---- ErrorLog ----

ErrorLog::ErrorLog()
{
    startRoot();
}

ErrorLog::~ErrorLog()
{
    delete m_root;
}

// Overwrites m_root without freeing it, so the caller must have deleted any earlier tree. The
// stack is emptied without deleting because its entries belong to that tree.
void ErrorLog::startRoot()
{
    m_stack.clearWithoutDeleting();
    m_root = LogEntry2::create();
    if (m_root)
        m_root->setContext("TesvarnLog");
    m_stack.appendPtr(m_root);
}

void ErrorLog::clearLog()
{
    delete m_root;
    m_root = nullptr;
    startRoot();
}

// Takes ownership of node: it ends up in the tree or is deleted here. Callers must not use the
// pointer afterwards.
void ErrorLog::appendNode(LogEntry2 *node)
{
    auto *current = static_cast<LogEntry2 *>(m_stack.lastElement());
    if (!current || !current->children() || !current->children()->appendPtr(node))
        delete node;
}

void ErrorLog::enterContext(const char *name)
{
    LogEntry2 *node = LogEntry2::create();
    if (!node)
        return;
    node->setContext(name);
    auto *current = static_cast<LogEntry2 *>(m_stack.lastElement());
    if (!current || !current->children() || !current->children()->appendPtr(node)) {
        delete node;
        // Keep the stack balanced with leaveContext: the current context
        // stands in for the one that could not be made.
        m_stack.appendPtr(current);
        return;
    }
    // From here on, new entries go under this node until the matching leaveContext.
    m_stack.appendPtr(node);
}

void ErrorLog::leaveContext()
{
    // One element means only the root is open, so a surplus leave is ignored.
    if (m_stack.getCount() <= 1)
        return;
    m_stack.pop();
    auto *current = static_cast<LogEntry2 *>(m_stack.lastElement());
    // Contexts directly under the root are kept even when empty. If A is entered, then B, and both
    // are left with nothing logged, B is removed from A, but A stays under the root.
    if (!current || current == m_root || !current->children())
        return;
    // A context that recorded nothing is dropped from its parent.
    auto *last = current->children()->at<LogEntry2>(current->children()->getCount() - 1);
    if (last && last->type() == 'C' && last->children() && last->children()->getCount() == 0)
        delete static_cast<LogEntry2 *>(current->children()->pop());
}


// The member pointer picks the setter, and with it the entry type. A node whose text could not be
// stored is deleted instead of being added; deleting null is harmless when create itself failed.
void ErrorLog::addLine(bool (LogEntry2::*set)(const char *), const char *text)
{
    LogEntry2 *n = LogEntry2::create();
    if (n && (n->*set)(text))
        appendNode(n);
    else
        delete n;
}

void ErrorLog::logError(const char *text) { addLine(&LogEntry2::setError, text); }
void ErrorLog::logInfo(const char *text) { addLine(&LogEntry2::setInfo, text); }
void ErrorLog::logDataLine(const char *text) { addLine(&LogEntry2::setDataLine, text); }

void ErrorLog::logNameValue(const char *name, const char *value)
{
    LogEntry2 *n = LogEntry2::create();
    if (n && n->setNameValue(name, value))
        appendNode(n);
    else
        delete n;
}

void ErrorLog::toText(StringBuffer &out) const
{
    if (m_root)
        m_root->toText(out, 0);
}

void ErrorLog::toXml(StringBuffer &out) const
{
    if (m_root)
        m_root->toXml(out);
}

void ErrorLog::toHtml(StringBuffer &out) const
{
    if (m_root)
        m_root->toHtml(out);
}

// ---- Logger ----

void Logger::getXml(StringBuffer &out)
{
    CritSecExitor lock(*this);
    // The result replaces what the caller's buffer held.
    out.clear();
    m_log.toXml(out);
}

void Logger::getHtml(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    m_log.toHtml(out);
}

void Logger::getText(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    m_log.toText(out);
}

bool Logger::saveXmlToFile(int, const char *path)
{
    CritSecExitor lock(*this);
    if (!path)
        return false;
    StringBuffer xml;
    m_log.toXml(xml);
    // Binary mode keeps the CR LF pairs of the rendered text as they are on every platform.
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    size_t n = static_cast<size_t>(xml.getLength());
    bool ok = std::fwrite(xml.getString(), 1, n, f) == n;
    // fclose stands first so that it runs even after a short write. Its result counts because
    // buffered bytes may only reach the disk at that point.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void Logger::setDebugLogFilePath(const char *path)
{
    CritSecExitor lock(*this);
    m_debugPath.setString(path);
}

// The caller must hold the lock, since the path and depth are read here. fmt must take exactly
// three strings: the indent, a and b. Opening and closing the file on each call puts every line
// out at once, and a file that cannot be opened is passed over silently.
void Logger::mirror(const char *fmt, const char *a, const char *b)
{
    if (m_debugPath.isEmpty())
        return;
    FILE *f = std::fopen(m_debugPath.getString(), "a");
    if (!f)
        return;
    StringBuffer indent;
    indent.appendCharN(' ', 4 * m_depth);
    std::fprintf(f, fmt, indent.getString(), a ? a : "", b ? b : "");
    std::fclose(f);
}

bool Logger::logLine(void (ErrorLog::*add)(const char *), const char *text)
{
    CritSecExitor lock(*this);
    if (!text)
        return true;
    (m_log.*add)(text);
    // The empty last argument only fills the third %s. The text is an argument and not the format,
    // so percent signs in it are harmless.
    mirror("%s%s\n%s", text, "");
    return true;
}

bool Logger::logError(const char *text) { return logLine(&ErrorLog::logError, text); }
bool Logger::logInfo(const char *text) { return logLine(&ErrorLog::logInfo, text); }

// Raw text goes into the tree only; it is not mirrored to the debug file.
bool Logger::logRaw(const char *text)
{
    CritSecExitor lock(*this);
    if (text)
        m_log.logDataLine(text);
    return true;
}

bool Logger::clear()
{
    CritSecExitor lock(*this);
    m_log.clearLog();
    // Contexts still open at this point may be left later: the stack stops at the root and the
    // depth at 0.
    m_depth = 0;
    return true;
}

bool Logger::enterContext(const char *name, bool)
{
    CritSecExitor lock(*this);
    m_log.enterContext(name ? name : "");
    // Mirrored before the depth grows, so the name lines up with its surroundings and its contents
    // sit four spaces further in.
    mirror("%s%s:\n%s", name, "");
    ++m_depth;
    return true;
}

bool Logger::leaveContext()
{
    CritSecExitor lock(*this);
    m_log.leaveContext();
    // Written before the depth drops, so this line is indented like the contents of the context
    // being left.
    mirror("%s(leaveContext)\n%s%s", "", "");
    if (m_depth > 0)
        --m_depth;
    return true;
}

bool Logger::logData(const char *name, const char *value)
{
    CritSecExitor lock(*this);
    StringBuffer n(name ? name : "");
    n.trimWhitespace();
    if (n.isEmpty())
        return false;
    // The name becomes an XML tag, which cannot contain spaces: " Key Size " is recorded as
    // "Key_Size".
    n.replaceChar(' ', '_');
    const char *v = value ? value : "(NULL)";
    m_log.logNameValue(n.getString(), v);
    mirror("%s%s: %s\n", n.getString(), v);
    return true;
}
