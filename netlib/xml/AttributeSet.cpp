#include "netlib/xml/AttributeSet.h"

#include "netlib/base/BaseFunctions.h"

#include <cstring>
#include <new>

AttributeSet::~AttributeSet()
{
    delete m_lengths;
    delete m_text;
}

void AttributeSet::compact()
{
    if (m_text)
        m_text->shrinkToFit();
}

bool AttributeSet::addAttribute(const char *name, const char *value)
{
    if (!name || !*name)
        return true;
    if (!value)
        value = "";
    if (!m_lengths)
        m_lengths = new (std::nothrow) ExtIntArray(6, 15);
    if (!m_text)
        m_text = new (std::nothrow) StringBuffer(50u);
    if (!m_lengths || !m_text)
        return false;
    const int nameLen = static_cast<int>(std::strlen(name));
    const int valueLen = static_cast<int>(std::strlen(value));
    const int before = m_text->getLength();
    if (!m_text->appendN(name, nameLen) || (valueLen && !m_text->appendN(value, valueLen))) {
        m_text->shorten(m_text->getLength() - before);
        return false;
    }
    if (!m_lengths->append(nameLen) || !m_lengths->append(valueLen)) {
        if (m_lengths->getCount() % 2)
            m_lengths->removeAt(m_lengths->getCount() - 1);
        m_text->shorten(m_text->getLength() - before);
        return false;
    }
    return true;
}

int AttributeSet::find(const char *name, int nameLen, int startIndex, int &offset) const
{
    if (!m_lengths || !m_text)
        return -1;
    const int n = getNumAttributes();
    const char *text = m_text->getString();
    int off = 0;
    for (int i = 0; i < n; ++i) {
        const int nl = m_lengths->elementAt(2 * i);
        const int vl = m_lengths->elementAt(2 * i + 1);
        if (i >= startIndex && nl == nameLen && std::memcmp(text + off, name, nameLen) == 0) {
            offset = off;
            return i;
        }
        off += nl + vl;
    }
    return -1;
}

bool AttributeSet::getAt(int i, const char *&name, int &nameLen, const char *&value, int &valueLen) const
{
    if (i < 0 || i >= getNumAttributes())
        return false;
    int off = 0;
    for (int k = 0; k < i; ++k)
        off += m_lengths->elementAt(2 * k) + m_lengths->elementAt(2 * k + 1);
    nameLen = m_lengths->elementAt(2 * i);
    valueLen = m_lengths->elementAt(2 * i + 1);
    name = m_text->getString() + off;
    value = name + nameLen;
    return true;
}

bool AttributeSet::getAttribute(const char *name, StringBuffer &out) const
{
    out.clear();
    if (!name || !*name)
        return false;
    int off = 0;
    const int nameLen = static_cast<int>(std::strlen(name));
    const int i = find(name, nameLen, 0, off);
    if (i < 0)
        return false;
    const int vl = m_lengths->elementAt(2 * i + 1);
    if (vl)
        out.appendN(m_text->getString() + off + nameLen, vl);
    return true;
}

bool AttributeSet::hasAttribute(const char *name) const
{
    int off = 0;
    return name && *name && find(name, static_cast<int>(std::strlen(name)), 0, off) >= 0;
}

bool AttributeSet::hasAttrWithValue(const char *name, const char *value) const
{
    if (!name || !*name)
        return false;
    if (!value)
        value = "";
    const int nameLen = static_cast<int>(std::strlen(name));
    const int valueLen = static_cast<int>(std::strlen(value));
    int off = 0;
    for (int i = find(name, nameLen, 0, off); i >= 0; i = find(name, nameLen, i + 1, off)) {
        // The first value of that name that the given value begins with decides.
        const int vl = m_lengths->elementAt(2 * i + 1);
        if (vl == 0 && valueLen == 0)
            return true;
        if (vl <= valueLen && std::memcmp(m_text->getString() + off + nameLen, value, vl) == 0)
            return vl == valueLen;
    }
    return false;
}

bool AttributeSet::attrMatches(const char *name, const char *pattern) const
{
    if (!name || !*name)
        return false;
    if (!pattern)
        pattern = "";
    const int nameLen = static_cast<int>(std::strlen(name));
    int off = 0;
    for (int i = find(name, nameLen, 0, off); i >= 0; i = find(name, nameLen, i + 1, off)) {
        const int vl = m_lengths->elementAt(2 * i + 1);
        if (vl == 0 && !*pattern)
            return true;
        const char *v = m_text->getString() + off + nameLen;
        char small[500];
        if (vl < static_cast<int>(sizeof small)) {
            std::memcpy(small, v, vl);
            small[vl] = '\0';
            if (wildcardMatch(small, pattern, true))
                return true;
        } else {
            StringBuffer copy(v, vl, 200);
            if (wildcardMatch(copy.getString(), pattern, true))
                return true;
        }
    }
    return false;
}

bool AttributeSet::removeFirstByName(const char *name)
{
    if (!name || !*name)
        return false;
    const int nameLen = static_cast<int>(std::strlen(name));
    int off = 0;
    const int i = find(name, nameLen, 0, off);
    if (i < 0)
        return false;
    m_text->removeChunk(off, nameLen + m_lengths->elementAt(2 * i + 1));
    m_lengths->removeAt(2 * i + 1);
    m_lengths->removeAt(2 * i);
    return true;
}

void AttributeSet::removeAllByName(const char *name)
{
    for (int i = 0; i < 101 && removeFirstByName(name); ++i) {
    }
}

void AttributeSet::serialize(StringBuffer &out) const
{
    const int n = getNumAttributes();
    const char *p = m_text ? m_text->getString() : "";
    for (int i = 0; i < n; ++i) {
        const int nl = m_lengths->elementAt(2 * i);
        const int vl = m_lengths->elementAt(2 * i + 1);
        out.appendChar(' ');
        out.appendN(p, nl);
        out.appendN("=\"", 2);
        escapeValue(out, p + nl, vl);
        out.appendChar('"');
        p += nl + vl;
    }
}

void AttributeSet::escapeValue(StringBuffer &out, const char *value, int length)
{
    if (!value)
        return;
    int run = 0; // start of the stretch not yet appended
    int i = 0;
    for (; i < length && value[i] != '\0'; ++i) {
        const char *rep = nullptr;
        switch (value[i]) {
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&apos;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '&':
            if (!(i + 2 < length && value[i + 1] == '#' &&
                  ((value[i + 2] >= '0' && value[i + 2] <= '9') || value[i + 2] == 'x')))
                rep = "&amp;";
            break;
        default: break;
        }
        if (rep) {
            out.appendN(value + run, i - run);
            out.append(rep);
            run = i + 1;
        }
    }
    out.appendN(value + run, i - run);
}
