// qbtool url and qbtool mimehdr: the command-line faces of the resolver and
// the header writer, judged by urljoin and the email package.
#include "PythonJudge.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <string>

using qbtest::qbtool;
using qbtest::shellQuote;

// Runs the qbtool program through the shell and compares its output and exit codes with what
// Python makes of the same input. References are resolved by both the tool and urljoin, and header
// text written by the tool is decoded by the email package. Calls that must fail are told apart by
// exit code: 2 for a missing argument, 1 for a charset or file that cannot be used.
TEST(QbtoolUrl, ResolveAndCrackAgreeWithPython)
{
    const char *refs[] = {"../g?y#s", "//cdn.example/x", "?q", "g/./h/../i"};
    for (const char *ref : refs) {
        // The base is quoted because the shell would take its semicolon as the end of the command.
        auto r = qbtest::run(qbtool() + " url resolve 'http://a/b/c/d;p?q' " + shellQuote(ref));
        EXPECT_EQ(r.exitCode, 0);
        // The reference reaches Python as the input file, so it needs no quoting inside the
        // script.
        std::string py = runPythonJudge(
            "import sys\nfrom urllib.parse import urljoin\nprint(urljoin('http://a/b/c/d;p?q', open(sys.argv[1]).read()))\n",
            ref);
        EXPECT_EQ(r.out, py) << ref;
    }
    auto c = qbtest::run(qbtool() + " url crack 'HTTPS://H.Example:8443/p?q=1#f'");
    EXPECT_EQ(c.exitCode, 0);
    // One part per line without its separator: host in lower case, port, path, query and fragment.
    EXPECT_EQ(c.out, "h.example\n8443\n/p\nq=1\nf\n");
    EXPECT_EQ(qbtest::run(qbtool() + " url resolve onlyone 2>/dev/null").exitCode, 2);
}

TEST(QbtoolUrl, MimeHeaderDecodesWithPythonEmail)
{
    char path[] = "/tmp/qb_mimehdr_XXXXXX";
    // mkstemp creates the file and fills in its name. The descriptor is closed at once, since the
    // stream below opens the file by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The lines end in a bare line feed here, which the tool has to accept.
    std::ofstream(path, std::ios::binary) << "Subject: Fotob\xC3\xBC" "cher f\xC3\xBCr Oma\nTo: J\xC3\xB6rg <j@x.example>\n";
    auto r = qbtest::run(qbtool() + " mimehdr iso-8859-1 " + path);
    EXPECT_EQ(r.exitCode, 0);
    std::string judged = runPythonJudge("import sys, email, email.policy\n"
                                        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read() + b'\\r\\nx', "
                                        "policy=email.policy.default)\n"
                                        "print(m['Subject']); print(m['To'])\n",
                                        r.out);
    EXPECT_EQ(judged, "Fotob\xC3\xBC" "cher f\xC3\xBCr Oma\nJ\xC3\xB6rg <j@x.example>\n") << r.out;
    EXPECT_EQ(qbtest::run(qbtool() + " mimehdr no-such-charset " + path + " 2>/dev/null").exitCode, 1);
    EXPECT_EQ(qbtest::run(qbtool() + " mimehdr utf-8 /nonexistent 2>/dev/null").exitCode, 1);
    std::remove(path);
}
