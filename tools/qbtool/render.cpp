// qbtool render: the page view's drawing of one page or spread of a project
// into a PNG image, offscreen, exactly as the view paints its window of that
// size (workspace, page, objects, overlays). The project is opened as the
// designer opens one named on its command line.
#include "Command.h"
#include "DocSession.h"

#ifdef HAVE_QB_VIEW
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Clock.h"
#include "view/DrelmoView.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <cstdio>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "qbtool render: %s\n", why.toUtf8().constData());
    return 1;
}

// The index of the last page slot the product shows.
int lastPage(const CDrelmoDoc &doc)
{
    switch (doc.m_nProductType) {
    case ProductPoster:
    case ProductPhotoPrints:
        return 0;
    case ProductCards:
        return doc.m_nPageCount - 1;
    default:
        return doc.m_nPageCount;
    }
}

} // namespace

static QbCommand cmdRender(
    "render", "render PROJECT PAGE OUT.png [--size WxH]", [](const QbArgs &a) {
        if (a.size() != 3 && a.size() != 5)
            return qbUsage("render");
        QSize size(1200, 800);
        if (a.size() == 5) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(QString::fromStdString(a[4]));
            if (a[3] != "--size" || !m.hasMatch())
                return qbUsage("render");
            size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            if (size.width() < 1 || size.height() < 1 || size.width() > 16000 || size.height() > 16000)
                return qbUsage("render");
        }
        bool ok = false;
        const int page = QString::fromStdString(a[1]).toInt(&ok);
        if (!ok)
            return qbUsage("render");

        qb::setFixedNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
        DocSession session("render", true);
        const QString path = QString::fromLocal8Bit(a[0].c_str());
        auto doc = session.makeDocument({path});
        if (!doc)
            return 1;
        doc->m_bOpenedFromCommandLine = true;
        doc->OnNewDocument();
        CDrelmoView::SetSplashShown(false);
        CDrelmoView view(nullptr, doc.get());
        view.resize(size);
        view.OnInitialUpdate();
        if (!QFileInfo(path).isFile())
            return fail(QStringLiteral("cannot read %1").arg(path));
        if (!doc->OnOpenDocument(path))
            return fail(QStringLiteral("cannot open %1").arg(path));
        doc->FinishPictureLoading();
        view.OnProjectOpened();
        if (page < 0 || page > lastPage(*doc))
            return fail(QStringLiteral("page %1 is not in the project (0 to %2)").arg(page).arg(lastPage(*doc)));
        // A damaged picture on the page would show as missing: no true picture of the page.
        if (size_t(page) < doc->m_pages.size())
            for (const auto &[file, status] : doc->DamagedPicturesOpened())
                for (const CPictureObj *obj : doc->m_pages[size_t(page)]->Objects())
                    if (obj->m_bMissing && obj->m_strPicturePath == file)
                        return fail(QStringLiteral("the picture %1 is %2").arg(file, status.text()));
        // Turned to as the user turns to a page: the hint texts are those of the
        // page drawn, not of the cover the project opened on.
        view.GoToPage(page);

        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&image);
            view.OnDraw(p, size);
        }
        const QString out = QString::fromLocal8Bit(a[2].c_str());
        if (!image.convertToFormat(QImage::Format_RGB32).save(out, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(out));
        return 0;
    });
#endif
