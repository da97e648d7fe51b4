// The one base of the product wizards' pages (book, calendar, cards): the
// document, the page's look (grey client area, header band with the logo,
// blue texts, info boxes and lines), the sheet caption and the leave question.
// What differs between the wizards is the header each page is given.
#pragma once
#include "platform/TextKeys.h"
#include "wizards/WizardSheet.h"

#include <QColor>
#include <QFont>
#include <QLine>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class CDrelmoDoc;

class QPainter;

namespace qb::wizard {
// The wizards' page colours: client area, header band, texts, frames and lines, info boxes.
inline const QColor kPageClient(233, 233, 233), kPageBand(214, 214, 214), kPageText(0, 85, 160),
    kPageFrame(132, 165, 206), kPageInfo(193, 210, 230);

// The layout thumbnails of the book and calendar wizards are 110 x 128 pixels
// for the whole page. One frame of a layout (left, top, width and height in
// percent, angle in degrees) is filled there, turned about its centre, with
// word written across it (none when empty).
QRectF LayoutThumbnailRect(float left, float top, float width, float height);
void DrawLayoutThumbnailFrame(QPainter &p, float left, float top, float width, float height, float angle,
                              const QColor &fill, const QString &word, const QColor &wordColour);
} // namespace qb::wizard

class CProductWizardPage : public CWizardPage {
    Q_OBJECT
public:
    enum class Font { Title, Caption, Body, Info };
    // The welcome line and the introduction painted in the header band.
    struct Header {
        std::optional<TextKey> welcome, intro;
        bool italicTitle = true;
        int titleWidth = 455, introWidth = 455;
    };

    CProductWizardPage(CDrelmoDoc *doc, std::optional<TextKey> caption, Header header);
    CDrelmoDoc &Doc() const { return *m_pDoc; }
    // The page's caption, when it has one, is the sheet's title.
    QString Title() const override;
    // The plain leave question: yes lets the sheet close.
    bool OnQueryCancel() override;
    static QFont PageFont(Font kind);

protected:
    void paintEvent(QPaintEvent *event) override;
    // A text drawn by the page's background painting.
    void AddText(const QString &text, QRect r, Font font, int flags);
    // Info boxes (light blue, blue border) and 2-pixel lines painted under the texts.
    void AddBox(QRect r) { m_boxes.push_back(r); }
    void AddLine(QLine l) { m_lines.push_back(l); }
    // The leave question with another text (the CC formats' start-over).
    bool AskLeave(TextKey question) const;

    CDrelmoDoc *m_pDoc;
    std::optional<TextKey> m_caption;
    Header m_header;
    struct Painted {
        QString text;
        QRect rect;
        Font font;
        int flags;
    };
    std::vector<Painted> m_texts;
    std::vector<QRect> m_boxes;
    std::vector<QLine> m_lines;
};
