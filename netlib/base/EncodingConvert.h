// EncodingConvert: converts bytes from one code page to another through
// UTF-16LE, with the library's own tables and code (never the system's
// conversion services). Output is appended; the result is false when
// characters were dropped (in any step), input could not be read, or a code
// page is outside the converter's reach; the output then holds what could be
// converted. A code page the converter knows but has no mapping table for
// (isUnavailableCodePage: 10001, 10005, 10021, 20838, 20924) is refused before
// anything is converted, with an error in the log naming it; nothing else is
// logged, and nothing is thrown.
//
// UTF-8 and UTF-16 convert character for character, supplementary
// characters included (a 4-byte sequence is a surrogate pair and back). Bytes
// that are not well-formed UTF-8 and surrogates without a partner are no
// characters: they are dropped and reported, also when UTF-8 is copied to
// UTF-8. Zero units are dropped on the way to UTF-8 without a report.
//
// Special code pages: 0 none (bytes pass unchanged), 1200/1201 UTF-16 LE/BE,
// 65000 UTF-7, 65001 UTF-8, 65005/65006 UTF-32 LE/BE, 50220-50222
// ISO-2022-JP, 50225 ISO-2022-KR.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class LogBase;

class EncodingConvert : public TesvarnObject {
public:
    EncodingConvert() = default;
    ~EncodingConvert() override = default;

    bool EncConvert(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    // For converting a long input piece by piece: the length of the longest
    // prefix whose EncConvert followed by that of the rest gives exactly the
    // EncConvert of the whole. 0 when no such prefix is known (stateful forms
    // such as UTF-7 and ISO-2022, or no byte that surely ends a character):
    // the caller then needs more input, or converts everything at once.
    uint32_t independentPrefix(int from, int to, const unsigned char *bytes, uint32_t n, LogBase &log);
    // The target's byte-order mark first (UTF-8, UTF-16 LE/BE), then EncConvert; to 0 means from.
    bool convertWithPreamble(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool convertByNames(const char *fromName, const char *toName, const unsigned char *bytes, uint32_t n,
                        DataBuffer &out, LogBase &log);
    bool convertFromName(const char *fromName, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                         LogBase &log);
    // The code page of a charset name for these bytes: a name that gives no
    // byte order ("utf-16") is read in the order of the text's mark, as
    // senders of such text expect; every other name stands for its page.
    static int codePageForText(const char *name, const unsigned char *bytes, uint32_t n);
    bool convertToName(int from, const char *toName, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                       LogBase &log);
    bool ansiToCodePage(int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool codePageToAnsi(int from, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);

    bool convertDirect(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool toUnicode(int codePage, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool fromUnicode(int codePage, const unsigned char *utf16, uint32_t n, DataBuffer &out, LogBase &log);
    static bool utf8ToUtf16(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    static bool utf16ToUtf8(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    // Copies the well-formed UTF-8 sequences; false when anything was dropped.
    static bool utf8Clean(const unsigned char *bytes, uint32_t n, DataBuffer &out);

private:
    // convertDirect's dispatch once the source is UTF-16LE, UTF-8 or a table page.
    bool convertNormalized(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    // EncConvert after the Mac Arabic rewrite of the source.
    bool convertRewritten(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
};

// Mac Arabic's right-to-left rewrite before its table is used (in place).
void macArabicRewrite(unsigned char *bytes, uint32_t n);
