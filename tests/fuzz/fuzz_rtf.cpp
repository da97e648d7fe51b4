// Fuzz target for the RTF reader: every input is a template as the confirmation,
// terms and info dialogs read it, into plain text and into a text document.
// Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_rtf -max_total_time=600 -rss_limit_mb=1024 CORPUS/
#include "platform/RtfReader.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_rtf";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    qb::RtfReader::toPlainText(bytes);
    QTextDocument doc;
    qb::RtfReader::toDocument(bytes, doc);
    return 0;
}
