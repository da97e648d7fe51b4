// Fuzz target for the project-file reader: every input is opened as a project of
// each product. Build with -DQB_FUZZ=ON and clang; run e.g.
//   QUENBROOK_HOME=data build-fuzz/tests/fuzz/fuzz_projectfile -max_total_time=600 CORPUS/
#include "document/DrelmoDoc.h"
#include "platform/DataFolder.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QFile>
#include <cstdint>
#include <memory>

namespace {

// Members are destroyed in reverse order, so the documents go first, then the folder, and the
// application last.
struct Session {
    Session()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv, so they are static and outlive this
        // constructor.
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        // Answers each request with Ok, so no message waits for a user.
        qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
        const char *switches[] = {"/buch", "/kalender", "/poster", "/karte"};
        for (int i = 0; i < 4; ++i) {
            // Set on the class before docs[i] is created; the index also pairs it with ext[i]
            // below, so 0 is /buch with .qgb.
            CDrelmoDoc::SetCommandLine({QLatin1String(switches[i])});
            docs[i] = std::make_unique<CDrelmoDoc>();
            docs[i]->OnNewDocument();
        }
    }
    std::unique_ptr<QGuiApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<CDrelmoDoc> docs[4];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and kept, so the same four documents open input after input.
    static Session session;
    static const char *const ext[] = {".qgb", ".qka", ".pos", ".qkr"};
    for (int i = 0; i < 4; ++i) {
        const QString path = session.dir.filePath(QStringLiteral("in") + QLatin1String(ext[i]));
        QFile f(path);
        // WriteOnly truncates, so a shorter input keeps no tail of the last one.
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
        // Flushes the buffered bytes before the document opens the path.
        f.close();
        session.docs[i]->OnOpenDocument(path);
    }
    return 0;
}
