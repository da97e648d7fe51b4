/*
 * Takes a project document through a fixed order of steps: command line, constructor, start check,
 * new-project reset, rest of the start, then the project file if one is named. openProject and
 * newProject both get their document from makeDocument and stop when it returns null. A session
 * owns the application it created, so its documents must go before it does.
 */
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

std::unique_ptr<CDrelmoDoc> DocSession::openProject(const std::string &path, Previews previews)
{
    const QString p = QString::fromLocal8Bit(path.c_str());
    auto doc = makeDocument({p});
    if (!doc)
        return nullptr;
    // Set before OnOpenDocument, so that the choice holds from the first picture on.
    doc->m_bKeepPreviews = previews == Previews::Kept;
    doc->m_bOpenedFromCommandLine = true;
    doc->OnNewDocument();
    doc->CompleteStartUp();
    if (!doc->OnOpenDocument(p)) {
        qbError(m_command, "cannot open %s", path.c_str());
        return nullptr;
    }
    // The previews come from every core; the commands work on the whole project.
    doc->FinishPictureLoading();
    doc->m_bWarnings = false;
    return doc;
}

std::unique_ptr<CDrelmoDoc> DocSession::newProject(const QString &productSwitch)
{
    auto doc = makeDocument({productSwitch});
    if (!doc)
        return nullptr;
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = false;
    return doc;
}

int DocSession::formatWithCode(const CDrelmoDoc &doc, const QString &code)
{
    // A record without a name is passed over even when its code matches; of several matches the
    // first wins.
    for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
        if (!doc.m_formats[i].m_strName.isEmpty() && doc.m_formats[i].m_strCode == code)
            return i;
    return -1;
}
