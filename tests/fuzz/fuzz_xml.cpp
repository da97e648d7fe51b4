// Fuzz target for the XML reader, writer and paths: every input is decoded as
// a file would be, parsed in trim and preserve mode, written, queried, and
// the written text read back. Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_xml -max_len=65536 -max_total_time=600 CORPUS/ tests/data/
// Set QB_FUZZ_XML_STABLE=1 to abort when writing what was read back changes
// the text (for well-formed input the writer's output reads back to itself;
// broken input may legitimately not).
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ParseEngine.h"
#include "netlib/base/XString.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<ClsXml> parseBytes(const DataBuffer &bytes, bool trim)
{
    LogNull log;
    ParseEngine engine(bytes);
    TreeNode *root = nullptr;
    parseXmlTree(engine, &log, root, trim);
    return std::unique_ptr<ClsXml>(root ? ClsXml::createForNode(root) : nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool checkStable = std::getenv("QB_FUZZ_XML_STABLE") != nullptr;
    DataBuffer bytes;
    bytes.append(data, static_cast<uint32_t>(size));
    LogNull log;
    convertXmlBytesToUtf8(bytes, log);
    for (bool trim : {true, false}) {
        std::unique_ptr<ClsXml> xml = parseBytes(bytes, trim);
        if (!xml)
            continue;
        // A parsed tree keeps its texts inside the input: change them, and
        // let a subtree leave and outlive the document it was read into.
        if (std::unique_ptr<ClsXml> other = parseBytes(bytes, trim); other && other->getNumChildren() > 0) {
            TreeNode *root = other->currentNode();
            TreeNode *first = root->getChild(0);
            first->updateAttribute("id", "changed");
            first->removeAttribute("a");
            if (StringBuffer *sb = first->contentSb())
                sb->append(" more");
            TreeNode *last = root->getChild(root->getNumChildren() - 1);
            std::unique_ptr<ClsXml> held(ClsXml::createForNode(last));
            last->detachFromTree();
            other.reset();
            if (held) {
                StringBuffer out;
                held->getXmlSb(out);
            }
        }
        StringBuffer first;
        xml->getXmlSb(first);
        XString result;
        for (const char *path : {"*", "a|*", "/T/b|..|(id)", "/A/c,x,*|[1]|$", "/C/d,*|{v}|*", "|..|*"})
            xml->evalPath(path, result, log);
        DataBuffer binary;
        xml->GetBinaryContent(binary, true, false, nullptr);
        std::unique_ptr<ClsXml> child(xml->getFirstChild());
        if (child) {
            child->addChildTree(xml.get());
            child->moveToRoot();
        }

        DataBuffer written;
        written.appendSb(first);
        // Text the reader kept verbatim from a broken input (an unterminated
        // DOCTYPE) is written verbatim too, so the output need not read back.
        std::unique_ptr<ClsXml> again = parseBytes(written, true);
        if (!again)
            continue;
        StringBuffer second;
        again->getXmlSb(second);
        if (trim && checkStable && !second.equalsSb(first)) {
            std::fprintf(stderr, "unstable:\n%s\n----\n%s\n", first.getString(), second.getString());
            std::abort();
        }
    }
    return 0;
}
