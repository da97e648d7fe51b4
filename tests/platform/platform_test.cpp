/*
 * Pins down, with real files, threads and processes, how the platform layer behaves at its edges:
 * ini and profile text, files and folders replaced whole, text decoding, folder listings, the
 * binary archive and the starting of other programs. Tests that need the disk work in a TempDir of
 * their own and compare what is found there with what is expected. The profile store, the
 * installed desktop, the message answers and XDG_CONFIG_HOME are shared by the whole process, so a
 * profile test sets the variable before it resets the store, and a scripted desktop is taken out
 * before that object dies.
 */
#include "TestUtil.h"

#include "platform/Desktop.h"
#include "platform/DirList.h"
#include "platform/FileDialog.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"
#include "platform/WorkerThreads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

using qbtest::TempDir;

// The whole file read into an index and the single lookup that stops at its
// key keep the same rules.
TEST(IniFile, PrivateProfileRules)
{
    // The oddities here feed the rows below: a key before the first section, blanks around key and
    // value, paired and unpaired quotes, an empty value, a key given twice in different case, a
    // line with no equals sign and a section that comes twice.
    const QString text = QStringLiteral("top=ignored\n"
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
                                        "[Other]\nEq=a=b\n");
    qb::IniFile ini;
    ini.parse(text);
    TempDir dir;
    // The same text goes to disk as UTF-8, so that the reader of a single key works on exactly
    // what the parser was given.
    const QString path = QString::fromStdString(dir / "rules.ini");
    qbtest::writeFile(path.toStdString(), text.toUtf8().toStdString());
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
    // "fallback" stands nowhere in the text as a value, so getting it back means the key was not
    // found. "Empty" must therefore give "" and not the fallback, and "top" must not leak into the
    // section that follows it.
    for (const auto &c : cases) {
        EXPECT_EQ(ini.value(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("fallback")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
        EXPECT_EQ(qb::readProfileString(path, QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("fallback")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    // A key with an empty value still counts as present, and section and key are matched without
    // regard to case here too.
    EXPECT_TRUE(ini.contains(QStringLiteral("sec"), QStringLiteral("empty")));
}

TEST(IniFile, SaveWritesAtomicallyAndReadsBack)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir / "x.ini");
    qb::IniFile ini;
    ini.setValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("Grüße"));
    // Same section and key in other case: the value is replaced while the spelling of the first
    // call stays, which is why the file below holds "[A]" and "k" but neither "K" nor the umlauts.
    ini.setValue(QStringLiteral("a"), QStringLiteral("K"), QStringLiteral("replaced"));
    // Clearing a section that does not exist yet creates it, so its bare header appears in the
    // saved file.
    ini.clearSection(QStringLiteral("B"));
    ASSERT_TRUE(ini.save(path));
    // The exact bytes matter: a UTF-8 byte order mark first, CRLF after each line and no blank
    // line between the sections.
    EXPECT_EQ(qbtest::readFile(path.toStdString()), "\xEF\xBB\xBF[A]\r\nk=replaced\r\n[B]\r\n");
    EXPECT_EQ(qb::readProfileString(path, QStringLiteral("A"), QStringLiteral("K"), QString()), QStringLiteral("replaced"));
    // Missing parent folders are not created by a save; it reports false instead.
    EXPECT_FALSE(ini.save(QString::fromStdString(dir / "no/such/folder/x.ini")));
}

// A group of files written whole: more than one step of waiting for the disk,
// each file with its own bytes, nothing of ours left beside them; a file that
// cannot be written is named by its place in the group; what was not put in
// place goes, and a file already under a name keeps its content until then.
TEST(AtomicFileGroup, PlacesEveryFileWholeAndLeavesNothingBehind)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    auto name = [&](int i) { return folder + QStringLiteral("/Pix%1.jpg").arg(i); };
    // Length, letter and trailing number all depend on the index. Files 1 and 27 share the letter
    // 'b', but hold 1777 and 21979 of them before their numbers, so swapped or cut files cannot
    // pass for each other.
    auto bytes = [](int i) { return QByteArray(1000 + i * 777, char('a' + i % 26)) + QByteArray::number(i); };
    {
        qb::AtomicFileGroup group;
        for (int i = 0; i < 130; ++i)
            ASSERT_TRUE(group.add(name(i), bytes(i))) << i;
        ASSERT_TRUE(group.commit());
        EXPECT_EQ(group.failed(), -1);
    }
    // Hidden files are listed as well, since a leftover temporary file with a leading dot would
    // otherwise go unnoticed.
    const QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(all.size(), 130);
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(QByteArray::fromStdString(qbtest::readFile(name(i).toStdString())), bytes(i)) << i;

    {
        // Two good files go in first, one over an existing name and one new, so the third, at
        // index 2, is the one that fails. After that the group is spent: commit and further adds
        // must both refuse, and the two good files must not be put in place.
        qb::AtomicFileGroup group;
        ASSERT_TRUE(group.add(name(0), QByteArray("new")));
        ASSERT_TRUE(group.add(folder + QStringLiteral("/fresh.jpg"), QByteArray("fresh")));
        QString why;
        EXPECT_FALSE(group.add(folder + QStringLiteral("/no/such/folder/x.jpg"), QByteArray("x"), &why));
        EXPECT_EQ(group.failed(), 2);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(group.commit());
        EXPECT_FALSE(group.add(folder + QStringLiteral("/later.jpg"), QByteArray("later")));
    }
    // Checked after the block has closed, because the group's destructor has to have run before
    // its leftovers can be judged. Pix0 still has its first bytes, and the unchanged listing shows
    // that neither fresh.jpg nor a temporary file remains.
    EXPECT_EQ(QByteArray::fromStdString(qbtest::readFile(name(0).toStdString())), bytes(0));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), all);
}

