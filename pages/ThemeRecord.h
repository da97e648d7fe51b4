// A design (theme) of a product: background pictures per format for the cover
// and the left and right pages, picture and text frames, and for scrapbooks,
// scrap-posters and cards a list of page layouts. File lists hold full paths or
// "keine" for none; rectangles are stored as the file writes them.
#pragma once
#include "pages/LayoutRecord.h"

#include <QString>
#include <array>
#include <cstdint>

struct ThemeRecord {
    static constexpr int kEntries = 70;
    using FileList = std::array<QString, kEntries>;
    using Rect5 = std::array<std::int32_t, 5>; // left, top, width, height, angle

    QString m_strFile; // name with extension, no folder
    QString m_strCategory; // "scrapbook" and "scrap-poster" change how the file is read
    QString m_strName;
    FileList m_coverFiles;
    Rect5 m_coverRect{};
    FileList m_pageFiles;
    Rect5 m_pageLeftRect{};
    FileList m_pageRightFiles;
    Rect5 m_pageRightRect{};
    std::array<PictureFrameRecord, kEntries> m_picItems{};
    std::array<TextFrameRecord, kEntries> m_textItems{};
    FileList m_pageLayouts;

    friend bool operator==(const ThemeRecord &, const ThemeRecord &) = default;
};
