// One run, two parts, each printing ours beside the peers and the ratio:
//  1. `qbtool iso` of a generated 2 GB order folder (item folders with a
//     complUpload subfolder, hundreds of photos with names of mixed case and
//     length) beside genisoimage -J -R and xorriso -as mkisofs -J -R, and a
//     plain copy of the same bytes (what the disk can do);
//  2. 10,000 names that share their first 8 characters in one folder, where
//     the short names must all be made unique: `qbtool iso` beside the same
//     two peers.
// build/bench/burn/bench_iso [WORKDIR [MEGABYTES]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void generateOrder(const fs::path &dir, uint64_t total)
{
    std::vector<char> buf(4 << 20);
    uint32_t x = 12345;
    for (char &c : buf) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    static const char *words[] = {"Bild", "IMG_", "Foto vom ", "DSC", "Urlaub am Meer ", "a", "Z", "seite"};
    uint64_t made = 0;
    for (int i = 0; made < total; ++i) {
        int item = i / 150;
        fs::path itemDir = dir / (std::to_string(400000 + item) + " Fotobuch A4 quer");
        fs::path sub = i % 3 == 0 ? itemDir / "complUpload" : itemDir;
        fs::create_directories(sub);
        std::string name = std::string(words[i % 8]) + std::to_string(i * 7919 % 100000);
        name.append(size_t(i % 37), char('a' + i % 26));
        name += (i % 5 == 0) ? ".JPG" : (i % 11 == 0 ? ".tar.gz" : ".jpg");
        size_t size = (256u << 10) + (size_t(i) * 7919u * 4096u) % (3u << 20);
        if (made + size > total) size = size_t(total - made);
        std::ofstream(sub / name, std::ios::binary).write(buf.data() + (i % 1024), std::streamsize(size));
        if (i % 150 == 0) std::ofstream(itemDir / "order.xml") << "<order id=\"" << i << "\"/>";
        made += size;
    }
}

void generateNames(const fs::path &dir, int count)
{
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i)
        std::ofstream(dir / ("Bestellung vom Sommer " + std::to_string(i) + ".jpg")) << i;
}

double run(const std::string &cmd)
{
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(("(" + cmd + ") >/dev/null 2>&1 && sync").c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// Times each command writing out, prints seconds, MB/s and the ratio to ours.
void compare(const char *title, const fs::path &src, const fs::path &out)
{
    struct Row {
        std::string label, cmd;
    };
    const std::vector<Row> rows = {
        {"qbtool iso (ISO 9660 + Joliet)", std::string(QB_QBTOOL) + " iso " + q(out) + " " + q(src)},
        {"genisoimage -J -R", "genisoimage -quiet -J -R -joliet-long -o " + q(out) + " " + q(src)},
        {"xorriso -as mkisofs -J -R", "xorriso -as mkisofs -quiet -J -R -joliet-long -o " + q(out) + " " + q(src)},
    };
    std::printf("\n%s\n", title);
    double ours = 0;
    for (const Row &r : rows) {
        fs::remove(out);
        double s = run(r.cmd);
        if (s < 0) {
            std::printf("  %-34s failed or not installed\n", r.label.c_str());
            continue;
        }
        uint64_t bytes = fs::exists(out) ? fs::file_size(out) : 0;
        if (ours == 0) ours = s;
        std::printf("  %-34s %8.2f s %9.1f MB/s   ratio to qbtool %5.2f\n", r.label.c_str(), s,
                    double(bytes) / 1e6 / s, s / ours);
    }
    fs::remove(out);
}

} // namespace

int main(int argc, char **argv)
{
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qb-iso-bench";
    uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
    fs::remove_all(work);
    fs::path order = work / "order", names = work / "names", out = work / "out.iso";

    std::printf("generating %llu MB in %s\n", (unsigned long long)megabytes, order.c_str());
    generateOrder(order, megabytes << 20);
    std::system("sync");
    // Read the folder once so that every run starts from the same page cache.
    std::system(("find " + q(order) + " -type f -exec cat {} + >/dev/null 2>&1").c_str());
    double copy = run("find " + q(order) + " -type f -exec cat {} + > " + q(out));
    std::printf("plain copy of the files (disk speed): %.2f s\n", copy);
    compare("order folder", order, out);

    generateNames(names, 10000);
    compare("10,000 names sharing their first 8 characters", names, out);
    fs::remove_all(work);
    return 0;
}