// A folder replaced whole or not at all. The new content is built in a hidden
// folder beside it while the folder keeps its old content; commit puts the
// new content in its place (the folder's permissions kept) and the old goes;
// without commit the folder stays as it was; a folder not there yet appears
// only on commit. Nothing of ours is left beside it either way. A folder that
// is a symbolic link is refused, and what the link points at is left alone; a
// parent folder that is a link (an orders folder on another disk) is followed.
TEST(FolderReplacer, TakesTheFolderPlaceWholeOrLeavesItAsItWas)
{
    namespace fs = std::filesystem;
    // Says which part of the path is a symbolic link: none, the folder to be replaced, or the
    // folder that holds it.
    enum class Link { None, Folder, Parent };
    struct Case {
        const char *what;
        bool existed;
        bool commit;
        Link link;
    } cases[] = {
        {"committed", true, true, Link::None},
        {"not committed", true, false, Link::None},
        {"a new folder committed", false, true, Link::None},
        {"a new folder not committed", false, false, Link::None},
        {"the folder a symbolic link", true, true, Link::Folder},
        {"its parent a symbolic link, committed", true, true, Link::Parent},
        {"its parent a symbolic link, not committed", true, false, Link::Parent},
    };
    using Files = QMap<QString, QByteArray>;
    // The two sets overlap on purpose. "a.txt" is in both with other bytes, while "gone.txt" and
    // "sub/b.txt" are only in the old one, so a commit that merged the folders instead of
    // replacing them would leave files that fail the comparison.
    const Files oldFiles = {{"a.txt", "old a"}, {"gone.txt", "only the old"}, {"sub/b.txt", "old b"}};
    const Files newFiles = {{"a.txt", "new a"}, {"sub/c.txt", "new c"}};
    // Hidden and System are both needed: the first shows names with a leading dot, the second lets
    // Qt list broken links and other special entries.
    auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // This is mode 0750. It differs from the 0755 a new folder gets under the common umask of 022,
    // so permissions that were not carried over would show.
    const fs::perms kept = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString orders = QString::fromStdString(dir / "orders"), real = QString::fromStdString(dir / "real");
        const QString target = orders + QStringLiteral("/item");
        // With a link in play the content lies under "real" and "orders" only leads there; without
        // one, both names are the same path.
        const QString held = c.link == Link::None ? target : real + QStringLiteral("/item"); // the old content's place
        QDir().mkpath(c.link == Link::None ? orders : real);
        if (c.link == Link::Folder) {
            QDir().mkpath(orders);
            // The first argument is what the link points at, the second is where the link is made.
            // It dangles for a moment, as the item folder itself is filled further down.
            ASSERT_TRUE(QFile::link(held, target));
        } else if (c.link == Link::Parent) {
            ASSERT_TRUE(QFile::link(real, orders));
        }
        if (c.existed) {
            for (auto it = oldFiles.cbegin(); it != oldFiles.cend(); ++it)
                qbtest::writeFile((held + QLatin1Char('/') + it.key()).toStdString(), it.value().toStdString());
            // Set only after the files are written, so that the folder has its final mode when the
            // replacer first sees it.
            fs::permissions(held.toStdString(), kept);
        }
        {
            // The replacer lives in this block only. Without a commit it is the destructor that
            // must clear the half-built folder away, so the checks on what is left come after the
            // closing brace.
            qb::FolderReplacer folder;
            QString why;
            const bool opened = folder.open(target, &why);
            // A refused open must leave the object inert: a reason is given, no working folder is
            // offered and a later commit fails too. Content, link and the surroundings of the real
            // folder are checked at once, and the remaining steps are skipped since there is
            // nothing to fill.
            if (c.link == Link::Folder) {
                EXPECT_FALSE(opened);
                EXPECT_FALSE(why.isEmpty());
                EXPECT_TRUE(folder.folder().isEmpty());
                EXPECT_FALSE(folder.commit());
                EXPECT_EQ(qbtest::filesWithBytesBelow(held), oldFiles);
                EXPECT_EQ(entries(real), QStringList{QStringLiteral("item")});
                EXPECT_TRUE(QFileInfo(target).isSymLink());
                continue;
            }
            ASSERT_TRUE(opened) << why.toStdString();
            const QFileInfo fresh(folder.folder());
            // Compared with the unresolved name: with a linked parent, the path handed out still
            // runs through the link rather than through "real".
            EXPECT_EQ(fresh.absolutePath(), orders);
            EXPECT_TRUE(fresh.fileName().startsWith(QLatin1Char('.'))) << fresh.fileName().toStdString();
            ASSERT_TRUE(QDir().mkpath(folder.folder() + QStringLiteral("/sub")));
            for (auto it = newFiles.cbegin(); it != newFiles.cend(); ++it)
                ASSERT_TRUE(qb::writeFileAtomically(folder.folder() + QLatin1Char('/') + it.key(), it.value()));
            // For a folder that did not exist, an empty map is expected, so the target must hold
            // no files until the commit.
            EXPECT_EQ(qbtest::filesWithBytesBelow(target), c.existed ? oldFiles : Files())
                << "the folder changed before the commit";
            if (c.commit) {
                ASSERT_TRUE(folder.commit(&why)) << why.toStdString();
            }
        }
        // The folder should exist afterwards if it was there before or was committed; only a new
        // folder without a commit stays absent.
        const bool there = c.commit || c.existed;
        EXPECT_EQ(entries(orders), there ? QStringList{QStringLiteral("item")} : QStringList()) << "left beside it";
        EXPECT_EQ(qbtest::filesWithBytesBelow(target), c.commit ? newFiles : c.existed ? oldFiles : Files());
        if (c.existed) {
            // The mask limits the comparison to the nine read, write and execute bits, so a
            // set-group-ID bit inherited from the temporary folder does not disturb it.
            EXPECT_EQ(fs::status(target.toStdString()).permissions() & fs::perms::all, kept);
        }
        if (c.link == Link::Parent) {
            EXPECT_TRUE(QFileInfo(orders).isSymLink()) << "the link itself was replaced";
            // Reads the content by its real path as well, which shows that the change arrived
            // behind the link and not in a new folder standing where the link was.
            EXPECT_EQ(qbtest::filesWithBytesBelow(held), c.commit ? newFiles : oldFiles);
        }
    }
}

