#include "DocSession.h"

#include "Command.h"

DocSession::DocSession(const char *command, bool widgets) : m_command(command), m_app(qbGuiApp(widgets)) {}

std::unique_ptr<CDrelmoDoc> DocSession::makeDocument(const QStringList &designerArgs)
{
    CDrelmoDoc::SetCommandLine(designerArgs);
    auto doc = std::make_unique<CDrelmoDoc>();
    if (!doc->IsStartable()) {
        qbError(m_command, "the designer would end here");
        return nullptr;
    }
    return doc;
}
