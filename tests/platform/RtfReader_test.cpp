// The RTF reader on the subset our templates use, and on the shipped templates
// with unrtf as the second reader.
#include "TestUtil.h"

#include "platform/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace {

using qb::RtfReader;

// Each row is one small input and the exact text expected from it, so a row fails alone and prints
// its RTF. Both kinds of line end are pinned: inside RTF a raw CR LF is dropped ("onetwo"), while
// in the last row, which has no RTF header, it becomes a newline.
TEST(RtfReader, PlainTextTable)
{
    struct Case {
        const char *rtf;
        const char16_t *text;
    } cases[] = {
        {R"({\rtf1\ansi Hello\par World})", u"Hello\nWorld"},
        {R"({\rtf1\ansi Gr\'fc\'dfe aus K\'f6ln})", u"Grüße aus Köln"},
        {R"({\rtf1\ansi\uc1 Euro \u8364?!})", u"Euro €!"},
        {R"({\rtf1\ansi\uc2 A\u8364\'80\'80B})", u"A€B"},
        {R"({\rtf1\ansi\uc0 \u-3971 x})", u"\uF07Dx"},
        {R"({\rtf1\ansi a\\b\{c\}})", u"a\\b{c}"},
        {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1 Times;}}{\colortbl;\red255\green0\blue0;}Text})", u"Text"},
        {R"({\rtf1\ansi{\*\generator Writer;}{\*\unknown {nested} groups}Kept})", u"Kept"},
        {R"({\rtf1\ansi{\info{\title Secret}}Body\line next\tab col})", u"Body\nnext\tcol"},
        {"{\\rtf1\\ansi one\r\ntwo}", u"onetwo"},
        {"{\\rtf1\\ansi raw \xe4}", u"raw ä"},
        {"plain \xe4\r\nsecond", u"plain ä\nsecond"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RtfReader::toPlainText(QByteArray(c.rtf)), QString::fromUtf16(c.text)) << c.rtf;
}