TEST(TextCodec, Windows1252MatchesPython)
{
    // Every byte value in order, so a position in the decoded text is the byte it came from.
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
    // Print adds a newline, hence the trim. What is left is 1024 hex digits, that is 512 bytes or
    // 256 little-endian units, read here in the byte order of the host. Each character takes one
    // unit, so the count is fixed. The temporary byte array lives until the end of this statement,
    // by which time the string has its own copy.
    const QString expected = QString::fromUtf16(reinterpret_cast<const char16_t *>(
                                                    QByteArray::fromHex(QByteArray::fromStdString(r.out).trimmed()).constData()),
                                                256);
    EXPECT_EQ(decoded, expected);
    // Turning the text back must give the same 256 bytes, including the five that lie outside
    // Python's table.
    EXPECT_EQ(qb::toCp1252(decoded), all);
    // A character with no place in the code page becomes one question mark instead of being
    // dropped.
    EXPECT_EQ(qb::toCp1252(QStringLiteral("a\u4e00")), QByteArray("a?"));
    EXPECT_EQ(qb::decodeTextFile(QByteArray("\xEF\xBB\xBF\xC3\xA4")), QStringLiteral("ä"));
    // The length must be given, because the third byte is zero and would end the literal after the
    // byte order mark. FE FF announces big-endian units, so 00 E4 is U+00E4.
    EXPECT_EQ(qb::decodeTextFile(QByteArray("\xFE\xFF\x00\xE4", 4)), QStringLiteral("ä"));
}

