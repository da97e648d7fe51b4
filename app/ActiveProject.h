// What the designer's windows need of the active project: its language texts,
// its warnings flag (`m_bWarnings`) and the main window. Both come from the
// active document unless a caller installed others (tests do); without either,
// built-in texts and a flag of its own. Used on the user-interface thread only.
#pragma once

class CLanguageTexts;
class QWidget;

namespace qb {

// The installed texts, else the active document's, else the built-in texts.
const CLanguageTexts &activeTexts();
void setActiveTexts(const CLanguageTexts *texts);

// The flag "show the suppressible warnings": the installed one, else the active
// document's, else a flag of its own that starts switched on.
bool &activeWarningsFlag();
void setActiveWarningsFlag(bool *flag);

// The designer's main window, or null before it exists.
QWidget *mainWindow();
// The window a window of passing work (a progress window) belongs to when its
// caller names none: the modal window up (a wizard, a dialog), else the main
// window. The window system lets a window under a modal one be clicked only
// when it belongs to that one.
QWidget *ownerForPassingWindow();
void setMainWindow(QWidget *window);

} // namespace qb
