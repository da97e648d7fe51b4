// The lenient parser: its edge cases as one table, the problems it logs, its
// bounds on hostile input, and the encodings of files (iconv makes the UTF-16 ones).
#include "XmlTestUtil.h"

#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using qbtest::dumpTree;

namespace {

class ErrorLines : public LogBase {
public:
    bool logError(const char *text) override
    {
        errors += std::string(text) + "\n";
        return true;
    }
    bool logData(const char *name, const char *value) override
    {
        data += std::string(name) + "=" + value + "\n";
        return true;
    }
    std::string errors, data;
};

struct Parsed {
    std::unique_ptr<TreeNode> root;
    std::string errors;
};

Parsed parseLogged(const std::string &xml, bool trim)
{
    ErrorLines log;
    TreeNode *root = nullptr;
    EXPECT_TRUE(parseXmlString(xml.c_str(), &log, root, trim));
    return {std::unique_ptr<TreeNode>(root), log.errors};
}

// The declaration's attributes as "xml[...]", or "" when there is none.
std::string declaration(TreeNode *root)
{
    TreeInfo *d = root ? root->doc() : nullptr;
    return d && d->m_declaration ? dumpTree(d->m_declaration) : "";
}

} // namespace

// Every edge case the reader promises, one row each (LF written as \n). Each
// row is read by the parser and by the handle's LoadXml, which must agree.
// "mended" marks the rows whose result differs from the original reader:
// - entity references are decoded once, so "&amp;lt;" stays "&lt;" (the old
//   reader decoded the whole content again for each later text segment, "<");
// - LoadXml of the text "config.XML" parses it as text (no element: false);
//   the old handle took a short text ending in ".xml" for a file name;
// - the text after a CDATA section is kept (the old reader skipped it up to
//   the next '<'), and text on both sides of a comment, an instruction or a
//   CDATA section is one text, not two joined by a blank;
// - a comment ends at a "-->" after its "<!--", never at one overlapping it.
TEST(XmlParser, EdgeCaseTable)
{
    struct Row {
        const char *what;
        const char *input;
        bool trim;
        const char *tree; // dumpTree of the root; "" for no root
        const char *decl; // dumpTree of the declaration; "" for none
        const char *error;
        bool mended;
    } rows[] = {
        {"trim drops outer whitespace", "<a>  hello world  </a>", true, "a{hello world}", "", "", false},
        {"preserve keeps it", "<a>  hello world  </a>", false, "a{  hello world  }", "", "", false},
        {"mixed content joined by a blank", "<a>x<b/>y</a>", true, "a{x y}(b)", "", "", false},
        {"mixed content in preserve mode", "<a>x <b/> y</a>", false, "a{x   y}(b)", "", "", false},
        {"held whitespace trimmed away at the end tag", "<a>\n  <b/>\n</a>", false, "a(b)", "", "", false},
        {"five entities decoded, character references kept", "<a>&lt;b&gt; &amp; &#65; &quot;&apos;</a>", true,
         "a{<b> & &#65; \"'}", "", "", false},
        {"each reference decoded once across segments", "<a>&amp;lt;<b/>x</a>", true, "a{&lt; x}(b)", "", "", true},
        {"attribute references decoded once", "<a v='&amp;amp;'/>", true, "a[v=&amp;]", "", "", false},
        {"CDATA kept raw and flagged", "<a><![CDATA[<x>&amp;]]></a>", true, "a{!<x>&amp;}", "", "", false},
        {"brackets inside CDATA", "<a><![CDATA[p]]q]]></a>", true, "a{!p]]q}", "", "", false},
        {"consecutive CDATA sections join", "<a><![CDATA[a]]]]><![CDATA[>b]]></a>", true, "a{!a]]>b}", "", "",
         false},
        {"text after CDATA kept", "<a><![CDATA[x]]>kept<b/></a>", true, "a{!xkept}(b)", "", "", true},
        {"text, CDATA, text, CDATA, text", "<r>t1<![CDATA[c1]]>t2<![CDATA[c2]]>t3</r>", false, "r{!t1c1t2c2t3}", "",
         "", true},
        {"blanks between CDATA sections kept", "<r><![CDATA[a]]> \n <![CDATA[b]]></r>", false, "r{!a \n b}", "", "",
         true},
        {"a comment splits no text", "<a>x<!-- c -->y<?p d?>z</a>", true, "a{xyz}", "", "", true},
        {"comment text starting with '>'", "<a><!-->--><b/>--></a>", true, "a{-->}(b)", "", "", true},
        {"comment text starting with '->'", "<a><!--->--><b/>--></a>", true, "a{-->}(b)", "", "", true},
        {"apostrophes", "<a b='1'/>", true, "a[b=1]", "", "", false},
        {"quotes", "<a b=\"1\"/>", true, "a[b=1]", "", "", false},
        {"name starting with a digit", "<a 1x='v'/>", true, "a[A1x=v]", "", "", false},
        {"attribute without value", "<a b c=\"2\"/>", true, "a[b=;c=2]", "", "", false},
        {"end tag names are not compared", "<a></b>", true, "a", "", "", false},
        {"unclosed elements closed at the end", "<a><b>", true, "a(b)", "", "", false},
        {"last top-level element wins", "<a/><c/>", true, "c", "", "", false},
        {"element after the root discarded", "<a/><c><d>", true, "a", "", "", false},
        {"broken end tag", "<a><b></b<c/></a>", true, "a(b,c)", "", "Error in closing tag\n", false},
        {"declaration in apostrophes", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r/>", true, "r",
         "xml[version=1.0;encoding=ISO-8859-1]", "", false},
        {"declaration in quotes, no blank before ?>", "<?xml version=\"1.0\" standalone=\"yes\"?><r/>", true, "r",
         "xml[version=1.0;standalone=yes]", "", false},
        {"declaration goes with the first completed element", "<?xml version='1.0'?><a/><c/>", true, "c", "", "",
         false},
        {"unclosed comment", "<!-- never closed <a/>", true, "", "", "Unclosed comment\n", false},
        {"comments are not stored", "<a><!-- c --><b/><!-- d --></a>", true, "a(b)", "", "", false},
        {"unterminated DTD", "<!DOCTYPE x [ <!ENTITY e 'v'", true, "", "", "Failed to parse DTD\n", false},
        {"empty text", "", true, "", "", "", false},
        {"text without elements", "just text", true, "", "", "", false},
        {"a file name given as text is text", "config.XML", true, "", "", "", true},
        {"text before the root ignored", "junk<a>v</a>junk", true, "a{v}", "", "", false},
        {"multi-byte UTF-8 passes through", "<\xc3\xa9 \xc3\xa9='\xe2\x82\xac'>\xf0\x9f\x98\x80</\xc3\xa9>", true,
         "\xc3\xa9[\xc3\xa9=\xe2\x82\xac]{\xf0\x9f\x98\x80}", "", "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.what) + (row.mended ? " (mended)" : ""));
        Parsed p = parseLogged(row.input, row.trim);
        EXPECT_EQ(p.root ? dumpTree(p.root.get()) : "", row.tree);
        EXPECT_EQ(declaration(p.root.get()), row.decl);
        EXPECT_EQ(p.errors, row.error);

        ClsXml handle;
        EXPECT_EQ(handle.LoadXml(row.input, row.trim), *row.tree != '\0');
        if (*row.tree)
            EXPECT_EQ(dumpTree(handle.currentNode()), row.tree);
        else
            EXPECT_STREQ(handle.getTagPtr(), "unnamed");
    }
}

// Mixed content in every order: text with entity references, CDATA sections
// (with brackets and markup inside), comments (some starting with '>' or
// '->') and instructions. Python's xml.etree, which drops comments and
// instructions, gives the element's text that must come out, character for
// character; in trim mode the same where no text piece has blanks.
TEST(XmlParser, MixedContentKeepsEveryCharacterAsXmlEtreeReadsIt)
{
    const std::vector<std::string> texts = {"t", "ab", "x y", " lead", "trail ", "\n", "&amp;", "&lt;b&gt;",
                                            "&quot;&apos;", "a&amp;lt;", "\xc3\xa9"};
    const std::vector<std::string> cdatas = {"", "c", "<x>&amp;", "]", "a]b", "]]", "x]", " s ", "--"};
    const std::vector<std::string> comments = {"", " c ", ">", "->", "a-b", "<b/>", "x]]>"};
    std::mt19937 rng(77);
    std::vector<std::string> docs;
    for (int d = 0; d < 300; ++d) {
        const bool blanks = d % 2 == 0;
        std::string doc = "<r>";
        const int parts = 1 + static_cast<int>(rng() % 7);
        for (int i = 0; i < parts; ++i) {
            auto pick = [&](const std::vector<std::string> &from) { return from[rng() % from.size()]; };
            auto unblanked = [&](std::string t) { return blanks || t.find_first_of(" \n") == std::string::npos ? t : "w"; };
            switch (rng() % 4) {
            case 0: doc += unblanked(pick(texts)); break;
            case 1: doc += "<![CDATA[" + unblanked(pick(cdatas)) + "]]>"; break;
            case 2: doc += "<!--" + pick(comments) + "-->"; break;
            default: doc += "<?pi " + pick(texts) + "?>"; break;
            }
        }
        docs.push_back(doc + "</r>");
    }
    qbtest::TempDir dir;
    std::string all;
    for (const std::string &d : docs)
        all += d + '\0';
    const std::string file = (dir.path() / "docs").string();
    qbtest::writeFile(file, all);
    const auto py = qbtest::run("python3 -c \"import sys, xml.etree.ElementTree as E\n"
                                "for d in open(sys.argv[1], 'rb').read().split(b'\\0')[:-1]:\n"
                                "    print((E.fromstring(d).text or '').encode().hex())\" " +
                                qbtest::shellQuote(file));
    ASSERT_EQ(py.exitCode, 0) << py.out;
    std::istringstream lines(py.out);
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(docs[i]);
        std::string want;
        ASSERT_TRUE(std::getline(lines, want));
        for (bool trim : {false, true}) {
            if (trim && i % 2 == 0)
                continue;
            Parsed p = parseLogged(docs[i], trim);
            ASSERT_TRUE(p.root);
            EXPECT_EQ(p.errors, "");
            const std::string got = p.root->hasContent() ? std::string(p.root->getContent(), p.root->getContentLength()) : "";
            EXPECT_EQ(qbtest::hex(got), want) << (trim ? "trim" : "preserve");
        }
    }
}