TEST(RtfReader, FormatsReachTheDocument)
{
    QTextDocument doc;
    ASSERT_TRUE(RtfReader::toDocument(
        R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}}\f0\fs20 plain {\b\fs32 big}\par{\i\f1 slanted} \b on\b0 off\par\qc centred\par})",
        doc));
    // Each of the three \par ends a paragraph, so the last one leaves an empty fourth block. This
    // is an ASSERT because block 2 is looked up further down.
    ASSERT_EQ(doc.blockCount(), 4);
    // "onoff" has no gap because the space after \b and after \b0 only ends the control word,
    // whereas the space after the closing brace is text.
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("plain big\nslanted onoff\ncentred\n"));
    // A cursor's charFormat() describes the character before it, hence pos + 1 to ask about the
    // character at pos. Indexes into toPlainText() serve as document positions because a block's
    // end takes one position, just as its newline does.
    auto formatAt = [&](int pos) {
        QTextCursor c(&doc);
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    const QString text = doc.toPlainText();
    // \fs counts half points: 20 gives 10 pt here, and 32 gives 16 pt for "big".
    EXPECT_DOUBLE_EQ(formatAt(int(text.indexOf(QLatin1String("plain")))).fontPointSize(), 10.0);
    EXPECT_NE(formatAt(int(text.indexOf(QLatin1String("plain")))).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(int(text.indexOf(QLatin1String("big")))).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(formatAt(int(text.indexOf(QLatin1String("big")))).fontPointSize(), 16.0);
    EXPECT_TRUE(formatAt(int(text.indexOf(QLatin1String("slanted")))).fontItalic());
    // \f1 is resolved through the font table to its bare name, without the family word \froman or
    // the closing semicolon.
    EXPECT_EQ(formatAt(int(text.indexOf(QLatin1String("slanted")))).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Times New Roman")});
    // The group ended: "on" is bold by its own word, "off" is not.
    EXPECT_EQ(formatAt(int(text.indexOf(QLatin1String("on")) + 0)).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(int(text.indexOf(QLatin1String("off")))).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatAt(int(text.indexOf(QLatin1String("off")))).fontItalic());
    // \qc comes after the second \par, so it applies to the third block, number 2. The mask leaves
    // out any vertical alignment flags.
    EXPECT_EQ(doc.findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(RtfReader, HostileInputIsRefusedOrCut)
{
    // Nesting deeper than the reader follows is refused, not followed.
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += '{';
    QTextDocument doc;
    EXPECT_FALSE(RtfReader::toDocument(deep, doc));
    // The document was empty before the call, so this shows that a refused input leaves no partial
    // text behind.
    EXPECT_TRUE(doc.isEmpty());
    // Cut inputs end where they end.
    for (const char *cut : {"{\\rtf1 abc\\'", "{\\rtf1 abc\\'4", "{\\rtf1 abc\\", "{\\rtf1 abc\\u", "{\\rtf1 x\\fs99999999999 y"})
        EXPECT_TRUE(RtfReader::toPlainText(QByteArray(cut)).startsWith(QLatin1String("abc")) ||
                    RtfReader::toPlainText(QByteArray(cut)).startsWith(QLatin1String("x")))
            << cut;
    EXPECT_FALSE(RtfReader::loadFile(QStringLiteral("/nonexistent/best.rtf"), doc));
}

// Our reader and unrtf read the shipped templates to the same words.
TEST(RtfReader, ShippedTemplatesAgreeWithUnrtf)
{
    if (!qbtest::have("unrtf"))
        GTEST_SKIP() << "unrtf is not installed (tools/install-deps.sh)";
    for (const char *lang : {"Deutsch", "English"})
        for (const char *name : {"best.rtf", "agb.rtf", "preise.rtf"}) {
            const std::string path = std::string(QB_SOURCE_DIR "/data/res/") + lang + "/" + name;
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path;
            const QString ours = RtfReader::toPlainText(f.readAll());
            // unrtf's text output is taken as Latin-1 and converted, so that it can be read as
            // UTF-8 below.
            const qbtest::RunResult r = qbtest::run("unrtf --text --nopict '" + path + "' 2>/dev/null | iconv -f latin1 -t utf-8");
            ASSERT_EQ(r.exitCode, 0) << path;
            QString theirs = QString::fromUtf8(r.out);
            // Drops unrtf's own heading, which ends in a rule of 17 dashes; otherwise its words
            // would be compared with the template's.
            theirs = theirs.mid(theirs.indexOf(QLatin1String("-----------------")) + 17);
            // simplified() turns every run of white space into one space, so differing line breaks
            // and indents don't matter, only the words and their order.
            const QStringList a = ours.simplified().split(QLatin1Char(' '));
            const QStringList b = theirs.simplified().split(QLatin1Char(' '));
            EXPECT_EQ(a, b) << path;
            if (std::string(name) == "best.rtf") {
                EXPECT_TRUE(ours.contains(QLatin1String("****AufNr****"))) << path;
            }
        }
}

// The shipped texts as the reader reads them quote as their language does:
// German „…“ (no straight quotes, no closing ”, every “ closing a „), English
// without the German opening mark.
TEST(RtfReader, ShippedTextsQuoteAsTheirLanguageDoes)
{
    const QChar low(0x201E), high(0x201C), right(0x201D);
    for (const char *lang : {"Deutsch", "English"}) {
        const QDir dir(QStringLiteral(QB_SOURCE_DIR "/data/res/") + QLatin1String(lang));
        const QStringList names = dir.entryList({QStringLiteral("*.rtf")}, QDir::Files);
        // Without this an empty or misplaced directory would pass, as the loop below would check
        // nothing.
        ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
        for (const QString &name : names) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            const QString text = RtfReader::toPlainText(f.readAll());
            SCOPED_TRACE(f.fileName().toStdString());
            if (std::string(lang) == "English") {
                // For English only the low mark is tested: “ is an ordinary opening mark there, so
                // the pairing below would not hold.
                EXPECT_FALSE(text.contains(low));
                continue;
            }
            EXPECT_FALSE(text.contains(QLatin1Char('"'))) << text.toStdString();
            EXPECT_FALSE(text.contains(right)) << text.toStdString();
            // True between a „ and its “. For „a“ it goes false, true, false; a second „ before
            // the “ fails, so nested quotations of this kind are not accepted.
            bool open = false;
            for (QChar c : text) {
                if (c == low) {
                    EXPECT_FALSE(open) << text.toStdString();
                    open = true;
                } else if (c == high) {
                    EXPECT_TRUE(open) << "“ opens a quotation: " << text.toStdString();
                    open = false;
                }
            }
            // Catches a „ still unclosed at the end of the text, which the loop alone would not
            // report.
            EXPECT_FALSE(open) << text.toStdString();
        }
    }
}

} // namespace
