/*
 * Fills a combo box with font families and paints each row through its own item delegate. The
 * delegate asks the combo for style and height whenever it measures or paints, so a changed
 * setting needs no new delegate. The setters store a value and, on request, refill the list, which
 * puts the selection back on the first entry.
 */
#include "view/FontPreviewCombo.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class PreviewDelegate : public QStyledItemDelegate {
public:
    PreviewDelegate(CFontPreviewCombo *combo, const QString &sample)
        : QStyledItemDelegate(combo), m_combo(combo), m_sample(sample)
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString face = index.data().toString();
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        const QColor textColour = selected ? option.palette.highlightedText().color() : option.palette.text().color();
        QFont preview(face);
        preview.setPixelSize(m_combo->GetFontHeight());
        QRect r = option.rect.adjusted(2, 0, 0, 0);
        // Draws one piece and moves the left edge of r past it, so a second call continues on the
        // same line: from left edge 2, a text 50 pixels wide puts the next piece at 56.
        auto drawIn = [&](const QFont &f, const QString &text) {
            p->setFont(f);
            p->setPen(textColour);
            p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
            r.setLeft(r.left() + QFontMetrics(f).horizontalAdvance(text) + 4);
        };
        switch (m_combo->GetPreviewStyle()) {
        case CFontPreviewCombo::PreviewFaceName: drawIn(preview, face); break;
        case CFontPreviewCombo::PreviewPlainName: drawIn(option.font, face); break;
        case CFontPreviewCombo::PreviewNameAndSample: drawIn(option.font, face); drawIn(preview, m_sample); break;
        case CFontPreviewCombo::PreviewSampleAndName: drawIn(preview, m_sample); drawIn(option.font, face); break;
        // The style is a plain int, so PreviewSample and any value outside the enum end here.
        default: drawIn(preview, m_sample); break;
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A preview height of 16 needs a row of at least 20 pixels; the base class may ask for
        // more.
        s.setHeight(qMax(s.height(), m_combo->GetFontHeight() + 4));
        return s;
    }

private:
    CFontPreviewCombo *m_combo;
    QString m_sample;
};

} // namespace

CFontPreviewCombo::CFontPreviewCombo(QWidget *parent) : QComboBox(parent)
{
    // The delegate keeps its own copy of the sample and is deleted with the combo, its QObject
    // parent.
    setItemDelegate(new PreviewDelegate(this, m_strSample));
    FillFontList();
}

QStringList CFontPreviewCombo::ListedFamilies()
{
    QStringList out;
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isScalable(family) && !family.startsWith(QLatin1Char('@')))
            out << family;
    out.sort(Qt::CaseInsensitive);
    return out;
}

void CFontPreviewCombo::FillFontList()
{
    clear();
    addItems(ListedFamilies());
    setCurrentIndex(count() > 0 ? 0 : -1);
}

void CFontPreviewCombo::SetPreviewStyle(int style, bool refill)
{
    if (style == m_nPreviewStyle)
        return;
    m_nPreviewStyle = style;
    if (refill)
        FillFontList();
}

void CFontPreviewCombo::SetFontHeight(int height, bool refill)
{
    if (height == m_nFontHeight)
        return;
    m_nFontHeight = height;
    if (refill)
        FillFontList();
}

// The match ignores case because MatchCaseSensitive is not given. With an empty list the index
// becomes -1.
void CFontPreviewCombo::SelectFace(const QString &face)
{
    const int i = findText(face, Qt::MatchStartsWith);
    setCurrentIndex(i >= 0 ? i : (count() > 0 ? 0 : -1));
}