TEST(DirList, SortedCaseInsensitivelyThenByBytes)
{
    TempDir dir;
    // "b.lng" and "B.lng" are two files only on a file system that tells case apart; the tie
    // between them is what brings the byte order into play.
    for (const char *n : {"b.lng", "B.lng", "a.txt", "C.LNG", ".hidden.lng"})
        qbtest::writeFile(dir / n, "x");
    std::filesystem::create_directories(dir.path() / "sub");
    const QString d = QString::fromStdString(dir.path().string());
    // Without case the two are equal, so the bytes decide: 'B' is 0x42 and comes before 'b' at
    // 0x62. The dot, 0x2E, sorts ahead of the letters. Folders and hidden files are part of the
    // plain listing.
    EXPECT_EQ(qb::listFolder(d), (QStringList{".hidden.lng", "a.txt", "B.lng", "b.lng", "C.LNG", "sub"}));
    EXPECT_EQ(qb::listFolder(d, qb::EntryKind::Folders), QStringList{"sub"});
    // The pattern ignores case as well, so "C.LNG" matches, and a leading dot does not exclude a
    // file.
    EXPECT_EQ(qb::matchFiles(d, QStringLiteral("*.lng")), (QStringList{".hidden.lng", "B.lng", "b.lng", "C.LNG"}));
    EXPECT_TRUE(qb::listFolder(d + QStringLiteral("/missing")).isEmpty());
}

TEST(DirList, WindowsPathsAreFoundCaseInsensitively)
{
    TempDir dir;
    qbtest::writeFile(dir / "Fotos/Urlaub/IMG_1.JPG", "x");
    const QString base = QString::fromStdString(dir.path().string());
    // Conversion works on the text alone: the drive letter goes, backslashes turn into slashes and
    // the case stays as it was.
    EXPECT_EQ(qb::fromWindowsPath(QStringLiteral("C:\\Fotos\\a.jpg")), QStringLiteral("/Fotos/a.jpg"));
    // The result carries the spelling found on disk for folders and file name alike. When the last
    // part has no match, the answer below is empty and not the part of the path that did exist.
    EXPECT_EQ(qb::findPathCaseInsensitive(base + QStringLiteral("/fotos/URLAUB/img_1.jpg")),
              base + QStringLiteral("/Fotos/Urlaub/IMG_1.JPG"));
    EXPECT_EQ(qb::findPathCaseInsensitive(base + QStringLiteral("/fotos/none.jpg")), QString());
}

TEST(Profile, SettingsAndMakerValuesPersist)
{
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Comes after the variable is set, so that the store used from here on belongs to the
    // temporary folder and not to an earlier test or the user.
    qb::Profile::reset();
    EXPECT_EQ(qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Raster"), 7), 7);
    ASSERT_TRUE(qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("0")));
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QStringLiteral("abc")));
    // Drops the values held in memory; the reads below can then succeed only if the writes reached
    // the file.
    qb::Profile::reset();
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));
    EXPECT_EQ(qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("language"), 0), 2057);
    EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("cartID")), QStringLiteral("abc"));
    EXPECT_TRUE(qb::Profile::profilePath().startsWith(QString::fromStdString(dir.path().string())));
    const std::string ini = qbtest::readFile(qb::Profile::profilePath().toStdString());
    EXPECT_NE(ini.find("[Settings]"), std::string::npos);
    // Done while the folder and the variable still exist, so that no store of this test lives on
    // into the next one.
    qb::Profile::reset();
    unsetenv("XDG_CONFIG_HOME");
}

