// XML reading speed: the library's parser beside libxml2's xmllint --noout on
// the same generated file in the same run (default 100 MB; the first argument
// gives another size in MB). The file mixes what the library's callers store:
// records with attributes, text with entity references, CDATA, comments and
// nesting a few levels deep. Then the peak memory of each reader in a process
// of its own (ours, xmllint --noout, Python's ElementTree), per input byte,
// and the three parse times, best of three alternating rounds, as ratios.
// With "shapes" after the size: only the peak memory of documents of one
// repeated shape each (many attributes, small records, <a>x</a>, <a/>).
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Documents of one repeated shape, where a node's own cost shows against its
// few bytes of text: many attributes, small records, tiny elements.
std::string generateShape(const std::string &shape, size_t size)
{
    std::string x = "<r>\n";
    x.reserve(size + 64);
    for (unsigned id = 0; x.size() < size; ++id) {
        const std::string n = std::to_string(id % 1000);
        if (shape == "attributes")
            x += "<e id=\"" + n + "\" kind=\"photo\" w=\"" + n + "\" h=\"768\" x=\"1\" y=\"2\" s=\"ok\"/>\n";
        else if (shape == "records")
            x += "<rec><id>" + n + "</id><name>photo book</name><qty>2</qty><ok/></rec>\n";
        else if (shape == "text")
            x += "<a>x</a>";
        else
            x += "<a/>";
    }
    return x + "</r>\n";
}

// A "Vm..." line of /proc/self/status in kB.
long procStatusKb(const char *field)
{
    long kb = -1;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, field, n) && line[n] == ':')
                kb = std::atol(line + n + 1);
        std::fclose(f);
    }
    return kb;
}

// kB our parser adds to a fresh process at its peak: a child forked while
// the bench is small, its high-water mark less what it started with.
long oursPeakKb(const std::string &path)
{
    int fd[2];
    if (::pipe(fd) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        const long before = procStatusKb("VmRSS");
        LogNull log;
        TreeNode *root = nullptr;
        long grown = -1;
        if (parseXmlFile(path.c_str(), &log, root, true) && root)
            grown = procStatusKb("VmHWM") - before;
        if (::write(fd[1], &grown, sizeof grown) != sizeof grown)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(fd[1]);
    long grown = -1;
    if (pid < 0 || ::read(fd[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    ::close(fd[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return grown;
}

// The peak kB of a command, measured by a small Python parent.
long commandPeakKb(const std::string &cmd)
{
    const std::string wrapped = "python3 -c 'import resource,subprocess,sys; "
                                "r=subprocess.run(sys.argv[1],shell=True); "
                                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode==0 else -1)' " +
                                std::string("\"") + cmd + "\"";
    long kb = -1;
    if (FILE *p = ::popen(wrapped.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &kb) != 1)
            kb = -1;
        ::pclose(p);
    }
    return kb;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::string path = (std::filesystem::temp_directory_path() / "qb_xml_bench.xml").string();
    // "shapes": the peak memory of each repeated shape beside xmllint's, and nothing else.
    if (argc > 2 && std::strcmp(argv[2], "shapes") == 0) {
        std::printf("%-12s %8s %14s %14s\n", "shape", "MB", "ours B/B", "xmllint B/B");
        for (const char *shape : {"attributes", "records", "text", "empty"}) {
            {
                const std::string xml = generateShape(shape, mb << 20);
                std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
            }
            const double bytes = static_cast<double>(std::filesystem::file_size(path));
            const long oursKb = oursPeakKb(path);
            const long lintKb = commandPeakKb("xmllint --noout " + path);
            std::printf("%-12s %8.1f %14.2f %14.2f\n", shape, bytes / 1048576.0, oursKb * 1024.0 / bytes,
                        lintKb * 1024.0 / bytes);
            std::fflush(stdout);
        }
        std::filesystem::remove(path);
        return 0;
    }
    {
        const std::string xml = generate(mb << 20);
        std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
    }
    const double size = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
    std::printf("file: %s, %.1f MB\n", path.c_str(), size);

    // Memory first, while the bench process is still small.
    const long oursKb = oursPeakKb(path);
    const long lintKb = commandPeakKb("xmllint --noout " + path);
    const long pyKb = commandPeakKb("python3 -c \\\"import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])\\\" " + path);

    const std::string etCommand =
        "python3 -c \"import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])\" " + path;
    double ours = 1e9, lint = 1e9, et = 1e9, write = 1e9;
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

        t0 = std::chrono::steady_clock::now();
        if (std::system(etCommand.c_str()) != 0)
            return std::fprintf(stderr, "ElementTree failed\n"), 1;
        et = std::min(et, seconds(t0));
    }
    std::filesystem::remove(path);
    const double bytes = size * 1048576.0;
    auto perByte = [&](long kb) { return kb < 0 ? -1.0 : kb * 1024.0 / bytes; };
    std::printf("peak memory, MB (bytes per input byte): ours %.0f (%.2f), xmllint --noout %.0f (%.2f), "
                "ElementTree %.0f (%.2f); ours / xmllint %.2f\n",
                oursKb / 1024.0, perByte(oursKb), lintKb / 1024.0, perByte(lintKb), pyKb / 1024.0, perByte(pyKb),
                lintKb > 0 ? static_cast<double>(oursKb) / lintKb : -1.0);
    std::printf("records: %d\n", elements);
    std::printf("%-28s %8s %10s\n", "best of 3", "s", "MB/s");
    std::printf("%-28s %8.2f %10.1f\n", "parseXmlFile (tree built)", ours, size / ours);
    std::printf("%-28s %8.2f %10.1f\n", "xmllint --noout", lint, size / lint);
    std::printf("%-28s %8.2f %10.1f\n", "ElementTree parse", et, size / et);
    std::printf("%-28s %8.2f %10.1f\n", "getXmlSb (write)", write, size / write);
    std::printf("time ratio ours / xmllint --noout: %.2f; ours / ElementTree: %.2f\n", ours / lint, ours / et);
    return 0;
}
