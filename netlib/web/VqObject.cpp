#include "netlib/web/VqObject.h"

#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// One slot of the ring. Its storage is written over in place and freed only
// with the wrapper, so a pointer handed out always reads the slot's latest
// text, never freed memory. A text too long for the slot's block goes to a
// larger one; the outgrown blocks stay, each holding as much of the latest
// text as it has room for, cut at a character and ending in "..." so that
// a caller still reading an old pointer never takes the piece for the whole.
struct VqMultiByteBase::ResultSlot {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<size_t> sizes;
};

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

const char *VqMultiByteBase::keepResult(XString &text)
{
    m_resultIndex = (m_resultIndex + 1) % 10;
    ResultSlot *&slot = m_results[m_resultIndex];
    if (!slot)
        slot = new (std::nothrow) ResultSlot;
    if (!slot)
        return nullptr;
    const char *bytes = m_utf8 ? text.getUtf8() : text.getAnsi();
    const size_t n = std::strlen(bytes);
    try {
        if (slot->blocks.empty() || slot->sizes.back() <= n) {
            const size_t size = std::max<size_t>({n + 1, slot->sizes.empty() ? 0 : 2 * slot->sizes.back(), 64});
            std::unique_ptr<char[]> block(new char[size]);
            slot->blocks.reserve(slot->blocks.size() + 1);
            slot->sizes.reserve(slot->sizes.size() + 1);
            slot->blocks.push_back(std::move(block));
            slot->sizes.push_back(size);
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    static constexpr char kCut[] = "...";
    constexpr size_t kCutLen = sizeof kCut - 1;
    for (size_t i = 0; i < slot->blocks.size(); ++i) {
        char *block = slot->blocks[i].get();
        if (n < slot->sizes[i]) {
            std::memcpy(block, bytes, n + 1);
            continue;
        }
        // Blocks hold at least 64 bytes: there is room for the mark.
        size_t k = slot->sizes[i] - 1 - kCutLen;
        if (m_utf8)
            while (k > 0 && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80)
                --k;
        std::memcpy(block, bytes, k);
        std::memcpy(block + k, kCut, kCutLen + 1);
    }
    return slot->blocks.back().get();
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
    VqString text;
    GetLastErrorText(text);
    return keepResult(text.x());
}

bool VqMultiByteBase::SaveLastError(const char *path)
{
    StringBuffer p(path ? path : "");
    p.trimWhitespace();
    if (p.isEmpty() || !m_impl)
        return false;
    return m_impl->saveLastError(path);
}
