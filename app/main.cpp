// The designer's entry point. Until the main window lands this shows a bare
// frame titled from the chosen language's texts.
#include "app/LanguageTexts.h"
#include "platform/DataFolder.h"

#include <QApplication>
#include <QMainWindow>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString res = qb::dataPath(QStringLiteral("res"));
    auto texts = std::make_unique<CLanguageTexts>(reinterpret_cast<const char16_t *>(res.utf16()), u"*.lng");
    texts->Load(texts->GetLanguageCount() > 0 ? 0 : -1);
    QMainWindow win;
    win.setWindowTitle(QStringLiteral("quenbrook"));
    win.resize(1024, 700);
    win.show();
    return app.exec();
}
