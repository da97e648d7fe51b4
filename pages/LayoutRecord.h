// Catalogue records of page layouts: where a layout puts its picture frames,
// its text frames and, on calendar pages, the captions, the day grid and the
// notes ("tab") area. Positions and sizes are percent of the page (or spread)
// width and height, angles degrees. The calendar values are stored as the file
// writes them; the calendar grid gives them their meaning.
#pragma once
#include <QString>
#include <array>
#include <cstdint>

// Left, top, width, height in percent.
struct PercentRect {
    float fLeft = 0;
    float fTop = 0;
    float fWidth = 0;
    float fHeight = 0;
    friend bool operator==(const PercentRect &, const PercentRect &) = default;
};

struct PictureFrameRecord {
    float m_fLeft = 0;
    float m_fTop = 0;
    float m_fWidth = 0;
    float m_fHeight = 0;
    float m_fAngle = 0;
    friend bool operator==(const PictureFrameRecord &, const PictureFrameRecord &) = default;
};

struct TextFrameRecord {
    float m_fLeft = 0;
    float m_fTop = 0;
    float m_fWidth = 0;
    float m_fHeight = 0;
    float m_fAngle = 0;
    QString m_strFont = QStringLiteral("Arial");
    std::int32_t m_nAlignment = 0;
    friend bool operator==(const TextFrameRecord &, const TextFrameRecord &) = default;
};

struct LayoutRecord {
    static constexpr int kFrames = 20;

    QString m_strFile; // name with extension, no folder
    std::int32_t m_nImageCount = 0;
    QString m_strProductIds; // format numbers as written ("11;12")
    std::uint8_t m_bSinglePage = 0;
    std::array<PictureFrameRecord, kFrames> m_imageFrames{};
    std::array<TextFrameRecord, kFrames> m_textFrames{};
    PercentRect m_rcYear;
    std::uint8_t m_bYearVertical = 0;
    std::int32_t m_nYearAlign = 0; // 1 left, 2 middle, 3 right, 0 none
    PercentRect m_rcMonth;
    std::uint8_t m_bMonthVertical = 0;
    std::int32_t m_nMonthAlign = 0;
    std::int32_t m_nCalSplit = 0;
    std::int32_t m_nCalLines = 0;
    PercentRect m_rcCal;
    std::int32_t m_nWeekdayPos = 0; // 1 top, 2 bottom, 3 left, 4 right, 0 none
    std::int32_t m_nWeekNrPos = 0;
    std::int32_t m_nCalAlign = 0;  // 1 left, 2 middle, 3 right
    std::int32_t m_nCalVAlign = 0; // 1 top, 2 middle, 3 bottom
    std::int32_t m_nCalFrame = 0;
    std::int32_t m_nTabSplit = 0;
    std::int32_t m_nTabLines = 0;
    PercentRect m_rcTab;
    std::int32_t m_nTabFrame = 0;

    // Whether the layout is made for the format with that number: the number
    // is written in its list of format numbers ("11;12" is taken for 1, 2,
    // 11 and 12, as the shop's catalogues have always been read).
    bool ServesFormat(int formatIdNr) const { return m_strProductIds.contains(QString::number(formatIdNr)); }

    friend bool operator==(const LayoutRecord &, const LayoutRecord &) = default;
};
