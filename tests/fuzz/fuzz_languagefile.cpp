// Fuzz target for the language-file reader: every input is a language's
// quenbrook.lng, scanned and loaded as the designer loads its texts. Build with
// -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_languagefile -max_total_time=600 -rss_limit_mb=512 CORPUS/
#include "platform/IniFile.h"
#include "platform/LanguageTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString file = [] {
        QDir(dir.path()).mkpath(QStringLiteral("res/Fuzz"));
        return dir.filePath(QStringLiteral("res/Fuzz/quenbrook.lng"));
    }();
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();

    const QString folder = dir.filePath(QStringLiteral("res"));
    CLanguageTexts texts(reinterpret_cast<const char16_t *>(folder.utf16()), u"*.lng");
    texts.LanguageName(0);
    texts.LanguageID(0);
    texts.Load(0);
    for (int k = 0; k < kTextKeyCount; ++k)
        texts.Text(static_cast<TextKey>(k));
    return 0;
}
