// Builds the project document as the designer does at start-up, without a
// window: a GUI application on the offscreen platform (fonts, images), message
// boxes printed to stderr as "message: TEXT" and answered with their first button.
#pragma once
#include "document/DrelmoDoc.h"

#include <QGuiApplication>
#include <QStringList>
#include <memory>

class DocSession {
public:
    // widgets: a QApplication, for commands that build widgets (the page view).
    explicit DocSession(bool widgets = false);
    // Null when the designer would end at start-up (it says why on stderr).
    std::unique_ptr<CDrelmoDoc> makeDocument(const QStringList &designerArgs);

private:
    std::unique_ptr<QGuiApplication> m_app;
};
