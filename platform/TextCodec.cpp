/*
 * Converts between Windows-1252 bytes and QString with one table for the range 0x80 to 0x9F, and
 * picks the decoder of a whole file by its leading bytes. The table is read forwards when decoding
 * and searched backwards when encoding, so every byte survives the round trip.
 */
#include "platform/TextCodec.h"

#include <QStringDecoder>

namespace qb {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which map to
// the C1 control of the same value as the Windows converter does.
static const char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

QString fromCp1252(const char *data, qsizetype len)
{
    QString out(len, Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < len; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast.
        const unsigned char b = static_cast<unsigned char>(data[i]);
        char16_t c = b;
        if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80])
            c = kHigh[b - 0x80];
        dst[i] = QChar(c);
    }
    return out;
}

QString fromCp1252(const QByteArray &bytes) { return fromCp1252(bytes.constData(), bytes.size()); }

// Works per UTF-16 unit, one byte each, so a character outside the basic plane becomes two
// question marks.
QByteArray toCp1252(const QString &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            b = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                // U+20AC matches entry 0 and gives 0x80; U+0081 matches the unassigned entry 1 and
                // gives 0x81. U+0080 itself finds no match, as its byte is taken by the euro sign,
                // and stays '?'.
                if (kHigh[k] == c || (kHigh[k] == 0 && c == 0x80 + k)) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}

QString decodeTextFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto enc = bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder dec(enc);
        return dec.decode(bytes.mid(2));
    }
    return fromCp1252(bytes);
}

} // namespace qb
