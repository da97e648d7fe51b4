// What the compression tests share: a log that keeps what a failure must say,
// and text that compresses like real text.
#pragma once
#include "netlib/NetTestUtil.h"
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
