/*
 * Builds the convenience writes of the output interface on the virtual writeUsingPM. Texts and
 * buffers go out as elements of one byte.
 */
#include "netlib/base/Output.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

void Output::typeName(StringBuffer &out) { out.setString("unknown"); }

bool Output::writeSb(const StringBuffer &sb, ProgressMonitor *pm, LogBase &log)
{
    if (sb.getLength() == 0)
        return true;
    return writeUsingPM(sb.getString(), static_cast<uint32_t>(sb.getLength()), 1, pm, log) != 0;
}

bool Output::writeDb(const DataBuffer &db, ProgressMonitor *pm, LogBase &log)
{
    // An implementation may answer 0 for a count of 0, as the memory output does, and that would
    // read as a failure here.
    if (db.getSize() == 0)
        return true;
    return writeUsingPM(db.getData(), db.getSize(), 1, pm, log) != 0;
}

bool Output::writeLittleEndianUInt32(uint32_t value, LogBase &log)
{
    // Shifting fixes the byte order on every host: 0x01020304 goes out as 04 03 02 01.
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return writeBytes(b, 4, 1, log) == 1;
}