// A profile write costs no disk wait (a file lock and two syncs each before):
// writes stay in memory until a quiet moment, and reach the disk at once when
// another program is about to start (it may read them) or the store goes.
TEST(Profile, WritesReachTheDiskTogetherAndBeforeAnotherProgramStarts)
{
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    qb::Profile::reset();
    const std::string ini = qb::Profile::profilePath().toStdString();
    // Reads the file directly, past the store, since the store would also answer from values not
    // yet written. The existence check comes first because there may be no file before the first
    // flush.
    auto onDisk = [&](const char *text) {
        return std::filesystem::exists(ini) && qbtest::readFile(ini).find(text) != std::string::npos;
    };
    const QString settings = QStringLiteral("Settings"), recent = QStringLiteral("Recent File List");
    ASSERT_TRUE(qb::Profile::writeString(settings, QStringLiteral("Raster"), QStringLiteral("1")));
    ASSERT_TRUE(qb::Profile::writeStrings(recent, {{QStringLiteral("File1"), QStringLiteral("/p/a.qgb")},
                                                   {QStringLiteral("File2"), QStringLiteral("/p/b.qgb")}}));
    EXPECT_FALSE(onDisk("Raster")) << "a write waited on the disk";
    // Reading through the store already sees the pending value, though the file does not have it.
    EXPECT_EQ(qb::Profile::getString(recent, QStringLiteral("File2")), QStringLiteral("/p/b.qgb"));

    // The program started sees every value written before.
    struct Scripted : qb::Desktop {
        // Filled in after construction, as it has to capture the local helper that looks at the
        // file.
        std::function<bool()> check;
        bool sawSettings = false;
        // Replaces the real start of a program and looks at the file at that very moment. Only a
        // flush made by startProgram before it calls launch can make the check true; one made
        // afterwards would come too late.
        bool launch(const QString &, const QStringList &) override
        {
            sawSettings = check();
            return true;
        }
    } scripted;
    scripted.check = [&] { return onDisk("Raster=1") && onDisk("File2=/p/b.qgb"); };
    qb::setDesktop(&scripted);
    EXPECT_TRUE(qb::desktop().startProgram(QStringLiteral("quenbrook_starten"), {}));
    // The installed pointer refers to a local object, so it has to be withdrawn before the test
    // ends.
    qb::setDesktop(nullptr);
    EXPECT_TRUE(scripted.sawSettings);

    // A quiet moment of the event loop writes them.
    ASSERT_TRUE(qb::Profile::writeInt(settings, QStringLiteral("language"), 2057));
    EXPECT_FALSE(onDisk("language"));
    QElapsedTimer waited;
    waited.start();
    // The delayed write depends on the event loop, so events are processed here instead of merely
    // sleeping. The limit of ten seconds turns a write that never comes into a failed check rather
    // than an endless loop.
    while (!onDisk("language=2057") && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(onDisk("language=2057"));

    // So does the store's end, and nothing is lost in between.
    ASSERT_TRUE(qb::Profile::writeString(settings, QStringLiteral("Raster"), QStringLiteral("0")));
    // Resets with a write still pending: the store has to put it on disk on its way out, next to
    // the values written earlier.
    qb::Profile::reset();
    EXPECT_TRUE(onDisk("Raster=0"));
    EXPECT_TRUE(onDisk("File1=/p/a.qgb"));
    EXPECT_EQ(qb::Profile::getInt(settings, QStringLiteral("language"), 0), 2057);
    // The read just above opened a store again, so a second reset is needed before the variable
    // goes.
    qb::Profile::reset();
    unsetenv("XDG_CONFIG_HOME");
}

// Background work takes the cores the process may run on, not the machine's,
// and runs below the thread that answers the user.
TEST(WorkerThreads, CoresFollowTheAffinityAndWorkersRunBelowTheInterface)
{
    const int mine = getpriority(PRIO_PROCESS, 0);
    // On Linux both affinity and nice value belong to the thread, and an ordinary user cannot take
    // a raised nice value back. The changes are therefore made in a thread that ends right after.
    // The assertions inside leave only the lambda, not the test.
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(qb::usableCores(), CPU_COUNT(&all));
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest core the thread may already use. Core 0 cannot be assumed, as a
        // restricted process may not have it and setting the affinity would then fail.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(qb::usableCores(), 1) << "a process held to one core";
        const int before = getpriority(PRIO_PROCESS, 0);
        qb::runBelowUserInterface();
        qb::runBelowUserInterface(); // once per thread, not ten steps a call
        // Ten steps are added to a nice value of at least 0, capped at 19, the weakest Linux has.
        // From 0 that gives 10, from -5 also 10, from 12 it gives 19. A second step from 0 would
        // show up as 19.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), std::min(19, std::max(before, 0) + 10));
    }).join();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mine) << "the calling thread keeps its priority";
}

