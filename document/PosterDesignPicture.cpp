#include "document/PosterDesignPicture.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/ImageLoader.h"

namespace {

bool isDesignFile(const QString &path)
{
    return path.contains(QLatin1String("/Themen/"), Qt::CaseInsensitive) ||
           path.contains(QLatin1String("\\Themen\\"), Qt::CaseInsensitive);
}

} // namespace

bool PosterDesignPicture::IsDesignPicture(const CPictureObj &obj)
{
    return obj.m_bBackground && !obj.m_bText && !obj.m_bPlaceholder && isDesignFile(obj.m_strPicturePath);
}

PosterDesignPicture::PosterDesignPicture(CDrelmoDoc &doc)
{
    if (doc.m_nProductType != ProductPoster || !doc.m_bScrapbook || doc.m_pages.empty() || !doc.m_pages[0])
        return;
    CPictureObjList &page = *doc.m_pages[0];
    const QString file = page.m_strBackgroundLeft;
    if (file.isEmpty())
        return;
    auto obj = CPictureObj::CreateObject();
    if (!obj->LoadPicture(file))
        return;
    const int width = doc.m_nPageWidth, height = doc.m_nPageHeight;
    const PageRect whole(0, 0, width, height);
    obj->SetBoundsRect(whole);
    obj->SetAreaRect(whole);
    obj->SetTextFlag(0);
    obj->m_bBackground = true;
    obj->m_rcCrop = QRect(0, 0, obj->m_nPixelWidth, obj->m_nPixelHeight);
    obj->SetCorners(QPointF(0, 0), QPointF(width, 0), QPointF(width, height), QPointF(0, height));
    // The page draws a paper with windows over its pictures and under its
    // texts: in front of the front-most picture, which the texts in front of
    // it stay before. An opaque paper lies beneath everything.
    int at = page.GetCount();
    if (page.PaperFileHasWindows(file))
        for (int k = 0; k < page.GetCount(); ++k)
            if (!page.GetAt(k)->m_bText) {
                at = k;
                break;
            }
    m_obj = page.InsertAt(at, std::move(obj));
    if (m_obj)
        m_page = &page;
}

PosterDesignPicture::~PosterDesignPicture()
{
    if (m_page && m_obj && m_page->RemoveObject(m_obj))
        delete m_obj; // handed back by the page
}
