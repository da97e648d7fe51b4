/*
 * Stores byte chunks in order of arrival and labels each with the number of its name. addData and
 * addDataBuffer lead to addBytes, which finds or assigns the number, then appends the bytes and
 * the number to two parallel arrays. chunkAt and chunkName read these by the same index, so both
 * arrays must keep equal length. clearChunks empties them but leaves the names and their numbers
 * in place.
 */
#include "netlib/base/DataLog.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <cstdio>
#include <new>

DataLog::DataLog() = default;

DataLog::~DataLog()
{
    clearChunks();
}

void DataLog::addBytes(const char *name, const unsigned char *bytes, uint32_t length, uint32_t start)
{
    if (!bytes || length == 0 || start >= length)
        return;
    if (!name)
        name = "unnamed";
    int number;
    if (auto *known = static_cast<TesvarnInt *>(m_numberByName.hashLookup(name))) {
        number = known->value();
    } else {
        auto *value = new (std::nothrow) TesvarnInt(m_nextNumber);
        if (!value || !m_numberByName.hashInsert(name, value)) {
            delete value;
            return;
        }
        // Advanced after the insert succeeded, so a failed insert uses up no number.
        number = m_nextNumber++;
        char key[16];
        std::snprintf(key, sizeof key, "%d", number);
        m_nameByNumber.hashInsertString(key, name);
    }
    DataBuffer *chunk = DataBuffer::createNewDb();
    // The tests run in this order so that a failure at any step leaves the chunk unlisted, and
    // deleting it here is right.
    if (!chunk || !chunk->append(bytes + start, length - start) || !m_chunks.appendPtr(chunk)) {
        delete chunk;
        return;
    }
    if (!m_chunkNames.append(number))
        delete static_cast<DataBuffer *>(m_chunks.pop()); // keep the two arrays in step
}

void DataLog::addData(const char *name, const DataBuffer &data, uint32_t start)
{
    addBytes(name, data.getData(), data.getSize(), start);
}

void DataLog::addDataBuffer(const char *name, const DataBuffer &data)
{
    addBytes(name, data.getData(), data.getSize(), 0);
}

void DataLog::clearChunks()
{
    m_chunks.removeAllObjects();
    m_chunkNames.clear();
}

const DataBuffer *DataLog::chunkAt(int i) const
{
    return m_chunks.at<DataBuffer>(i);
}

const char *DataLog::chunkName(int i) const
{
    if (i < 0 || i >= m_chunkNames.getCount())
        return nullptr;
    char key[16];
    std::snprintf(key, sizeof key, "%d", m_chunkNames.elementAt(i));
    auto *sb = dynamic_cast<StringBuffer *>(m_nameByNumber.hashLookup(key));
    return sb ? sb->getString() : nullptr;
}
