// The calendar pages of a project as a whole: rebuilding every page's grid and
// the ruled register pages of the "KPH" format.
#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <iterator>

namespace {

constexpr int kFirstRegisterPage = 13;

// Left and right caption of the register pages 13 to 21.
const TextKey kRegisterCaptions[][2] = {
    {TextKey::MainTextKal2, TextKey::MainTextKal3},   {TextKey::MainTextKal4, TextKey::MainTextKal5},
    {TextKey::MainTextKal6, TextKey::MainTextKal7},   {TextKey::MainTextKal8, TextKey::MainTextKal9},
    {TextKey::MainTextKal10, TextKey::MainTextKal11}, {TextKey::MainTextKal12, TextKey::MainTextKal13},
    {TextKey::MainTextKal1, TextKey::MainTextKal1},   {TextKey::MainTextKal1, TextKey::MainTextKal1},
    {TextKey::MainTextKal1, TextKey::MainTextKal1},
};

} // namespace

void CDrelmoDoc::SetRegisterCaptions(int pageWidth, int pageHeight)
{
    for (int page = kFirstRegisterPage; page < kFirstRegisterPage + int(std::size(kRegisterCaptions)); ++page)
        SetRegisterCaption(page, pageWidth, pageHeight);
}

void CDrelmoDoc::SetRegisterCaption(int page, int pageWidth, int pageHeight)
{
    const int row = page - kFirstRegisterPage;
    if (row < 0 || row >= int(std::size(kRegisterCaptions)) || page >= int(m_pages.size()))
        return;
    m_pages[page]->SetPageCaptions(pageWidth, pageHeight, m_pTexts->Text(kRegisterCaptions[row][0]),
                                   m_pTexts->Text(kRegisterCaptions[row][1]));
}

bool CDrelmoDoc::RebuildCalendarPages()
{
    // Other products' pages carry the page's default month code, not a calendar.
    if (m_nProductType != ProductCalendar)
        return true;
    for (int i = 0; i < kCalendarSlots && i < int(m_pages.size()); ++i)
        m_pages[i]->BuildCalendarGrid(&m_holidayDates);
    if (m_nFormat >= 0 && m_nFormat < kFormats && m_formats[m_nFormat].m_strCode == QLatin1String("KPH")) {
        // The register pages have the size of page 1, not of the larger cover.
        const int current = m_nCurrentPage;
        m_nCurrentPage = 1;
        SetPageSize();
        SetRegisterCaptions(m_nPageWidth, m_nPageHeight);
        m_nCurrentPage = current;
        SetPageSize();
    }
    if (Ui().refreshLayoutPane)
        Ui().refreshLayoutPane();
    NotifyPagesRebuilt();
    return true;
}
