// Generated order folders for the image tests: item folders with a
// complUpload subfolder, hundreds of names of 1-60 characters in mixed case
// with blanks, umlauts and double extensions, names that differ only in
// case, and random sizes. The same seed gives the same tree.
#pragma once
#include "TestUtil.h"

#include <cstdint>
#include <set>
#include <string>

namespace qbtest {

struct TreeShape {
    uint32_t seed;
    int items;          // item folders below the root
    int names;          // names per item folder (and half as many in its complUpload)
    uint32_t maxSize;   // bytes of the largest file
};

class TreeGen {
public:
    explicit TreeGen(uint32_t seed) : m_x(seed * 2654435761u + 1) {}

    uint32_t next()
    {
        m_x ^= m_x << 13;
        m_x ^= m_x >> 17;
        m_x ^= m_x << 5;
        return m_x;
    }

    // A name of 1 to 60 characters (counted as code points).
    std::string name()
    {
        static const char *pieces[] = {"a", "b", "c", "x", "Z", "Q", "E", "e", "M", "m", "0", "7", " ", "_",
                                       "-", "+", ",", "(", ")", "ä", "Ö", "ß", "é", "Bild", "Foto", "Seite",
                                       "Bestellung", "complUpload", "IMG_", "DSC", "Sommer 2016 ", "k"};
        static const char *exts[] = {"", ".jpg", ".JPG", ".tar.gz", ".pdf", ".xml", ".dqb", ".Jpeg", ".txt.bak", "."};
        std::string ext = exts[next() % (sizeof exts / sizeof *exts)];
        size_t want = 1 + next() % 60;
        std::string base;
        size_t chars = 0;
        while (chars + ext.size() < want) {
            std::string p = pieces[next() % (sizeof pieces / sizeof *pieces)];
            size_t n = 0;
            for (unsigned char c : p) n += (c & 0xC0) != 0x80;
            if (chars + n + ext.size() > want) {
                p = "q";
                n = 1;
            }
            base += p;
            chars += n;
        }
        std::string out = base + ext;
        if (out.empty() || out == "." || out == "..") out = "n";
        return out;
    }

    uint64_t size(uint32_t maxSize)
    {
        switch (next() % 8) {
        case 0: return 0;
        case 1: return 2048 * (1 + next() % 4);          // whole sectors
        case 2: return 1 + next() % 100;
        default: return next() % (maxSize + 1);
        }
    }

    void file(const std::string &path, uint64_t n)
    {
        std::string data(size_t(n), '\0');
        for (char &c : data) c = char(next() >> 24);
        writeFile(path, data);
    }

    void folder(const std::string &dir, int names, uint32_t maxSize)
    {
        std::set<std::string> used{"complUpload", "leer"};
        std::filesystem::create_directories(dir);
        // Names that only differ in case, as Linux allows.
        for (const char *n : {"E.txt", "e.txt", "Bild.JPG", "bild.jpg"}) {
            used.insert(n);
            file(dir + "/" + n, size(maxSize));
        }
        while (int(used.size()) < names + 2) {
            std::string n = name();
            if (!used.insert(n).second) continue;
            file(dir + "/" + n, size(maxSize));
        }
    }

    void tree(const std::string &root, const TreeShape &shape)
    {
        folder(root, shape.names / 4 + 4, shape.maxSize);
        for (int i = 0; i < shape.items; ++i) {
            std::string item = root + "/" + std::to_string(100000 + i) + " Artikel " + name();
            folder(item, shape.names, shape.maxSize);
            folder(item + "/complUpload", shape.names / 2 + 4, shape.maxSize);
            std::filesystem::create_directories(item + "/leer");
        }
    }

private:
    uint32_t m_x;
};

} // namespace qbtest