TEST(XmlParser, DeclarationsStyleSheetsAndDoctype)
{
    Parsed p = parseLogged("<?xml version='1.0' encoding='ISO-8859-1'?>\n<?xml-stylesheet href=\"a.xsl\"?>\n"
                     "<!DOCTYPE r [ <!ELEMENT r ANY> ]>\n<?other data?><r/>",
                     true);
    ASSERT_TRUE(p.root);
    EXPECT_EQ(declaration(p.root.get()), "xml[version=1.0;encoding=ISO-8859-1]");
    TreeInfo *d = p.root->doc();
    ASSERT_TRUE(d->m_styleSheets);
    EXPECT_EQ(d->m_styleSheets->getNextSibling(), nullptr);
    EXPECT_EQ(dumpTree(d->m_styleSheets), "xml-stylesheet[href=a.xsl]");
    ASSERT_TRUE(d->m_doctypeText);
    EXPECT_STREQ(d->m_doctypeText->getString(), "<!DOCTYPE r [ <!ELEMENT r ANY> ]>\n");
    ASSERT_TRUE(d->m_piText);
    EXPECT_STREQ(d->m_piText->getString(), "<?other data?>\n");
}

TEST(XmlParser, ClosingTagErrorNamesTheOpenElement)
{
    ErrorLines log;
    TreeNode *root = nullptr;
    ASSERT_TRUE(parseXmlString("<a><b></b<c/></a>", &log, root, true));
    delete root;
    EXPECT_NE(log.data.find("error_tag=b"), std::string::npos) << log.data;
}

