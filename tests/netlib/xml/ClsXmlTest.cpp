// The XML handle: loading and saving, handles sharing a document, children,
// the path language, binary content, and the qbtool commands over it.
#include "XmlTestUtil.h"

#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qbtest::xmlOf;
using qbtest::str;

namespace {

// Exercises the XML handle from small trees in memory up to the command line tool, with xmllint,
// Python and openssl as outside judges of what it writes. A handle is a position in a document
// that several handles can share, and the tests read the document's reference count to see handles
// join it or leave it. The binary content tests write and read through one handle, so each read
// depends on the write before it. The tool tests go through a shell and rely on exit codes and on
// output and error text being kept apart.
class DataLines : public LogBase {
public:
    bool logData(const char *name, const char *value) override
    {
        // The newline closes each entry, so one string comparison checks the number, order and
        // text of the logged lines.
        lines += std::string(name) + "=" + value + "\n";
        return true;
    }
    std::string lines;
};

} // namespace

// "mended": the original handle took a short text without '<' ending in
// ".xml" for a file name, so LoadXml("config.XML") loaded that file. Text is
// now always text; files go through LoadXmlFile.
TEST(ClsXml, LoadXmlTakesTextOnlyAndKeepsTheOldTreeOnFailure)
{
    qbtest::TempDir dir;
    const std::string file = dir / "config.XML";
    // The file really exists, so a loader that took the name for a path would succeed and change
    // the tag from "a" to "cfg".
    qbtest::writeFile(file, "<cfg>1</cfg>");
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<a><b/></a>", true));
    EXPECT_FALSE(x.LoadXml(file.c_str(), true)) << "(mended: a file name given as text is text)";
    EXPECT_FALSE(x.LoadXml("config.XML", true));
    EXPECT_FALSE(x.LoadXml("", true));
    EXPECT_FALSE(x.LoadXml(nullptr, true));
    // Four failed loads lie behind this line; the tree from the first load must still be there.
    EXPECT_STREQ(x.getTagPtr(), "a");
    ASSERT_TRUE(x.LoadXmlFile(file.c_str(), true));
    EXPECT_STREQ(x.getTagPtr(), "cfg");
}

TEST(ClsXml, NavigationAndHandlesSharingADocument)
{
    // Held by pointer so that this handle can be destroyed in the middle of the test while the
    // second one is in use.
    auto x = std::make_unique<ClsXml>();
    ASSERT_TRUE(x->LoadXml("<a><b/><c/></a>", true));
    EXPECT_FALSE(x->moveToParent());
    // The caller owns the handle that newHandle returns.
    std::unique_ptr<ClsXml> second(x->newHandle());
    EXPECT_EQ(x->currentNode()->getDocRefCount(), 2);
    ASSERT_TRUE(second->moveToChild(0));
    EXPECT_STREQ(second->getTagPtr(), "b");
    ASSERT_TRUE(second->moveToNextSibling());
    EXPECT_STREQ(second->getTagPtr(), "c");
    EXPECT_FALSE(second->moveToNextSibling());
    EXPECT_FALSE(second->moveToChild(0));
    ASSERT_TRUE(second->moveToRoot());
    EXPECT_STREQ(second->getTagPtr(), "a");
    // Blanks around the tag are ignored in the lookup.
    ASSERT_TRUE(second->moveToChildWithTag(" c "));
    x.reset(); // the document lives on with the second handle
    EXPECT_EQ(second->currentNode()->getDocRefCount(), 1);
    EXPECT_TRUE(second->moveToParent());
    EXPECT_EQ(second->getNumChildren(), 2);
}

