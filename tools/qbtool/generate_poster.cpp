// qbtool generate poster: a poster project made from one photo by the poster
// wizard's builder, the photo filling the chosen format (--fit: fitted into
// it on a white page). A scrapbook poster is laid out by its design instead,
// as a design dragged onto it in the designer lays it out: the design's
// background and the picture frames of its layout, the photo in each frame.
#include "DocSession.h"
#include "Generate.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "wizards/PosterChoices.h"

#include <QFileInfo>
#include <cstdio>

using namespace qb::wizard;

namespace {

const char *const kPosterCmd = "generate poster";
const char *const kPosterUsage = "generate poster PICTURE OUT.pos --format CODE [--fit] [--design NAME]";

int usagePoster()
{
    std::fprintf(stderr, "usage: qbtool %s\n", kPosterUsage);
    return 2;
}

int runPoster(const QbArgs &a)
{
    QString code, designName;
    bool fit = false;
    std::vector<std::string> positional;
    // Options and file names may come in any order. An option that lacks its value fails the i + 1
    // test, falls through to the "--" test and gives the usage text.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--format" && i + 1 < a.size())
            code = QString::fromStdString(a[++i]);
        else if (a[i] == "--fit")
            fit = true;
        else if (a[i] == "--design" && i + 1 < a.size())
            designName = QString::fromStdString(a[++i]);
        else if (a[i].rfind("--", 0) == 0)
            return usagePoster();
        else
            positional.push_back(a[i]);
    }
    if (positional.size() != 2 || code.isEmpty())
        return usagePoster();
    // Made absolute because this path is what the project receives for the photo, which must not
    // depend on the working folder.
    const QString picture = QFileInfo(QString::fromLocal8Bit(positional[0].c_str())).absoluteFilePath();
    if (!QFileInfo(picture).isFile())
        return qbFail(kPosterCmd, "no picture %s", positional[0].c_str());

    DocSession session(kPosterCmd);
    auto doc = session.newProject(QStringLiteral("/poster"));
    if (!doc)
        return 1;

    const int format = DocSession::formatWithCode(*doc, code);
    if (format < 0)
        return qbRefuse(kPosterCmd, "no poster format with the code %s", code.toUtf8().constData());
    const FormatRecord &f = doc->m_formats[format];
    doc->m_nFormat = format;
    doc->m_strDefaultName = PosterTitle(f.m_nIdNr);

    if (CDrelmoDoc::IsScrapbookPoster(f)) {
        if (fit)
            return qbRefuse(kPosterCmd, "a scrapbook poster's photos fill the frames of its design: no --fit");
        // The design named, else the first one made for the format.
        int design = -1;
        // The search ends at the first index of zero or more. A design with the right name but no
        // cover for this format sets -2, which is still negative, so the search goes on: a match
        // at 3 without a cover is replaced by one of the same name at 7 that has one.
        for (int d = 0; d < doc->ThemeCount() && design < 0; ++d) {
            const ThemeRecord &t = doc->m_themes[size_t(d)];
            const QString &cover = t.m_coverFiles[size_t(format)];
            // A cover entry counts only if it is filled and does not contain "keine"; the entry is
            // looked up by format index, so one design can suit some formats and not others.
            const bool forFormat = !cover.isEmpty() && !cover.contains(QLatin1String("keine"));
            if (designName.isEmpty() ? forFormat : t.m_strName == designName)
                design = forFormat ? d : -2;
        }
        // Both -1 (nothing matched) and -2 (named, but not made for the format) end here. The
        // message names the format code if no design was asked for, else the design.
        if (design < 0)
            return qbRefuse(kPosterCmd, designName.isEmpty() ? "no design is made for the format %s"
                                                            : "no design %s for the format",
                            (designName.isEmpty() ? code : designName).toUtf8().constData());
        doc->m_bScrapbook = true;
        // ApplyThemeBackgrounds takes no argument, so the scrapbook flag and the design index have
        // to be on the document before the call. The loop below then fills the frames found on the
        // first page.
        doc->m_nDragBackground = design;
        doc->ApplyThemeBackgrounds();
        doc->SetPageSize();
        int frames = 0;
        for (CPictureObj *o : doc->m_pages[0]->Objects()) {
            if (!o->IsEmptyFrame() || o->m_bText)
                continue;
            // Each frame loads the photo for itself. A failure returns before the save at the end,
            // so no project is written with only some frames filled.
            if (!o->LoadPicture(picture))
                return qbFail(kPosterCmd, "cannot read the picture %s", positional[0].c_str());
            o->m_bPlaceholder = false;
            FitPictureToFrame(*o);
            // Added once for each frame: a photo in three frames is listed three times.
            doc->m_usedPictures << picture;
            ++frames;
        }
        std::printf("design %s, the photo in %d frames\n", doc->m_themes[size_t(design)].m_strName.toUtf8().constData(),
                    frames);
    } else {
        if (!designName.isEmpty())
            return qbRefuse(kPosterCmd, "only a scrapbook poster takes a design");
        PosterPlan plan;
        plan.photo = picture;
        plan.formatWidth = f.m_nPageWidth;
        plan.formatHeight = f.m_nPageHeight;
        plan.fit = fit;
        // The format's page size goes in with the photo; fit is the only choice the command line
        // leaves open here.
        const PosterBuild b = BuildPoster(*doc, plan, false);
        if (!b.placed)
            return qbFail(kPosterCmd, "cannot read the picture %s", positional[0].c_str());
        // Poor quality is only a warning: the poster is still saved and the exit code stays 0.
        if (b.quality > 0)
            std::fprintf(stderr, "qbtool %s: %s\n", kPosterCmd, PosterQualityWarning().toUtf8().constData());
    }
    // Both kinds of poster are saved here, after every refusal above has had its chance to return.
    if (!doc->OnSaveDocument(QString::fromLocal8Bit(positional[1].c_str())))
        return qbFail(kPosterCmd, "cannot write %s", positional[1].c_str());
    return 0;
}

} // namespace

static QbGenerateKind posterKind("poster", kPosterUsage, runPoster);
