// Linked into the tests that start the embedded browser. They load the
// browser module of this build, which lies beside the designer, not them; and
// as the designer's main() does, they let the browser share the drawing
// contexts before their application object is made (the module comes later).
#include "order/shopweb/WarenkorbView.h"

#include <QCoreApplication>

namespace {
const bool kBrowserModuleNamed = [] {
    CWarenkorbView::SetModuleOverride(QStringLiteral(QB_SHOPBROWSER));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

// The browser engine is a prebuilt library: under AddressSanitizer its own
// sized deletes and the allocations it keeps until exit would fail every such
// test, so those are left out of the verdict; errors and leaks in our code
// still count.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n";
}
