/*
 * Turns the wizard's choices into page objects. GenerateCards walks the pages in order, picks the
 * outside or inside layout for each, and passes the filled slots to placePicture and then
 * placeText, which both add to the head of the page's object list. Layout frames are percentages
 * that frameOf scales to the page, so the page size must be set before width and height are read.
 * One running number per page is shared by its pictures and texts. A cancel drops the work through
 * RestartCardProject.
 */
#include "wizards/CardGenerator.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "wizards/WizardText.h"

#include <QRegularExpression>
#include <QTransform>
#include <cmath>

namespace qb::wizard {

namespace {

constexpr int kStepsPerPage = 100;
constexpr int kFirstFittedSize = 25; // the fitting starts one below, at 260

// A design entry that reads "keine", in upper or lower case, stands for no background and becomes
// an empty name.
QString designFile(const QString &file)
{
    return file.compare(QLatin1String("keine"), Qt::CaseInsensitive) == 0 ? QString() : file;
}

struct Frame {
    float left, top, width, height, angle;
};

// A template because picture and text frames are different record types with the same field names.
// On a page 1000 wide, a left edge of 10 percent gives 100; the angle is not scaled.
template <typename F> Frame frameOf(const F &f, float W, float H)
{
    return Frame{W * f.m_fLeft / 100.0f, H * f.m_fTop / 100.0f, W * f.m_fWidth / 100.0f, H * f.m_fHeight / 100.0f,
                 f.m_fAngle};
}

void placePicture(CDrelmoDoc &doc, CPictureObjList &page, const QString &path, const Frame &fr, int &number,
                  QStringList &unreadable)
{
    if (path.isEmpty())
        return;
    auto obj = CPictureObj::CreateObject();
    if (!doc.AddPicture(*obj, path)) {
        // Not kept among the placed pictures: nothing of it is on a page.
        if (!unreadable.contains(path))
            unreadable << path;
        return;
    }
    doc.m_usedPictures << path;
    const int w = obj->m_nPixelWidth, h = obj->m_nPixelHeight;
    if (w > 0 && h > 0 && fr.width > 0 && fr.height > 0) {
        // The picture is cut to the frame's proportions instead of being stretched. A 400 x 400
        // picture in a 200 x 100 frame keeps its width and gets a crop height of 400 * 100 / 200 =
        // 200.
        if (float(h) / float(w) > fr.height / fr.width)
            obj->m_rcCrop.setHeight(int(w * fr.height / fr.width));
        else
            obj->m_rcCrop.setWidth(int(h * fr.width / fr.height));
    }
    const int l = int(fr.left), t = int(fr.top);
    const PageRect r(l, t, int(float(l) + fr.width), int(float(t) + fr.height));
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);
    obj->SetTextFlag(0);
    obj->m_nReserved1 = number++;
    obj->SetCorners(QPointF(fr.left, fr.top), QPointF(fr.left + fr.width, fr.top),
                    QPointF(fr.left + fr.width, fr.top + fr.height), QPointF(fr.left, fr.top + fr.height));
    // The object moves into the page's list here, so the steps below must use the returned pointer
    // and no longer obj.
    CPictureObj *placed = page.AddHead(std::move(obj));
    const int cx = int(fr.width / 2 + fr.left), cy = int(fr.height / 2 + fr.top);
    // Moves the frame's centre to the origin, turns, and moves back; without the two shifts the
    // picture would swing around the page's corner.
    QTransform turn = QTransform::fromTranslate(-cx, -cy);
    turn *= QTransform().rotate(fr.angle);
    turn *= QTransform::fromTranslate(cx, cy);
    placed->GetPath()->transform(turn);
    // The bounds are taken again after the turn: a 200 x 100 frame turned by 90 degrees needs a
    // box of 100 x 200.
    const QRectF box = placed->GetPath()->bounds();
    const PageRect turned(int(box.left()), int(box.top()), int(box.left()) + int(box.width()),
                          int(box.top()) + int(box.height()));
    placed->SetBoundsRect(turned);
    placed->SetAreaRect(turned);
    RateObjectQuality(placed);
}

void placeText(CPictureObjList &page, const QString &text, const QString &font, COLORREF colour, const Frame &fr,
               const QString &name, int &number)
{
    if (text.isEmpty())
        return;
    auto obj = CPictureObj::CreateObject();
    const QString shown = ReplaceNamePlaceholder(text, name);
    const PageRect r(int(fr.left), int(fr.top), int(fr.left + fr.width), int(fr.top + fr.height));
    int i = kFirstFittedSize;
    for (;;) {
        --i;
        // The points of the previous trial go first, so the box measured below belongs to this
        // size alone.
        obj->GetPath()->clearPoints();
        obj->SetText({font, shown, kCardFontSizes[i] * 4, TextAlignCenter, 0});
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->BuildTextPath();
        const QRectF box = obj->GetPath()->bounds();
        // The smallest size ends the search whether it fits or not, so the loop always terminates.
        if (i == 0)
            break;
        // Every card is fitted with its own name in: a long name gets a smaller
        // size, and no line of the text is lost below the frame.
        if (box.width() > fr.width || obj->TextLeftOut())
            continue;
        break;
    }
    obj->GetPath()->clearPoints();
    // The text is set one entry below the size that ended the search: if 40 fits, 36 is used. At
    // entry 0 there is none below, so the index is raised and size 12 results.
    if (i == 0)
        i = 1;
    obj->SetText({font, shown, kCardFontSizes[i - 1] * 4, TextAlignCenter, colour});
    obj->m_nReserved1 = number++;
    CPictureObj *placed = page.AddHead(std::move(obj));
    placed->SetBoundsRect(r);
    placed->SetAreaRect(r);
    // Unlike a picture, whose path is turned point by point, a text keeps the unturned frame as
    // its bounds and carries the angle, in whole degrees, on the object.
    placed->m_nAngle = int(fr.angle);
    placed->BuildTextPath();
    placed->SetTextFlag(1);
}

} // namespace

