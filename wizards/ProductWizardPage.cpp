/*
 * Paints the shared background of the product wizards' pages and answers the sheet's requests for
 * a title and for leave to close. Pages queue finished texts, boxes and lines, and paintEvent
 * replays those lists, while the title, header and question texts are looked up in the document by
 * key each time they are needed. Two free functions draw layout frames in a thumbnail with
 * whatever painter the caller passes in.
 */
#include "wizards/ProductWizardPage.h"

#include "document/DrelmoDoc.h"
#include "platform/Warning.h"
#include "wizards/WizardText.h"

#include <QPainter>

namespace qb::wizard {

QRectF LayoutThumbnailRect(float left, float top, float width, float height)
{
    // Left 50 and width 50 give x 56 and width 55, so the right edge lies at 111; the extra pixel
    // moves the position only and never enlarges the size.
    return QRectF(left * 110.0 / 100 + 1, top * 128.0 / 100 + 1, width * 110.0 / 100, height * 128.0 / 100);
}

void DrawLayoutThumbnailFrame(QPainter &p, float left, float top, float width, float height, float angle,
                              const QColor &fill, const QString &word, const QColor &wordColour)
{
    const QRectF r = LayoutThumbnailRect(left, top, width, height);
    p.save();
    // Qt applies the last call to a point first: the centre moves to the origin, the turn happens
    // there, and the centre moves back. Without the two shifts the frame would swing about the
    // thumbnail's corner.
    p.translate(r.center());
    p.rotate(angle);
    p.translate(-r.center());
    p.fillRect(r, fill);
    if (!word.isEmpty()) {
        p.setPen(wordColour);
        p.setFont(QFont(QStringLiteral("Arial"), 7));
        p.drawText(r, Qt::AlignCenter, word);
    }
    p.restore();
}

} // namespace qb::wizard

using namespace qb::wizard;

CProductWizardPage::CProductWizardPage(CDrelmoDoc *doc, std::optional<TextKey> caption, Header header)
    : m_pDoc(doc), m_caption(caption), m_header(header)
{
    setAutoFillBackground(false);
}

// An empty title makes the sheet fall back to its own caption.
QString CProductWizardPage::Title() const { return m_caption ? Text(Doc(), *m_caption) : QString(); }

bool CProductWizardPage::AskLeave(TextKey question) const
{
    // Only result 1 counts as consent; with anything else the wizard stays open.
    return qb::showWarning(LineBreaks(Text(Doc(), question)), qb::WarningKind::Question).result == 1;
}

bool CProductWizardPage::OnQueryCancel() { return AskLeave(TextKey::MessagesStrings53); }

QFont CProductWizardPage::PageFont(Font kind)
{
    // Sizes are in pixels, unlike the header's point sizes, so these texts keep their proportion
    // to the pixel rectangles they are drawn in.
    QFont f(QStringLiteral("Tahoma"));
    switch (kind) {
    case Font::Title:
        f.setPixelSize(22);
        f.setItalic(true);
        break;
    case Font::Caption:
        f.setPixelSize(13);
        f.setBold(true);
        break;
    case Font::Body:
        f.setPixelSize(13);
        break;
    case Font::Info:
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        break;
    }
    return f;
}

void CProductWizardPage::AddText(const QString &text, QRect r, Font font, int flags)
{
    m_texts.push_back({text, r, font, flags});
}

void CProductWizardPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kPageClient);
    p.fillRect(QRect(0, 0, width(), 90), kPageBand);
    if (!Doc().m_bmpLogo.isNull())
        p.drawImage(QRect(width() - 140, 0, 140, 90), Doc().m_bmpLogo);
    // Later drawing covers earlier: a box hides a line that crosses it, and the texts come last so
    // that they stay readable on the boxes.
    for (const QLine &l : m_lines) {
        p.setPen(QPen(kPageFrame, 2));
        p.drawLine(l);
    }
    for (const QRect &b : m_boxes) {
        p.fillRect(b, kPageInfo);
        p.setPen(QPen(kPageFrame, 1));
        // A one-pixel outline reaches one pixel past the rectangle's size, so a box 100 wide is
        // outlined as 99 to keep the border on its own edge pixels.
        p.drawRect(b.adjusted(0, 0, -1, -1));
    }
    p.setPen(kPageText);
    if (m_header.welcome) {
        QFont title(QStringLiteral("Tahoma"), 16);
        title.setItalic(m_header.italicTitle);
        p.setFont(title);
        p.drawText(QRect(15, 5, m_header.titleWidth, 30), Qt::AlignVCenter, Text(Doc(), *m_header.welcome));
    }
    if (m_header.intro) {
        p.setFont(QFont(QStringLiteral("Tahoma"), 9));
        p.drawText(QRect(15, 35, m_header.introWidth, 55), Qt::AlignVCenter | Qt::TextWordWrap,
                   LineBreaks(Text(Doc(), *m_header.intro)));
    }
    for (const Painted &t : m_texts) {
        p.setFont(PageFont(t.font));
        p.drawText(t.rect, t.flags, t.text);
    }
}
