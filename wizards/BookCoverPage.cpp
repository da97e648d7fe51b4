// The book wizard's cover page: a painted preview of the cover spread whose
// picture and text frames are clicked to choose pictures and texts.
#include "wizards/BookWizard.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "platform/FileDialog.h"
#include "platform/Graphics.h"
#include "platform/ImageLoader.h"
#include "platform/MessageBox.h"
#include "wizards/WizardText.h"
#include "wizards/WizardTextDialog.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <cmath>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTransform>

using namespace qb::wizard;

namespace qb::wizard {

// Fits the cover into a 540 x 400 box, keeping its proportion and centring it along the side that
// stays short. A 1000 x 500 cover has r = 0.5, below 400 / 540, so it gets W 540, H 270 and offY
// 65; a square one gets 400 x 400 and offX 70.
CoverGeometry ComputeCoverGeometry(int pictureWidth, int pictureHeight)
{
    CoverGeometry g;
    // Without a cover picture there is no proportion: the whole box is used.
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        g.W = 540;
        g.H = 400;
        return g;
    }
    const float r = float(pictureHeight) / float(pictureWidth);
    if (r > 400.0f / 540.0f) {
        g.H = 400;
        g.W = int(400.0f / r);
        g.offX = (540 - g.W) / 2;
    } else {
        g.W = 540;
        g.H = int(540.0f * r);
        g.offY = (400 - g.H) / 2;
    }
    return g;
}

namespace {
// Both measures must be given. With one missing the picture's size is taken whole, as mixing the
// two sources would give a false proportion.
QSize shapeOr(int width, int height, QSize picture)
{
    return width > 0 && height > 0 ? QSize(width, height) : picture;
}
} // namespace

QSize BookCoverShape(const CDrelmoDoc &doc, QSize picture)
{
    const FormatRecord &f = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    return shapeOr(f.m_nCoverWidth, f.m_nCoverHeight, picture);
}

QSize BookPageShape(const CDrelmoDoc &doc, QSize picture)
{
    const FormatRecord &f = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    // Half the page width is used: 4200 x 2970 gives the shape 2100 x 2970.
    return shapeOr(f.m_nPageWidth / 2, f.m_nPageHeight, picture);
}

// The four values are percentages of the drawn cover, the result is in widget pixels. With W 540,
// left 10 and width 50 give an offset of 54 and a width of 270. Position and size are cut to whole
// pixels separately, so a right edge can fall a pixel short.
QRect CoverSlotRect(const CoverGeometry &g, float left, float top, float width, float height)
{
    const int fx = int(float(g.W) * left / 100), fy = int(float(g.H) * top / 100);
    return QRect(g.ox() + fx, g.oy() + fy, int(float(g.W) * width / 100), int(float(g.H) * height / 100));
}

// Tries sizes from 20 points downwards. Because p is lowered between measuring and testing, the
// result is one point below the size last measured: a text that fits at 20 gets 19. A Text
// placeholder that never fits is last measured at 8 and gets 7.
int PlaceholderPointSize(PlaceholderKind kind, int w, int h, const std::function<QSizeF(int)> &measure)
{
    int p = 20;
    QSizeF m;
    for (;;) {
        m = measure(p);
        --p;
        bool more;
        // For a picture only the width counts, the height is not tested, and a text narrower than
        // 5 pixels ends the search as well.
        if (kind == PlaceholderKind::Picture)
            // The search ends at 1 point, also when the text never fits.
            more = m.width() > w && m.width() >= 5 && p > 1;
        else
            more = p >= 8 && (m.width() > w || m.height() > h);
        if (!more)
            return p;
    }
}

} // namespace qb::wizard

