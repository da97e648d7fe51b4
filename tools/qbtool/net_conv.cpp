// qbtool conv FROM TO IN OUT: converts a file between two code pages (numbers
// or charset names) with the library's converter. Exit 1 when the converter
// reports failure (characters dropped, or a code page it cannot convert);
// the output holds what it produced all the same. A code page without a
// mapping table is refused before anything is written. FROM named "utf-16",
// which gives no byte order, is read in the order of the file's mark.
//
// qbtool batch LIST: runs the conv and codec commands listed in LIST (one a
// line, arguments separated by tabs) in this one process and prints each
// one's exit code on a line of its own, for checks over many pages and cases.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/HashConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
                             int from = codePageArg(a[0]);
                             // A name without a byte order ("utf-16") is read in the order of
                             // the text's mark, known once the first piece is read.
                             bool orderFromMark = a[0].find_first_not_of("0123456789") != std::string::npos;
                             const int to = codePageArg(a[1]);
                             for (int k = 0; k < 2; ++k) {
                                 if ((k ? to : from) == 0 && a[k] != "0") {
                                     return qbRefuse("conv", "unknown code page '%s'", a[k].c_str());
                                 }
                             }
                             for (const int page : {from, to}) {
                                 if (from != to && isUnavailableCodePage(page)) {
                                     return qbFail("conv",
                                                   "code page %d is not available: there is no mapping table for it",
                                                   page);
                                 }
                             }
                             std::FILE *in = std::fopen(a[2].c_str(), "rb");
                             if (!in)
                                 return qbFail("conv", "cannot read %s", a[2].c_str());
                             FileReplacer out;
                             if (!out.open(a[3])) {
                                 std::fclose(in);
                                 return qbFail("conv", "%s", out.error().c_str());
                             }
                             // Pieces of a few megabytes keep memory flat for any file size;
                             // each piece ends where the converter says a character surely
                             // ends, so the result equals converting the file at once.
                             constexpr size_t kPiece = 4u << 20;
                             std::vector<unsigned char> pending;
                             LogNull log;
                             EncodingConvert conv;
                             bool ok = true, atEnd = false;
                             while (!atEnd) {
                                 const size_t have = pending.size();
                                 pending.resize(have + kPiece);
                                 const size_t got = std::fread(pending.data() + have, 1, kPiece, in);
                                 pending.resize(have + got);
                                 if (std::ferror(in)) {
                                     std::fclose(in);
                                     return qbFail("conv", "cannot read %s", a[2].c_str());
                                 }
                                 atEnd = got < kPiece;
                                 if (pending.size() > 0xFFFFFFF0u) {
                                     std::fclose(in);
                                     return qbFail("conv", "%s cannot be converted in pieces and is too large",
                                                   a[2].c_str());
                                 }
                                 const auto n = static_cast<uint32_t>(pending.size());
                                 if (orderFromMark) {
                                     from = EncodingConvert::codePageForText(a[0].c_str(), pending.data(), n);
                                     orderFromMark = false;
                                 }
                                 const uint32_t cut =
                                     atEnd ? n : conv.independentPrefix(from, to, pending.data(), n, log);
                                 if (cut == 0)
                                     continue;
                                 DataBuffer piece;
                                 ok = conv.EncConvert(from, to, pending.data(), cut, piece, log) && ok;
                                 if (!out.write(piece.getData(), piece.getSize())) {
                                     std::fclose(in);
                                     return qbFail("conv", "%s", out.error().c_str());
                                 }
                                 pending.erase(pending.begin(), pending.begin() + cut);
                             }
                             std::fclose(in);
                             if (!out.commit())
                                 return qbFail("conv", "%s", out.error().c_str());
                             if (!ok) {
                                 return qbFail("conv", "conversion from %d to %d reported failure", from, to);
                             }
                             return 0;
                         });

static QbCommand cmdBatch("batch", "batch LIST (conv and codec commands, one a line, arguments separated by tabs)",
                          [](const QbArgs &a) {
                              if (a.size() != 1)
                                  return qbUsage("batch");
                              std::string list;
                              if (!qbReadFile(a[0], list))
                                  return qbFail("batch", "cannot read %s", a[0].c_str());
                              size_t at = 0;
                              while (at < list.size()) {
                                  size_t end = list.find('\n', at);
                                  if (end == std::string::npos)
                                      end = list.size();
                                  const QbArgs args = qbSplitTabs(list.substr(at, end - at));
                                  at = end + 1;
                                  int rc = 2;
                                  if (!args.empty() && (args[0] == "conv" || args[0] == "codec"))
                                      rc = qbRunCommand(args);
                                  else
                                      qbError("batch", "not a conv or codec command: '%s'", args[0].c_str());
                                  std::printf("%d\n", rc);
                              }
                              return std::fflush(stdout) == 0 ? 0 : 1;
                          });
