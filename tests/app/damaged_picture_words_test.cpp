// The message on a damaged picture as the designer words it, in German and in
// English: the reason follows "is damaged" without saying it again; a picture
// whose file carries more besides it than a picture may bring along, dropped
// onto a page, is named with the allowance in megabytes.
#include "DesignerDropsFixture.h"
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "TestUtil.h"
#include "platform/ImageLoader.h"

#include <QFileInfo>

namespace {

class DamagedPictureWords : public qbtest::DesignerWindow {
protected:
    void TearDown() override
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        DesignerWindow::TearDown();
    }
};

TEST_F(DamagedPictureWords, TheDamageIsNamedOnce)
{
    struct Case {
        int language;
        const char *word;
    } cases[] = {{1031, "beschädigt"}, {2057, "damaged"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        for (qb::PictureFault fault : {qb::PictureFault::Undecodable, qb::PictureFault::Incomplete}) {
            const QString said = doc().AddedPictureMessage(qpath("IMG_0001.jpg"), {fault, QSize(400, 300), {}, 0});
            ASSERT_TRUE(said.contains(QStringLiteral("IMG_0001.jpg"))) << said.toStdString();
            // The first line names the picture and its damage; the rest asks for an undamaged file.
            const QString head = said.section(QLatin1Char('\n'), 0, 0);
            EXPECT_EQ(head.count(QString::fromUtf8(c.word), Qt::CaseInsensitive), 1) << said.toStdString();
        }
        frame()->close();
        m_app.reset();
    }
}

class TooMuchBesidesWords : public qbtest::DesignerDrops {
protected:
    void TearDown() override
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        DesignerDrops::TearDown();
    }
};

// `path`, written by a Python script that takes it as its argument.
QString writtenByPython(const std::string &script, const QString &path)
{
    const std::string python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? "/usr/bin/python3" : "python3";
    const qbtest::RunResult made =
        qbtest::run(python + " -c " + qbtest::shellQuote(script) + " " + qbtest::shellQuote(path.toStdString()) + " 2>&1");
    EXPECT_EQ(made.exitCode, 0) << made.out;
    return path;
}

// A PNG of a few pixels that carries half a million pairs of gamma and time
// chunks, some 17 MB, after its header; PIL reads it as the small picture it is.
QString pngWithSettings(const QString &path)
{
    const std::string script = R"(
import io, struct, sys, zlib
from PIL import Image
buf = io.BytesIO()
Image.new('RGB', (40, 30), (90, 140, 200)).save(buf, format='PNG')
png = buf.getvalue()
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
pair = chunk(b'gAMA', struct.pack('>I', 45455)) + chunk(b'tIME', struct.pack('>HBBBBB', 2026, 12, 16, 18, 0, 0))
open(sys.argv[1], 'wb').write(png[:33] + pair * 500000 + png[33:])
Image.open(sys.argv[1]).load()
)";
    return writtenByPython(script, path);
}

// A small progressive JPEG whose last scan is repeated 600 times: a file of
// more scans than any encoder writes, told by its scans, not by the bytes
// it carries besides (it carries none).
QString jpegOfManyScans(const QString &path)
{
    const std::string script = R"(
import io, sys
from PIL import Image
buf = io.BytesIO()
Image.new('RGB', (40, 30), (90, 140, 200)).save(buf, format='JPEG', progressive=True)
jpeg = buf.getvalue()
last = jpeg.rfind(b'\xff\xda')
open(sys.argv[1], 'wb').write(jpeg[:last] + jpeg[last:-2] * 600 + b'\xff\xd9')
)";
    return writtenByPython(script, path);
}

TEST_F(TooMuchBesidesWords, TheAllowanceIsNamedInTheUsersLanguage)
{
    struct Case {
        int language;
        const char *file;
        QString (*make)(const QString &);
        const char *words;
    } cases[] = {
        {1031, "einstellungen.png", pngWithSettings,
         "die Datei bringt neben dem Bild mehr mit als die 8 MB, die ein Bild mitbringen darf"},
        {2057, "einstellungen.png", pngWithSettings,
         "the file carries more besides its picture than the 8 MB a picture may bring along"},
        // Told as carrying 8 MB besides, where the file is 400 KB.
        {1031, "durchgaenge.jpg", jpegOfManyScans,
         "in mehr als den 500 Durchgängen (Scans) gespeichert, die ein Bild haben darf"},
        {2057, "durchgaenge.jpg", jpegOfManyScans, "stored in more than the 500 passes (scans) a picture may have"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + c.file);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language);
        ASSERT_NO_FATAL_FAILURE(startBook());
        m_view->GoToPage(2);
        doc().m_strPictureFolder = qpath("bilder");
        QDir().mkpath(doc().m_strPictureFolder);
        const QString file = QString::fromUtf8(c.file);
        c.make(doc().m_strPictureFolder + QLatin1Char('/') + file);
        doc().m_folderPictures = {file};
        m_messages.clear();
        dropPicture(0, QPoint(doc().m_nPageWidth / 4, doc().m_nPageHeight / 2));
        ASSERT_EQ(m_messages.size(), 1) << m_messages.join(QLatin1Char('|')).toStdString();
        const QString said = m_messages[0];
        EXPECT_TRUE(said.contains(file)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.words))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("%1"))) << said.toStdString();
        frame()->close();
        m_app.reset();
        qb::setMessageHandler(nullptr);
    }
}

} // namespace