namespace {

QSizeF measureText(const QString &family, int points, const QString &text)
{
    QFont f(family);
    f.setPointSizeF(points);
    const QFontMetricsF fm(f);
    // The box is far larger than a placeholder text, so what comes back is the text's own extent,
    // with just the line breaks it contains.
    return fm.boundingRect(QRectF(0, 0, 100000, 100000), Qt::AlignHCenter | Qt::AlignTop, text).size();
}

// The picture drawn so that it fills the frame, centred, the overhang cut off.
void drawFilled(QPainter &p, const QImage &picture, int w, int h)
{
    // Also guards the divisions below, which use the picture's width and its proportion.
    if (picture.isNull() || picture.width() == 0)
        return;
    // The side that would leave a gap is fitted and the other runs over. A 400 x 200 picture in a
    // 100 x 100 frame has q = 1 and r = 0.5, so it is drawn 200 wide from x = -50, losing 50 on
    // either side.
    const float q = float(h) / float(w), r = float(picture.height()) / float(picture.width());
    if (q > r) {
        const int dw = int(float(h) / r);
        p.drawImage(QRect((w - dw) / 2, 0, dw, h), picture);
    } else {
        const int dh = int(float(w) * r);
        p.drawImage(QRect(0, (h - dh) / 2, w, dh), picture);
    }
}

} // namespace

CAssistent_Buch2::CAssistent_Buch2(CDrelmoDoc *doc)
    : CBookWizardPage(doc, TextKey::Ass2Caption, TextKey::Ass2Text1, TextKey::Ass2Text2)
{
}

// Looks up the page's own m_nTheme, which OnSetActive sets, not the document's theme. The result
// is null when the index is outside the list, so callers have to test it.
const ThemeRecord *CAssistent_Buch2::Theme() const
{
    return m_nTheme >= 0 && m_nTheme < Doc().m_themes.size() ? &Doc().m_themes[m_nTheme] : nullptr;
}

// The format's cover size decides when it has one; the loaded image's size is only the fallback.
qb::wizard::CoverGeometry CAssistent_Buch2::coverGeometry() const
{
    const QSize shape = BookCoverShape(Doc(), m_coverImage.size());
    return ComputeCoverGeometry(shape.width(), shape.height());
}

// Slots 0 to 9 are pictures, 10 to 19 texts and 20 is the spine, a numbering shared by
// m_slotImage, m_slotRegion and every function taking s. The result depends on m_geometry, which
// has to be up to date before the call.
QRect CAssistent_Buch2::SlotFrame(int s) const
{
    const ThemeRecord *t = Theme();
    if (!t)
        return QRect();
    if (s < 10) {
        const PictureFrameRecord &r = t->m_picItems[size_t(s)];
        return CoverSlotRect(m_geometry, r.m_fLeft, r.m_fTop, r.m_fWidth, r.m_fHeight);
    }
    if (s < 20) {
        const TextFrameRecord &r = t->m_textItems[size_t(s - 10)];
        return CoverSlotRect(m_geometry, r.m_fLeft, r.m_fTop, r.m_fWidth, r.m_fHeight);
    }
    // The spine strip is given lying flat, its length taken from the cover's height: a 540 x 400
    // cover gives 380 x 21. paintEvent stands it upright.
    return QRect(0, 0, m_geometry.H * 95 / 100, m_geometry.W * 4 / 100);
}

float CAssistent_Buch2::SlotAngle(int s) const
{
    const ThemeRecord *t = Theme();
    // The spine reports no angle, since paintEvent turns it with its own fixed rotation.
    if (!t || s >= 20)
        return 0;
    return s < 10 ? t->m_picItems[size_t(s)].m_fAngle : t->m_textItems[size_t(s - 10)].m_fAngle;
}

