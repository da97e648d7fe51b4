/*
 * These tests pin down the exact output of the library's log classes, using Logger for nested
 * text, LogNull for discarding and DataLog for named byte chunks. A typical case opens contexts,
 * logs values inside them, closes them and compares the whole rendering, so an extra space or line
 * end fails it. The same stored entries can be rendered as text, XML or HTML, while a debug file
 * receives lines as the calls are made. Calls to enterContext and leaveContext have to pair up,
 * since the nesting decides both indentation and depth.
 */
#include "netlib/base/DataLog.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using qbtest::logText;

TEST(Logger, TextFormOfOnePublicOperation)
{
    Logger log;
    log.enterContext("Encrypt");
    log.logInfo("starting");
    log.enterContext("inner");
    log.logDataLong("keyLength", 256);
    log.leaveContext();
    log.enterContext("quiet"); // records nothing: dropped from its parent
    log.leaveContext();
    log.logError("bad padding");
    // Hex values are written in lower case with a 0x prefix, while logDataLong above writes plain
    // decimal.
    log.logDataHex("flags", 0x1f);
    log.leaveContext();
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n"
                         "  Encrypt:\r\n"
                         "    starting\r\n"
                         "    inner:\r\n"
                         "      keyLength: 256\r\n"
                         "    --inner\r\n"
                         "    bad padding\r\n"
                         "    flags: 0x1f\r\n"
                         "  --Encrypt\r\n"
                         "--TesvarnLog\r\n");
    // Depth leaves out the root, so 0 means that only TesvarnLog is still open.
    EXPECT_EQ(log.depth(), 0);
}

TEST(Logger, ContextsDepthAndClear)
{
    Logger log;
    log.enterContext("empty");
    log.leaveContext(); // directly under the root: stays
    log.leaveContext(); // only the root open: nothing changes
    EXPECT_EQ(log.depth(), 0);
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n  empty:\r\n  --empty\r\n--TesvarnLog\r\n");
    log.enterContext("left open");
    // Clearing also closes contexts that were left open: depth returns to 0 without a
    // leaveContext, and later entries would go directly under the root.
    log.clear();
    EXPECT_EQ(log.depth(), 0);
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n--TesvarnLog\r\n");
}

TEST(Logger, NamedValues)
{
    Logger log;
    // The name is trimmed and its inner blank becomes an underscore, giving two_words. A name of
    // blanks alone is refused with false and leaves no line.
    EXPECT_TRUE(log.logData(" two words ", "v"));
    EXPECT_FALSE(log.logData("   ", "v"));
    EXPECT_TRUE(log.logData("nothing", nullptr));
    log.logDataInt64("big", -9000000000LL);
    // One call yields three lines: the message, failurePoint and numBytes.
    log.logOutOfMemory(7, 4096);
    const unsigned char bytes[3] = {0xde, 0xad, 0x01};
    // Bytes are grouped in pairs, so three of them give DEAD 01.
    log.logDataHexDump("dump", bytes, 3);
    log.logDataHexDump2("none", nullptr, 0);
    // A null message still answers true, yet adds no line to the expected text.
    EXPECT_TRUE(log.logError(nullptr));
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n"
                         "  two_words: v\r\n"
                         "  nothing: (NULL)\r\n"
                         "  big: -9000000000\r\n"
                         "  Memory allocation failed.\r\n"
                         "  failurePoint: 7\r\n"
                         "  numBytes: 4096\r\n"
                         "  dump: DEAD 01\r\n"
                         "  No binary data to log\r\n"
                         "--TesvarnLog\r\n");
}

