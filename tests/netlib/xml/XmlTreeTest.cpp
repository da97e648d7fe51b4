// The XML tree (attributes, children, moving subtrees, reference counts,
// searches) and the writer's fixed layout.
#include "XmlTestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/NameTable.h"

#include <gtest/gtest.h>

#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

using qbtest::dumpTree;
using qbtest::serialize;

namespace {

struct RootDeleter {
    void operator()(TreeNode *n) const { delete n; }
};
using Root = std::unique_ptr<TreeNode, RootDeleter>;

Root parseTree(const std::string &xml, bool trim = true)
{
    TreeNode *root = nullptr;
    EXPECT_TRUE(parseXmlString(xml.c_str(), nullptr, root, trim));
    return Root(root);
}

} // namespace

TEST(XmlTree, AttributeNamesAreCleanedAndMayRepeat)
{
    Root n(TreeNode::createRoot("e"));
    n->addAttribute("1st", "v");
    n->addAttribute("a b", "v");
    n->addAttribute("%%", "v");
    n->addAttribute("-x", "v");
    n->addAttribute("%1", "v"); // mended: the prefix follows the cleaned name, which is what is written
    n->updateAttribute("a b", "w");
    EXPECT_EQ(dumpTree(n.get()), "e[A1st=v;ab=v;A-x=v;A1=v;a b=w]");

    n->addAttribute("x", "1");
    n->addAttribute("x", "2");
    StringBuffer v;
    ASSERT_TRUE(n->getAttribute("x", v));
    EXPECT_STREQ(v.getString(), "1");
    n->updateAttribute("x", "3");
    ASSERT_TRUE(n->getAttribute("x", v));
    EXPECT_STREQ(v.getString(), "3");
    n->addAttribute("x", "4");
    n->removeAttribute("x");
    EXPECT_FALSE(n->getAttribute("x", v));
    EXPECT_EQ(n->attributes()->getNumAttributes(), 5);
}

TEST(XmlTree, AttributeValueTestsAndPatterns)
{
    Root n(TreeNode::createRoot("e"));
    n->addAttribute("empty", "");
    n->addAttribute("k", "abc");
    EXPECT_TRUE(n->hasAttrWithValue("empty", ""));
    EXPECT_TRUE(n->hasAttrWithValue("empty", nullptr));
    EXPECT_TRUE(n->hasAttrWithValue("k", "abc"));
    EXPECT_FALSE(n->hasAttrWithValue("k", "ab"));
    EXPECT_FALSE(n->hasAttrWithValue("k", "abcd"));
    EXPECT_TRUE(n->attrMatches("empty", "*"));
    EXPECT_TRUE(n->attrMatches("k", "*"));
    EXPECT_TRUE(n->attrMatches("k", "a*c"));
    EXPECT_FALSE(n->attrMatches("k", "A*"));
    EXPECT_FALSE(n->attrMatches("missing", "*"));
    // Values longer than the stack copy take the heap path.
    std::string longValue(700, 'z');
    n->addAttribute("long", longValue.c_str());
    EXPECT_TRUE(n->attrMatches("long", "z*z"));
}

TEST(XmlTree, NthChildByTagAndByContent)
{
    Root r = parseTree("<r><b>x</b><c>x</c><b/></r>");
    EXPECT_EQ(r->getNthChildWithTag(1, "b"), r->getChild(2));
    EXPECT_EQ(r->getNthChildWithTag(2, "b"), nullptr);
    EXPECT_EQ(r->getNthChildWithContent(1, "x"), r->getChild(1));
    EXPECT_EQ(r->getNthChildWithContent(0, nullptr), nullptr);
    EXPECT_EQ(r->getChild(0)->getNextSibling(), r->getChild(1));
    EXPECT_EQ(r->getChild(2)->getPrevSibling(), r->getChild(1));
}

