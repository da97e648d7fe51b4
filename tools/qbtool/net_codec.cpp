// qbtool codec ENC|DEC NAME IN OUT: the library's byte-to-text codecs over a file.
// Decoding fails (exit 1, OUT untouched) where the text was not read whole:
// base64 cut inside its last group or with text after its padding, uu text
// with a short line, damage or no end line.
#include "Command.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Uu.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The command has checked name against kNames before calling, so no branch reports an unknown
// codec: a name that matches none of the tests is treated as uu. A name added to kNames alone
// would therefore be uuencoded; it needs its own branch here and in decode.
bool encode(const std::string &name, const std::string &in, const std::string &inPath, StringBuffer &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto n = static_cast<uint32_t>(in.size());
    if (name == "base64")
        return ContentCoding::encodeBase64NoCrlf(p, n, out);
    if (name == "base32")
        return ContentCoding::encodeBase32(p, n, out);
    if (name == "quoted-printable")
        return ContentCoding().encodeQuotedPrintable(p, n, out);
    if (name == "url")
        return urlEncodeBytes(p, n, out);
    if (name == "hex")
        return out.appendHexUpper(p, static_cast<int>(n));
    DataBuffer data;
    // Only the last part of the input path is handed to the uu encoder, so "dir/a.txt" gives
    // "a.txt" and the directories stay out of the text.
    const std::string file = std::filesystem::path(inPath).filename().string();
    return data.append(p, n) && Uu::uuencode(data, "644", file.c_str(), out);
}

// Mirrors encode, with uu again as the fall-through. On false the caller drops out without looking
// at it, so a branch may fail after part of the data was decoded.
bool decode(const std::string &name, const std::string &in, DataBuffer &out)
{
    const auto n = static_cast<uint32_t>(in.size());
    if (name == "base64") {
        uint32_t unread = 0;
        if (ContentCoding::decodeBase64Whole(in.data(), n, out, unread))
            return true;
        // A nonzero count gets this detailed line in addition to the caller's general "decoding
        // failed"; with zero only the general one is printed.
        if (unread)
            qbError("codec", "%u base64 character(s) give no bytes or only part of one: the text is cut inside its last group or "
                             "goes on after its padding", unread);
        return false;
    }
    if (name == "base32")
        return ContentCoding::decodeBase32(in.data(), n, out);
    // Empty input succeeds with empty output, without asking the decoder.
    if (name == "quoted-printable")
        return in.empty() || ContentCoding::decodeQuotedPrintable(in.data(), n, out);
    // The url, hex and uu decoders work from a StringBuffer, so the input is copied into one
    // first.
    StringBuffer text;
    if (!text.appendN(in.data(), static_cast<int>(n)))
        return false;
    if (name == "url")
        return urlDecodeToDb(text, out);
    if (name == "hex") {
        // Blanks around the digits (a final line break) are no part of them.
        text.trimWhitespace();
        return text.hexDecodeInto(out);
    }
    // Whatever uudecode stores in mode and file is ignored: the result goes to the OUT path the
    // user gave.
    StringBuffer mode, file;
    return Uu::uudecode(text.getString(), out, mode, file);
}

} // namespace

static QbCommand cmdCodec(
    "codec", "codec ENC|DEC base64|base32|quoted-printable|url|uu|hex IN OUT", [](const QbArgs &a) {
        static const char *const kNames[] = {"base64", "base32", "quoted-printable", "url", "uu", "hex"};
        if (a.size() != 4 || (a[0] != "ENC" && a[0] != "DEC"))
            return qbUsage("codec");
        bool known = false;
        for (const char *k : kNames)
            known = known || a[1] == k;
        // This must come before encode and decode, which would take an unknown name for uu. The
        // comparison is exact, so "Base64" is refused.
        if (!known) {
            return qbRefuse("codec", "unknown codec '%s'", a[1].c_str());
        }
        std::string in;
        if (!qbReadFile(a[2], in)) {
            return qbFail("codec", "cannot read %s", a[2].c_str());
        }
        std::string result;
        if (a[0] == "ENC") {
            StringBuffer out;
            if (!encode(a[1], in, a[2], out)) {
                return qbFail("codec", "%s encoding failed", a[1].c_str());
            }
            result.assign(out.getString(), static_cast<size_t>(out.getLength()));
        } else {
            DataBuffer out;
            if (!decode(a[1], in, out)) {
                return qbFail("codec", "%s decoding failed", a[1].c_str());
            }
            // The size is passed along with the pointer because decoded data may contain zero
            // bytes, which would otherwise end the string early.
            result.assign(reinterpret_cast<const char *>(out.getData()), out.getSize());
        }
        std::string why;
        if (!qbWriteFile(a[3], result, &why))
            return qbFail("codec", "%s", why.c_str());
        return 0;
    });
