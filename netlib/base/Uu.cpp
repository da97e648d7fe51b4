#include "netlib/base/Uu.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/ChunkWriter.h"

#include <cstdio>
#include <cstring>

namespace {

unsigned char uuChar(unsigned v) { return v == 0 ? '`' : static_cast<unsigned char>(v + 32); }
unsigned uuValue(unsigned char c) { return (c - 32u) & 63u; }

} // namespace

bool Uu::uuencode(const DataBuffer &data, const char *mode, const char *fileName, StringBuffer &out)
{
    const uint32_t n = data.getSize();
    if (n == 0)
        return true;
    StringBuffer modeSb(mode ? mode : ""), nameSb(fileName ? fileName : "");
    modeSb.trimWhitespace();
    nameSb.trimWhitespace();
    if (modeSb.isEmpty())
        modeSb.setString("644");
    if (nameSb.isEmpty())
        nameSb.setString("file.dat");
    bool ok = out.append("begin ") && out.appendSb(modeSb) && out.appendChar(' ') && out.appendSb(nameSb) &&
              out.append("\r\n");
    const unsigned char *p = data.getData();
    {
        ChunkWriter<StringBuffer, 256> w(out);
        for (uint32_t line = 0; line < n; line += 45) {
            const uint32_t k = n - line >= 45 ? 45 : n - line;
            w.put(static_cast<unsigned char>(k + 32));
            for (uint32_t i = 0; i < k; i += 3) {
                unsigned char g[3] = {0, 0, 0};
                for (uint32_t j = 0; j < 3 && i + j < k; ++j)
                    g[j] = p[line + i + j];
                w.put(uuChar(g[0] >> 2));
                w.put(uuChar(((g[0] & 3) << 4) | (g[1] >> 4)));
                w.put(uuChar(((g[1] & 15) << 2) | (g[2] >> 6)));
                w.put(uuChar(g[2] & 63));
            }
            w.put("\r\n", 2);
        }
        ok = w.flush() && ok;
    }
    if (out.lastChar() != '\n')
        ok = out.append("\r\n") && ok;
    return out.append("`\r\nend\r\n") && ok;
}

bool Uu::uudecode(const char *text, DataBuffer &out, StringBuffer &modeOut, StringBuffer &fileNameOut)
{
    modeOut.clear();
    fileNameOut.clear();
    if (!text)
        return false;
    const char *p = text;
    // The next line without its LF and without any CR.
    StringBuffer line;
    auto nextLine = [&]() -> bool {
        if (*p == '\0')
            return false;
        line.clear();
        const char *end = std::strchr(p, '\n');
        const char *stop = end ? end : p + std::strlen(p);
        for (const char *q = p; q < stop; ++q)
            if (*q != '\r')
                line.appendChar(*q);
        p = end ? end + 1 : stop;
        return true;
    };
    bool found = false;
    while (nextLine()) {
        if (asciiCaseCompareN(line.getString(), "begin ", 6) == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    unsigned mode = 0;
    if (std::sscanf(line.getString() + 6, "%o", &mode) != 1)
        return false;
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "%o", mode);
    modeOut.append(modeText);
    // The name follows the second run of blanks: "begin", mode, name.
    const char *s = line.getString();
    int runs = 0;
    while (*s && runs < 2) {
        while (*s && *s != ' ' && *s != '\t')
            ++s;
        if (!*s)
            break;
        while (*s == ' ' || *s == '\t')
            ++s;
        ++runs;
    }
    if (runs < 2)
        return false;
    fileNameOut.append(s);

    ChunkWriter<DataBuffer, 200> w(out);
    // Characters outside the alphabet (space to '`') are damage, and so is a
    // line shorter than its count announces: the bytes its missing characters
    // would carry are unknown, and inventing them (as zeros) would hand the
    // caller data that was never sent. The bytes its characters do carry are
    // kept; the result says the text was not whole.
    auto inAlphabet = [](unsigned char c) { return c >= 32 && c <= 96; };
    bool clean = true;
    bool ended = false;
    while (nextLine()) {
        if (std::strncmp(line.getString(), "end", 3) == 0) {
            ended = true;
            break;
        }
        const auto *d = reinterpret_cast<const unsigned char *>(line.getString());
        const int len = line.getLength();
        if (len == 0 || uuValue(d[0]) == 0) {
            // The data is over: the end line must follow.
            ended = nextLine() && std::strncmp(line.getString(), "end", 3) == 0;
            break;
        }
        if (!inAlphabet(d[0]))
            clean = false;
        int count = static_cast<int>(uuValue(d[0]));
        for (int i = 1; count > 0 && i < len; i += 4) {
            unsigned v[4];
            for (int j = 0; j < 4; ++j) {
                v[j] = i + j < len ? uuValue(d[i + j]) : 0;
                if (i + j < len && !inAlphabet(d[i + j]))
                    clean = false;
            }
            const unsigned char b[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                        static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
                                        static_cast<unsigned char>((v[2] << 6) | v[3])};
            // k characters of a group carry k - 1 whole bytes (all three from four).
            const int present = len - i < 4 ? len - i : 4;
            const int carried = present == 4 ? 3 : present - 1;
            const int wanted = count < 3 ? count : 3;
            for (int j = 0; j < wanted && j < carried; ++j)
                w.put(b[j]);
            if (carried < wanted)
                clean = false;
            count -= 3;
        }
        if (count > 0)
            clean = false; // the line ended before its first group
    }
    // Without its end line the text may have been cut anywhere.
    return w.flush() && ended && clean;
}