TEST(XmlTree, AppendingMovesHandleCountsAndRefusesBadMoves)
{
    ClsXml target, source;
    ASSERT_TRUE(target.LoadXml("<t><u/></t>", true));
    ASSERT_TRUE(source.LoadXml("<s><m/></s>", true));
    std::unique_ptr<ClsXml> second(source.newHandle());
    EXPECT_EQ(target.currentNode()->getDocRefCount(), 1);
    EXPECT_EQ(source.currentNode()->getDocRefCount(), 2);

    TreeNode *t = target.currentNode();
    TreeNode *u = t->getChild(0);
    EXPECT_FALSE(t->appendChildTree(u));                       // already has a parent
    EXPECT_FALSE(u->appendChildTree(t));                       // same document
    EXPECT_EQ(dumpTree(t), "t(u)");

    ASSERT_TRUE(t->appendChildTree(source.currentNode()));
    EXPECT_EQ(t->getDocRefCount(), 3);
    EXPECT_EQ(source.currentNode()->getRoot(), t);
    EXPECT_EQ(dumpTree(t), "t(u,s(m))");
}

TEST(XmlTree, DetachingTheLastReferencedSubtreeDropsTheRest)
{
    ClsXml h;
    ASSERT_TRUE(h.LoadXml("<r><a><b/></a><c/></r>", true));
    ASSERT_TRUE(h.moveToChild(0)); // on a; nothing else of the document is referenced
    TreeNode *a = h.currentNode();
    a->detachFromTree();
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getRoot(), a);
    EXPECT_EQ(a->getDocRefCount(), 1);
    EXPECT_EQ(dumpTree(a), "a(b)");
    EXPECT_FALSE(h.moveToParent());
}

TEST(XmlTree, BreadthFirstSearches)
{
    Root r = parseTree("<x><y><x id='deep'/></y><x id='near'>v</x></x>");
    EXPECT_EQ(r->searchForTag(nullptr, "x"), r.get());
    TreeNode *next = r->searchForTag(r.get(), "x");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->hasAttrWithValue("id", "near")); // level order: the shallower one first
    EXPECT_TRUE(r->searchForTag(next, "x")->hasAttrWithValue("id", "deep"));
    EXPECT_EQ(r->searchForContent(nullptr, "x", "v"), next);
    EXPECT_EQ(r->searchForAttribute(nullptr, "x", "id", "d*"), r->searchForTag(next, "x"));
    EXPECT_EQ(r->searchForAttribute(nullptr, "x", "id", "none"), nullptr);
}

TEST(XmlTree, AccumulateBase64WithSideList)
{
    Root r = parseTree("<r><p>AQID</p><q src='ext'>1</q><q src='ext'>7</q></r>");
    ExtPtrArray side;
    auto *zero = new DataBuffer();
    zero->appendStr("zero");
    auto *one = new DataBuffer();
    one->appendStr("ONE");
    side.appendPtr(zero);
    side.appendPtr(one);
    DataBuffer out;
    r->accumulateBase64(out, &side);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), std::string("\x01\x02\x03ONE"));
    side.removeAllObjects();
}

TEST(XmlTree, DeepTreesAreWrittenAndFreedWithoutRecursion)
{
    // On a thread with a 512 KiB stack, 30000 levels leave less than 18 bytes
    // a level: any walk that recursed once per level (a call takes at least a
    // return address and a frame) would run off the stack and crash, where
    // the main thread's 8 MiB needed a far deeper and slower tree to show it.
    constexpr int kDepth = 30000;
    std::string out;
    bool found = false;
    int refs = -1;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    struct Work {
        std::string *out;
        bool *found;
        int *refs;
    } work{&out, &found, &refs};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *arg) -> void * {
                      const Work &w = *static_cast<Work *>(arg);
                      Root r(TreeNode::createRoot("d"));
                      TreeNode *n = r.get();
                      for (int i = 0; i < kDepth; ++i)
                          n = TreeNode::createChild(n, "d");
                      n->setContent("bottom");
                      *w.out = serialize(r.get());
                      *w.found = r->searchForContent(nullptr, "d", "bottom") == n;
                      *w.refs = r->sumSubtreeRefs();
                      return nullptr; // the tree is freed here, on the small stack too
                  },
                  &work),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_NE(out.find(std::string(200, ' ') + "<d>bottom</d>"), std::string::npos);
    EXPECT_EQ(out.find(std::string(201, ' ') + "<d>"), std::string::npos); // indentation is capped
    EXPECT_TRUE(found);
    EXPECT_EQ(refs, 0);
}

