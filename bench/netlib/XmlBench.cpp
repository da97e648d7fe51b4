// XML reading speed: the library's parser beside libxml2's xmllint --noout on
// the same generated file in the same run (default 100 MB; the first argument
// gives another size in MB). The file mixes what the library's callers store:
// records with attributes, text with entity references, CDATA, comments and
// nesting a few levels deep.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

double seconds(const std::chrono::steady_clock::time_point &t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string generate(size_t size)
{
    std::mt19937 rng(7);
    static const char *words[] = {"photo", "book", "calendar", "page", "layout", "the", "of", "and",
                                  "picture", "frame", "colour", "text", "poster", "order", "upload", "shop"};
    auto sentence = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += words[rng() % 16];
        }
        return s;
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated -->\n<catalogue version=\"3\">\n";
    for (unsigned id = 0; x.size() < size; ++id) {
        x += "  <item id=\"" + std::to_string(id) + "\" kind=\"" + words[rng() % 16] + "\" price=\"" +
             std::to_string(rng() % 10000) + "\">\n";
        x += "    <title>" + sentence(4) + " &amp; " + sentence(2) + "</title>\n";
        x += "    <size w=\"" + std::to_string(rng() % 5000) + "\" h=\"" + std::to_string(rng() % 5000) + "\"/>\n";
        x += "    <text lang=\"de\">" + sentence(20) + " &lt;b&gt;" + sentence(3) + "</text>\n";
        if (id % 7 == 0)
            x += "    <script><![CDATA[if (a < b) { " + sentence(5) + " }]]></script>\n";
        if (id % 11 == 0)
            x += "    <!-- " + sentence(6) + " -->\n";
        x += "    <pages>";
        for (int p = 0; p < 4; ++p)
            x += "<page n=\"" + std::to_string(p) + "\"><pic src=\"img" + std::to_string(rng() % 1000) +
                 ".jpg\" x=\"1\" y=\"2\"/></page>";
        x += "</pages>\n  </item>\n";
    }
    x += "</catalogue>\n";
    return x;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::string path = (std::filesystem::temp_directory_path() / "qb_xml_bench.xml").string();
    {
        const std::string xml = generate(mb << 20);
        std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
    }
    const double size = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
    std::printf("file: %s, %.1f MB\n", path.c_str(), size);

    double ours = 1e9, lint = 1e9, write = 1e9;
    int elements = 0;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        LogNull log;
        TreeNode *root = nullptr;
        if (!parseXmlFile(path.c_str(), &log, root, true) || !root)
            return std::fprintf(stderr, "our parser failed\n"), 1;
        ours = std::min(ours, seconds(t0));
        elements = root->getNumChildren();
        ClsXml *h = ClsXml::createForNode(root);
        t0 = std::chrono::steady_clock::now();
        StringBuffer out;
        h->getXmlSb(out);
        write = std::min(write, seconds(t0));
        delete h;

        t0 = std::chrono::steady_clock::now();
        if (std::system(("xmllint --noout " + path).c_str()) != 0)
            return std::fprintf(stderr, "xmllint failed\n"), 1;
        lint = std::min(lint, seconds(t0));
    }
    std::filesystem::remove(path);
    std::printf("records: %d\n", elements);
    std::printf("%-28s %8s %10s\n", "best of 3", "s", "MB/s");
    std::printf("%-28s %8.2f %10.1f\n", "parseXmlFile (tree built)", ours, size / ours);
    std::printf("%-28s %8.2f %10.1f\n", "xmllint --noout", lint, size / lint);
    std::printf("%-28s %8.2f %10.1f\n", "getXmlSb (write)", write, size / write);
    std::printf("ratio (ours / xmllint speed): %.2f\n", lint / ours);
    return 0;
}