TEST(MessageBox, QueuedAnswersThenTheFirstButton)
{
    // Shown messages are recorded for the whole process, so those of earlier tests must go before
    // the count below means anything.
    qb::clearShownMessages();
    qb::queueMessageAnswer(qb::MsgResult::No);
    EXPECT_EQ(qb::messageBox(QStringLiteral("Save?"), QString(), qb::MsgButtons::YesNo), qb::MsgResult::No);
    // The one queued answer was used up by the call before, so this box falls back to its first
    // button, which is Yes even though Cancel is on offer.
    EXPECT_EQ(qb::messageBox(QStringLiteral("Again?"), QString(), qb::MsgButtons::YesNoCancel), qb::MsgResult::Yes);
    // An assertion and not an expectation, because the next line indexes into the list.
    ASSERT_EQ(qb::shownMessages().size(), 2);
    EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Save?"));
    qb::clearShownMessages();
}

#include "platform/Archive.h"

TEST(Archive, StringFormsAndLengthEscalation)
{
    // The lengths sit on both sides of each step. After the marker FF FE FF, up to 254 units are
    // counted in one byte. From 255 on, FF leads to a 16-bit count, so 255 is written FF FF 00.
    // That form ends at 0xFFFD; 0xFFFE already takes FF FF FF and a 32-bit count.
    struct Case {
        qsizetype length;
        QByteArray prefix;
    } cases[] = {
        {0, QByteArray::fromHex("fffeff00")},
        {15, QByteArray::fromHex("fffeff0f")},
        {254, QByteArray::fromHex("fffefffe")},
        {255, QByteArray::fromHex("fffeffffff00")},
        {0xFFFD, QByteArray::fromHex("fffefffffdff")},
        {0xFFFE, QByteArray::fromHex("fffeffffffff" "feff0000")},
    };
    for (const auto &c : cases) {
        qb::Archive out;
        const QString s(c.length, QChar(u'ä'));
        out.writeString(s);
        EXPECT_EQ(out.data().left(c.prefix.size()).toHex(), c.prefix.toHex()) << c.length;
        // The count is in UTF-16 units of two bytes each: 15 units make 4 bytes of prefix and 30
        // of text, 34 together.
        EXPECT_EQ(out.data().size(), c.prefix.size() + 2 * c.length);
        qb::Archive in(out.data());
        EXPECT_EQ(in.readString(), s);
        // Nothing may be left over, which shows that the reader takes the same form of the length
        // as the writer chose.
        EXPECT_EQ(in.bytesLeft(), 0);
    }
    qb::Archive v;
    v.writeString(QStringLiteral("Version 2.0.0.3"));
    // The text has 15 characters, hence 0F, and 'V' follows as 56 00, low byte first.
    EXPECT_EQ(v.data().left(6).toHex(), QByteArray("fffeff0f5600"));
}

TEST(Archive, ReadsEightBitStringsAndNumbers)
{
    // An 8-bit string (Windows-1252), an int, a float, a bool and a rectangle.
    QByteArray bytes = QByteArray::fromHex("03") + QByteArray("Gr\xFC") + QByteArray::fromHex("feffffff") +
                       QByteArray::fromHex("0000c03f") + QByteArray::fromHex("02") +
                       QByteArray::fromHex("01000000020000000b00000016000000");
    // Without the marker in front, the 03 is the length of an 8-bit string. The numbers are
    // little-endian: FE FF FF FF is -2 and 00 00 C0 3F is 1.5.
    qb::Archive in(bytes);
    EXPECT_EQ(in.readString(), QStringLiteral("Grü"));
    EXPECT_EQ(in.readInt32(), -2);
    EXPECT_EQ(in.readFloat(), 1.5f);
    // The stored byte is 2: a bool takes one byte, and a value other than 1 can still mean true.
    EXPECT_TRUE(in.readBool());
    int32_t l, t, r, b;
    in.readRectLTRB(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{1, 2, 11, 22}));
    // The reads so far took 4, 4, 4, 1 and 16 bytes, 29 in all and the whole input, so even a
    // single byte more must throw.
    EXPECT_THROW(in.readByte(), qb::ArchiveError);
}

