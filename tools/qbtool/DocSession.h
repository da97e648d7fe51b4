// Builds the project document as the designer does at start-up, without a
// window, in the GUI application of GuiApp.h.
#pragma once
#include "GuiApp.h"
#include "document/DrelmoDoc.h"

#include <QStringList>
#include <memory>

class DocSession {
public:
    // command: the qbtool command, for its error lines; widgets: a QApplication,
    // for commands that build widgets (the page view).
    explicit DocSession(const char *command, bool widgets = false);
    // Null when the designer would end at start-up (it says why on stderr).
    std::unique_ptr<CDrelmoDoc> makeDocument(const QStringList &designerArgs);
    // The project opened as the designer opens one named on its command line,
    // with its layouts and designs loaded, and no question left waiting for an
    // answer; null after saying why. Commands that only write output (a PDF, an
    // order) open it without previews: every picture is still checked as the
    // designer checks it, but none of them is kept at preview size.
    enum class Previews { Kept, NotKept };
    std::unique_ptr<CDrelmoDoc> openProject(const std::string &path, Previews previews = Previews::Kept);
    // A new project of the product behind the designer switch ("/buch",
    // "/kalender", "/karte", "/poster") as the designer starts one, warnings
    // off; null after saying why.
    std::unique_ptr<CDrelmoDoc> newProject(const QString &productSwitch);
    // The index of the catalogue's format with this code; -1 when none has it.
    static int formatWithCode(const CDrelmoDoc &doc, const QString &code);

private:
    const char *m_command;
    std::unique_ptr<QGuiApplication> m_app;
};
