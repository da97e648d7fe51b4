#include "app/ActiveProject.h"

#include "app/LanguageTexts.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace qb {

namespace {
const CLanguageTexts *s_texts = nullptr;
bool s_ownWarnings = true;
bool *s_warnings = nullptr;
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

const CLanguageTexts &activeTexts() { return s_texts ? *s_texts : builtinTexts(); }
void setActiveTexts(const CLanguageTexts *texts) { s_texts = texts; }

bool &activeWarningsFlag() { return s_warnings ? *s_warnings : s_ownWarnings; }
void setActiveWarningsFlag(bool *flag) { s_warnings = flag; }

QWidget *mainWindow() { return s_mainWindow.data(); }
void setMainWindow(QWidget *window) { s_mainWindow = window; }

} // namespace qb