TEST(Archive, DamagedLengthsEndCleanly)
{
    // Each entry promises more than it holds. The last two are plain 8-bit strings: 0A announces
    // ten bytes with one there, 01 announces one with none there.
    const QByteArray damaged[] = {
        QByteArray::fromHex("fffeff"),                 // marker, then nothing
        QByteArray::fromHex("fffeff0541"),              // 5 units promised, 1 byte there
        QByteArray::fromHex("ffffffffffffffff"),        // 32-bit length of 4 GB
        QByteArray::fromHex("fffeffffffffffffffffff7f00000000000000"), // 64-bit length
        QByteArray::fromHex("0a41"),
        QByteArray::fromHex("01"),
    };
    for (const auto &d : damaged) {
        qb::Archive in(d);
        // The type matters: a reader that first asked for memory of the promised size could end in
        // another exception, which would fail here.
        EXPECT_THROW(in.readString(), qb::ArchiveError) << d.toHex().constData();
    }
    qb::Archive shortInt(QByteArray::fromHex("010203"));
    // Three bytes for a four-byte number must throw and not give a value padded from nowhere.
    EXPECT_THROW(shortInt.readInt32(), qb::ArchiveError);
}

// Programs are started with an argument list: an argument holding blanks, a
// semicolon and a dollar sign reaches the program as one word and runs nothing.
TEST(Desktop, StartsProgramsWithAnArgumentListNeverThroughAShell)
{
    TempDir dir;
    // A shell would split this at the blanks and the semicolon and expand $HOME. The file can
    // appear under this literal name only if the argument arrived untouched.
    const std::string odd = dir.path().string() + "/a b;touch shell $HOME";
    ASSERT_TRUE(qb::desktop().startProgram(QStringLiteral("touch"), {QString::fromStdString(odd)}));
    // The call returns without waiting for the program to finish, so the file is polled for, at
    // most 500 times 10 ms or about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(odd); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/a b"));
    // A program that cannot be found is reported by the call itself, as is an empty name.
    EXPECT_FALSE(qb::desktop().startProgram(QStringLiteral("/nonexistent/qb-no-such-program"), {}));
    EXPECT_FALSE(qb::desktop().startProgram(QString(), {}));
}

