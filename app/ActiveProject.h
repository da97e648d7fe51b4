// What the designer's windows need of the active project without knowing the
// document class: its language texts, its warnings flag (`m_bWarnings`) and the
// main window. The main window installs the document's objects at creation;
// tests install their own. Used on the user-interface thread only.
#pragma once

class CLanguageTexts;
class QWidget;

namespace qb {

// The active document's texts; the built-in texts while none is installed.
const CLanguageTexts &activeTexts();
void setActiveTexts(const CLanguageTexts *texts);

// The active document's flag "show the suppressible warnings"; while none is
// installed, a flag of its own that starts switched on.
bool &activeWarningsFlag();
void setActiveWarningsFlag(bool *flag);

// The designer's main window, or null before it exists.
QWidget *mainWindow();
void setMainWindow(QWidget *window);

} // namespace qb