// Draws the prompt shown in a slot without content and stores it as the slot's image. With
// restored set, after a deletion, the text is black instead of blue and the spine's text is placed
// like that of the other slots.
void CAssistent_Buch2::BuildPlaceholder(int s, bool restored)
{
    const QSize size = SlotFrame(s).size();
    // A frame without extent still yields a 1 x 1 image. A null image could not be painted on, and
    // elsewhere it means that the slot has not been built.
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    const bool picture = s < 10, spine = s == 20;
    img.fill(picture ? QColor(255, 255, 255, 150) : QColor(192, 192, 192, 150));
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(1, 1, w - 3, h - 3);
    const QString text =
        LineBreaks(Text(Doc(), picture ? TextKey::Ass2Text6 : spine ? TextKey::Ass2Text7 : TextKey::Ass2Text5));
    const int points = PlaceholderPointSize(picture ? PlaceholderKind::Picture : PlaceholderKind::Text, w, h,
                                            [&](int pt) { return measureText(QStringLiteral("Arial"), pt, text); });
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(std::max(1, points));
    p.setFont(f);
    p.setPen(restored ? QColor(0, 0, 0, 150) : QColor(0, 85, 160, 150));
    const bool centreV = spine && !restored;
    // The text starts one and a half times its point size above the middle: with h 100 and 12
    // points at 50 - 18 = 32, leaving a box 68 high.
    const double top = centreV ? 0 : h / 2.0 - 1.5 * points;
    const QRectF box(0, top, w, centreV ? h : h - top);
    p.drawText(box, Qt::AlignHCenter | (centreV ? Qt::AlignVCenter : Qt::AlignTop), text);
    m_slotImage[size_t(s)] = img;
}

// Prepares the page each time it is shown. Slot images survive as long as format and theme stay
// the same, so pictures and texts already set are still there after going back and forth.
void CAssistent_Buch2::OnSetActive()
{
    CBookWizardPage::OnSetActive();
    Sheet()->SetWizardButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    Sheet()->Button(CWizardSheet::kIdCancel)->setText(Text(Doc(), TextKey::ButtonAssCCCancel));
    Sheet()->Button(CWizardSheet::kIdNext)->setText(Text(Doc(), TextKey::ButtonNext));
    auto *sheet = qobject_cast<CAssisten_Buch *>(Sheet());
    const int theme = sheet ? sheet->ThemePage()->m_choices.m_nTheme : Doc().m_nTheme;
    // Frames belong to a theme and their pixel sizes to the format's proportion, so a change of
    // either makes all the images and click regions useless.
    if (m_nFormat != Doc().m_nFormat || m_nTheme != theme) {
        m_nFormat = Doc().m_nFormat;
        m_nTheme = theme;
        for (QImage &i : m_slotImage)
            i = QImage();
        for (QRect &r : m_slotRegion)
            r = QRect();
    }
    // The order matters: coverGeometry may need this image's size, and BuildPlaceholder below
    // sizes its images from m_geometry.
    m_coverImage = sheet ? QImage(sheet->ThemePage()->m_choices.m_strCoverFile) : QImage();
    m_geometry = coverGeometry();
    const ThemeRecord *t = Theme();
    if (t) {
        for (int s = 0; s < 10; ++s) {
            if (!m_slotImage[size_t(s)].isNull())
                continue;
            BuildPlaceholder(s, false);
            // A next frame of width 0 ends the theme's list. s == 9 is tested first because there
            // is no record 10 to read.
            if (s == 9 || t->m_picItems[size_t(s + 1)].m_fWidth == 0)
                break;
        }
        for (int s = 10; s < 20; ++s) {
            if (!m_slotImage[size_t(s)].isNull())
                continue;
            BuildPlaceholder(s, false);
            // Index s - 9 is the following text frame: slot 10 looks at m_textItems[1].
            if (s == 19 || t->m_textItems[size_t(s - 9)].m_fWidth == 0)
                break;
        }
        // A first frame of no width shows no frame at all.
        if (t->m_picItems[0].m_fWidth == 0)
            m_slotImage[0] = QImage();
        if (t->m_textItems[0].m_fWidth == 0)
            m_slotImage[10] = QImage();
    }
    const FormatRecord &format = Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)];
    // The spine depends on the format, not on the theme's frames, and an image already there is
    // kept.
    if (m_slotImage[20].isNull() && FormatHasSpine(format))
        BuildPlaceholder(20, false);
    update();
}

