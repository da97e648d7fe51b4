// Fuzz target for the byte-to-text codecs and the code-page converter.
// Properties: every encoder's text decodes back to the bytes, cleanly; the
// decoders read any text without harm; and whatever the source, UTF-8 from
// the converter is well-formed (no surrogate, nothing above U+10FFFF), and
// UTF-8 to UTF-16 and back keeps exactly the characters that were there.
#include "FuzzCheck.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Uu.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void roundTrips(const unsigned char *p, uint32_t n)
{
    StringBuffer text;
    DataBuffer back;
    fuzzCheck(ContentCoding::encodeBase64NoCrlf(p, n, text), "base64 encoding");
    fuzzCheck(ContentCoding::decodeBase64ToDb(text.getString(), static_cast<uint32_t>(text.getLength()), back) &&
                  back.equalsBytes(p, n),
              "base64 round trip");
    text.clear(), back.clear();
    ContentCoding::encodeBase32(p, n, text);
    fuzzCheck(ContentCoding::decodeBase32(text.getString(), static_cast<uint32_t>(text.getLength()), back) &&
                  back.equalsBytes(p, n),
              "base32 round trip");
    text.clear(), back.clear();
    ContentCoding qp;
    qp.encodeQuotedPrintable(p, n, text);
    if (n)
        fuzzCheck(ContentCoding::decodeQuotedPrintable(text.getString(), static_cast<uint32_t>(text.getLength()), back) &&
                      back.equalsBytes(p, n),
                  "quoted-printable round trip");
    text.clear(), back.clear();
    urlEncodeBytes(p, n, text);
    fuzzCheck(urlDecodeToDb(text, back) && back.equalsBytes(p, n), "url round trip");
    text.clear(), back.clear();
    text.appendHexUpper(p, static_cast<int>(n));
    fuzzCheck(text.hexDecodeInto(back) && back.equalsBytes(p, n), "hex round trip");
    if (n) {
        text.clear(), back.clear();
        DataBuffer data;
        data.append(p, n);
        StringBuffer mode, name;
        fuzzCheck(Uu::uuencode(data, "644", "f", text), "uu encoding");
        fuzzCheck(Uu::uudecode(text.getString(), back, mode, name) && back.equalsBytes(p, n), "uu round trip");
    }
}

void readsAnything(const char *t, uint32_t n)
{
    DataBuffer out;
    ContentCoding::decodeBase64ToDb(t, n, out);
    ContentCoding::decodeBase32(t, n, out);
    ContentCoding::decodeQuotedPrintable(t, n, out);
    uint32_t len = 0;
    std::free(ContentCoding::decodeQEncodingAlloc(t, static_cast<int>(n), len));
    StringBuffer sb;
    sb.appendN(t, static_cast<int>(n));
    urlDecodeToDb(sb, out);
    sb.hexDecodeInto(out);
    StringBuffer mode, name;
    Uu::uudecode(sb.getString(), out, mode, name);
}

void unicodeForms(const unsigned char *p, uint32_t n)
{
    static const int kSources[] = {65001, 1200, 1201, 65005, 65006, 65000, 1252, 932, 50220, 949, 10004};
    EncodingConvert conv;
    LogNull log;
    for (int from : kSources) {
        DataBuffer utf8;
        conv.EncConvert(from, 65001, p, n, utf8, log);
        DataBuffer clean;
        fuzzCheck(EncodingConvert::utf8Clean(utf8.getData(), utf8.getSize(), clean) && clean.getSize() == utf8.getSize(),
                  "the converter wrote UTF-8 that is not well-formed");
    }
    // UTF-8 to UTF-16 and back gives the well-formed part, and reports
    // exactly when something was dropped.
    DataBuffer clean, utf16, back;
    const bool wellFormed = EncodingConvert::utf8Clean(p, n, clean);
    const bool there = conv.EncConvert(65001, 1200, p, n, utf16, log);
    fuzzCheck(there == wellFormed, "UTF-8 to UTF-16 reports differently from the UTF-8 check");
    conv.EncConvert(1200, 65001, utf16.getData(), utf16.getSize(), back, log);
    // A leading byte-order mark is no part of the text, on the way to UTF-16
    // (the input's) and back (the first unit's); zero units are left out on
    // the way to UTF-8.
    DataBuffer noZeros;
    auto markAt = [&](uint32_t i) {
        const unsigned char *c = clean.getData();
        return clean.getSize() >= i + 3 && c[i] == 0xEF && c[i + 1] == 0xBB && c[i + 2] == 0xBF;
    };
    uint32_t start = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    if (markAt(start))
        start += 3;
    for (uint32_t i = start; i < clean.getSize(); ++i)
        if (clean.getData()[i])
            noZeros.appendChar(clean.getData()[i]);
    fuzzCheck(fuzzText(back) == fuzzText(noZeros), "UTF-8 to UTF-16 and back lost or changed characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto n = static_cast<uint32_t>(size);
    roundTrips(data, n);
    // The text readers take NUL-terminated text (a count of 0 means "to the NUL").
    const std::string text(reinterpret_cast<const char *>(data), size);
    readsAnything(text.c_str(), n);
    unicodeForms(data, n);
    return 0;
}