TEST(Logger, NamedValuesOfTextAndDates)
{
    Logger log;
    XString x;
    // The closing 0 ends the text, as setFromUtf16 is given no length. In UTF-8, 0xFC becomes C3
    // BC, 0xDF becomes C3 9F and 0x20AC becomes E2 82 AC.
    const uint16_t units[] = {'G', 'r', 0xFC, 0xDF, 0x20AC, 0};
    x.setFromUtf16(units);
    log.logDataX("x", x);
    // Byte 0x80 is the euro sign in windows-1252 but a control character in Latin-1, so this input
    // tells the two readings apart.
    log.logDataAnsi("ansi", "\x80 caf\xE9");
    log.logDataQP("qp", "a=b\tc\xE4");
    log.logDataQP("none", nullptr);
    SystemTimeFields st;
    st.wYear = 2039; // beyond 2038
    st.wMonth = 2;
    st.wDayOfWeek = 1;
    st.wDay = 28;
    st.wHour = 23;
    st.wMinute = 5;
    st.wSecond = 9;
    SysTime date;
    // With false the hour is taken as GMT already: 23:05:09 comes out unshifted.
    date.fromSystemTime(st, false);
    log.logDataDate("date", date);
    // Python: quopri.encodestring(b"a=b\tc\xe4"); email.utils.format_datetime(..., usegmt=True).
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n"
                         "  x: Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\r\n"
                         "  ansi: \xE2\x82\xAC caf\xC3\xA9\r\n"
                         "  qp: a=3Db\tc=E4\r\n"
                         "  none: (NULL)\r\n"
                         "  date: Mon, 28 Feb 2039 23:05:09 GMT\r\n"
                         "--TesvarnLog\r\n");
}

TEST(Logger, XmlAndHtmlForms)
{
    Logger log;
    log.enterContext("op");
    log.logData("plain", "a b");
    log.logData("multi", "line1\nline2");
    // A value that already is a CDATA section must not be wrapped a second time in the XML.
    log.logData("wrapped", "<![CDATA[x<y]]>");
    log.logError("a < b");
    log.logInfo("ok");
    // Raw text enters the XML verbatim, but the HTML form escapes it like other text.
    log.logRaw("<raw/>");
    log.leaveContext();
    StringBuffer xml;
    log.getXml(xml);
    EXPECT_STREQ(xml.getString(), "<TesvarnLog>\r\n<op>\r\n"
                                  "<plain>a b</plain>\r\n"
                                  "<multi><![CDATA[line1\nline2]]></multi>\r\n"
                                  "<wrapped><![CDATA[x<y]]></wrapped>\r\n"
                                  "<error><![CDATA[a < b]]></error>\r\n"
                                  "<info>ok</info>\r\n"
                                  "<raw/>\r\n"
                                  "</op>\r\n</TesvarnLog>\r\n");
    StringBuffer html;
    log.getHtml(html);
    EXPECT_STREQ(html.getString(), "TesvarnLog:<blockquote>\r\nop:<blockquote>\r\n"
                                   "plain: a b<br>\r\n"
                                   "multi: line1\nline2<br>\r\n"
                                   "wrapped: &lt;![CDATA[x&lt;y]]&gt;<br>\r\n"
                                   "a &lt; b<br>\r\n"
                                   "ok<br>\r\n"
                                   "&lt;raw/&gt;<br>\r\n"
                                   "</blockquote>\r\n</blockquote>\r\n");

    qbtest::TempDir dir;
    std::string path = dir / "l\xC3\xB6g.xml";
    EXPECT_TRUE(log.saveXmlToFile(0, path.c_str()));
    EXPECT_EQ(qbtest::readFile(path), xml.getString());
    // Missing parent folders are not created; the save reports false.
    EXPECT_FALSE(log.saveXmlToFile(0, (dir / "missing/dir/log.xml").c_str()));
}

TEST(Logger, ElapsedTimeAndDebugMirror)
{
    Logger log;
    // A start time 100 seconds ahead has no elapsed time to report, so no line is written.
    log.logElapsedMs("future", LogBase::tickCountMs() + 100000);
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n--TesvarnLog\r\n");
    log.logElapsedMs("now", LogBase::tickCountMs());
    EXPECT_NE(logText(log).find("now: Elapsed time: "), std::string::npos);

    qbtest::TempDir dir;
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xA9 escape.
    std::string path = dir / "d\xC3\xA9" "bug.txt"; // UTF-8 paths are taken as they are
    Logger mirrored;
    mirrored.setDebugLogFilePath(path.c_str());
    mirrored.enterContext("op");
    mirrored.logError("err");
    mirrored.logData("k", "v");
    mirrored.logRaw("not mirrored");
    mirrored.leaveContext();
    // The file is read while the logger still exists, so lines must reach it without waiting for
    // the destructor. The mirror has its own layout: four-space indentation, bare newlines and a
    // leaveContext marker.
    EXPECT_EQ(qbtest::readFile(path), "op:\n    err\n    k: v\n    (leaveContext)\n");
}

