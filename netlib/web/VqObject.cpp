#include "netlib/web/VqObject.h"

#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <cstdlib>
#include <new>

VqObject::~VqObject()
{
    std::free(m_block);
    m_block = nullptr;
}

VqString::VqString() : m_x(new XString), m_sb(new StringBuffer) {}

VqString::~VqString()
{
    delete m_x;
    delete m_sb;
}

const char *VqString::getAnsi() { return m_x->getAnsi(); }
const char *VqString::getUtf8() { return m_x->getUtf8(); }
const char *VqString::getString() { return m_utf8 ? getUtf8() : getAnsi(); }
void VqString::clear() { m_x->clear(); }

VqByteData::VqByteData() : m_db(DataBuffer::createNewDb()) {}

VqByteData::~VqByteData()
{
    delete m_db;
    delete m_owned;
}

const unsigned char *VqByteData::getData()
{
    if (!m_db)
        return nullptr;
    if (!m_db->getData()) {
        m_db->appendCharN(0, 4);
        m_db->clear();
    }
    return m_db->getData();
}

uint32_t VqByteData::getSize() const { return m_db ? m_db->getSize() : 0; }

void VqByteData::appendByte(unsigned char b)
{
    if (m_db)
        m_db->appendChar(b);
}

// The process-wide UTF-8 default of the wrappers is off.
VqMultiByteBase::VqMultiByteBase() = default;

VqMultiByteBase::~VqMultiByteBase()
{
    for (auto *&s : m_results) {
        delete s;
        s = nullptr;
    }
    m_impl = nullptr;
}

int VqMultiByteBase::nextResultString()
{
    m_resultIndex = (m_resultIndex + 1) % 10;
    if (!m_results[m_resultIndex])
        m_results[m_resultIndex] = new (std::nothrow) VqString;
    return m_resultIndex;
}

void VqMultiByteBase::toX(const char *text, XString &out) const
{
    if (m_utf8)
        out.setFromUtf8(text ? text : "");
    else
        out.setFromAnsi(text ? text : "");
}

void VqMultiByteBase::GetLastErrorText(VqString &out)
{
    if (m_impl)
        m_impl->getLastErrorText(out.x(), false);
}

const char *VqMultiByteBase::LastErrorTextCStr()
{
    VqString *s = resultSlot(nextResultString());
    if (!s)
        return nullptr;
    s->clear();
    GetLastErrorText(*s);
    return m_utf8 ? s->getUtf8() : s->getAnsi();
}

bool VqMultiByteBase::SaveLastError(const char *path)
{
    StringBuffer p(path ? path : "");
    p.trimWhitespace();
    if (p.isEmpty() || !m_impl)
        return false;
    return m_impl->saveLastError(path);
}