// Paints from back to front: outline and shadow, cover, pictures, texts, spine. On the way it
// records each drawn slot's region, so clicks are matched against what was last painted.
void CAssistent_Buch2::paintEvent(QPaintEvent *event)
{
    CBookWizardPage::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_geometry = coverGeometry();
    const CoverGeometry &g = m_geometry;
    const int ox = g.ox(), oy = g.oy();
    QFont label(QStringLiteral("Arial"));
    label.setPointSizeF(10);
    p.setFont(label);
    p.setPen(QColor(0, 85, 160, 150));
    // Each label is centred in a 200-pixel box over the middle of its half: for W 540, around 135
    // and 405.
    p.drawText(QRect(ox - 1 + g.W / 4 - 100, oy - 18, 200, 16), Qt::AlignHCenter | Qt::AlignTop, Text(Doc(), TextKey::Ass2Text3));
    p.drawText(QRect(ox - 1 + 3 * g.W / 4 - 100, oy - 18, 200, 16), Qt::AlignHCenter | Qt::AlignTop,
               Text(Doc(), TextKey::Ass2Text4));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ox - 1, oy - 1, g.W + 1, g.H + 1);
    // Shifted by 2 pixels, this shows as a shadow along the right and bottom edges once the cover
    // image lies over it.
    p.fillRect(QRect(ox + 2, oy + 2, g.W + 1, g.H + 1), QColor(0, 0, 0, 100));
    const QRect coverRect(ox, oy, g.W, g.H);
    if (!Doc().m_bScrapbook && !m_coverImage.isNull())
        p.drawImage(coverRect, m_coverImage);
    // Cleared first, so that a slot not drawn this time cannot be clicked at its former place.
    for (QRect &r : m_slotRegion)
        r = QRect();
    const ThemeRecord *t = Theme();
    auto drawSlot = [&](int s) {
        const QRect r = SlotFrame(s);
        // Turning about the centre takes three steps: move the centre to the origin, rotate, move
        // back. The angle is cut to whole degrees, and the stored region remains the upright
        // frame.
        const QPointF c = QRectF(r).center();
        p.save();
        p.translate(c);
        p.rotate(int(SlotAngle(s)));
        p.translate(-c);
        p.drawImage(r.topLeft(), m_slotImage[size_t(s)]);
        p.restore();
        m_slotRegion[size_t(s)] = r;
    };
    for (int s = 0; s < 10 && t; ++s) {
        if (m_slotImage[size_t(s)].isNull())
            break;
        drawSlot(s);
        if (s == 9 || t->m_picItems[size_t(s + 1)].m_fWidth == 0)
            break;
    }
    // A scrapbook's cover lies over the photos, which show through its windows.
    if (Doc().m_bScrapbook && !m_coverImage.isNull())
        p.drawImage(coverRect, m_coverImage);
    for (int s = 10; s < 20; ++s) {
        if (m_slotImage[size_t(s)].isNull())
            break;
        drawSlot(s);
    }
    const QString code = Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)].m_strCode;
    if (!m_slotImage[20].isNull() && code != QLatin1String("Sb") && code != QLatin1String("Sbc")) {
        const QImage &img = m_slotImage[20];
        // The turn by 270 degrees makes the strip run upwards from this corner. On a 540 x 400
        // cover it starts 388 below the top and, being 380 long, ends at 8.
        const QPoint corner(ox + g.W * 48 / 100, oy + g.H * 97 / 100);
        p.save();
        p.translate(corner);
        p.rotate(270);
        p.drawImage(0, 0, img);
        p.restore();
        // Width and height are swapped because the image was turned: the 380 x 21 strip covers an
        // area 21 wide and 380 high, from 8 below the top.
        m_slotRegion[20] = QRect(ox + g.W * 48 / 100, oy + g.H * 2 / 100, img.height(), img.width());
    }
}

// Searches from the highest slot down, against the painting order, so where frames overlap the one
// on top gets the click: spine before texts, texts before pictures.
int CAssistent_Buch2::SlotAt(QPoint point) const
{
    for (int s = 20; s >= 0; --s)
        if (m_slotRegion[size_t(s)].isValid() && m_slotRegion[size_t(s)].contains(point))
            return s;
    return -1;
}

void CAssistent_Buch2::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int s = SlotAt(event->position().toPoint());
        if (s >= 0) {
            EditSlot(s);
            return;
        }
    }
    CBookWizardPage::mousePressEvent(event);
}