// A parsed tree keeps its texts, attributes and nodes inside the text it was
// read from. They must read the same whether or not the attributes fit over
// their start tag, and whatever the entities; and they must outlive the
// document they came from when a subtree leaves it or another document's
// root joins it (run under the address sanitizer in CI).
TEST(XmlTree, ParsedTextsReadInPlaceAndOutliveTheirDocument)
{
    const std::string longValue(300, 'q');
    struct Row {
        const char *what;
        std::string xml;
        bool trim;
        std::string tree;
    };
    const Row rows[] = {
        {"attributes longer than their tag", "<a x=\"1\">t</a>", true, "a[x=1]{t}"},
        {"attributes laid over their tag", "<abc x=\"1\" yy='2'/>", true, "abc[x=1;yy=2]"},
        {"entities in a value, each once", "<e v=\"&lt;&amp;lt;&gt;\" w=''/>", true, "e[v=<&lt;>;w=]"},
        {"a value of 300 bytes", "<l v=\"" + longValue + "\"/>", true, "l[v=" + longValue + "]"},
        {"entities in a text, each once", "<t>a &amp;amp; b &lt;</t>", true, "t{a &amp; b <}"},
        {"text around a child is joined", "<m>x<k/>y &amp; z</m>", true, "m{x y & z}(k)"},
        {"blanks kept when asked", "<p>  a &gt; </p>", false, "p{  a > }"},
        {"blanks around children dropped", "<p> <c/> </p>", false, "p(c)"},
        {"text ending the input", "<r>tail &amp;", true, "r{tail &}"},
        {"text before a CDATA section", "<s>a &amp;<![CDATA[<b>]]></s>", true, "s{!a &<b>}"},
        {"blanks before a CDATA section kept when asked", "<s> <![CDATA[x]]></s>", false, "s{! x}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Root r = parseTree(row.xml.c_str(), row.trim);
        ASSERT_TRUE(r);
        EXPECT_EQ(dumpTree(r.get()), row.tree);
    }

    Root a = parseTree("<r><keep k=\"v&amp;1\" long=\"" + std::string(longValue) +
                   "\"><x>t1</x><y>t &lt;2</y></keep><drop>gone</drop></r>");
    Root b = parseTree("<b z=\"1\">text<c/>more</b>");
    ASSERT_TRUE(a && b);
    TreeNode *keep = a->getChild(0);
    keep->detachFromTree();
    ASSERT_EQ(keep->getRoot(), keep);
    a.reset(); // the document keep was read into
    Root kept(keep);
    EXPECT_EQ(dumpTree(keep), "keep[k=v&1;long=" + longValue + "](x{t1},y{t <2})");

    ASSERT_TRUE(keep->appendChildTree(b.get()));
    TreeNode *joined = b.release(); // now keep's, its document gone
    EXPECT_EQ(joined->getRoot(), keep);
    keep->removeAttribute("long");
    EXPECT_TRUE(keep->addAttribute("n", "2"));
    keep->getChild(0)->setContent("new");
    TreeNode *y = keep->getChild(1);
    y->detachFromTree();
    Root yRoot(y);
    EXPECT_EQ(keep->getChild(0)->getNextSibling(), joined);
    EXPECT_EQ(joined->getPrevSibling(), keep->getChild(0));
    EXPECT_EQ(joined->getNextSibling(), nullptr);
    EXPECT_EQ(dumpTree(keep), "keep[k=v&1;n=2](x{new},b[z=1]{text more}(c))");
    Root again = parseTree(serialize(keep).c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(dumpTree(again.get()), dumpTree(keep));
    kept.reset();
    EXPECT_EQ(dumpTree(y), "y{t <2}");

    // The '<' that ends a text read in place still begins what follows it.
    Root pi = parseTree("<a>t<?pi x?></a>");
    ASSERT_TRUE(pi);
    EXPECT_NE(serialize(pi.get()).find("<?pi x?>"), std::string::npos);
}

// The writer's layout, byte for byte. "mended" marks the one example of the
// writer's own edge cases whose output changes: CDATA content holding "]]>"
// is split into two sections instead of losing the "]]>".
// The compact forms behave as the growing ones: content packed when an
// element completes still reads, grows and writes the same; names are shared
// and go with their last node; attribute blocks keep order through removals.
TEST(XmlTree, CompactFormsReadGrowAndReleaseLikeTheGrowingOnes)
{
    Root r = parseTree("<r><n>42</n><e></e><t>a &amp; b</t><m>x<k/>y</m></r>");
    ASSERT_TRUE(r);
    TreeNode *n = r->getChild(0), *e = r->getChild(1), *t = r->getChild(2), *m = r->getChild(3);
    EXPECT_EQ(n->getContentInt(), 42);
    EXPECT_STREQ(t->getContent(), "a & b");
    EXPECT_EQ(t->getContentLength(), 5);
    EXPECT_STREQ(m->getContent(), "x y");
    EXPECT_FALSE(e->hasContent());
    // A packed text handed out as a buffer grows, and packs again.
    ASSERT_TRUE(t->getOrCreateContent());
    EXPECT_TRUE(t->getOrCreateContent()->append("!"));
    t->compact();
    EXPECT_STREQ(t->getContent(), "a & b!");
    // setContent(null) leaves an empty content, removeContent none.
    Root a(TreeNode::createRoot("a")), b(TreeNode::createRoot("a"));
    a->setContent("x");
    a->setContent(nullptr);
    b->setContent("x");
    b->removeContent();
    EXPECT_EQ(dumpTree(a.get()), "a{}");
    EXPECT_EQ(dumpTree(b.get()), "a");
    a->setContent(a->getContent()); // its own text
    EXPECT_STREQ(a->getContent(), "");

    // Names: one copy per distinct name, released with the last node using it.
    const size_t before = xmlnames::count();
    {
        Root x = parseTree("<unusualNameA><unusualNameB/><unusualNameB/><unusualNameA/></unusualNameA>");
        EXPECT_EQ(xmlnames::count(), before + 2);
        EXPECT_EQ(x->getChild(0)->getTag(), x->getChild(1)->getTag());
        x->getChild(2)->setTag("unusual Name?C");
        EXPECT_STREQ(x->getChild(2)->getTag(), "unusualNameC");
    }
    EXPECT_EQ(xmlnames::count(), before);

    // Attributes: a long value, removals in the middle, order kept.
    Root at(TreeNode::createRoot("at"));
    const std::string longValue(70000, 'v');
    at->addAttribute("a", "1");
    at->addAttribute("long", longValue.c_str());
    at->addAttribute("b", "");
    at->addAttribute("a", "2");
    at->removeAttribute("long");
    StringBuffer v;
    EXPECT_FALSE(at->getAttribute("long", v));
    EXPECT_TRUE(at->getAttribute("b", v));
    EXPECT_STREQ(v.getString(), "");
    EXPECT_EQ(dumpTree(at.get()), "at[a=1;b=;a=2]");
    at->updateAttribute("a", "3");
    EXPECT_EQ(dumpTree(at.get()), "at[b=;a=3]");
}

TEST(XmlWriter, LayoutTable)
{
    struct Row {
        const char *what;
        const char *input; // parsed in trim mode
        int child;         // -1 writes the root, else that child of the root on its own
        const char *expected;
        bool mended;
    } rows[] = {
        {"child with text written alone starts with CR LF", "<r><a>x</a></r>", 0, "\r\n<a>x</a>\r\n", false},
        {"no content, no children", "<r><t/></r>", 0, "\r\n<t />\r\n", false},
        {"content escaped", "<r><a>a&lt;b &amp; 'c'</a></r>", 0, "\r\n<a>a&lt;b &amp; &apos;c&apos;</a>\r\n", false},
        {"character references survive in attributes", "<r><a v='&#65; &amp; x'/></r>", 0,
         "\r\n<a v=\"&#65; &amp; x\" />\r\n", false},
        {"standalone is written last", "<?xml standalone='yes' version='1.0' encoding='utf-8'?><r/>", -1,
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<r />\r\n", false},
        {"CDATA holding ]]> is split in two sections", "<r><a><![CDATA[a]]]]><![CDATA[>b]]></a></r>", 0,
         "\r\n<a><![CDATA[a]]]]><![CDATA[>b]]></a>\r\n", true},
        {"worked example", "<?xml version='1.0' encoding='utf-8'?><r a='1'><c>t</c><e/></r>", -1,
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r a=\"1\">\r\n    <c>t</c>\r\n    <e />\r\n</r>\r\n",
         false},
        {"DOCTYPE, style sheet and instructions before the root",
         "<?xml-stylesheet href='s.xsl' type='text/xsl'?><!DOCTYPE r><?app go?><r/>", -1,
         "<?xml-stylesheet href=\"s.xsl\" type=\"text/xsl\" ?>\r\n<!DOCTYPE r>\n\r\n<?app go?>\n\r\n<r />\r\n", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Root r = parseTree(row.input);
        ASSERT_TRUE(r);
        TreeNode *n = row.child < 0 ? r.get() : r->getChild(row.child);
        EXPECT_EQ(serialize(n), row.expected) << (row.mended ? "(mended)" : "");
    }
}

TEST(XmlWriter, EmptyChildListsAndLineEndsInContent)
{
    Root r = parseTree("<r><a><b/></a><c>x\n</c><d>x</d></r>", false);
    TreeNode *b = r->getChild(0)->getChild(0);
    b->detachFromTree();
    delete b;
    const std::string out = serialize(r.get());
    // A children list that became empty keeps the element open; text ending
    // in LF puts the end tag on an indented line.
    EXPECT_NE(out.find("    <a>    </a>\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    <c>x\n    </c>\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    <d>x</d>\r\n"), std::string::npos) << out;
}

TEST(XmlWriter, CdataSplitSurvivesAReadBack)
{
    for (const char *content : {"a]]>b", "]]>", "]]]>", "x]]>]]>y", "<![CDATA[ inside"}) {
        SCOPED_TRACE(content);
        Root r(TreeNode::createRoot("r"));
        r->setContent(content);
        r->setCdata(true);
        Root back = parseTree(serialize(r.get()).c_str());
        ASSERT_TRUE(back);
        EXPECT_STREQ(back->getContent(), content);
        EXPECT_TRUE(back->isCdata());
    }
}

// Children that hold no more than a name and one text, or a name and their
// attributes, are kept packed in their parent's list until asked for. Asked
// for in any way, a child is one node: the same address through getChild,
// siblings, the searches and the finders, in whichever order they come,
// with its parent, place and document; children the reader could not pack
// stand beside them in the same list.
TEST(XmlTree, PackedChildrenAreOneNodeHoweverTheyAreReached)
{
    const std::string xml = "<r><bare/><text>t &amp; u</text><attrs k=\"v\" w=''/><none></none>"
                            "<both k=\"v\">t</both><cdata><![CDATA[c]]></cdata><kids><k/></kids>"
                            "<split>a<!-- -->b</split><ownattrs q=''>t2</ownattrs><last>z</last></r>";
    const char *tags[] = {"bare", "text", "attrs", "none", "both", "cdata", "kids", "split", "ownattrs", "last"};
    const int n = static_cast<int>(std::size(tags));
    for (bool searchFirst : {true, false}) {
        SCOPED_TRACE(searchFirst ? "found by searches first" : "asked for by index first");
        Root r = parseTree(xml);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->getNumChildren(), n);
        std::vector<TreeNode *> found(n), byIndex(n);
        auto search = [&] {
            for (int i = 0; i < n; ++i) {
                found[i] = r->searchForTag(nullptr, tags[i]);
                EXPECT_EQ(r->findChild(tags[i]), found[i]) << tags[i];
                EXPECT_EQ(r->getNthChildWithTag(0, tags[i]), found[i]) << tags[i];
            }
        };
        auto index = [&] {
            for (int i = 0; i < n; ++i)
                byIndex[i] = r->getChild(i);
        };
        if (searchFirst) {
            search();
            index();
        } else {
            index();
            search();
        }
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(tags[i]);
            ASSERT_NE(byIndex[i], nullptr);
            EXPECT_EQ(found[i], byIndex[i]);
            EXPECT_EQ(r->getChild(i), byIndex[i]);
            EXPECT_STREQ(byIndex[i]->getTag(), tags[i]);
            EXPECT_EQ(byIndex[i]->getParent(), r.get());
            EXPECT_EQ(byIndex[i]->getRoot(), r.get());
            EXPECT_EQ(byIndex[i]->depth(), 1);
            EXPECT_EQ(byIndex[i]->getPrevSibling(), i > 0 ? byIndex[i - 1] : nullptr);
            EXPECT_EQ(byIndex[i]->getNextSibling(), i + 1 < n ? byIndex[i + 1] : nullptr);
        }
        EXPECT_EQ(r->searchForContent(nullptr, "last", "z"), byIndex[n - 1]);
        EXPECT_EQ(r->searchForAttribute(nullptr, "attrs", "w", ""), byIndex[2]);
        EXPECT_EQ(r->findChildWithAttrMatch("attrs", "k", "v*"), byIndex[2]);
        EXPECT_EQ(r->getNthChildWithContent(1, "t"), nullptr);
        EXPECT_EQ(r->getNthChildWithContent(0, "t"), byIndex[4]);
        EXPECT_EQ(r->getNthChildWithContent(0, "t2"), byIndex[8]);
        EXPECT_EQ(r->searchForTag(byIndex[2], "k"), byIndex[6]->getChild(0));
        EXPECT_EQ(dumpTree(r.get()), "r(bare,text{t & u},attrs[k=v;w=],none,both[k=v]{t},cdata{!c},kids(k),"
                                     "split{ab},ownattrs[q=]{t2},last{z})");
    }
}

// A packed child changes like any node, through the tree and through a
// handle, and the writer shows each change beside the children left packed.
// Names taken by packed entries go with the tree, also for a child that
// left it and outlived it, so the name table ends where it began.
TEST(XmlTree, PackedChildrenChangeMoveAndReleaseTheirNames)
{
    const size_t namesBefore = xmlnames::count();
    struct Row {
        const char *what;
        std::function<void(TreeNode *)> change;
        const char *tree;
    };
    const Row rows[] = {
        {"nothing", [](TreeNode *) {}, "r(pkA,pkB{t},pkC[k=v],pkD)"},
        {"tag", [](TreeNode *c) { c->setTag("pkZ"); }, "r(pkZ,pkB{t},pkC[k=v],pkD)"},
        {"content", [](TreeNode *c) { c->setContent("new"); }, "r(pkA{new},pkB{t},pkC[k=v],pkD)"},
        {"grown content", [](TreeNode *c) { c->getOrCreateContent()->append("+"); }, "r(pkA{+},pkB{t},pkC[k=v],pkD)"},
        {"attribute", [](TreeNode *c) { c->addAttribute("a", "1"); }, "r(pkA[a=1],pkB{t},pkC[k=v],pkD)"},
        {"child", [](TreeNode *c) { TreeNode::createChild(c, "x"); }, "r(pkA(x),pkB{t},pkC[k=v],pkD)"},
        {"detached", [](TreeNode *c) { c->detachFromTree(); delete c; }, "r(pkB{t},pkC[k=v],pkD)"},
    };
    const std::string xml = "<r><pkA/><pkB>t</pkB><pkC k=\"v\"/><pkD/></r>";
    for (const Row &row : rows) {
        for (int which : {0, 1, 2}) {
            SCOPED_TRACE(std::string(row.what) + " of child " + std::to_string(which));
            Root r = parseTree(xml);
            ASSERT_TRUE(r);
            TreeNode *c = r->getChild(which);
            row.change(c);
            // The row's tree names what happens to the first child; the same change to another child shows there.
            Root expected = parseTree(serialize(r.get()));
            ASSERT_TRUE(expected);
            EXPECT_EQ(dumpTree(expected.get()), dumpTree(r.get()));
            if (which == 0) {
                EXPECT_EQ(dumpTree(r.get()), row.tree);
            }
        }
    }

    // Through handles: one stands on a packed child while its tree changes
    // around it, then leaves with it and outlives the document.
    std::unique_ptr<ClsXml> held;
    {
        Root r = parseTree("<r><pkA>one</pkA><pkB k=\"v\"/><pkC/></r>");
        ASSERT_TRUE(r);
        std::unique_ptr<ClsXml> doc(ClsXml::createForNode(r.release()));
        held.reset(doc->getChild(1));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->currentNode(), doc->currentNode()->getChild(1));
        held->currentNode()->updateAttribute("k", "w");
        held->currentNode()->detachFromTree();
        EXPECT_EQ(qbtest::xmlOf(*doc), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r>\r\n    <pkA>one</pkA>\r\n    <pkC />\r\n</r>\r\n");
    }
    EXPECT_EQ(qbtest::xmlOf(*held), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<pkB k=\"w\" />\r\n");
    held.reset();
    EXPECT_EQ(xmlnames::count(), namesBefore);
}

namespace {
// A "Vm..." line of /proc/self/status in bytes; -1 when it cannot be read.
long long procStatusBytes(const char *field)
{
    long long kb = -1;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, field, n) && line[n] == ':')
                kb = std::atoll(line + n + 1);
        std::fclose(f);
    }
    return kb < 0 ? -1 : kb * 1024;
}

