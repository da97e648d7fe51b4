// qbtool xml parse FILE: the library's serialisation of the parsed file on
// stdout, the parser's logged problems on stderr (the parser is lenient, so
// they do not fail the command). qbtool xml get FILE PATH: a path expression
// evaluated from the root; the content or attribute it names, or the XML of
// the node a final '$' moves to, on one line of stdout.
// Exit 0 on success, 1 when the file cannot be read or parsed (memory, too
// deep), holds no element or the path finds nothing, 2 on a usage error.
#include "Command.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>

namespace {

// Passes the parser's error lines (and the named values that go with them) to stderr.
class StderrLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        std::fprintf(stderr, "qbtool xml: %s\n", text ? text : "");
        return true;
    }
    bool logData(const char *name, const char *value) override
    {
        if (name && value && std::string(name) == "error_tag")
            std::fprintf(stderr, "qbtool xml: %s: %s\n", name, value);
        return true;
    }
};

std::unique_ptr<ClsXml> load(const std::string &path)
{
    StderrLog log;
    TreeNode *root = nullptr;
    if (!parseXmlFile(path.c_str(), &log, root, true)) {
        // The parser has said why (memory, nesting); no partial tree is used.
        std::fprintf(stderr, "qbtool xml: cannot %s %s\n", ::access(path.c_str(), R_OK) == 0 ? "parse" : "read",
                     path.c_str());
        delete root;
        return nullptr;
    }
    if (!root) {
        std::fprintf(stderr, "qbtool xml: %s holds no element\n", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<ClsXml>(ClsXml::createForNode(root));
}

int usage()
{
    std::fprintf(stderr, "usage: qbtool xml parse FILE | qbtool xml get FILE PATH\n");
    return 2;
}

} // namespace

static QbCommand cmdXml("xml", "xml parse FILE | xml get FILE PATH  (PATH: steps|...|* or (attr) or $)",
                        [](const QbArgs &args) {
    if (args.empty())
        return usage();
    if (args[0] == "parse" && args.size() == 2) {
        auto xml = load(args[1]);
        if (!xml)
            return 1;
        StringBuffer out;
        xml->getXmlSb(out);
        std::fwrite(out.getString(), 1, static_cast<size_t>(out.getLength()), stdout);
        return 0;
    }
    if (args[0] == "get" && args.size() == 3) {
        auto xml = load(args[1]);
        if (!xml)
            return 1;
        StderrLog log;
        XString result;
        if (!xml->evalPath(args[2].c_str(), result, log)) {
            std::fprintf(stderr, "qbtool xml: the path finds nothing: %s\n", args[2].c_str());
            return 1;
        }
        const size_t bar = args[2].rfind('|');
        const std::string action = bar == std::string::npos ? args[2] : args[2].substr(bar + 1);
        if (!action.empty() && action[0] == '$') {
            StringBuffer out;
            xml->getXmlSb(out);
            std::fwrite(out.getString(), 1, static_cast<size_t>(out.getLength()), stdout);
        } else if (!action.empty()) {
            std::printf("%s\n", result.getUtf8());
        }
        return 0;
    }
    return usage();
});
