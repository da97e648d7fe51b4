// qbtool generate cards: a card project made by the card generator from a
// folder of pictures, as the card wizard makes one: the pictures in the
// picture frames of the first design for the format, and with a names file
// one card per name, each with its name in the first text frame.
#include "DocSession.h"
#include "Generate.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "wizards/CardChoices.h"
#include "wizards/CardGenerator.h"
#include "wizards/WizardText.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace qb::wizard;

namespace {

const char *const kCardsCmd = "generate cards";
const char *const kCardsUsage = "generate cards FOLDER OUT.qkr --format CODE [--names FILE]";

int usageCards()
{
    std::fprintf(stderr, "usage: qbtool %s\n", kCardsUsage);
    return 2;
}

void note(const QString &text) { std::fprintf(stderr, "qbtool %s: %s\n", kCardsCmd, text.toUtf8().constData()); }

int runCards(const QbArgs &a)
{
    QString folder, out, code, namesFile;
    bool haveNames = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--format" && i + 1 < a.size()) {
            code = QString::fromStdString(a[++i]);
        } else if (a[i] == "--names" && i + 1 < a.size()) {
            namesFile = QString::fromLocal8Bit(a[++i].c_str());
            haveNames = true;
        } else if (a[i].rfind("--", 0) == 0) {
            return usageCards();
        } else {
            positional.push_back(a[i]);
        }
    }
    if (positional.size() != 2 || code.isEmpty())
        return usageCards();
    folder = QString::fromLocal8Bit(positional[0].c_str());
    out = QString::fromLocal8Bit(positional[1].c_str());
    if (!QFileInfo(folder).isDir())
        return qbFail(kCardsCmd, "%s is not a folder", positional[0].c_str());

    DocSession session(kCardsCmd);
    auto doc = session.newProject(QStringLiteral("/karte"));
    if (!doc)
        return 1;

    const int format = DocSession::formatWithCode(*doc, code);
    if (format < 0)
        return qbRefuse(kCardsCmd, "no card format with the code %s", code.toUtf8().constData());
    const FormatRecord &f = doc->m_formats[format];
    doc->m_nFormat = format;
    doc->SetPageSize();
    doc->m_nPageCount = CardPagesFor(f, MinCards(*doc, format));
    // The first design with a front for the format, as the design page lists them.
    doc->m_nTheme = 0;
    for (int t = 0; t < doc->m_themes.size(); ++t)
        if (!CardThemeFile(*doc, t, true).isEmpty()) {
            doc->m_nTheme = t;
            break;
        }

    QStringList names;
    if (haveNames) {
        if (!ImportNamesFile(namesFile, names))
            return qbFail(kCardsCmd, "cannot read the names file %s", namesFile.toLocal8Bit().constData());
        const CardCountAdaption adapt = AdaptCardCount(*doc, int(names.size()));
        if (adapt.ask != CardCountAdaption::Nothing)
            doc->m_nPageCount = adapt.pages;
        if (adapt.capped)
            note(FormatText(LineBreaks(Text(*doc, TextKey::Ass_Kart2Text11)), {adapt.maxCards}).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    CardSlotChoices choices;
    FindCardLayouts(choices, *doc);
    QStringList pictures;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &e : entries)
        if (CDrelmoDoc::IsPictureFile(e.fileName()))
            pictures << e.absoluteFilePath();
    // Pictures go into the frames the layouts define, outside first; the
    // wizard's page offers the first three frames of each side.
    int next = 0;
    for (int side = 0; side < 2; ++side) {
        const int layout = side == 0 ? choices.m_nOutsideLayout : choices.m_nInsideLayout;
        if (layout < 0 || layout >= doc->m_layouts.size() || (side == 1 && !f.m_bDoublePage))
            continue;
        const LayoutRecord &l = doc->m_layouts[layout];
        for (int k = 0; k < 3 && next < pictures.size(); ++k)
            if (l.m_imageFrames[size_t(k)].m_fWidth > 0 && l.m_imageFrames[size_t(k)].m_fHeight > 0)
                choices.m_strPicture[side * 5 + k] = pictures[next++];
        if (side == 0 && haveNames)
            for (int k = 0; k < 3; ++k)
                if (l.m_textFrames[size_t(k)].m_fWidth > 0 && l.m_textFrames[size_t(k)].m_fHeight > 0) {
                    choices.m_strText[k] = QStringLiteral("<NAME>");
                    choices.m_strFont[k] = l.m_textFrames[size_t(k)].m_strFont;
                    break;
                }
    }
    if (pictures.isEmpty())
        note(QStringLiteral("no pictures in %1: the cards show their design only").arg(folder));

    const CardGeneration g = GenerateCards(*doc, choices, names);
    if (!g.done)
        return qbFail(kCardsCmd, "the generation was cancelled");
    doc->m_nCurrentPage = 0;
    if (!doc->OnSaveDocument(out))
        return qbFail(kCardsCmd, "cannot write %s", positional[1].c_str());
    return 0;
}

} // namespace

static QbGenerateKind cardsKind("cards", kCardsUsage, runCards);
