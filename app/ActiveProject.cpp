/*
 * Answers which texts, warnings flag and main window apply at the moment of the call. Texts and
 * flag are looked up afresh each time, so a change of active document takes effect at once.
 * Installed pointers are borrowed: whoever sets one must reset it to null before its target goes.
 */
#include "app/ActiveProject.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace qb {

namespace {
const CLanguageTexts *s_texts = nullptr;
bool s_ownWarnings = true;
bool *s_warnings = nullptr;
// Turns null by itself when the window is destroyed, so mainWindow() cannot return a dangling
// pointer.
QPointer<QWidget> s_mainWindow;

const CLanguageTexts &builtinTexts()
{
    static const std::unique_ptr<CLanguageTexts> table = [] {
        auto t = std::make_unique<CLanguageTexts>(nullptr, nullptr); // no folder: nothing scanned
        t->SetDefaults();
        return t;
    }();
    return *table;
}
} // namespace

const CLanguageTexts &activeTexts()
{
    if (s_texts)
        return *s_texts;
    if (const CDrelmoDoc *doc = activeDocument(); doc && doc->m_pTexts)
        return *doc->m_pTexts;
    return builtinTexts();
}
void setActiveTexts(const CLanguageTexts *texts) { s_texts = texts; }

bool &activeWarningsFlag()
{
    if (s_warnings)
        return *s_warnings;
    // A reference to the document's own field: writing through it changes the document.
    if (CDrelmoDoc *doc = activeDocument())
        return doc->m_bWarnings;
    return s_ownWarnings;
}
void setActiveWarningsFlag(bool *flag) { s_warnings = flag; }

QWidget *mainWindow() { return s_mainWindow.data(); }
void setMainWindow(QWidget *window) { s_mainWindow = window; }

QWidget *ownerForPassingWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return s_mainWindow.data();
}

} // namespace qb
