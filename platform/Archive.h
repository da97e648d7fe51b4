// The project files' field encoding: a plain little-endian stream of fields with no
// tags or lengths of its own (32-bit integers and floats, one-byte bools, strings
// with an escalating length prefix, UTF-16 when written). The reader checks every
// length against the bytes left, so a damaged file ends in ArchiveError, never in
// a read past the data or a huge allocation.
#pragma once
#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace qb {

// what() is the developer's wording (logs, the command-line tool); reason()
// is what the user is told, in the interface's language, by the reader's caller.
class ArchiveError : public std::runtime_error {
public:
    enum Kind { EndOfFile, BadFormat };
    enum Reason {
        Truncated,   // the data ends before what it announces
        PageSize,    // a page size no page can have
        StartDate,   // a calendar's start year or month out of range
        FormatIndex, // a format the product does not have
        PageCount,   // more pages than the product holds
        Shape,       // an object's place or outline that cannot be drawn
        Other,
    };
    ArchiveError(Kind kind, const char *what)
        : std::runtime_error(what), m_kind(kind), m_reason(kind == EndOfFile ? Truncated : Other)
    {
    }
    ArchiveError(Reason reason, const char *what)
        : std::runtime_error(what), m_kind(reason == Truncated ? EndOfFile : BadFormat), m_reason(reason)
    {
    }
    Kind kind() const { return m_kind; }
    Reason reason() const { return m_reason; }

private:
    Kind m_kind;
    Reason m_reason;
};

class Archive {
public:
    enum Mode { Store, Load };

    // A storing archive collects the bytes in memory; the caller writes them out
    // (atomically) when the whole project is done.
    Archive();
    // A loading archive over bytes already read.
    explicit Archive(QByteArray data);

    bool IsStoring() const { return m_mode == Store; }
    bool IsLoading() const { return m_mode == Load; }

    // The file the archive stands for: its name selects the product branch, its
    // full path the project's folder.
    QString m_strFileName;
    QString m_strFilePath;

    void writeInt32(int32_t v);
    void writeUInt32(uint32_t v);
    void writeByte(uint8_t v);
    void writeBool(bool v) { writeByte(v ? 1 : 0); }
    void writeFloat(float v);
    void writeRect(const QRect &r); // as left, top, left + width, top + height
    void writeRectLTRB(int32_t l, int32_t t, int32_t r, int32_t b);
    void writeString(const QString &s);

    int32_t readInt32();
    uint32_t readUInt32();
    uint8_t readByte();
    bool readBool() { return readByte() != 0; }
    float readFloat();
    void readRectLTRB(int32_t &l, int32_t &t, int32_t &r, int32_t &b);
    QString readString();

    const QByteArray &data() const { return m_data; }
    qsizetype position() const { return m_pos; }
    qsizetype bytesLeft() const { return m_data.size() - m_pos; }

private:
    void need(qsizetype n) const;
    const char *take(qsizetype n);
    void writeLength(uint64_t n);
    uint64_t readLength(bool &unicode);

    Mode m_mode;
    QByteArray m_data;
    qsizetype m_pos = 0;
};

} // namespace qb