TEST(Desktop, DocumentsFolderFollowsTheUsersFolderSettings)
{
    TempDir dir;
    // The settings file lies directly in the folder that XDG_CONFIG_HOME will name. The test does
    // not create "Belege": the configured path is expected back whether or not the folder exists.
    qbtest::writeFile(dir.path().string() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + dir.path().string() + "/Belege\"\n");
    setenv("XDG_CONFIG_HOME", dir.path().string().c_str(), 1);
    EXPECT_EQ(qb::desktop().documentsFolder(), QString::fromStdString(dir.path().string() + "/Belege"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(qb::desktop().pictureEditor().isEmpty());
}

TEST(Desktop, AnInstalledDesktopTakesTheCallsUntilRemoved)
{
    struct Scripted : qb::Desktop {
        QStringList started;
        QString documentsFolder() const override { return QStringLiteral("/scripted/docs"); }
        // Overrides the last step only, so startProgram of the base class still runs. The blanks
        // joining the arguments serve the comparison; the list itself arrives with "/p/a b.jpg" as
        // one entry.
        bool launch(const QString &program, const QStringList &arguments) override
        {
            started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            return true;
        }
    } scripted;
    qb::setDesktop(&scripted);
    EXPECT_EQ(qb::desktop().documentsFolder(), QStringLiteral("/scripted/docs"));
    EXPECT_TRUE(qb::desktop().startProgram(QStringLiteral("gimp"), {QStringLiteral("/p/a b.jpg")}));
    EXPECT_EQ(scripted.started, QStringList{QStringLiteral("gimp /p/a b.jpg")});
    qb::setDesktop(nullptr);
    // With the pointer taken out, calls go to the built-in desktop again; its folder depends on
    // the machine, so only the difference is checked.
    EXPECT_NE(qb::desktop().documentsFolder(), QStringLiteral("/scripted/docs"));
}

TEST(FileDialog, WindowsFiltersBecomeQtFilters)
{
    // Names and patterns alternate between the bars. Semicolons between patterns become blanks and
    // pairs are joined by ";;". One closing bar, two or none give the same result, and a name
    // without a pattern keeps empty brackets.
    const struct {
        const char *windows, *qt;
    } cases[] = {
        {"Bilder|*.jpg;*.png|Alle Dateien|*.*|", "Bilder (*.jpg *.png);;Alle Dateien (*.*)"},
        {"Projekt|*.qgb||", "Projekt (*.qgb)"},
        {"Ohne Ende|*.txt", "Ohne Ende (*.txt)"},
        {"Halb|", "Halb ()"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qb::qtFileFilter(QString::fromUtf8(c.windows)), QString::fromUtf8(c.qt)) << c.windows;
}

// A dialog starts in a folder that exists: a first start's documents folder
// not made yet gives way to its nearest existing parent, and a request naming
// no folder starts in the documents or home folder, never the working folder.
TEST(FileDialog, StartsInAFolderThatExists)
{
    TempDir dir;
    // Points at a folder that was not created, so no saved profile or folder settings of the user
    // can steer where the dialog starts.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    qb::Profile::reset();
    const QString base = QString::fromStdString(dir.path().string());
    // A trailing slash marks a folder without a file name. "/Dokumente/Projekte/" is missing on
    // both levels and so climbs two steps up to the base, while "/fehlt/namen.txt" climbs one and
    // keeps its file name.
    const struct {
        QString given, expected; // expected empty: any existing absolute folder
    } cases[] = {
        {base + QStringLiteral("/Dokumente/Projekte/"), base + QStringLiteral("/")},
        {base + QStringLiteral("/fehlt/namen.txt"), base + QStringLiteral("/namen.txt")},
        {base + QStringLiteral("/"), base + QStringLiteral("/")},
        {QString(), QString()},
        {QStringLiteral("namen.txt"), QString()},
    };
    for (const auto &c : cases) {
        qb::FileDialogRequest request;
        request.filter = QStringLiteral("Text|*.txt|");
        request.initialName = c.given;
        const QString start = qb::StartName(request);
        // An empty expectation leaves the exact folder open, since it depends on the machine;
        // these rows go on to the general checks below.
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(start, c.expected) << qPrintable(c.given);
            continue;
        }
        // A start ending in a slash is the folder itself; otherwise the last part is a file name
        // and the folder is what stands before it.
        const QFileInfo info(start.endsWith(QLatin1Char('/')) ? start : QFileInfo(start).path());
        EXPECT_TRUE(QDir::isAbsolutePath(start) && info.isDir()) << qPrintable(c.given) << " starts at " << qPrintable(start);
        // A bare "namen.txt" resolved as a relative path would land in the working folder. Both
        // sides are cleaned first so that a trailing slash does not make equal folders look
        // different.
        EXPECT_NE(QDir::cleanPath(info.absoluteFilePath()), QDir::cleanPath(QDir::currentPath())) << qPrintable(c.given);
    }
}

#include "platform/AppIcon.h"
#include "platform/DataFolder.h"

#include <QImage>

// The shipped icon files must decode at the size their names give, or window
// managers pick a blurry scaled one (or none).
TEST(AppIcon, EveryShippedSizeDecodesAtItsOwnSize)
{
    const QIcon icon = qb::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(sizes.size(), 6);
    // The files are loaded directly and not through the icon, because QIcon may hand out a scaled
    // picture and so hide a file of the wrong size.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QImage image(qb::dataPath(QStringLiteral("desktop/quenbrook-%1.png").arg(size)));
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel()) << size;
        // Transparent corners, opaque middle: the rounded tile.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        // For the 16 pixel file this is the pixel at 8, 8. An alpha of 0 is fully transparent and
        // 255 fully opaque.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}
