// What the compression tests share: a log that keeps what a failure must say,
// buffers from and to strings, and text that compresses like real text.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"

#include <random>
#include <string>
#include <vector>

namespace qbtest {

// Keeps error lines and named values, for the messages a failure must give.
class CaptureLog : public LogBase {
public:
    std::string text;
    bool logError(const char *t) override
    {
        text += std::string("E:") + t + "\n";
        return true;
    }
    bool logData(const char *n, const char *v) override
    {
        text += std::string("D:") + n + "=" + v + "\n";
        return true;
    }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
};

inline DataBuffer db(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

inline std::string str(const DataBuffer &d)
{
    return std::string(reinterpret_cast<const char *>(d.getData()), d.getSize());
}

inline const std::vector<const char *> kPhotoWords = {"photo ", "book ", "page ", "frame ", "colour ", "\n", "order "};

// n bytes of the words in a random order.
inline std::string sampleText(size_t n, unsigned seed = 1, const std::vector<const char *> &words = kPhotoWords)
{
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n)
        s += words[rng() % words.size()];
    s.resize(n);
    return s;
}

} // namespace qbtest
