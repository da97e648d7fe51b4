// Meanings of a DataBuffer's bytes: whole-file loading (plain, or behind a
// length-prefixed header), UTF-16 content, hexadecimal, encodings chosen by
// name, and the encoding named in an XML declaration.
//
// What callers must know:
// - Loaders replace the content and answer false with the reason in the
//   log; after a read failure the bytes read so far stay. A loaded file is
//   followed by 4 zero bytes within the capacity, so text files can be used
//   as NUL-terminated (also as UTF-16) without copying.
// - Encoding names are trimmed and compared without regard to case:
//   "base64"/"base-64", "hex"/"hexidecimal", "asc"/"ansi". Other names
//   decode nothing and encode nothing (the out text is emptied).
// - UTF-16 content is little-endian units.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

bool dbLoadFile(DataBuffer &db, const char *path, LogBase &log);
// The file layout written by FileSys::writeFileWithHeader: a 32-bit
// little-endian length H counting itself, H - 4 header bytes, then the data.
// H must be at least 5 and at most maxHeader.
bool dbLoadFileWithHeader(DataBuffer &db, const char *path, DataBuffer &header, uint32_t maxHeader, LogBase &log);

// Appends the units and a 2-byte terminator (only the terminator for null).
bool dbAppendUtf16Str(DataBuffer &db, const uint16_t *text);
void dbChopAtUtf16Char(DataBuffer &db, uint16_t unit);
void dbReplaceUtf16Char(DataBuffer &db, uint16_t from, uint16_t to);

// Upper-case hexadecimal appended; nothing for null bytes or n = 0.
void bytesToHexUpper(const unsigned char *bytes, uint32_t n, StringBuffer &out);
bool dbAppendHexTo(const DataBuffer &db, StringBuffer &out);
// Decodes text in the named encoding and appends the bytes.
bool dbAppendEncoded(DataBuffer &db, const char *text, const char *encoding);
// Encodes and appends to out.
void encodeBytes(const char *encoding, const unsigned char *bytes, uint32_t n, StringBuffer &out);
void dbEncodeDb(const DataBuffer &db, const char *encoding, StringBuffer &out);

// The value of encoding="..." (or '...') in text; false when absent or unquoted.
bool getXmlDeclEncoding(const char *text, StringBuffer &out);