QString ReplaceNamePlaceholder(QString text, const QString &name)
{
    static const QString placeholder = QStringLiteral("<NAME>");
    if (!name.isEmpty()) {
        text.replace(placeholder, name);
        return text;
    }
    // Without a name the greeting reads as it would have been written without
    // one: "Vielen Dank, <NAME>!" becomes "Vielen Dank!", not "Vielen Dank, !".
    static const QRegularExpression withSeparator(QStringLiteral("[ \\t]*,?[ \\t]*<NAME>[ \\t]*(?=[!?.,;:]|$)"),
                                                  QRegularExpression::MultilineOption);
    text.replace(withSeparator, QString());
    // Takes the placeholders that stand in the middle of a sentence: "Liebe <NAME> und Familie"
    // becomes "Liebe und Familie".
    static const QRegularExpression inside(QStringLiteral("[ \\t]*<NAME>"));
    text.replace(inside, QString());
    return text;
}

void RestartCardProject(CDrelmoDoc &doc)
{
    // These values are held across OnNewDocument and written back after it; SetPageSize comes
    // last, when the format is in place again.
    const int theme = doc.m_nTheme, format = doc.m_nFormat, pages = doc.m_nPageCount;
    const bool restricted = doc.m_bScrapbook;
    doc.m_bWizardFinished = false;
    doc.OnNewDocument();
    doc.m_nTheme = theme;
    doc.m_nFormat = format;
    doc.m_bScrapbook = restricted;
    doc.m_nPageCount = pages;
    doc.SetPageSize();
}

CardGeneration GenerateCards(CDrelmoDoc &doc, const CardSlotChoices &choices, const QStringList &names)
{
    CardGeneration result;
    const int format = qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1);
    const FormatRecord &f = doc.m_formats[format];
    const int pageCount = qBound(0, doc.m_nPageCount, int(doc.m_pages.size()));

    qb::ProgressRequest req = doc.StandardProgress();
    auto progress = qb::createProgressWindow(req);
    progress->GoModal();
    // The range is one page longer than the steps made: 10 pages give 1100 and 1000 steps, so the
    // bar does not fill before the window closes.
    progress->SetRange(0, (pageCount + 1) * kStepsPerPage, 1);
    progress->SetText(LineBreaks(Text(doc, TextKey::progressedassfinished)));

    doc.SetPageSize();
    doc.SetModifiedFlag();
    const float W = float(doc.m_nPageWidth), H = float(doc.m_nPageHeight);
    const ThemeRecord *theme =
        doc.m_nTheme >= 0 && doc.m_nTheme < doc.m_themes.size() ? &doc.m_themes[doc.m_nTheme] : nullptr;
    // Card 1 takes the list's first name, as the names page shows them.
    int nameIndex = 0;

    for (int p = 0; p < pageCount; ++p) {
        CPictureObjList &page = *doc.m_pages[size_t(p)];
        page.m_nDesign = doc.m_nTheme;
        // Two-sided cards take two pages each, the even index outside and the odd one inside.
        const bool inside = f.m_bDoublePage && p % 2 == 1;
        const int layout = inside ? choices.m_nInsideLayout : choices.m_nOutsideLayout;
        const int first = inside ? 5 : 0;
        QString background;
        if (theme)
            background = designFile(inside ? theme->m_pageFiles[size_t(format)] : theme->m_coverFiles[size_t(format)]);
        page.SetPageRect(0, 0, f.m_nPageWidth, f.m_nPageHeight);
        page.SetBackgroundImages(background, QStringLiteral("Seite"));
        // Without a valid layout the page still gets its size and background but no objects.
        const LayoutRecord *l = layout >= 0 && layout < doc.m_layouts.size() ? &doc.m_layouts[layout] : nullptr;
        int number = 0;
        for (int e = first; e < first + 5; ++e)
            if (l && !choices.m_strPicture[e].isEmpty())
                placePicture(doc, page, choices.m_strPicture[e], frameOf(l->m_imageFrames[size_t(e % 5)], W, H), number,
                             result.unreadable);
        // Cards beyond the end of the list get an empty name, which makes ReplaceNamePlaceholder
        // remove the placeholder.
        const QString name = nameIndex >= 0 && nameIndex < names.size() ? names[nameIndex] : QString();
        for (int e = first; e < first + 5; ++e)
            if (l && !choices.m_strText[e].isEmpty())
                placeText(page, choices.m_strText[e], choices.m_strFont[e], choices.m_crText[e],
                          frameOf(l->m_textFrames[size_t(e % 5)], W, H), name, number);
        // Advances only after a card's last side, so both sides of a two-sided card carry the same
        // name.
        if (!f.m_bDoublePage || inside)
            ++nameIndex;
        for (int s = 0; s < kStepsPerPage; ++s) {
            progress->StepIt();
            progress->PeekAndPump();
            // A cancel is noticed only here, after a page is complete. The result still has done
            // as false, and the restart clears m_bWizardFinished so that the cards can be made
            // again.
            if (progress->IsCancelled()) {
                qb::messageBox(Text(doc, TextKey::progressedabort), QLatin1String(CDrelmoDoc::kAppTitle));
                progress.reset();
                RestartCardProject(doc);
                return result;
            }
        }
    }
    progress.reset();
    result.done = true;
    if (!result.unreadable.isEmpty())
        qb::messageBox(Text(doc, TextKey::Ass_Kart3Text10) + QLatin1String("\n\n") + result.unreadable.join(QLatin1Char('\n')),
                       QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return result;
}

} // namespace qb::wizard
