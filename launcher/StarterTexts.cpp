/*
 * Keeps a table of texts that starts from built-in German and is overlaid with the values of one
 * ini file. The constructor sets the defaults and scans the folder once into two parallel lists,
 * so an index below GetLanguageCount means the same language in Load, GetLanguageFolder and
 * GetLanguageID. Load goes back to the defaults before it reads, so nothing of a formerly loaded
 * language remains. GetLanguageID reads its file by itself and leaves the loaded texts alone.
 */
#include "launcher/StarterTexts.h"

#include "platform/DirList.h"
#include "platform/IniFile.h"

namespace {

// The position is the number in the file's key: entry 2 is read from "Drelmo_startenText2". An
// entry inserted in the middle would shift all later texts against existing language files. "/n"
// stays as two characters here until MessageText replaces it.
const char16_t *const kDefaults[CStarterTexts::kTextCount] = {
    u"15",
    u"Bitte wählen Sie ein Projekt:",
    u"Fotobuch",
    u"Poster",
    u"Kalender",
    u"Karten",
    u"Fotoabzüge",
    u"Der Klassiker: Wählen Sie Ihr individuelles Fotobuch aus 10 Ausfüh- rungen und bis 112 Seiten!",
    u"Gestalten Sie Ihre eigenen Poster mit bis zu 2 Metern Größe!",
    u"Unsere frei gestaltbaren Kalender bis zum Format DIN A3!",
    u"Neu: Erstellen Sie Grußkarten, Einladungen, Tischkarten und vieles mehr und zu jedem Anlass! ",
    u"Neu: Bestellen Sie hier Ihre Fotoabzüge.",
    u"vorh. Projekt öffnen",
    u"Produkte und Preise",
    u"auf Updates prüfen",
    u"Programm beenden",
    u"Alle Corvantis Projekte",
    u"Corvantis Fotobücher",
    u"Corvantis Poster",
    u"Corvantis Kalender",
    u"Corvantis Karten",
    u"Corvantis Fotoabzüge",
    u"Info",
    u"Schliessen",
    u"Status",
    u"Mit Update-Server von Corvantis verbinden.",
    u"Gesamtstatus",
    u"nach neuen Dateien suchen...",
    u"Es wurde ein neues Update gefunden. Größe: %.2f MB/nWollen Sie es installieren?",
    u"Vorgang abgeschlossen./nKein neues Update vorhanden.",
    u"Es liegt keine neue Version im Internet bereit",
    u"Update wird installiert...",
    u"Sie haben vor %d Tage das letzte Update durchgeführt./nWollen Sie jetzt nach Updates suchen?",
    u"Vor dem ersten Programmstart möchte Drelmo sich mit dem/nUpdate-Server von Corvantis verbinden. Nur dann "
    u"ist/nsichergestellt, dass Sie mit der aktuellsten Version/narbeiten und Zugriff auf die neuesten "
    u"Programmfunktionen/nhaben. Bitte starten Sie dazu Ihre Internetverbindung./n/nDrelmo wird keine persönliche "
    u"Daten übertragen und/nausschließlich prüfen, ob ein Update vorhanden ist.",
    u"Abbrechen",
    u"Update war erfolgreich.",
    u"Für Updates brauchen Sie Administratorrechte!",
    u"Die Prüfung auf Updates ist fehlgeschlagen: der Update-Server war nicht erreichbar./nBitte prüfen Sie Ihre "
    u"Internetverbindung und versuchen Sie es später noch einmal.",
    u"Partner-Nr. %s",
};

QString fromU16(const char16_t *s) { return QString::fromUtf16(s); }

const QString kOptions = QStringLiteral("LangOptions");
const QString kSection = QStringLiteral("Drelmo_starten");

} // namespace

CStarterTexts::CStarterTexts(const QString &folder, const QString &mask) : m_folder(folder), m_mask(mask)
{
    SetDefaults();
    // Sorted, so that language 0 is the same on every machine.
    for (const QString &entry : qb::listFolder(m_folder, qb::EntryKind::Any)) {
        // Ends the whole scan, so at the limit the names that sort last are the ones left out.
        if (m_folderNames.size() >= kMaxLanguages)
            break;
        if (entry.startsWith(QLatin1Char('.')))
            continue;
        // The entry's own name does not matter, only that something in it matches the mask; of
        // several matches the first is taken.
        const QStringList matches = qb::matchFiles(m_folder + QLatin1Char('/') + entry, m_mask);
        if (matches.isEmpty())
            continue;
        m_folderNames << entry;
        m_files << entry + QLatin1Char('/') + matches.first();
    }
}

void CStarterTexts::SetDefaults()
{
    m_strLanguageName = QStringLiteral("German(Deutsch)");
    m_strLanguageID = QStringLiteral("1031");
    m_strCodePage = QStringLiteral("1252");
    m_strHelpFile = QStringLiteral("Drelmo_en.chm");
    m_strExtension = QStringLiteral("de");
    m_strVersion = QStringLiteral("1.4.4");
    for (int k = 0; k < kTextCount; ++k)
        m_texts[k] = fromU16(kDefaults[k]);
}

QString CStarterTexts::FilePath(int index) const { return m_folder + QLatin1Char('/') + m_files[index]; }

int CStarterTexts::Load(int index)
{
    // Must come before the early returns and the reads: both rely on the fields already holding
    // the built-in values.
    SetDefaults();
    if (index < 0 || index >= GetLanguageCount())
        return 1;
    qb::IniFile ini;
    if (!ini.load(FilePath(index)))
        return 1;
    // The field's present value is passed as the fallback, so a key missing from the file keeps
    // its default. Longer values are cut without notice: 300 characters become 255 under
    // kFieldChars.
    auto read = [&](const QString &section, const char *key, QString &field, int limit) {
        field = ini.value(section, QLatin1String(key), field).left(limit);
    };
    read(kOptions, "LanguageName", m_strLanguageName, kFieldChars);
    read(kOptions, "LanguageID", m_strLanguageID, kFieldChars);
    read(kOptions, "LanguageHelp", m_strHelpFile, kFieldChars);
    read(kOptions, "LanguageCodePage", m_strCodePage, kFieldChars);
    read(kOptions, "LanguageExt", m_strExtension, kFieldChars);
    read(kOptions, "Version", m_strVersion, kFieldChars);
    for (int k = 0; k < kTextCount; ++k) {
        const QByteArray key = "Drelmo_startenText" + QByteArray::number(k);
        // Text 33 gets the larger limit because its built-in wording alone is longer than
        // kFieldChars, and the cut applies to defaults too.
        read(kSection, key.constData(), m_texts[k], k == 33 ? kText33Chars : kFieldChars);
    }
    return 1;
}

QString CStarterTexts::GetLanguageFolder(int index) const
{
    if (index == -1)
        return QStringLiteral("German(Deutsch)");
    return index >= 0 && index < GetLanguageCount() ? m_folderNames[index] : QString();
}

QString CStarterTexts::GetLanguageID(int index) const
{
    if (index < 0 || index >= GetLanguageCount())
        return QStringLiteral("1031");
    // Goes to the file on each call instead of using m_strLanguageID, which belongs to the
    // language loaded last.
    return qb::readProfileString(FilePath(index), kOptions, QStringLiteral("LanguageID"), QStringLiteral("1031"))
        .left(kFieldChars);
}