TEST(ClsXml, ChildrenAttributesAndContent)
{
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<r id='7'><flag>true</flag><n>42</n><b64>AQID</b64><qp>a=3Db</qp></r>", true));
    // Outer blanks are trimmed and the inner one becomes '_', since a tag name cannot contain a
    // space.
    std::unique_ptr<ClsXml> child(x.newChild("  my tag ", "v"));
    ASSERT_TRUE(child);
    EXPECT_STREQ(child->getTagPtr(), "my_tag");
    EXPECT_STREQ(child->getContentPtr(), "v");
    EXPECT_EQ(x.currentNode()->getDocRefCount(), 2);
    EXPECT_EQ(x.getAttrValueInt("id"), 7);
    bool flag = false;
    EXPECT_TRUE(x.getChildBool("flag", flag));
    EXPECT_TRUE(flag);
    DataBuffer db;
    ASSERT_TRUE(x.getChildContentBase64("b64", db));
    EXPECT_EQ(str(db), "\x01\x02\x03");
    // db still holds the three bytes from the base64 child; the result "a=b" shows that the getter
    // replaces them.
    ASSERT_TRUE(x.getChildContentQp("qp", db));
    EXPECT_EQ(str(db), "a=b");
    EXPECT_TRUE(x.childContentEquals("n", "42"));
    // A missing child gives a null pointer, so callers must check before they use the text.
    EXPECT_EQ(x.getChildContentPtr("missing"), nullptr);
    ASSERT_TRUE(x.updateAttributeInt("id", 8));
    EXPECT_TRUE(x.hasAttrWithValue("id", "8"));
    ASSERT_TRUE(x.newChildBool("ok", false));
    std::unique_ptr<ClsXml> found(x.findChild("ok"));
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->getContentPtr(), "false");
    // Four children were parsed, and "my_tag" and "ok" were added.
    EXPECT_EQ(x.getNumChildren(), 6);
}

