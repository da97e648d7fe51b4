#include "DocSession.h"

#include "platform/MessageBox.h"

#ifdef HAVE_QB_VIEW
#include <QApplication>
#endif

#include <cstdio>

DocSession::DocSession(bool widgets)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qbtool";
    static char *argv[] = {name, nullptr};
#ifdef HAVE_QB_VIEW
    if (widgets)
        m_app = std::make_unique<QApplication>(argc, argv);
    else
#endif
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    qb::setMessageHandler([](const qb::MsgRequest &r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::Yes
                                                                                             : qb::MsgResult::Ok;
    });
}

std::unique_ptr<CDrelmoDoc> DocSession::makeDocument(const QStringList &designerArgs)
{
    CDrelmoDoc::SetCommandLine(designerArgs);
    auto doc = std::make_unique<CDrelmoDoc>();
    if (!doc->IsStartable()) {
        std::fprintf(stderr, "qbtool: the designer would end here\n");
        return nullptr;
    }
    return doc;
}