// No stack exhaustion on deep nesting: the reader stops at its depth bound,
// logs why and fails, handing back no partial tree; at the bound it reads.
TEST(XmlParser, DeepNestingIsBounded)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    deep += "bottom";
    ErrorLines log;
    TreeNode *root = nullptr;
    EXPECT_FALSE(parseXmlString(deep.c_str(), &log, root, true));
    EXPECT_EQ(root, nullptr);
    delete root;
    EXPECT_NE(log.errors.find("Maximum nesting depth exceeded"), std::string::npos);
    EXPECT_NE(log.errors.find("XML not read: nesting too deep."), std::string::npos);
    ClsXml handle;
    EXPECT_FALSE(handle.LoadXml(deep.c_str(), false));

    std::string atLimit;
    for (int i = 0; i < kMaxXmlDepth; ++i)
        atLimit += "<d>";
    Parsed q = parseLogged(atLimit, true);
    EXPECT_EQ(q.errors, "");
}

// An attribute named twice on one element: xmllint says the document is not
// well-formed ("Attribute a redefined"), and the parser, which took it
// (keeping both values, a reader getting the first), now reads none of it
// and says why. Names that only look alike are each once and read: another
// case (XML's names are case-sensitive), another prefix, a name and its
// prefixed form, the same name on two elements or within a value. A tag of
// many attributes, past the few looked up one by one, is judged alike. Each
// row's verdict is xmllint's.
TEST(XmlParser, AnAttributeNamedTwiceOnOneElementFailsTheParse)
{
    std::string many = "<r", manyRepeated;
    for (int i = 0; i < 40; ++i)
        many += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    manyRepeated = many + " a7='again'/>";
    many += "/>";
    const struct {
        const char *what;
        std::string input;
        const char *repeated; // the name reported, null when the document is read
    } rows[] = {
        {"two values", "<r a=\"1\" a=\"2\"/>", "a"},
        {"the same value", "<r a='1' a='1'/>", "a"},
        {"apart, among others", "<r a='1' b='2' c='3' a='4'>text</r>", "a"},
        {"without a value and with one", "<r><s x='1'><t y y='2'/></s></r>", "y"},
        {"on an element after the root's children", "<r><s/><s k='1' k='2'></s></r>", "k"},
        {"prefixed, twice alike", "<r xmlns:p='urn:p' p:a='1' p:a='2'/>", "p:a"},
        {"among many", manyRepeated, "a7"},
        {"another case", "<r a='1' A='2'/>", nullptr},
        {"another prefix", "<r xmlns:p='urn:p' xmlns:q='urn:q' p:a='1' q:a='2'/>", nullptr},
        {"a name and its prefixed form", "<r xmlns:p='urn:p' a='1' p:a='2'/>", nullptr},
        {"on two elements", "<r a='1'><s a='2'/></r>", nullptr},
        {"within a value", "<r a='1' b='a=2'/>", nullptr},
        {"many, each once", many, nullptr},
    };
    qbtest::TempDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = dir / "row.xml";
        qbtest::writeFile(file, row.input);
        if (qbtest::have("xmllint")) {
            EXPECT_EQ(qbtest::run("xmllint --noout --nonet " + qbtest::shellQuote(file) + " 2>&1").exitCode != 0,
                      row.repeated != nullptr);
        }
        ErrorLines log;
        TreeNode *root = nullptr;
        const bool read = parseXmlString(row.input.c_str(), &log, root, true);
        const std::unique_ptr<TreeNode> tree(root);
        EXPECT_EQ(read, row.repeated == nullptr);
        EXPECT_EQ(root != nullptr, row.repeated == nullptr);
        ClsXml handle;
        EXPECT_EQ(handle.LoadXml(row.input.c_str(), true), row.repeated == nullptr);
        if (!row.repeated) {
            EXPECT_EQ(log.errors, "");
            continue;
        }
        EXPECT_EQ(log.errors, "Attribute repeated in a tag\nXML not read: an attribute repeated in a tag.\n");
        EXPECT_NE(log.data.find("attribute=" + std::string(row.repeated) + "\n"), std::string::npos) << log.data;
    }
}