// Replaces the image of a text slot or the spine by its text as stored in m_choices, so the caller
// stores the text first. s must be 10 to 20; entry e = 10 is the spine.
void CAssistent_Buch2::RenderText(int s)
{
    QImage &old = m_slotImage[size_t(s)];
    // The present image's size is kept, so the text fills the same area as the placeholder did.
    const QSize size = old.isNull() ? SlotFrame(s).size() : old.size();
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(1, 1, w - 3, h - 3);
    const int e = s - 10;
    const QString text = QString(m_choices.m_strText[size_t(e)]).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The text is laid out in the frame's page units by the generator's own
    // routine and the outline scaled into the slot: the preview shows the
    // lines, size and place the book will have.
    const FormatRecord &f = Doc().m_formats[qBound(0, Doc().m_nFormat, CDrelmoDoc::kFormats - 1)];
    // A format without a cover size falls back to the document's page size, separately for width
    // and height.
    const QSizeF page(f.m_nCoverWidth > 0 ? f.m_nCoverWidth : Doc().m_nPageWidth,
                      f.m_nCoverHeight > 0 ? f.m_nCoverHeight : Doc().m_nPageHeight);
    const ThemeRecord *t = Theme();
    CPictureObj obj;
    PageRect box;
    if (s < 20 && t) {
        const TextFrameRecord &fr = t->m_textItems[size_t(e)];
        const float x = float(page.width()) * fr.m_fLeft / 100, y = float(page.height()) * fr.m_fTop / 100;
        const float fw = float(page.width()) * fr.m_fWidth / 100, fh = float(page.height()) * fr.m_fHeight / 100;
        box = PageRect(int(x), int(y), int(x + fw), int(y + fh));
        // The angle is passed as 0 because paintEvent rotates the finished image; an angle here
        // would turn the text twice.
        PlaceCoverText(obj, m_choices.m_strFont[size_t(e)], text, m_choices.m_crText[size_t(e)], box, 0);
    } else {
        // The spine strip's proportion: its length along the cover's height, its width a slice of the cover's.
        box = PageRect(0, 0, int(page.height()) * 95 / 100, int(page.width()) * 4 / 100);
        QString face = m_choices.m_strFont[size_t(e)];
        if (face.isEmpty())
            face = QStringLiteral("Arial");
        const int points = FitCoverText(obj, face, text, box, CoverTextFit::WizardSpine, box.Height());
        // Fitting leaves obj at the last size it tried, while the size returned is normally one
        // step smaller in the table, so text and outline are made again.
        obj.SetText(TextAttributes{face, text, points, TextAlignCenter, m_choices.m_crText[size_t(e)]});
        obj.m_path.clearPoints();
        obj.BuildTextPath();
    }
    // A box without extent would mean a division by zero in the scaling.
    if (box.Width() > 0 && box.Height() > 0) {
        QTransform toSlot;
        // Qt applies the later call first: a point is moved to the box's origin, then scaled. With
        // left 400, box width 2000 and w 200, x = 1400 becomes (1400 - 400) * 0.1 = 100.
        toSlot.scale(double(w) / box.Width(), double(h) / box.Height());
        toSlot.translate(-box.left, -box.top);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(qb::colorFromRef(obj.GetTextColor()));
        p.drawPath(toSlot.map(obj.m_path.toPainterPath()));
    }
    // QImage makes a deep copy while a painter is active on it, so painting ends before the
    // assignment.
    p.end();
    old = img;
}

