// Fuzz target for the encoded-word readers and writers: any header value
// reads without harm; text without "=?" comes back unchanged; and a UTF-8
// value written as Q or B words reads back as it was (B copies plain ASCII
// unchanged, so a value that holds "=?" is left out there).
#include "FuzzCheck.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string value(reinterpret_cast<const char *>(data), size);
    // NUL ends a header value; the readers take text.
    const std::string text = value.substr(0, value.find('\0'));
    LogNull log;
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<int>(text.size()));
    ContentCoding::decodeMimeHeaderToUtf8(sb, log);
    if (text.find("=?") == std::string::npos)
        fuzzCheck(fuzzText(sb) == text, "text without encoded words changed");
    StringBuffer commas(text.c_str());
    bool had = false;
    ContentCoding::decodeMimeHeaderProtectCommas(commas, log, had);
    DataBuffer raw;
    ContentCoding::decodeEncodedWordsRaw(StringBuffer(text.c_str()), raw);

    // Writers: only well-formed UTF-8 without blanks only is a value to write.
    DataBuffer clean;
    if (text.empty() || !EncodingConvert::utf8Clean(reinterpret_cast<const unsigned char *>(text.data()),
                                                    static_cast<uint32_t>(text.size()), clean))
        return 0;
    if (text.find_first_not_of(" \t") == std::string::npos)
        return 0;
    ContentCoding cc;
    for (bool b : {false, true}) {
        // The B writer copies plain ASCII as it is, so "=?" in it reads as a word.
        if (b && text.find("=?") != std::string::npos)
            continue;
        StringBuffer words;
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        const auto n = static_cast<uint32_t>(text.size());
        const bool ok = b ? cc.encodeMimeHeaderB(p, n, 65001, "utf-8", words) : cc.encodeMimeHeaderQ(p, n, 65001, "utf-8", words);
        if (!ok)
            continue;
        StringBuffer read(words.getString());
        ContentCoding::decodeMimeHeaderToUtf8(read, log);
        fuzzCheck(fuzzText(read) == text, b ? "B words do not read back" : "Q words do not read back");
    }
    return 0;
}
