/*
 * Queries the program's language tables from the command line: the languages found in a folder,
 * one text of one language, or the known text keys. The first two open a table over the given
 * folder; the text query must also load a language by its index before it can fetch anything. The
 * key listing reads the compiled-in array alone and needs no folder.
 */
#include "Command.h"

#include "platform/IniFile.h"
#include "platform/LanguageTexts.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>

static std::unique_ptr<CLanguageTexts> openTable(const std::string &resDir)
{
    const QString folder = QString::fromLocal8Bit(resDir.c_str());
    // utf16() points into folder's own storage, so folder has to stay alive across the constructor
    // call. The cast only changes the type, both units being 16 bits wide.
    return std::make_unique<CLanguageTexts>(reinterpret_cast<const char16_t *>(folder.utf16()), u"*.lng");
}

static void printLine(const QString &s) { std::printf("%s\n", s.toUtf8().constData()); }

static QbCommand cmdLang(
    "lang", "lang list RESDIR | lang text RESDIR INDEX KEY | lang keys",
    [](const QbArgs &a) {
        if (a.size() == 2 && a[0] == "list") {
            auto t = openTable(a[1]);
            for (int i = 0; i < t->GetLanguageCount(); ++i)
                printLine(QStringLiteral("%1\t%2\t%3\t%4")
                              .arg(i)
                              .arg(t->LanguageFolder(i), t->LanguageName(i), t->LanguageID(i)));
            return 0;
        }
        if (a.size() == 4 && a[0] == "text") {
            // The position in kTextKeys doubles as the TextKey value, which is why the cast
            // further down works; the array and the enum must keep the same order.
            int key = -1;
            for (int k = 0; k < kTextKeyCount; ++k)
                if (a[3] == kTextKeys[k].key)
                    key = k;
            if (key < 0) {
                return qbRefuse("lang", "unknown key '%s'", a[3].c_str());
            }
            bool ok = false;
            // toInt returns 0 for text that is no number, so ok is what tells a real index 0 from
            // a bad argument.
            const int index = QString::fromStdString(a[2]).toInt(&ok);
            if (!ok)
                return qbUsage("lang");
            auto t = openTable(a[1]);
            if (!t->Load(index)) {
                std::fprintf(stderr, "qbtool lang: cannot read the language file of language %d (missing, unreadable "
                                     "or larger than %lld bytes)\n",
                             index, static_cast<long long>(qb::IniFile::kMaxFileBytes));
                return 1;
            }
            printLine(t->Text(static_cast<TextKey>(key)));
            return 0;
        }
        if (a.size() == 1 && a[0] == "keys") {
            for (const TextKeyInfo &k : kTextKeys)
                std::printf("%s\t%s\t%d\n", k.section, k.key, k.capacity);
            return 0;
        }
        return qbUsage("lang");
    });
