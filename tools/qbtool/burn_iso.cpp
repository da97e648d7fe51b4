// qbtool iso OUT.iso DIR [--udf] [--label L] [--boot IMG]: an ISO 9660 image
// with a Joliet tree of DIR's content, optionally with a UDF bridge and an
// El Torito boot image. The image is streamed into OUT (a temporary beside it
// renamed when complete, or written directly to a device). Links are followed
// inside DIR only; a link out of DIR or back into its own path, a folder that
// cannot be listed and a file that cannot be read are refused by name.
#include "Command.h"

#include "burn/BurnProject.h"
#include "netlib/base/FileReplacer.h"

#include <sys/stat.h>

static QbCommand cmdIso("iso", "iso OUT.iso DIR [--udf] [--label L] [--boot IMG]", [](const QbArgs &args) {
    std::string out, dir, label, boot;
    bool udf = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--udf") {
            udf = true;
        } else if (a == "--label" || a == "--boot") {
            if (i + 1 >= args.size())
                return qbUsage("iso");
            (a == "--label" ? label : boot) = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return qbRefuse("iso", "unknown option %s", a.c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return qbUsage("iso");
    out = positional[0];
    dir = positional[1];
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return qbFail("iso", "%s is not a folder", dir.c_str());
    if (!boot.empty() && (stat(boot.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        return qbFail("iso", "boot image %s is not a readable file", boot.c_str());

    burn::BurnProject project;
    project.setVolumeLabel(label.empty() ? "CDROM" : label);
    project.setUdf(udf);
    if (!boot.empty())
        project.setBootImage(boot);
    if (!project.addDirectoryTree(dir, "/"))
        return qbFail("iso", "%s", project.lastErrorText().c_str());
    // The layout fails only when the short names cannot be made unique.
    if (project.computeLayout() == 0)
        return qbFail("iso", "%s", project.lastErrorText().c_str());

    FileReplacer file;
    if (!file.open(out))
        return qbFail("iso", "%s", file.error().c_str());
    bool ok = project.writeImage([&](const void *p, size_t n) { return file.write(p, n); });
    if (!ok) {
        std::string why = project.lastError() == burn::kErrWrite ? file.error() : project.lastErrorText();
        file.discard();
        return qbFail("iso", "%s", why.c_str());
    }
    if (!file.commit())
        return qbFail("iso", "%s", file.error().c_str());
    return 0;
});
