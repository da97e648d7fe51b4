// "qbtool generate book": a photo book built from a folder of pictures with
// the wizard's defaults (one picture a page, the first layout for it, no cover
// pictures or texts, no page numbers), saved as a project - the book
// generator without any window.
#include "DocSession.h"
#include "Generate.h"

#include "document/PictureObjList.h"
#include "platform/Archive.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "wizards/BookChoices.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>

using namespace qb::wizard;

namespace {
const char *const kBookCmd = "generate";

int fail(const QString &text)
{
    std::fprintf(stderr, "qbtool %s: %s\n", kBookCmd, text.toUtf8().constData());
    return 1;
}

// The last message the document or the wizard code showed, for an error line.
QString lastMessage()
{
    const auto &shown = qb::shownMessages();
    return shown.isEmpty() ? QString() : shown.last().text.simplified();
}

int runBook(const QbArgs &a)
{
    if (a.size() < 2)
        return qbUsage("generate");
    // Stored as the book's pictures' paths: absolute, so the book opens and
    // packs from any working folder.
    const QString folder = QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(a[0].c_str())).absoluteFilePath());
    const std::string out = a[1];
    QString code;
    int design = -1;
    QDate today(2026, 6, 1);
    for (size_t i = 2; i < a.size(); i += 2) {
        if (i + 1 >= a.size())
            return qbUsage("generate");
        const std::string &v = a[i + 1];
        if (a[i] == "--format") {
            code = QString::fromStdString(v);
        } else if (a[i] == "--design") {
            bool ok = false;
            design = QString::fromStdString(v).toInt(&ok);
            if (!ok || design < 0)
                return qbRefuse(kBookCmd, "not a design number: %s", v.c_str());
        } else if (a[i] == "--today") {
            today = QDate::fromString(QString::fromStdString(v), Qt::ISODate);
            if (!today.isValid())
                return qbRefuse(kBookCmd, "not a date (YYYY-MM-DD): %s", v.c_str());
        } else {
            return qbUsage("generate");
        }
    }
    if (!QString::fromStdString(out).endsWith(QLatin1String(".qgb"), Qt::CaseInsensitive))
        return qbRefuse(kBookCmd, "a book project is saved as .qgb: %s", out.c_str());
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("no such folder: %1").arg(folder));

    qb::setFixedNow(QDateTime(today, QTime(12, 0)));
    DocSession session("generate");
    auto doc = session.newProject(QStringLiteral("/buch"));
    if (!doc)
        return 1;
    setActiveDocument(doc.get());
    struct Unset {
        ~Unset() { setActiveDocument(nullptr); }
    } unset;

    // Format: the format page's lists, then the chosen entry as a click would.
    BookFormatChoices formats;
    InitFormatChoices(formats, *doc);
    const int format = code.isEmpty() ? 0 : DocSession::formatWithCode(*doc, code);
    if (format < 0)
        return qbRefuse(kBookCmd, "no book format with the code %s", code.toUtf8().constData());
    const bool photo = std::find(formats.photoFormats.begin(), formats.photoFormats.end(), format) != formats.photoFormats.end();
    ChooseBookFormat(formats, *doc, format, !photo);

    // Design: the one asked for, else the one the theme page selects first.
    BookThemeChoices themes;
    if (design < 0) {
        // The none design only where it suits the format: a scrapbook takes a
        // design of its own.
        design = NoneTheme(*doc);
        if (design >= 0 && !ThemeHasCover(*doc, design))
            design = -1;
        if (design < 0) {
            const auto tree = ThemeTree(*doc);
            if (!tree.empty() && !tree.front().themes.empty())
                design = tree.front().themes.front();
        }
        if (design < 0)
            design = 0;
    }
    if (design >= doc->ThemeCount())
        return qbRefuse(kBookCmd, "no design %d (the catalogue has %d)", design, doc->ThemeCount());
    qb::clearShownMessages();
    if (!IsCcFormat(doc->m_formats[format]) && !ChooseBookTheme(themes, *doc, design))
        return qbRefuse(kBookCmd, "design %d has no cover for format %s", design,
                        doc->m_formats[format].m_strCode.toUtf8().constData());

    // Pictures: the folder as the picture page lists it, every readable one chosen.
    doc->ScanPictureFolder(folder, true);
    BookPictureChoices pictures;
    for (const QString &name : doc->m_wizardPictures) {
        const QString path = QDir(folder).filePath(name);
        QImageReader reader(path);
        if (!reader.canRead() || reader.size().isEmpty()) {
            std::fprintf(stderr, "qbtool %s: %s cannot be decoded; left out\n", kBookCmd, name.toUtf8().constData());
            continue;
        }
        pictures.chosen << path;
    }
    if (pictures.chosen.isEmpty())
        return fail(QStringLiteral("no picture in %1").arg(folder));
    ActivatePicturePage(pictures, *doc);
    UpdatePageCount(pictures, *doc, design, false);
    RebuildLayoutChoices(pictures, *doc);
    qb::clearShownMessages();
    if (PicturePageNext(pictures, *doc) == PictureNext::Stay)
        return fail(lastMessage());
    doc->m_selectedPictures = pictures.chosen;

    BookInputs inputs;
    inputs.pictures = &pictures;
    if (GenerateBook(*doc, inputs, BookRun::Wizard) != BookResult::Done)
        return fail(QStringLiteral("the book was not generated"));

    const QString target = QString::fromLocal8Bit(out.c_str());
    qb::Archive ar;
    ar.m_strFileName = QFileInfo(target).fileName();
    ar.m_strFilePath = QFileInfo(target).absoluteFilePath();
    try {
        if (doc->Serialize(ar) != CDrelmoDoc::SerializeResult::Done)
            return fail(QStringLiteral("the project could not be written"));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    std::string why;
    const QByteArray &bytes = ar.data();
    if (!qbWriteFile(out, std::string(bytes.constData(), size_t(bytes.size())), &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(target, QString::fromStdString(why)));
    int placed = 0;
    for (int s = 0; s <= doc->m_nPageCount && s < int(doc->m_pages.size()); ++s)
        for (const CPictureObj *o : doc->m_pages[size_t(s)]->Objects())
            placed += !o->m_bText && !o->m_bPlaceholder && !o->m_strPicturePath.isEmpty();
    std::printf("%s: %d inner pages, %d page slots, %d pictures placed\n", doc->m_formats[format].m_strCode.toUtf8().constData(),
                pictures.m_nPageCount, doc->m_nPageCount + 1, placed);
    return 0;
}
} // namespace

static QbGenerateKind generateBook(
    "book",
    "generate book FOLDER OUT.qgb [--format CODE] [--design N] [--today YYYY-MM-DD]   "
    "(a photo book of every picture in FOLDER, one a page, with the wizard's defaults)",
    runBook);
