// qbtool zip OUT.zip FILE...: packs the files into a ZIP archive with the
// order's ZIP writer; each member is named by the file's name.
#include "Command.h"

#include "order/ZipArchiveWriter.h"

#include <cstdio>

static QbCommand cmdZip("zip", "zip OUT.zip FILE...", [](const QbArgs &args) {
    if (args.size() < 2 || args[0].empty() || args[0][0] == '-')
        return qbUsage("zip");
    ZipArchiveHandle *h = ZipArchiveWriter::Create(args[0]);
    if (!h)
        return qbFail("zip", "cannot create %s: %s", args[0].c_str(), ZipArchiveWriter::CreateError().c_str());
    bool ok = true;
    for (size_t i = 1; i < args.size() && ok; ++i) {
        const std::string &path = args[i];
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (ZipArchiveWriter::AddFile(h, name, path) != ZipArchiveWriter::Ok) {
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