// Inputs that make a reader that rescans text quadratic; each is a few MB,
// so a quadratic reader would run for hours, not the fraction of a second
// this takes.
TEST(XmlParser, HostileInputsCostLinearTime)
{
    const size_t n = 1 << 20;
    std::string manyPi = "<a>";
    while (manyPi.size() < 2 * n)
        manyPi += "<?";
    Parsed p1 = parseLogged(manyPi, true);
    ASSERT_TRUE(p1.root);

    std::string mixed = "<a>";
    while (mixed.size() < 4 * n)
        mixed += "&amp;&lt;<b/>";
    Parsed p2 = parseLogged(mixed, true);
    ASSERT_TRUE(p2.root);
    EXPECT_EQ(p2.root->getNumChildren(), static_cast<int>((mixed.size() - 3) / 13));
    EXPECT_EQ(std::string(p2.root->getContent(), 6), "&< &< ");

    // Each name once, as XML allows; the same with the first name again at
    // the end is judged in as little time.
    std::string manyAttrs = "<a";
    for (int i = 0; i < 200000; ++i)
        manyAttrs += " x" + std::to_string(i) + "=\"&amp;\"";
    Parsed p3 = parseLogged(manyAttrs + "/>", true);
    ASSERT_TRUE(p3.root);
    EXPECT_EQ(p3.root->attributes()->getNumAttributes(), 200000);
    TreeNode *repeated = nullptr;
    ErrorLines log;
    EXPECT_FALSE(parseXmlString((manyAttrs + " x0='again'/>").c_str(), &log, repeated, true));
    EXPECT_EQ(repeated, nullptr);
    delete repeated;

    std::string unclosedCdata = "<a><![CDATA[" + std::string(2 * n, ']');
    Parsed p4 = parseLogged(unclosedCdata, true);
    ASSERT_TRUE(p4.root);
    EXPECT_EQ(p4.root->getContentLength(), static_cast<int>(2 * n));
}

