// The calendar generator: fills a new calendar from the wizard's choices (cover
// pictures and texts, design or colour, layout, pictures) and dates its pages
// with the document's one dating rule. It needs no widget: the wizard's last
// page and the command-line tool both call it. User-interface thread only;
// progress and questions go through the platform layer.
#pragma once
#include "document/Colorref.h"
#include "platform/ImageLoader.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>

class CDrelmoDoc;

namespace qb::wizard {

constexpr int kCoverSlots = 10;

struct CalendarCover {
    std::array<QString, kCoverSlots> pictures;
    std::array<QString, kCoverSlots> texts;
    std::array<QString, kCoverSlots> fonts;
    std::array<COLORREF, kCoverSlots> colours{};
};

struct CalendarGeneratorInput {
    CalendarCover cover;
    QString designFile;            // the design's cover picture; empty: plain colour
    COLORREF background = 0xFFFFFF;
    int pageCount = 0;             // the picture page's count: 0 a one-page calendar
    int picturesPerPage = 1;
    int layoutPosition = 0;        // among the chosen format's layouts
    QStringList pictures;          // full paths, in order
    // The wizard's last page shows the quality report; the fill after Finish does not.
    bool askReport = true;
    // The editor or the preview follows at once (the wizard's "Bearbeiten"
    // and "Vorschau"): each photo's header is read here, which is all the
    // pages' layout needs, and the previews are left pending for
    // CDrelmoDoc::LoadPendingPreviews. Off, every photo not yet found sound
    // (CPictureObj::FoundSound) is decoded before the generator returns; the
    // others are read so too, their previews left pending.
    bool previewsLater = false;
};

enum class CalendarGenerated {
    Done,      // the calendar stands
    Cancelled, // cancelled in the progress window: the calendar was reset
    Declined,  // the quality report was answered with Cancel: reset, back to the cover page
    Refused,   // the format offers no layout: nothing was changed
    // A photo of the list cannot be used (see GenerateCalendar's verdicts):
    // the calendar was reset, for the caller to take the photo out of the
    // list and make it again with the next ones moved up.
    PicturesRefused,
};

struct CalendarReport {
    bool warnings = false;
    QString text;
};

// The cover text size: the ladder value one step below the largest that fits
// the slot, tried from 400 down; the search ends at the ladder's smallest value.
// fits(size) lays the text out at a ladder value and says whether it fits.
template <class Fits> int CoverTextLadderSize(Fits fits);
constexpr std::array<int, 26> kCoverFontLadder = {20,  22,  24,  26,  28,  36,  40,  50,  60,  70,  80,  90,  100,
                                                  120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 350, 400, 450};

// One report line, as the book's quality report writes it (QualityReportRow).
QString CalendarReportLine(const QString &path, int page, const QString &text);

// Fills the document. The caller sets m_bWizardFinished first; Cancelled and
// Declined clear it again. The report's question comes through qb::showWarning.
// With `verdicts`, the photos of the list are judged as they are decoded
// (with previewsLater, only a header that does not read is a verdict here)
// instead of each being told in a box of its own: their verdicts land there,
// those not sound are told in one box when the pages stand, and one that
// cannot be used at all ends with PicturesRefused.
CalendarGenerated GenerateCalendar(CDrelmoDoc &doc, const CalendarGeneratorInput &in, CalendarReport *report = nullptr,
                                   qb::PictureVerdicts *verdicts = nullptr);

// Back to a new calendar with the wizard's format, design, page count, page
// size and start kept.
void ResetCalendarKeepingChoices(CDrelmoDoc &doc);

template <class Fits> int CoverTextLadderSize(Fits fits)
{
    int index = 24;
    while (index > 0 && !fits(kCoverFontLadder[size_t(index)]))
        --index;
    return kCoverFontLadder[size_t(std::max(0, index - 1))];
}

} // namespace qb::wizard