TEST(LogNull, DiscardsAndAnswersTrue)
{
    LogNull log;
    EXPECT_TRUE(log.logError("x"));
    // An empty name is accepted here, whereas Logger refuses a blank one.
    EXPECT_TRUE(log.logData("", "v"));
    EXPECT_TRUE(log.enterContext("c"));
    StringBuffer out("keep");
    // The caller's buffer is left untouched, not emptied.
    log.getText(out);
    EXPECT_STREQ(out.getString(), "keep");
}

TEST(DataLog, ChunksShareTheNumberOfTheirName)
{
    DataLog log;
    const unsigned char bytes[] = "abcdef";
    log.addBytes("sent", bytes, 6, 0);
    // The last argument is the offset where the chunk starts: 4 of 6 leaves "ef", and 2 leaves
    // "cdef".
    log.addBytes("received", bytes, 6, 4);
    log.addBytes("sent", bytes, 6, 2);
    log.addBytes(nullptr, bytes, 6, 5);
    log.addBytes("ignored", bytes, 6, 6); // start at the end
    log.addBytes("ignored", bytes, 0, 0);
    // Both "ignored" calls had no bytes to store and made no chunk. The assertion stops the test
    // before the indexes below could run past the end.
    ASSERT_EQ(log.numChunks(), 4);
    EXPECT_EQ(log.chunkNameNumber(0), 0);
    EXPECT_EQ(log.chunkNameNumber(1), 1);
    EXPECT_EQ(log.chunkNameNumber(2), 0);
    EXPECT_STREQ(log.chunkName(3), "unnamed");
    EXPECT_TRUE(log.chunkAt(1)->equalsBytes("ef", 2));
    EXPECT_TRUE(log.chunkAt(2)->equalsBytes("cdef", 4));
    log.clearChunks();
    EXPECT_EQ(log.numChunks(), 0);
}

TEST(Logger, ThreadsLogIntoOneLoggerAtOnce)
{
    // A facade's background task and its caller share the object's log.
    Logger log;
    auto work = [&log](const char *name) {
        for (int i = 0; i < 500; ++i) {
            log.enterContext(name);
            log.logDataLong("i", i);
            log.leaveContext();
        }
    };
    std::thread a(work, "taskA"), b(work, "taskB");
    StringBuffer reader;
    // Reading during the writes exercises getText against a changing log; the contents are not
    // checked here because they depend on timing.
    for (int i = 0; i < 50; ++i)
        log.getText(reader);
    a.join();
    b.join();
    // Both threads have been joined, so this read sees the finished log. The reused buffer must be
    // replaced, not appended to, for the count to come out right.
    log.getText(reader);
    std::string t = reader.getString();
    size_t values = 0;
    for (size_t p = t.find("i: "); p != std::string::npos; p = t.find("i: ", p + 1))
        ++values;
    // Two threads times 500 rounds gives 1000. Only the values are counted, since the threads'
    // contexts may interleave and nest differently on each run.
    EXPECT_EQ(values, 1000u);
}

TEST(Logger, ArrayOfStringsLogsEachUnderOneName)
{
    Logger log;
    ExtPtrArray names;
    // The test never frees the strings itself; the array is made responsible for them.
    names.setOwnsObjects(true);
    names.appendPtr(StringBuffer::createNewSB("first"));
    // The null entry is skipped, without even a (NULL) line.
    names.appendPtr(nullptr);
    names.appendPtr(StringBuffer::createNewSB("second"));
    names.logStrings(log, "host");
    EXPECT_EQ(logText(log), "TesvarnLog:\r\n  host: first\r\n  host: second\r\n--TesvarnLog\r\n");
}
