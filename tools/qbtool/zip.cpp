// qbtool zip OUT.zip FILE...: packs the files into a ZIP archive with the
// order's ZIP writer; each member is named by the file's name. A name with a
// control character (a line break, an escape) is refused before the archive
// is begun: unzip and every listing would print it as it stands.
#include "Command.h"

#include "netlib/base/PrintableText.h"
#include "order/ZipArchiveWriter.h"

#include <cstdio>

namespace {

// Whether the UTF-8 name holds a C0 or C1 control character or DEL.
bool holdsControlCharacter(const std::string &name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

std::string memberName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

static QbCommand cmdZip("zip", "zip OUT.zip FILE...", [](const QbArgs &args) {
    if (args.size() < 2 || args[0].empty() || args[0][0] == '-')
        return qbUsage("zip");
    for (size_t i = 1; i < args.size(); ++i)
        if (holdsControlCharacter(memberName(args[i])))
            return qbFail("zip", "the name of %s holds a control character, which no member name may hold",
                          printableText(args[i]).c_str());
    ZipArchiveHandle *h = ZipArchiveWriter::Create(args[0]);
    if (!h)
        return qbFail("zip", "cannot create %s: %s", args[0].c_str(), ZipArchiveWriter::CreateError().c_str());
    bool ok = true;
    for (size_t i = 1; i < args.size() && ok; ++i) {
        const std::string &path = args[i];
        if (ZipArchiveWriter::AddFile(h, memberName(path), path) != ZipArchiveWriter::Ok) {
            qbError("zip", "%s", ZipArchiveWriter::LastError(h).c_str());
            ok = false;
        }
    }
    if (!ok) {
        ZipArchiveWriter::Discard(h); // nothing half-made takes the archive's name
        return 1;
    }
    std::string err;
    if (ZipArchiveWriter::Close(h, &err) != ZipArchiveWriter::Ok)
        return qbFail("zip", "cannot write %s: %s", args[0].c_str(), err.c_str());
    return 0;
});
