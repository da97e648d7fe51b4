// Picture-object commands: the preview an object makes of a picture, and one
// object drawn on a blank page, for checking the drawing by eye or by probes.
#include "Command.h"
#include "GuiApp.h"

#include "document/PictureObj.h"
#include "platform/ImageLoader.h"
#include "document/ProjectIo.h"
#include "netlib/base/NumberText.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool parseInt(const std::string &s, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // A number beyond an int is refused, not cut to another one.
    if (s.empty() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    return true;
}

// "a,b,c,d" into n integers.
bool parseInts(const std::string &s, int n, int *out)
{
    const QStringList parts = QString::fromStdString(s).split(QLatin1Char(','));
    if (parts.size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

bool parseHex(const std::string &s, COLORREF *out)
{
    bool ok = false;
    *out = COLORREF(QString::fromStdString(s).toUInt(&ok, 16));
    return ok;
}

int preview(const QbArgs &args)
{
    if (args.size() < 2)
        return qbUsage("preview");
    auto app = qbGuiApp();
    CPictureObj obj;
    for (size_t i = 2; i < args.size(); ++i) {
        if (i + 1 < args.size() && args[i] == "--contrast" && parseInt(args[i + 1], &obj.m_nContrast))
            ++i;
        else if (i + 1 < args.size() && args[i] == "--brightness" && parseInt(args[i + 1], &obj.m_nBrightness))
            ++i;
        else
            return qbUsage("preview");
    }
    qb::PictureStatus status;
    if (!obj.LoadPicture(QString::fromStdString(args[0]), &status)) {
        return qbFail("preview", "cannot read picture %s: %s", args[0].c_str(), status.text().toUtf8().constData());
    }
    std::string why;
    if (!qbWritePng(*obj.GetPreview(), args[1], &why))
        return qbFail("preview", "%s", why.c_str());
    std::printf("picture %dx%d preview %dx%d\n", obj.m_nPixelWidth, obj.m_nPixelHeight, obj.GetPreview()->width(),
                obj.GetPreview()->height());
    return 0;
}

int objdraw(const QbArgs &args)
{
    if (args.empty())
        return qbUsage("objdraw");
    auto app = qbGuiApp();
    int pageW = 400, pageH = 400;
    int rect[4] = {-1, 0, 0, 0};
    int crop[4] = {0, 0, 0, 0};
    bool haveCrop = false, output = false, marks = false;
    double angle = 0;
    std::string picture, text, placeholder;
    QString font = QStringLiteral("Liberation Sans");
    int size = 40, style = 8, quality = -1, frame[2] = {0, 0};
    COLORREF textColour = 0, frameColour = 0;
    CPictureObj obj;

    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string v = hasValue ? args[i + 1] : std::string();
        bool ok = true;
        if (a == "--output") {
            output = true;
            continue;
        }
        if (a == "--marks") {
            marks = true;
            continue;
        }
        if (a == "--background") {
            obj.m_bBackground = true;
            continue;
        }
        if (!hasValue)
            return qbUsage("objdraw");
        ++i;
        if (a == "--page") {
            ok = std::sscanf(v.c_str(), "%dx%d", &pageW, &pageH) == 2 && pageW > 0 && pageH > 0 && pageW <= 20000
                 && pageH <= 20000;
        } else if (a == "--picture") {
            picture = v;
        } else if (a == "--rect") {
            // Width and height are right - left and bottom - top, which must fit an int.
            ok = parseInts(v, 4, rect) &&
                 fitsQRect(rect[0], rect[1], qint64(rect[2]) - rect[0], qint64(rect[3]) - rect[1]);
        } else if (a == "--angle") {
            // The angle is kept in whole degrees: it must be a number an int holds.
            ok = readDouble(v, angle) && std::fabs(angle) <= 1e6;
        } else if (a == "--crop") {
            ok = haveCrop = parseInts(v, 4, crop) && fitsQRect(crop[0], crop[1], crop[2], crop[3]);
        } else if (a == "--flip") {
            ok = parseInt(v, &obj.m_nFlip);
        } else if (a == "--frame") {
            const QStringList parts = QString::fromStdString(v).split(QLatin1Char(','));
            ok = parts.size() == 3 && parseInts(parts.mid(0, 2).join(QLatin1Char(',')).toStdString(), 2, frame)
                 && parseHex(parts[2].toStdString(), &frameColour);
        } else if (a == "--placeholder") {
            placeholder = v;
            ok = v == "fit" || v == "fill" || v == "empty";
        } else if (a == "--contrast") {
            ok = parseInt(v, &obj.m_nContrast);
        } else if (a == "--brightness") {
            ok = parseInt(v, &obj.m_nBrightness);
        } else if (a == "--text") {
            text = v;
        } else if (a == "--font") {
            font = QString::fromStdString(v);
        } else if (a == "--size") {
            ok = parseInt(v, &size);
        } else if (a == "--style") {
            ok = parseInt(v, &style);
        } else if (a == "--color") {
            ok = parseHex(v, &textColour);
        } else if (a == "--quality") {
            ok = parseInt(v, &quality);
        } else {
            ok = false;
        }
        if (!ok)
            return qbUsage("objdraw");
    }

    const PageRect r = rect[0] < 0 ? PageRect{0, 0, pageW, pageH} : PageRect{rect[0], rect[1], rect[2], rect[3]};
    obj.SetBoundsRect(r);
    obj.SetAreaRect(r);
    obj.m_nAngle = int(angle);
    SetTurnedCorners(obj, r, angle);

    qb::PictureStatus status;
    if (!picture.empty() && !obj.LoadPicture(QString::fromStdString(picture), &status)) {
        return qbFail("objdraw", "cannot read picture %s: %s", picture.c_str(), status.text().toUtf8().constData());
    }
    if (haveCrop)
        obj.m_rcCrop = QRect(crop[0], crop[1], crop[2], crop[3]);
    obj.m_nFrameInset = frame[0];
    obj.m_nFrameWidth = frame[1];
    obj.m_crFrame = frameColour;
    if (!placeholder.empty()) {
        obj.m_bPlaceholder = true;
        obj.m_bPlaceholderFit = placeholder == "fit";
    }
    if (!text.empty()) {
        obj.SetTextFlag(1);
        QString t = QString::fromStdString(text);
        t.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
        obj.SetText({font, t, size, style, textColour});
        obj.GetPath()->clearPoints();
        obj.BuildTextPath();
    } else if (placeholder == "empty" && picture.empty()) {
        obj.m_nPixelWidth = obj.m_nPixelHeight = 0;
    }
    if (quality >= 0)
        obj.m_nQuality = quality;

    QImage page(pageW, pageH, QImage::Format_RGB32);
    page.fill(Qt::white);
    qb::takeOutputFailures();
    {
        QPainter p(&page);
        obj.Draw(&p, pageW, pageH, marks, output);
    }
    // Output without its picture is no output: say which and why.
    const QStringList failures = qb::takeOutputFailures();
    for (const QString &f : failures)
        qbError("objdraw", "%s", f.toUtf8().constData());
    if (!failures.isEmpty())
        return 1;
    std::string why;
    if (!qbWritePng(page, args[0], &why))
        return qbFail("objdraw", "%s", why.c_str());
    return 0;
}

} // namespace

static QbCommand cmdPreview("preview", "preview IN OUT.png [--contrast N] [--brightness N]", preview);
static QbCommand cmdObjdraw(
    "objdraw",
    "objdraw OUT.png [--page WxH] [--picture FILE] [--rect L,T,R,B] [--angle DEG] [--crop X,Y,W,H] [--flip N]"
    " [--frame INSET,WIDTH,BBGGRR] [--placeholder fit|fill|empty] [--background] [--contrast N] [--brightness N]"
    " [--text TEXT --font NAME --size N --style N --color BBGGRR] [--quality N] [--marks] [--output]"
    "  (one object on a white page, one page unit per pixel; --output draws as for print)",
    objdraw);
