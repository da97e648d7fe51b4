// Code-page conversion to UTF-8 beside glibc's iconv(3) on the same 100 MB
// buffers in the same run: Windows-1252 text and Shift_JIS (932) text. Prints
// MB/s of both and the ratio (our time / iconv's; at most 1.0 is the goal).
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"

#include <chrono>
#include <cstdio>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds(const std::chrono::steady_clock::time_point &t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string text1252(size_t n)
{
    // Some literals are split because a hex escape swallows every hex digit after it: "\xDFe"
    // would be read as one oversized escape.
    static const char *words[] = {"Fotobuch", "Kalender", "Gr\xFC\xDF" "e", "Stra\xDF" "e", "caf\xE9", "photo",
                                  "the", "and", "\xFC" "ber", "\xC4" "hre", "page", "\n"};
    std::mt19937 rng(1);
    std::string s;
    // The size is tested before a word is added, so the text may end up to 8 bytes past n.
    while (s.size() < n) {
        s += words[rng() % 12];
        s += ' ';
    }
    return s;
}

std::string text932(size_t n)
{
    // "Photo book and calendar." in Japanese, Shift_JIS, with ASCII between.
    static const char unit[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x41"
                               "\x8e\xca\x90\x5e\x8f\x57\x82\xc6\x83\x4a\x83\x8c\x83\x93\x83\x5f\x81\x5b\x81\x42"
                               "ABC abc 123 ";
    std::string s;
    // sizeof counts the closing NUL, which is not appended. Only whole units of 50 bytes go in, so
    // no two-byte character is cut; for n = 104,857,600 the text ends at 104,857,550 bytes.
    while (s.size() + sizeof unit < n)
        s.append(unit, sizeof unit - 1);
    return s;
}

double ours(int cp, const std::string &in, size_t &outBytes)
{
    EncodingConvert c;
    LogNull log;
    // A fresh buffer in each call, so any growth during the conversion counts in our time.
    DataBuffer out;
    const auto t0 = std::chrono::steady_clock::now();
    c.EncConvert(cp, 65001, reinterpret_cast<const unsigned char *>(in.data()), static_cast<uint32_t>(in.size()),
                 out, log);
    const double t = seconds(t0);
    outBytes = out.getSize();
    return t;
}

double theirs(const char *name, const std::string &in, size_t &outBytes)
{
    iconv_t cd = iconv_open("UTF-8", name);
    // Three output bytes per input byte are enough for both code pages, so a single iconv call can
    // take the whole text. The vector is zero-filled before the clock starts.
    std::vector<char> out(in.size() * 3 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    const auto t0 = std::chrono::steady_clock::now();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const double t = seconds(t0);
    iconv_close(cd);
    // iconv lowers dstLeft by what it writes, so the difference is the output length.
    outBytes = out.size() - dstLeft;
    return t;
}

} // namespace

int main()
{
    const size_t n = 100u << 20;
    struct Case {
        const char *label;
        int cp;
        const char *iconvName;
        std::string text;
    } cases[] = {{"1252 -> UTF-8", 1252, "WINDOWS-1252", text1252(n)}, {"932 -> UTF-8", 932, "CP932", text932(n)}};
    std::printf("%-16s %12s %12s %8s\n", "conversion", "ours MB/s", "iconv MB/s", "ratio");
    for (auto &c : cases) {
        // Starts far above any expected time, so the first round replaces it.
        double best[2] = {1e9, 1e9};
        size_t a = 0, b = 0;
        // Alternating runs, best of three each, so neither side gets a warmer cache.
        for (int round = 0; round < 3; ++round) {
            best[0] = std::min(best[0], ours(c.cp, c.text, a));
            best[1] = std::min(best[1], theirs(c.iconvName, c.text, b));
        }
        const double mb = double(c.text.size()) / 1e6;
        // The rates count input bytes, but the ratio divides times, so below 1 means ours is
        // faster: 0.05 s against 0.06 s prints about 2097, 1748 and 0.83. Only the output lengths
        // are compared, not the bytes.
        std::printf("%-16s %12.0f %12.0f %8.2f%s\n", c.label, mb / best[0], mb / best[1], best[0] / best[1],
                    a == b ? "" : "  (output sizes differ!)");
    }
    return 0;
}
