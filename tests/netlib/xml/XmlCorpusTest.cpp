// Real XML from this machine (/usr/share): what the writer makes of each
// parsed file must be well-formed for xmllint, and reading that output back
// must give the same bytes again. The files are picked when the test runs,
// about fifty, spread over as many folders as there are; files that are
// skipped are named in the test's output with the reason.
#include "XmlTestUtil.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using qbtest::xmlOf;

namespace {

std::vector<std::string> pickCorpus(size_t wanted)
{
    auto found = qbtest::run("find /usr/share -type f \\( -name '*.xml' -o -name '*.svg' -o -name '*.xsl' "
                             "-o -name '*.xsd' -o -name '*.ui' -o -name '*.rng' \\) -size -4000k 2>/dev/null | sort");
    std::map<std::string, std::vector<std::string>> byFolder;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            byFolder[std::filesystem::path(line).parent_path().string()].push_back(line);
    // Round robin over the folders, so that one folder full of alike files
    // does not make up the whole corpus.
    std::vector<std::string> picked;
    for (size_t round = 0; picked.size() < wanted; ++round) {
        bool any = false;
        for (auto &[folder, files] : byFolder) {
            if (round < files.size() && picked.size() < wanted) {
                picked.push_back(files[round]);
                any = true;
            }
        }
        if (!any)
            break;
    }
    return picked;
}

} // namespace

TEST(XmlCorpus, WriterOutputIsWellFormedAndStable)
{
    const std::vector<std::string> files = pickCorpus(50);
    if (files.empty())
        GTEST_SKIP() << "no XML files under /usr/share";
    qbtest::TempDir dir;
    int checked = 0;
    std::vector<std::string> skipped;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        auto original = qbtest::run("xmllint --noout --nonet " + qbtest::shellQuote(file) + " 2>&1");
        if (original.exitCode != 0) {
            skipped.push_back(file + ": xmllint rejects the file itself");
            continue;
        }
        ClsXml x;
        ASSERT_TRUE(x.LoadXmlFile(file.c_str(), true));
        const std::string first = xmlOf(x);

        const std::string saved = dir / "saved.xml";
        XString path;
        path.setFromUtf8(saved.c_str());
        ASSERT_TRUE(x.SaveXml(path));
        auto lint = qbtest::run("xmllint --noout --nonet " + saved + " 2>&1");
        EXPECT_EQ(lint.exitCode, 0) << lint.out.substr(0, 2000);

        ClsXml again;
        ASSERT_TRUE(again.LoadXml(first.c_str(), true));
        EXPECT_EQ(xmlOf(again), first);
        ClsXml fromSaved;
        ASSERT_TRUE(fromSaved.LoadXmlFile(saved.c_str(), true));
        EXPECT_EQ(xmlOf(fromSaved), first);
        ++checked;
    }
    std::cout << "[ corpus   ] " << checked << " of " << files.size() << " files checked\n";
    for (const std::string &s : skipped)
        std::cout << "[ skipped  ] " << s << "\n";
    RecordProperty("checked", checked);
    RecordProperty("skipped", static_cast<int>(skipped.size()));
    EXPECT_GE(checked, static_cast<int>(files.size()) / 2);
}