// Puts a picture into slot 0 to 9. On failure it returns false with the slot's earlier path and
// image untouched.
bool CAssistent_Buch2::SetSlotPicture(int s, const QString &path)
{
    const QSize size = m_slotImage[size_t(s)].isNull() ? SlotFrame(s).size() : m_slotImage[size_t(s)].size();
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    // Decoded only as large as the frame needs: a photo of many megapixels
    // fills a frame of a few hundred pixels.
    const QSize pixels = qb::imageFileSize(path);
    QImage picture;
    if (!pixels.isEmpty()) {
        // The larger ratio makes the picture cover the frame both ways, and the limit of 1 keeps
        // small ones from being enlarged. A 4000 x 2000 photo for a 250 x 250 frame gets
        // max(0.0625, 0.125) = 0.125 and is read at 500 x 250.
        const double scale = std::min(1.0, std::max(double(w) / pixels.width(), double(h) / pixels.height()));
        picture = qb::loadImageFileScaled(path, QSize(std::max(1, int(std::ceil(pixels.width() * scale))),
                                                      std::max(1, int(std::ceil(pixels.height() * scale)))));
    }
    // A picture that cannot be decoded is told, with what is wrong with it,
    // and never handed to the book.
    if (picture.isNull() || picture.width() == 0) {
        qb::messageBox(Doc().UnusablePictureMessage(path), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    m_choices.m_strPicture[size_t(s)] = path;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    drawFilled(p, picture, w, h);
    p.end();
    m_slotImage[size_t(s)] = img;
    update();
    return true;
}

void CAssistent_Buch2::EditSlot(int s)
{
    if (s >= 10) {
        const int e = s - 10;
        // The dialog works on copies, so leaving it without accepting changes nothing.
        // m_textDialog, when set, is called instead of showing it.
        CAssistentText dlg(&Doc(), this);
        dlg.m_strText = m_choices.m_strText[size_t(e)];
        dlg.m_strFont = m_choices.m_strFont[size_t(e)];
        dlg.m_crText = m_choices.m_crText[size_t(e)];
        if (m_textDialog ? m_textDialog(dlg) != QDialog::Accepted : dlg.exec() != QDialog::Accepted)
            return;
        m_choices.m_strText[size_t(e)] = dlg.m_strText;
        m_choices.m_strFont[size_t(e)] = dlg.m_strFont;
        m_choices.m_crText[size_t(e)] = dlg.m_crText;
        // Comes after the three assignments, because RenderText reads text, font and colour from
        // m_choices.
        RenderText(s);
        update();
        return;
    }
    qb::FileDialogRequest request;
    request.initialName = PictureDialogFolder(m_choices.m_strPicture[size_t(s)]);
    request.defaultExtension = QStringLiteral("txt");
    request.filter = Text(Doc(), TextKey::Ass2Text8) + QStringLiteral("(bmp,gif,jpg,png,jpeg,tiff,tif)|*.bmp;*.gif;*.jpg;*.png;*.jpeg;*.tiff;*.tif|") +
                     Text(Doc(), TextKey::Ass2Text9) + QStringLiteral("|*.*|");
    const QString path = qb::openFileDialog(request);
    // An empty path leaves the slot as it is.
    if (!path.isEmpty())
        SetSlotPicture(s, path);
}

void CAssistent_Buch2::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint at = event->pos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        at = QPoint(5, 5);
    const int s = SlotAt(at);
    if (s < 0)
        return;
    // The menu action passes no argument, so the slot is handed over in this member. It must be
    // set before exec, which runs OnDeleteSlot while the menu is open.
    m_nMenuSlot = s;
    QMenu menu(this);
    menu.addAction(Text(Doc(), TextKey::MainPopup17), this, &CAssistent_Buch2::OnDeleteSlot);
    menu.exec(mapToGlobal(at));
}

// Empties the entry and brings the placeholder back. A text's font and colour remain in m_choices,
// so the text dialog offers them again.
void CAssistent_Buch2::OnDeleteSlot()
{
    const int s = m_nMenuSlot;
    if (s < 0 || s > 20)
        return;
    if (s >= 10)
        m_choices.m_strText[size_t(s - 10)].clear();
    else
        m_choices.m_strPicture[size_t(s)].clear();
    BuildPlaceholder(s, true);
    update();
    m_nMenuSlot = 0;
}

bool CAssistent_Buch2::OnQueryCancel() { return CBookWizardPage::OnQueryCancel(); }

// Nothing has to be saved on the way back, since each edit goes into m_choices at once.
int CAssistent_Buch2::OnWizardBack() { return kDefaultStep; }