TEST(ClsXml, GetXmlAddsTheDeclarationOnlyAtTheRoot)
{
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<a><b>t</b></a>", true));
    EXPECT_EQ(xmlOf(x), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<a>\r\n    <b>t</b>\r\n</a>\r\n");
    ASSERT_TRUE(x.moveToFirstChild());
    // Below the root there is no declaration, and the indentation is counted from the current
    // node, so <b> loses its four spaces.
    EXPECT_EQ(xmlOf(x), "\r\n<b>t</b>\r\n");
}

TEST(ClsXml, SaveXmlWritesTheDeclaredCharset)
{
    qbtest::TempDir dir;
    ClsXml x;
    // The text is passed as UTF-8 although it declares ISO-8859-1. The declaration takes effect on
    // saving, where C3 A9 becomes the single byte E9.
    ASSERT_TRUE(x.LoadXml("<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xc3\xa9</r>", true));
    XString path;
    path.setFromUtf8((dir / "out.xml").c_str());
    ASSERT_TRUE(x.SaveXml(path));
    const std::string saved = qbtest::readFile(dir / "out.xml");
    EXPECT_NE(saved.find("<r>caf\xe9</r>"), std::string::npos);
    // The '/' binds tighter than '+', so the path is joined before it is added to the command.
    auto lint = qbtest::run("xmllint --noout " + dir / "out.xml" + " 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
    // Python prints the parsed text as hex of its UTF-8 form, which keeps the comparison
    // independent of the terminal's encoding: "caf" is 636166 and the last letter c3a9.
    auto py = qbtest::run("python3 -c \"import xml.dom.minidom,sys; "
                          "print(xml.dom.minidom.parse(sys.argv[1]).documentElement.firstChild.data.encode().hex())\" " +
                          dir / "out.xml");
    EXPECT_EQ(py.out, "636166c3a9\n");
}

TEST(ClsXml, AddChildTreeMovesASubtreeWithItsHandles)
{
    ClsXml a, b;
    ASSERT_TRUE(a.LoadXml("<a/>", true));
    ASSERT_TRUE(b.LoadXml("<b><c/></b>", true));
    ASSERT_TRUE(b.moveToFirstChild()); // b's handle stands on c
    // A node cannot become its own child, so the call is refused.
    EXPECT_FALSE(a.addChildTree(&a));
    ASSERT_TRUE(a.addChildTree(&b));
    EXPECT_EQ(qbtest::dumpTree(a.currentNode()), "a(c)");
    // The handle b moved along with its node and now counts in a's document; going to its parent
    // therefore reaches "a".
    EXPECT_EQ(a.currentNode()->getDocRefCount(), 2);
    ASSERT_TRUE(b.moveToParent());
    EXPECT_STREQ(b.getTagPtr(), "a");

    // An ancestor of the current node cannot go below it: it leaves for a document of its own.
    ClsXml top;
    ASSERT_TRUE(top.LoadXml("<t><u><v/></u></t>", true));
    std::unique_ptr<ClsXml> u(top.getFirstChild());
    ASSERT_TRUE(top.moveToChildWithTag("u"));
    ASSERT_TRUE(top.moveToFirstChild());
    // False does not mean that nothing changed. With top standing on "v", the subtree "u" is cut
    // off as a document of its own, and both handles end up in it.
    EXPECT_FALSE(top.addChildTree(u.get()));
    EXPECT_EQ(top.currentNode()->getRoot(), u->currentNode());
    EXPECT_EQ(u->currentNode()->getDocRefCount(), 2);
}

// The path language, one row per form, from the handle on the root.
TEST(ClsXml, PathTable)
{
    const char *doc = "<a id='root'><b>x</b><x>0</x><x>1</x><c>foo</c>"
                      "<sequence><int>5</int><contextSpecific tag='3'><sequence><oid>1.2</oid></sequence>"
                      "</contextSpecific><octets>AA</octets></sequence></a>";
    // A path is a list of steps split by '|'. A final "*" returns the content and "(name)" an
    // attribute, both leaving the handle where it was, while "$" moves the handle and returns no
    // text. A bare "b" fails, yet "b|" and the empty path succeed with an empty result. Indexes
    // start at 0: "x[1]" is the second x, and "[2]" is the third child of any tag, here the same
    // node. The /C/ and /T/ rows find nodes deeper than the direct children.
    struct Row {
        const char *path;
        bool ok;
        const char *result;
        const char *handleTagAfter;
    } rows[] = {
        {"b|*", true, "x", "a"},
        {"b", false, "", "a"},
        {"c|*", true, "foo", "a"},
        {"nope|*", false, "", "a"},
        {"b|$", true, "", "b"},
        {"(id)", true, "root", "a"},
        {"(missing)", false, "", "a"},
        {"x[1]|*", true, "1", "a"},
        {"[2]|*", true, "1", "a"},
        {"{foo}|*", true, "foo", "a"},
        {"b|..|(id)", true, "root", "a"},
        {"sequence|int|*", true, "5", "a"},
        {"sequence|/A/contextSpecific,tag,3|sequence|oid|*", true, "1.2", "a"},
        {"/C/oid,1.*|..|$", true, "", "sequence"},
        {"/T/octets|*", true, "AA", "a"},
        {"sequence|octets|$", true, "", "octets"},
        {"|b|*", true, "x", "a"},
        {"b|", true, "", "a"},
        {"", true, "", "a"},
        {"b|?", false, "", "a"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        // Each row needs a fresh handle, because the "$" rows leave it on another node.
        ClsXml x;
        ASSERT_TRUE(x.LoadXml(doc, true));
        XString result, path;
        path.setFromUtf8(row.path);
        EXPECT_EQ(x.TesvarnPath(path, result), row.ok);
        EXPECT_STREQ(result.getUtf8(), row.result);
        EXPECT_STREQ(x.getTagPtr(), row.handleTagAfter);
        // A count of 1 shows that evaluating the path left no extra reference to the document, on
        // failure as well.
        EXPECT_EQ(x.currentNode()->getDocRefCount(), 1);
    }
}

TEST(ClsXml, MalformedAttributeStepIsLogged)
{
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<a><b tag='1'/></a>", true));
    DataLines log;
    XString result;
    // The /A/ step needs tag, attribute and value; here the value is absent. Only the faulty step
    // is logged, without the "|*" after it.
    EXPECT_FALSE(x.evalPath("/A/b,tag|*", result, log));
    EXPECT_EQ(log.lines, "InvalidCmd=/A/b,tag\n");
}

TEST(ClsXmlBinary, LayersRoundTrip)
{
    ClsXml x;
    DataBuffer in, out;
    in.append("\x01\x02\x03", 3);
    ASSERT_TRUE(x.SetBinaryContent(in, false, false, nullptr));
    EXPECT_STREQ(x.getContentPtr(), "AQID\r\n"); // base64 lines each end in CR LF
    ASSERT_TRUE(x.GetBinaryContent(out, false, false, nullptr));
    EXPECT_EQ(str(out), "\x01\x02\x03");

    // Deflate cannot shrink the random part but reduces the long run of 'a' to very little, so the
    // stream mixes both kinds of data and still ends up smaller than the input.
    const std::string big = qbtest::randomBytes(5000, 1) + std::string(20000, 'a');
    in.clear();
    in.append(big.data(), static_cast<uint32_t>(big.size()));
    ASSERT_TRUE(x.SetBinaryContent(in, true, false, nullptr));
    ASSERT_TRUE(x.GetBinaryContent(out, true, false, nullptr));
    EXPECT_EQ(str(out), big);

    // Written compressed, read without the flag: the raw deflate bytes, which python's zlib inflates.
    ASSERT_TRUE(x.GetBinaryContent(out, false, false, nullptr));
    EXPECT_LT(out.getSize(), big.size());
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "raw.bin", str(out));
    // The window argument -15 tells zlib to expect raw deflate data without a header or checksum.
    auto py = qbtest::run("python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                          "print(len(zlib.decompress(d, -15)))\" " + dir / "raw.bin");
    EXPECT_EQ(py.out, std::to_string(big.size()) + "\n");

    // An empty input still makes one (empty) deflate stream.
    in.clear();
    ASSERT_TRUE(x.SetBinaryContent(in, true, false, nullptr));
    // "AwA=" is 03 00: one final block that holds only its end marker.
    EXPECT_STREQ(x.getContentPtr(), "AwA=\r\n");
    // Stale bytes are put into out so that size 0 proves the reader cleared it.
    out.append("keep", 4);
    ASSERT_TRUE(x.GetBinaryContent(out, true, false, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(ClsXmlBinary, NoContentLeavesTheOutputAlone)
{
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<a/>", true));
    DataBuffer out;
    out.append("keep", 4);
    // Without content the reader succeeds and does not touch out, unlike the empty stream in the
    // round trip test, which empties it.
    EXPECT_TRUE(x.GetBinaryContent(out, true, false, nullptr));
    EXPECT_EQ(str(out), "keep");
}

// Mended: the reader answers false when a layer cannot be undone, instead of
// true with whatever the failing step left behind.
TEST(ClsXmlBinary, ReaderFailsOnBadLayers)
{
    ClsXml x;
    DataBuffer out;
    ASSERT_TRUE(x.LoadXml("<a>not base64 at all!</a>", true));
    EXPECT_FALSE(x.GetBinaryContent(out, false, false, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(x.LoadXml("<a>AQID</a>", true)); // 01 02 03: an invalid deflate block type
    // "AQID" is valid base64, so this failure comes from the inflate step and not from decoding
    // the text.
    EXPECT_FALSE(x.GetBinaryContent(out, true, false, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
}

// The encrypted layer is AES-128-CBC under the password's key with a zero IV
// and count padding: openssl, given the same key, must read it. A wrong
// password fails the reader instead of handing back garbage.
TEST(ClsXmlBinary, EncryptedLayerIsAes128CbcUnderThePasswordKey)
{
    // The last three bytes are not valid UTF-8, so the content has to be treated as raw bytes. The
    // text is 44 bytes long; padding adds four bytes of value 4, which makes 48, three AES blocks.
    const std::string plain = "Bestellung 4711: Fotobuch A4, 24 Seiten, \xfc\xe4\xf6";
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<a/>", true));
    DataBuffer in, out;
    in.append(plain.data(), static_cast<uint32_t>(plain.size()));
    ASSERT_TRUE(x.SetBinaryContent(in, false, true, "geheim"));
    ASSERT_TRUE(x.GetBinaryContent(out, false, false, nullptr)); // the ciphertext alone
    EXPECT_EQ(out.getSize() % 16, 0u);

    // This object only derives the key from the password, so that openssl can be given the same
    // one.
    Rijndael keyOnly;
    keyOnly.setKeyFromPassword("geheim");
    DataBuffer key;
    keyOnly.getKey(key);
    // Guards the call below, which reads 16 bytes from the key buffer.
    ASSERT_GE(key.getSize(), 16u); // AES-128 takes the first 16 bytes of the password key
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "cipher.bin", str(out));
    // With -K openssl takes the key as hex and skips its own password derivation. It also checks
    // and strips the padding, so the output can be compared with the plain text directly.
    auto judge = qbtest::run("openssl enc -d -aes-128-cbc -K " + qbtest::hexLower(key.getData(), 16) +
                             " -iv 00000000000000000000000000000000 -in " + dir / "cipher.bin");
    EXPECT_EQ(judge.exitCode, 0);
    EXPECT_EQ(judge.out, plain);

    ASSERT_TRUE(x.GetBinaryContent(out, false, true, "geheim"));
    EXPECT_EQ(str(out), plain);
    // Key, IV and text are fixed, so the result is the same in every run. A padding check by
    // itself lets about one wrong key in 256 pass, so other passwords or another text may need a
    // new look at this line.
    EXPECT_FALSE(x.GetBinaryContent(out, false, true, "falsch"));
    EXPECT_EQ(out.getSize(), 0u);

    // Compressed and encrypted: deflate first, then AES, and back.
    std::string big;
    // Only 48 different phrases repeat over the 2000 rounds, which gives deflate plenty to match
    // before the encryption.
    for (int i = 0; i < 2000; ++i)
        big += "Seite " + std::to_string(i % 48) + "; ";
    in.clear();
    in.append(big.data(), static_cast<uint32_t>(big.size()));
    ASSERT_TRUE(x.SetBinaryContent(in, true, true, "geheim"));
    ASSERT_TRUE(x.GetBinaryContent(out, true, true, "geheim"));
    EXPECT_EQ(str(out), big);
    EXPECT_FALSE(x.GetBinaryContent(out, true, true, "falsch"));
}

TEST(QbtoolXml, ParseAndGet)
{
    const std::string fixture = std::string(QB_SOURCE_DIR) + "/tests/data/xml_features.xml";
    qbtest::TempDir dir;
    // The two streams go to separate files, so that messages cannot spoil the XML and the error
    // text can be checked for being empty.
    auto parsed = qbtest::run(qbtest::qbtool() + " xml parse " + fixture + " > " + dir / "out.xml" + " 2> " +
                              dir / "err.txt");
    ASSERT_EQ(parsed.exitCode, 0);
    auto lint = qbtest::run("xmllint --noout " + dir / "out.xml" + " 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
    EXPECT_EQ(qbtest::readFile(dir / "err.txt"), "");
    // The output reads back to itself.
    auto again = qbtest::run(qbtest::qbtool() + " xml parse " + dir / "out.xml");
    // Parsing the tool's own output must change nothing, byte for byte.
    EXPECT_EQ(again.out, qbtest::readFile(dir / "out.xml"));

    // The single quotes keep the shell from reading '|' and the parentheses itself. The index
    // counts from 0, so this is the second entry.
    auto get = qbtest::run(qbtest::qbtool() + " xml get " + fixture + " 'entry[1]|(name)'");
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "second \"quoted\"\n");
    get = qbtest::run(qbtest::qbtool() + " xml get " + fixture + " 'script|*'");
    // The content is printed as plain text, with '<' and '&' not escaped.
    EXPECT_EQ(get.out, "if (a < b && c]]> d) {}\n");
    get = qbtest::run(qbtest::qbtool() + " xml get " + fixture + " 'nothing|*' 2>&1");
    EXPECT_EQ(get.exitCode, 1);
    // rfind with position 0 can only match at the start, so this tests for the prefix.
    EXPECT_EQ(get.out.rfind("qbtool xml:", 0), 0u) << get.out;

    qbtest::writeFile(dir / "broken.xml", "<a><b></b<c/></a>");
    // The order of the redirections matters: stderr goes to the captured pipe first, then stdout
    // is thrown away. The other way round both would be lost.
    auto lenient = qbtest::run(qbtest::qbtool() + " xml parse " + dir / "broken.xml" + " 2>&1 >/dev/null");
    // The closing tag of b lacks its '>'; the tool reports this but still succeeds.
    EXPECT_EQ(lenient.exitCode, 0);
    EXPECT_EQ(lenient.out, "qbtool xml: Error in closing tag\nqbtool xml: error_tag: b\n");

    qbtest::writeFile(dir / "empty.xml", "no elements here");
    // Exit code 1 stands for input that cannot be read or has no element, 2 for a wrong command
    // line, such as an absent file argument or an unknown subcommand.
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " xml parse " + dir / "empty.xml" + " 2>/dev/null").exitCode, 1);
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " xml parse " + dir / "missing.xml" + " 2>/dev/null").exitCode, 1);
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " xml parse 2>/dev/null").exitCode, 2);
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " xml frob x 2>/dev/null").exitCode, 2);
}
