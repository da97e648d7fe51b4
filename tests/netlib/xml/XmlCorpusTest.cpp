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

// A start of xmllint costs more than judging most of these files, so one
// run judges them all; a file named in what that run prints is judged again
// on its own, so that one bad file does not mark the others.
std::vector<bool> xmllintRejects(const std::vector<std::string> &files)
{
    std::vector<bool> rejected(files.size(), false);
    std::string cmd = "xmllint --noout --nonet";
    for (const std::string &f : files)
        cmd += " " + qbtest::shellQuote(f);
    const auto all = qbtest::run(cmd + " 2>&1");
    if (all.exitCode == 0)
        return rejected;
    for (size_t i = 0; i < files.size(); ++i)
        if (all.out.find(files[i]) != std::string::npos)
            rejected[i] = qbtest::run("xmllint --noout --nonet " + qbtest::shellQuote(files[i]) + " 2>&1").exitCode != 0;
    return rejected;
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
    const std::vector<bool> rejected = xmllintRejects(files);
    std::string savedList;
    std::vector<std::string> savedOf; // the original of each saved file
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &file = files[i];
        SCOPED_TRACE(file);
        if (rejected[i]) {
            skipped.push_back(file + ": xmllint rejects the file itself");
            continue;
        }
        ClsXml x;
        ASSERT_TRUE(x.LoadXmlFile(file.c_str(), true));
        const std::string first = xmlOf(x);

        const std::string saved = dir / ("saved-" + std::to_string(i) + ".xml");
        XString path;
        path.setFromUtf8(saved.c_str());
        ASSERT_TRUE(x.SaveXml(path));
        savedList += " " + qbtest::shellQuote(saved);
        savedOf.push_back(saved + " is " + file + "\n");

        ClsXml again;
        ASSERT_TRUE(again.LoadXml(first.c_str(), true));
        EXPECT_EQ(xmlOf(again), first);
        ClsXml fromSaved;
        ASSERT_TRUE(fromSaved.LoadXmlFile(saved.c_str(), true));
        EXPECT_EQ(xmlOf(fromSaved), first);
        ++checked;
    }
    // Every file the writer made, judged by xmllint in one run.
    if (!savedList.empty()) {
        auto lint = qbtest::run("xmllint --noout --nonet" + savedList + " 2>&1");
        std::string names;
        for (const std::string &n : savedOf)
            names += n;
        EXPECT_EQ(lint.exitCode, 0) << lint.out.substr(0, 2000) << names;
    }
    std::cout << "[ corpus   ] " << checked << " of " << files.size() << " files checked\n";
    for (const std::string &s : skipped)
        std::cout << "[ skipped  ] " << s << "\n";
    RecordProperty("checked", checked);
    RecordProperty("skipped", static_cast<int>(skipped.size()));
    EXPECT_GE(checked, static_cast<int>(files.size()) / 2);
}
