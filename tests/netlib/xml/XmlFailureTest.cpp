// Failures that must be failures: a save whose text the declared charset
// cannot hold (unknown charset, characters outside it) fails and leaves the
// existing file as it was; a parse that runs out of memory hands back no
// partial tree, and qbtool xml then exits non-zero with nothing on stdout.
#include "XmlTestUtil.h"
#include "netlib/NetTestUtil.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"
#include "netlib/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class Errors : public LogBase {
public:
    std::string text;
    bool logError(const char *t) override
    {
        text += std::string(t ? t : "") + "\n";
        return true;
    }
};

// Notes whether a line was logged without allocating: memory is gone then.
class SawLine : public LogBase {
public:
    explicit SawLine(const char *wanted) : m_wanted(wanted) {}
    bool seen = false;
    bool logError(const char *t) override
    {
        seen = seen || (t && std::strcmp(t, m_wanted) == 0);
        return true;
    }

private:
    const char *m_wanted;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false; // the sanitizer reserves terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif
#else
constexpr bool kAddressLimitWorks = true;
#endif
} // namespace

TEST(XmlFailure, SaveFailsWhenTheCharsetCannotHoldTheText)
{
    qbtest::TempDir dir;
    const std::string path = dir / "out.xml";
    struct Case {
        const char *name, *xml;
        bool ok;
    };
    const Case cases[] = {
        {"unknown charset", "<?xml version='1.0' encoding='x-no-such-charset'?><r>plain</r>", false},
        {"euro sign in Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r>10 \xe2\x82\xac</r>", false},
        {"CJK in Windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>\xe6\xbc\xa2</r>", false},
        {"euro sign in Windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>10 \xe2\x82\xac</r>", true},
        {"anything in UTF-8", "<?xml version='1.0' encoding='utf-8'?><r>\xe6\xbc\xa2</r>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::writeFile(path, "the user's file\n");
        ClsXml x;
        ASSERT_TRUE(x.LoadXml(c.xml, true));
        Errors log;
        EXPECT_EQ(x.saveXml(path.c_str(), log), c.ok) << log.text;
        if (c.ok) {
            auto lint = qbtest::run("xmllint --noout " + qbtest::shellQuote(path) + " 2>&1");
            EXPECT_EQ(lint.exitCode, 0) << lint.out;
        } else {
            EXPECT_EQ(qbtest::readFile(path), "the user's file\n");
            EXPECT_NE(log.text.find("cannot be written in its declared charset"), std::string::npos) << log.text;
        }
        // Only the file itself is in the folder: no temporary left behind.
        auto ls = qbtest::run("ls -A " + qbtest::shellQuote(dir.path().string()));
        EXPECT_EQ(ls.out, "out.xml\n");
    }
    // The facade's save reports the same.
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe2\x82\xac</r>", true));
    XString p;
    p.setFromUtf8(path.c_str());
    EXPECT_FALSE(x.SaveXml(p));
}

// Memory runs out half-way: a child process limits its address space so
// that, with the free memory its heap already holds, there is room for the
// copy of the text and a little more, and parses a document whose tree needs
// far more.
TEST(XmlFailure, OutOfMemoryGivesNoPartialTree)
{
    if (!kAddressLimitWorks)
        GTEST_SKIP() << "address-space limits do not apply under the address sanitizer";
    std::string doc = "<root>";
    while (doc.size() < (40u << 20))
        doc += "<item id=\"12\" kind=\"photo\">some text &amp; more</item>";
    doc += "</root>";
    // The parse runs in a fresh start of this program: a forked copy would
    // inherit the heap of the tests before, whose free memory (and the arena
    // a finished thread left, which malloc turns to when the limit is hit)
    // it could use without new address space.
    if (!std::getenv("QB_XML_OOM_CHILD")) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("QB_XML_OOM_CHILD", "1", 1);
            if (!std::freopen("/dev/null", "w", stdout))
                ::_exit(13);
            ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=XmlFailure.OutOfMemoryGivesNoPartialTree",
                    static_cast<char *>(nullptr));
            ::_exit(13);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10: success reported, 11: partial tree, 12: no reason logged, 13: no fresh start";
        return;
    }
    {
        long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        const long long reusable = static_cast<long long>(mallinfo2().fordblks);
        long long room = static_cast<long long>(doc.size()) + (8 << 20) - reusable;
        if (room < (1 << 20))
            room = 1 << 20;
        rlimit lim;
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + static_cast<rlim_t>(room);
        ::setrlimit(RLIMIT_AS, &lim);
        SawLine log("XML not read: out of memory.");
        TreeNode *root = nullptr;
        const bool ok = parseXmlString(doc.c_str(), &log, root, true);
        const bool said = log.seen;
        ::_exit(ok ? 10 : root ? 11 : said ? 0 : 12);
    }
}
