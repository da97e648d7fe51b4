/*
 * Keeps the appended strings in an ordered list and, beside it, a hash map from each text to the
 * number of times it was added. Appending normalises the line ends first, and that form is both
 * stored and used as the map key, so a lookup by text has to normalise as well. One lock guards
 * the list and the map together.
 */
#include "netlib/base/ClsStringArray.h"

#include "netlib/base/HashMap.h"
#include "netlib/base/StringBuffer.h"

#include <new>

namespace {
const uint32_t kBuckets = 499;
}

ClsStringArray::ClsStringArray() { m_counts = HashMap::createNew(kBuckets); }

ClsStringArray::~ClsStringArray()
{
    CritSecExitor hold(*this);
    m_strings.removeAllObjects();
    delete m_counts;
    m_counts = nullptr;
}

bool ClsStringArray::ensureHashMap()
{
    if (!m_counts)
        m_counts = HashMap::createNew(kBuckets);
    return m_counts != nullptr;
}

void ClsStringArray::appendString(const char *text)
{
    CritSecExitor hold(*this);
    StringBuffer *sb = StringBuffer::createNewSB(text ? text : "");
    if (!sb)
        return;
    sb->setCharsetHint(2);  // UTF-8
    applyLineFormat(*sb);
    // One failed map creation turns m_mapUsable off, and later appends then store nothing.
    if (m_mapUsable && !ensureHashMap())
        m_mapUsable = false;
    if (!m_mapUsable) {
        delete sb;
        return;
    }
    sb->shrinkToFit();
    // Until the list accepts sb it belongs to this method, so a refusal frees it here.
    if (!m_strings.appendPtr(sb)) {
        delete sb;
        return;
    }
    if (auto *n = static_cast<TesvarnInt *>(m_counts->hashLookupSb(*sb))) {
        n->setValue(n->value() + 1);
    } else if (auto *one = new (std::nothrow) TesvarnInt(1)) {
        if (!m_counts->hashInsertSb(*sb, one))
            delete one;
    }
}

bool ClsStringArray::clear()
{
    CritSecExitor hold(*this);
    m_strings.removeAllObjects();
    delete m_counts;
    m_counts = m_mapUsable ? HashMap::createNew(kBuckets) : nullptr;
    return true;
}

int ClsStringArray::count()
{
    CritSecExitor hold(*this);
    return m_strings.getCount();
}

const char *ClsStringArray::stringAt(int index)
{
    CritSecExitor hold(*this);
    auto *sb = m_strings.at<StringBuffer>(index);
    return sb ? sb->getString() : nullptr;
}

int ClsStringArray::countOf(const char *text)
{
    CritSecExitor hold(*this);
    if (!m_counts || !text)
        return 0;
    StringBuffer key(text);
    // Without this step a text with a bare LF would miss its stored CR LF key.
    key.toCRLF();
    auto *n = static_cast<TesvarnInt *>(m_counts->hashLookupSb(key));
    return n ? n->value() : 0;
}