// A huge element does not make each later sibling reserve as many child slots.
TEST(XmlParser, SiblingShapeHintIsCapped)
{
    std::string xml = "<r><big>";
    for (int i = 0; i < 100000; ++i)
        xml += "<c/>";
    xml += "</big>";
    for (int i = 0; i < 50; ++i)
        xml += "<s><c/></s>";
    xml += "</r>";
    Parsed p = parseLogged(xml, true);
    ASSERT_TRUE(p.root);
    EXPECT_EQ(p.root->getNumChildren(), 51);
    ASSERT_TRUE(p.root->getChild(1)->hasChildrenList());
    EXPECT_LE(p.root->getChild(1)->getChildrenCapacity(), 256);
    EXPECT_EQ(p.root->getChild(2)->getChildrenCapacity(), 1); // shaped like its previous sibling
    // A complete element keeps no spare slots.
    EXPECT_EQ(p.root->getChild(0)->getChildrenCapacity(), 100000);
}

// Characters beyond U+FFFF are left out: the foundation's UTF-16 converter
// writes the two halves of a surrogate pair as separate characters.
TEST(XmlFiles, Utf16FilesFromIconvLoad)
{
    qbtest::TempDir dir;
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r a=\"\xc3\xa4\">gr\xc3\xbc\xc3\x9f "
                             "\xe2\x82\xac \xe4\xb8\xad</r>\n";
    qbtest::writeFile(dir / "in.xml", text);
    for (const char *target : {"UTF-16", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(target);
        const std::string out = dir / (std::string(target) + ".xml");
        auto r = qbtest::run("iconv -f UTF-8 -t " + std::string(target) + " " + dir / "in.xml" + " > " + out);
        ASSERT_EQ(r.exitCode, 0);
        std::string bytes = qbtest::readFile(out);
        if (std::string(target) == "UTF-16LE")
            bytes = "\xff\xfe" + bytes; // the reader knows UTF-16 by its byte-order mark
        else if (std::string(target) == "UTF-16BE")
            bytes = "\xfe\xff" + bytes;
        qbtest::writeFile(out, bytes);

        ClsXml xml;
        ASSERT_TRUE(xml.LoadXmlFile(out.c_str(), true));
        EXPECT_STREQ(xml.getContentPtr(), "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xe4\xb8\xad");
        StringBuffer v, enc;
        ASSERT_TRUE(xml.getAttrValue("a", v));
        EXPECT_STREQ(v.getString(), "\xc3\xa4");
        ASSERT_TRUE(xml.currentNode()->getEncoding(enc));
        EXPECT_STREQ(enc.getString(), "utf-8");
    }
}

TEST(XmlFiles, DeclaredCharsetAndUtf8MarkAreConverted)
{
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "latin1.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xe9</r>");
    qbtest::writeFile(dir / "bom.xml", "\xef\xbb\xbf<r>caf\xc3\xa9</r>");
    for (const char *name : {"latin1.xml", "bom.xml"}) {
        SCOPED_TRACE(name);
        ClsXml xml;
        ASSERT_TRUE(xml.LoadXmlFile((dir / name).c_str(), true));
        EXPECT_STREQ(xml.getContentPtr(), "caf\xc3\xa9");
    }
    ClsXml xml;
    EXPECT_FALSE(xml.LoadXmlFile((dir / "missing.xml").c_str(), true));
    EXPECT_STREQ(xml.getTagPtr(), "unnamed");
}
