// One run: generate a 700 MB order folder, then time
//   - the engine's image (ISO 9660 + Joliet, and again with the UDF bridge),
//   - xorriso -as mkisofs -J (it writes no UDF) and genisoimage -J -udf,
//   - a plain concatenation of the folder's files (what the disk can do),
// each written beside the folder and removed afterwards.
#include "burn/BurnProject.h"
#include "netlib/base/FileReplacer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTotal = 700ull << 20;

void generate(const fs::path &dir)
{
    // An order folder: pictures of 1-4 MB in a few subfolders, some small files.
    std::vector<char> buf(4 << 20);
    uint32_t x = 12345;
    for (char &c : buf) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    uint64_t made = 0;
    for (int i = 0; made < kTotal; ++i) {
        fs::path sub = dir / ("Bestellung " + std::to_string(i / 40)) / "Bilder";
        fs::create_directories(sub);
        size_t size = (1u << 20) + (size_t(i) * 7919u * 4096u) % (3u << 20);
        if (made + size > kTotal) size = size_t(kTotal - made);
        std::ofstream(sub / ("Bild vom Urlaub " + std::to_string(i) + ".jpg"), std::ios::binary)
            .write(buf.data() + (i % 1024), std::streamsize(size));
        std::ofstream(dir / ("Bestellung " + std::to_string(i / 40)) / "order.xml") << "<order id=\"" << i << "\"/>";
        made += size;
    }
}

double seconds(const std::chrono::steady_clock::time_point &t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char *what, double s, uint64_t bytes)
{
    std::printf("%-44s %7.2f s  %8.1f MB/s\n", what, s, double(bytes) / 1e6 / s);
}

double engine(const fs::path &src, const fs::path &out, bool udf, uint64_t &bytes)
{
    auto t0 = std::chrono::steady_clock::now();
    burn::BurnProject p;
    p.setVolumeLabel("BENCH");
    p.setUdf(udf);
    p.addDirectoryTree(src.string(), "/");
    p.computeLayout();
    FileReplacer f;
    if (!f.open(out.string())) return -1;
    bool ok = p.writeImage([&](const void *d, size_t n) { return f.write(d, n); }) && f.commit();
    if (!ok) return -1;
    sync();
    bytes = fs::file_size(out);
    return seconds(t0);
}

double command(const std::string &cmd, const fs::path &out, uint64_t &bytes)
{
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(("(" + cmd + ") >/dev/null 2>&1 && sync").c_str()) != 0) return -1;
    bytes = fs::exists(out) ? fs::file_size(out) : 0;
    return seconds(t0);
}

} // namespace

int main(int argc, char **argv)
{
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qb-iso-bench";
    fs::path src = work / "order";
    fs::remove_all(work);
    fs::create_directories(src);
    std::printf("generating %llu MB in %s\n", (unsigned long long)(kTotal >> 20), src.c_str());
    generate(src);
    std::system("sync");
    // Read the folder once so that every run starts from the same page cache.
    std::system(("cat " + (src / "*" / "*" / "*").string() + " >/dev/null 2>&1").c_str());

    uint64_t bytes = 0;
    fs::path out = work / "out.iso";
    std::string q = "'" + src.string() + "'", o = "'" + out.string() + "'";
    double s = command("find " + q + " -type f -exec cat {} + > " + o, out, bytes);
    report("plain copy of the files (disk speed)", s, bytes);
    fs::remove(out);
    s = engine(src, out, false, bytes);
    report("qb_burn ISO 9660 + Joliet", s, bytes);
    fs::remove(out);
    s = engine(src, out, true, bytes);
    report("qb_burn ISO 9660 + Joliet + UDF", s, bytes);
    fs::remove(out);
    // xorriso has no UDF writer: its mkisofs emulation refuses -udf.
    s = command("xorriso -as mkisofs -J -o " + o + " " + q, out, bytes);
    if (s >= 0) report("xorriso -as mkisofs -J", s, bytes);
    else std::printf("xorriso not available\n");
    fs::remove(out);
    s = command("genisoimage -J -udf -o " + o + " " + q, out, bytes);
    if (s >= 0) report("genisoimage -J -udf", s, bytes);
    else std::printf("genisoimage not available\n");
    fs::remove(out);
    // Once more at the end: the first write after a removed 700 MB file can
    // pay for the removal, so the order of the runs shows in the numbers.
    s = engine(src, out, false, bytes);
    report("qb_burn ISO 9660 + Joliet (again)", s, bytes);
    fs::remove_all(work);
    return 0;
}
