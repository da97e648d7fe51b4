/*
 * Encodes and decodes fields over one byte array. Writers append at the end of m_data; readers
 * take bytes from m_pos onwards, and each read passes through take(), which checks the remaining
 * size first. Nothing in the stream identifies a field, so reads must follow the order of the
 * writes exactly.
 */
#include "platform/Archive.h"

#include "platform/TextCodec.h"

#include <QtEndian>
#include <cstring>

namespace qb {

Archive::Archive() : m_mode(Store) {}

Archive::Archive(QByteArray data) : m_mode(Load), m_data(std::move(data)) {}

void Archive::writeInt32(int32_t v) { writeUInt32(static_cast<uint32_t>(v)); }

void Archive::writeUInt32(uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    m_data.append(b, 4);
}

void Archive::writeByte(uint8_t v) { m_data.append(static_cast<char>(v)); }

void Archive::writeFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    writeUInt32(bits);
}

// QRect::right() is left + width - 1, so the edges are computed from the size: left 10 and width 5
// store 15, not 14.
void Archive::writeRect(const QRect &r)
{
    writeRectLTRB(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void Archive::writeRectLTRB(int32_t l, int32_t t, int32_t r, int32_t b)
{
    writeInt32(l);
    writeInt32(t);
    writeInt32(r);
    writeInt32(b);
}

// Each step up begins with the all-ones value of the smaller form: 300 becomes FF 2C 01. The
// 16-bit form stops below 0xFFFE because that value marks UTF-16, so 65534 already takes the
// 32-bit form.
void Archive::writeLength(uint64_t n)
{
    if (n < 0xFF) {
        writeByte(static_cast<uint8_t>(n));
        return;
    }
    writeByte(0xFF);
    char b[8];
    if (n < 0xFFFE) {
        qToLittleEndian(static_cast<uint16_t>(n), b);
        m_data.append(b, 2);
        return;
    }
    qToLittleEndian(static_cast<uint16_t>(0xFFFF), b);
    m_data.append(b, 2);
    if (n < 0xFFFFFFFFull) {
        writeUInt32(static_cast<uint32_t>(n));
        return;
    }
    writeUInt32(0xFFFFFFFFu);
    qToLittleEndian(n, b);
    m_data.append(b, 8);
}

void Archive::writeString(const QString &s)
{
    // Always the UTF-16 form: 0xFF, the marker 0xFFFE, then the length.
    writeByte(0xFF);
    // Low byte first, the marker is FE FF; "AB" is therefore stored as FF FE FF 02 41 00 42 00.
    writeByte(0xFE);
    writeByte(0xFF);
    // Counts UTF-16 units, not bytes or characters; a surrogate pair counts as two.
    writeLength(static_cast<uint64_t>(s.size()));
    for (QChar c : s) {
        char b[2];
        qToLittleEndian(c.unicode(), b);
        m_data.append(b, 2);
    }
}

void Archive::need(qsizetype n) const
{
    if (n < 0 || bytesLeft() < n)
        throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of file");
}

// The pointer refers into m_data and holds only while that buffer is unchanged. A failed check
// throws before m_pos moves.
const char *Archive::take(qsizetype n)
{
    need(n);
    const char *p = m_data.constData() + m_pos;
    m_pos += n;
    return p;
}

uint32_t Archive::readUInt32() { return qFromLittleEndian<uint32_t>(take(4)); }

int32_t Archive::readInt32() { return static_cast<int32_t>(readUInt32()); }

uint8_t Archive::readByte() { return static_cast<uint8_t>(*take(1)); }

float Archive::readFloat()
{
    const uint32_t bits = readUInt32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void Archive::readRectLTRB(int32_t &l, int32_t &t, int32_t &r, int32_t &b)
{
    l = readInt32();
    t = readInt32();
    r = readInt32();
    b = readInt32();
}

uint64_t Archive::readLength(bool &unicode)
{
    unicode = false;
    uint64_t n = readByte();
    if (n < 0xFF)
        return n;
    n = qFromLittleEndian<uint16_t>(take(2));
    if (n == 0xFFFE) {
        // The UTF-16 marker; the real length follows in the same escalating form.
        unicode = true;
        n = readByte();
        if (n < 0xFF)
            return n;
        n = qFromLittleEndian<uint16_t>(take(2));
    }
    if (n < 0xFFFF)
        return n;
    n = readUInt32();
    if (n < 0xFFFFFFFFull)
        return n;
    return qFromLittleEndian<uint64_t>(take(8));
}

QString Archive::readString()
{
    bool unicode = false;
    const uint64_t n = readLength(unicode);
    const uint64_t bytes = unicode ? n * 2 : n;
    // Testing n as well as bytes matters because n * 2 can wrap: a count of 2^63 would give 0
    // bytes and pass the second test alone.
    if (n > static_cast<uint64_t>(bytesLeft()) || bytes > static_cast<uint64_t>(bytesLeft()))
        throw ArchiveError(ArchiveError::EndOfFile, "string runs past the end of the file");
    const char *p = take(static_cast<qsizetype>(bytes));
    if (!unicode)
        return fromCp1252(p, static_cast<qsizetype>(n));
    QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
    for (qsizetype i = 0; i < static_cast<qsizetype>(n); ++i)
        s[i] = QChar(qFromLittleEndian<uint16_t>(p + 2 * i));
    return s;
}

} // namespace qb
