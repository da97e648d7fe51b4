#include "TestUtil.h"

#include "platform/DirList.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <QFile>

using qbtest::TempDir;

TEST(IniFile, PrivateProfileRules)
{
    qb::IniFile ini;
    ini.parse(QStringLiteral("top=ignored\n"
                             "; comment=1\n"
                             "[Sec]\n"
                             "  Key  =  value with blanks  \n"
                             "Quoted=\"  inner  \"\n"
                             "Single='x'\n"
                             "Half=\"open\n"
                             "Empty=\n"
                             "Dup=first\n"
                             "dup=second\n"
                             "noequals\n"
                             "[sec]\n"
                             "Later=from the second section of the same name\n"
                             "[Other]\nEq=a=b\n"));
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"SEC", "key", "value with blanks"},
        {"Sec", "Quoted", "  inner  "},
        {"Sec", "Single", "x"},
        {"Sec", "Half", "\"open"},
        {"Sec", "Empty", ""},
        {"Sec", "DUP", "first"},
        {"Sec", "Later", "fallback"}, // the first section of a name wins
        {"Other", "Eq", "a=b"},
        {"Sec", "top", "fallback"},
        {"Missing", "Key", "fallback"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.value(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("fallback")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_TRUE(ini.contains(QStringLiteral("sec"), QStringLiteral("empty")));
}

TEST(IniFile, SaveWritesAtomicallyAndReadsBack)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir / "x.ini");
    qb::IniFile ini;
    ini.setValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("Grüße"));
    ini.setValue(QStringLiteral("a"), QStringLiteral("K"), QStringLiteral("replaced"));
    ini.clearSection(QStringLiteral("B"));
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(qbtest::readFile(path.toStdString()), "\xEF\xBB\xBF[A]\r\nk=replaced\r\n[B]\r\n");
    EXPECT_EQ(qb::readProfileString(path, QStringLiteral("A"), QStringLiteral("K"), QString()), QStringLiteral("replaced"));
    EXPECT_FALSE(ini.save(QString::fromStdString(dir / "no/such/folder/x.ini")));
}

TEST(TextCodec, Windows1252MatchesPython)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString decoded = qb::fromCp1252(all);
    TempDir dir;
    qbtest::writeFile(dir / "in.bin", all.toStdString());
    // Python's codec leaves five bytes undefined; Windows maps them to the C1 controls.
    auto r = qbtest::run("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                         "print(''.join(bytes([b]).decode('cp1252', errors='ignore') or chr(b) for b in d).encode('utf-16-le').hex())\" " +
                         dir / "in.bin");
    const QString expected = QString::fromUtf16(reinterpret_cast<const char16_t *>(
                                                    QByteArray::fromHex(QByteArray::fromStdString(r.out).trimmed()).constData()),
                                                256);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(qb::toCp1252(decoded), all);
    EXPECT_EQ(qb::toCp1252(QStringLiteral("a\u4e00")), QByteArray("a?"));
    EXPECT_EQ(qb::decodeTextFile(QByteArray("\xEF\xBB\xBF\xC3\xA4")), QStringLiteral("ä"));
    EXPECT_EQ(qb::decodeTextFile(QByteArray("\xFE\xFF\x00\xE4", 4)), QStringLiteral("ä"));
}

TEST(DirList, SortedCaseInsensitivelyThenByBytes)
{
    TempDir dir;
    for (const char *n : {"b.lng", "B.lng", "a.txt", "C.LNG", ".hidden.lng"})
        qbtest::writeFile(dir / n, "x");
    std::filesystem::create_directories(dir.path() / "sub");
    const QString d = QString::fromStdString(dir.path().string());
    EXPECT_EQ(qb::listFolder(d), (QStringList{".hidden.lng", "a.txt", "B.lng", "b.lng", "C.LNG", "sub"}));
    EXPECT_EQ(qb::listFolder(d, qb::EntryKind::Folders), QStringList{"sub"});
    EXPECT_EQ(qb::matchFiles(d, QStringLiteral("*.lng")), (QStringList{".hidden.lng", "B.lng", "b.lng", "C.LNG"}));
    EXPECT_TRUE(qb::listFolder(d + QStringLiteral("/missing")).isEmpty());
}

TEST(DirList, WindowsPathsAreFoundCaseInsensitively)
{
    TempDir dir;
    qbtest::writeFile(dir / "Fotos/Urlaub/IMG_1.JPG", "x");
    const QString base = QString::fromStdString(dir.path().string());
    EXPECT_EQ(qb::fromWindowsPath(QStringLiteral("C:\\Fotos\\a.jpg")), QStringLiteral("/Fotos/a.jpg"));
    EXPECT_EQ(qb::findPathCaseInsensitive(base + QStringLiteral("/fotos/URLAUB/img_1.jpg")),
              base + QStringLiteral("/Fotos/Urlaub/IMG_1.JPG"));
    EXPECT_EQ(qb::findPathCaseInsensitive(base + QStringLiteral("/fotos/none.jpg")), QString());
}

TEST(Profile, SettingsAndMakerValuesPersist)
{
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    qb::Profile::reset();
    EXPECT_EQ(qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Raster"), 7), 7);
    ASSERT_TRUE(qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("0")));
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QStringLiteral("abc")));
    qb::Profile::reset();
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));
    EXPECT_EQ(qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("language"), 0), 2057);
    EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("cartID")), QStringLiteral("abc"));
    EXPECT_TRUE(qb::Profile::profilePath().startsWith(QString::fromStdString(dir.path().string())));
    const std::string ini = qbtest::readFile(qb::Profile::profilePath().toStdString());
    EXPECT_NE(ini.find("[Settings]"), std::string::npos);
    qb::Profile::reset();
    unsetenv("XDG_CONFIG_HOME");
}

TEST(MessageBox, QueuedAnswersThenTheFirstButton)
{
    qb::clearShownMessages();
    qb::queueMessageAnswer(qb::MsgResult::No);
    EXPECT_EQ(qb::messageBox(QStringLiteral("Save?"), QString(), qb::MsgButtons::YesNo), qb::MsgResult::No);
    EXPECT_EQ(qb::messageBox(QStringLiteral("Again?"), QString(), qb::MsgButtons::YesNoCancel), qb::MsgResult::Yes);
    ASSERT_EQ(qb::shownMessages().size(), 2);
    EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Save?"));
    qb::clearShownMessages();
}
