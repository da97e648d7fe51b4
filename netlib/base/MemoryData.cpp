/*
 * Serves byte ranges from either a memory block or a file, as m_fileBacked selects. Requests on a
 * block get a pointer into the block itself, while file requests are read into m_window, which is
 * reused as long as the offset is the same and it holds enough bytes. A range that does not fit
 * wholly inside the block gives null.
 */
#include "netlib/base/MemoryData.h"

#include "netlib/base/LogBase.h"

#include <cstdlib>

// freeMemory turns ownership back on, so setOwnsMemory(false) has to follow this call for a block
// the caller keeps.
void MemoryData::setDataFromMemory(unsigned char *block, uint32_t size)
{
    freeMemory();
    m_block = block;
    m_size = block ? size : 0;
    m_fileBacked = false;
}

bool MemoryData::setDataFromFile(const char *path, LogBase &log)
{
    if (!m_file.openFile(path, log))
        return false;
    m_fileBacked = true;
    m_path.setString(path);
    m_window.clear();
    m_windowOffset = 0;
    m_windowLength = 0;
    return true;
}

const unsigned char *MemoryData::getMemData64(int64_t offset, uint32_t length, LogBase &log)
{
    if (m_fileBacked) {
        const bool haveWindow = m_window.getSize() > 0;
        if (!haveWindow || offset != m_windowOffset || m_window.getSize() < length) {
            if (!m_file.readAt(offset, length, m_window, log)) {
                m_windowLength = 0;
                return nullptr;
            }
            m_windowOffset = offset;
            m_windowLength = length;
        }
        return m_window.getData();
    }
    if (offset >= 0 && static_cast<uint64_t>(offset) < m_size) {
        // offset is below m_size here, so the difference is at least 1: with size 100, offset 90
        // allows length 10 but not 11.
        if (m_size - offset >= length)
            return m_block + offset;
        log.logError("Not enough bytes remaining to fulfill memory-data request.");
        return nullptr;
    }
    log.logError("Address is beyond data length");
    log.logDataInt64("addr64", offset);
    log.logDataInt64("dataLen", m_size);
    return nullptr;
}

void MemoryData::clearMemData()
{
    if (m_fileBacked)
        m_file.closeFile();
    if (m_ownsMemory && m_block) {
        std::free(m_block);
        m_ownsMemory = false;
    }
    m_block = nullptr;
    m_window.clear();
    m_windowOffset = 0;
    m_windowLength = 0;
    m_size = 0;
}

void MemoryData::freeMemory()
{
    if (m_ownsMemory)
        std::free(m_block);
    m_block = nullptr;
    m_size = 0;
    m_windowOffset = 0;
    m_windowLength = 0;
    m_fileBacked = false;
    m_ownsMemory = true;
}
