// qbtool conv FROM TO IN OUT: converts a file between two code pages (numbers
// or charset names) with the library's converter. Exit 1 when the converter
// reports failure (characters dropped, or a code page it cannot convert);
// the output holds what it produced all the same.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A decimal number is a code page; anything else a charset name. 0 when unknown.
int codePageArg(const std::string &s)
{
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
        return s.size() <= 6 ? std::atoi(s.c_str()) : 0;
    return codePageFromCharsetName(s.c_str());
}

} // namespace

static QbCommand cmdConv("conv", "conv FROM TO IN OUT (code pages as numbers or charset names)",
                         [](const QbArgs &a) {
                             if (a.size() != 4)
                                 return qbUsage("conv");
                             const int from = codePageArg(a[0]);
                             const int to = codePageArg(a[1]);
                             for (int k = 0; k < 2; ++k) {
                                 if ((k ? to : from) == 0 && a[k] != "0") {
                                     return qbRefuse("conv", "unknown code page '%s'", a[k].c_str());
                                 }
                             }
                             std::string in;
                             if (!qbReadFile(a[2], in)) {
                                 return qbFail("conv", "cannot read %s", a[2].c_str());
                             }
                             DataBuffer out;
                             LogNull log;
                             EncodingConvert conv;
                             const bool ok = conv.EncConvert(from, to,
                                                             reinterpret_cast<const unsigned char *>(in.data()),
                                                             static_cast<uint32_t>(in.size()), out, log);
                             const std::string bytes(reinterpret_cast<const char *>(out.getData()), out.getSize());
                             std::string why;
                             if (!qbWriteFile(a[3], bytes, &why))
                                 return qbFail("conv", "%s", why.c_str());
                             if (!ok) {
                                 return qbFail("conv", "conversion from %d to %d reported failure", from, to);
                             }
                             return 0;
                         });