// Sets the peak resident size back to the present one; false where the
// kernel does not offer it.
bool resetPeakResident()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The address sanitizer's heap pads every block, so sizes say nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapSizesAreOurs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapSizesAreOurs = false;
#else
constexpr bool kHeapSizesAreOurs = true;
#endif
#else
constexpr bool kHeapSizesAreOurs = true;
#endif
} // namespace

// A parsed tree, text included, takes at most three bytes per byte of its
// text at the peak of reading, also where elements are so small that a node
// would cost more than its text; and reading the whole tree (writing it,
// searching it, finding children) leaves its size alone, however many
// children it passes.
TEST(XmlTree, ParsedTreeSizeStaysWithinThreeBytesPerByteAndWalksLeaveIt)
{
    if (!resetPeakResident() || procStatusBytes("VmHWM") < 0)
        GTEST_SKIP() << "no peak resident size to reset";
    struct Row {
        const char *what;
        std::string unit;
    };
    const Row rows[] = {
        {"empty elements", "<a/>"},
        {"one letter each", "<a>x</a>"},
        {"attributes", "<e id=\"7\" kind=\"photo\" w=\"7\" h=\"768\" x=\"1\" y=\"2\" s=\"ok\"/>\n"},
        {"small records", "<rec><id>7</id><name>photo book</name><qty>2</qty><ok/></rec>\n"},
        {"mixed children", "<p n=\"1\"><a/>text<b>x</b><c k=\"v\"/></p>\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string xml = "<r>";
        while (xml.size() < (8u << 20))
            xml += row.unit;
        xml += "</r>";
        ASSERT_TRUE(resetPeakResident());
        const long long before = procStatusBytes("VmRSS");
        Root r = parseTree(xml);
        ASSERT_TRUE(r);
        const long long peak = procStatusBytes("VmHWM") - before;
        if (kHeapSizesAreOurs) {
            EXPECT_LE(static_cast<double>(peak) / static_cast<double>(xml.size()), 3.0);
        }

        // Bytes in use rather than resident: the heap may keep the written
        // text's memory after it is freed.
        const size_t tree = mallinfo2().uordblks + mallinfo2().hblkhd;
        {
            StringBuffer out;
            r->writeXml(out, 0, 0);
            EXPECT_GT(out.getLength(), static_cast<int>(xml.size()));
        }
        EXPECT_EQ(r->searchForTag(nullptr, "missing"), nullptr);
        EXPECT_EQ(r->searchForContent(nullptr, "a", "missing"), nullptr);
        EXPECT_EQ(r->findChild("missing"), nullptr);
        EXPECT_EQ(r->getNthChildWithContent(0, "missing"), nullptr);
        DataBuffer decoded;
        r->accumulateBase64(decoded, nullptr);
        EXPECT_LE(mallinfo2().uordblks + mallinfo2().hblkhd, tree + xml.size() / 20 + decoded.getSize())
            << "walks made nodes of the children they passed";
    }
}
