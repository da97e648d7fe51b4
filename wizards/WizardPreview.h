// The calendar wizard's preview of its first calendar page: title, weekday
// row, days, table lines and week numbers of page 1 in their colours, scaled
// into a square of 450 pixels. It only draws: page 1's grid is rebuilt for
// each paint and the drawing transforms copies of its paths.
#pragma once
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QTransform>

class CDrelmoDoc;
class CPictureObjList;

namespace qb::wizard {
// The mapping of page units into the 450-pixel square for the calendar areas
// of the page; false when the areas have no extent (nothing is drawn then).
bool CalendarPreviewTransform(const CPictureObjList &page, QTransform &out);
// The preview of the page's calendar grid as it is painted.
QImage RenderCalendarPreview(CPictureObjList &page);
// A magnifying glass for a preview button, drawn: no font has to carry a
// glyph for it.
QIcon PreviewIcon();
} // namespace qb::wizard

class CAssVorschau : public QDialog {
    Q_OBJECT
public:
    explicit CAssVorschau(CDrelmoDoc *doc, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CDrelmoDoc *m_pDoc;
};
