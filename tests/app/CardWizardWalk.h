// The card wizard walked on from its design page, for the tests that read
// what its layout page shows.
#pragma once
#include "WizardWindows.h"

#include "wizards/CardWizard.h"

namespace qbtest {

// Next to the names page and on to the layout page, which is then laid out
// (grabbed) so that its frames have their places.
inline void toCardLayoutPage(CAssisten_Kart &sheet)
{
    clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kNamesPage);
    clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
    sheet.LayoutPage()->grab();
}

} // namespace qbtest
