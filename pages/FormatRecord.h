// One product format of the catalogue: page and cover sizes in page units
// (1/300 inch), the allowed page counts, fold, double-page flag, the spine
// widths of the cover's back text and the two thumbnail files. The document
// holds a fixed table of them, filled from the product's formats file; the
// format code links a format to its article, its designs and its calendar
// default layout, the format number to its layouts.
#pragma once
#include <QRect>
#include <QRectF>
#include <QString>

#include <algorithm>

struct FormatRecord {
    static constexpr int kBackTexts = 20;
    // A back-text position that never applies: the book has fewer pages.
    static constexpr int kNoBackText = 1000;
    // No page is larger than this many page units (85 metres); a size beyond it
    // is a damaged catalogue or project file, and sums of such sizes stay in an int.
    static constexpr int kMaxPageUnits = 1000000;

    QString m_strName;
    QString m_strCode;
    int m_nIdNr = 0;
    int m_nMinPages = 0;
    int m_nMaxPages = 0;
    int m_nPageStep = 0;
    int m_nPageBleed = 0;
    int m_nPageEdges = 0;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    int m_nCoverWidth = 0;
    int m_nCoverHeight = 0;
    int m_nCoverBleed = 0;
    // Pairs of (inner-page threshold, spine width); the last pair whose
    // threshold the book reaches gives the spine width.
    int m_backTextX[kBackTexts] = {};
    int m_backTextY[kBackTexts] = {};
    QString m_strThumbnail;
    QString m_strThumbnailB;
    int m_nFolding = 0; // 0 none, 1 vertical, 2 horizontal
    unsigned char m_bDoublePage = 0;

    // The width of the spine, in the middle of the cover, of a book of
    // pageSlots page slots (cover included): the last pair whose threshold
    // its inner pages reach.
    int SpineWidth(int pageSlots) const
    {
        int width = 0;
        for (int k = 0; k < kBackTexts; ++k)
            if (m_backTextX[k] <= 2 * pageSlots - 2)
                width = m_backTextY[k];
        return width;
    }

    // A calendar's wire binding along its top edge: a row of holes punched
    // at kWireHoleTop, and on the wall calendars a hanger notch below the
    // top cut line. The year planners ("KP" and a number) are posters and
    // hang without either; the register calendar "KPH" has both, as a wall
    // calendar; the desk calendars ("KT") stand and have no notch.
    static constexpr int kWireHoleTop = 70;
    static constexpr int kWireHoleDiameter = 46;
    static constexpr int kHangerNotchDiameter = 236;
    bool IsYearPlanner() const
    {
        return m_strCode.size() > 2 && m_strCode.startsWith(QLatin1String("KP")) && m_strCode.at(2).isDigit();
    }
    bool HasWireHoles() const { return !IsYearPlanner(); }
    bool HasHangerNotch() const { return HasWireHoles() && !m_strCode.contains(QLatin1String("KT")); }
    // How far down from the page's top edge the binding punches through the
    // page: nothing printed above it is seen whole. 0 without a binding.
    int BindingDepth() const
    {
        int depth = HasWireHoles() ? kWireHoleTop + kWireHoleDiameter : 0;
        if (HasHangerNotch())
            depth = depth > m_nPageBleed + kHangerNotchDiameter / 2 ? depth : m_nPageBleed + kHangerNotchDiameter / 2;
        return depth;
    }
    // Where a calendar page's print may begin: half a hole below the
    // binding (what touches the holes or the notch looks punched); 0 without
    // a binding.
    int PrintClearLine() const { return BindingDepth() > 0 ? BindingDepth() + kWireHoleDiameter / 2 : 0; }
    // A calendar sheet of w x h is cut at its bleed on every side: what lies
    // outside this rectangle (the hatched margin of the page view and the
    // preview) is cut off.
    QRect CalendarCutRect(int w, int h) const
    {
        const int b = std::clamp(m_nPageBleed, 0, std::max(0, std::min(w, h) / 2));
        return QRect(b, b, w - 2 * b, h - 2 * b);
    }
    // Where everything a calendar sheet prints must lie to be seen whole:
    // inside the cut line and below the binding's clear line.
    QRectF CalendarPrintArea(int w, int h) const
    {
        const QRectF cut(CalendarCutRect(w, h));
        const qreal top = std::min(std::max<qreal>(cut.top(), PrintClearLine()), cut.bottom());
        return QRectF(QPointF(cut.left(), top), cut.bottomRight());
    }
};
