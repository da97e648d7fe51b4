// The document's catalogue: its layouts and designs, read by the readers of
// the catalogue layer for the document's product type and format.
#include "document/DrelmoDoc.h"

#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"
#include "platform/LanguageTexts.h"

QString CDrelmoDoc::ProgramFolder() const
{
    QString folder = GetProgramFile(QString(), QString(), QString());
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool CDrelmoDoc::LoadLayouts()
{
    return qb::loadLayouts(ProgramFolder(), m_nProductType, m_pTexts->Text(TextKey::MessagesStrings3), m_layouts);
}

int CDrelmoDoc::GetLayoutIndex(const QString &layoutFile) const
{
    const FormatRecord &format = m_formats[m_nFormat >= 0 && m_nFormat < kFormats ? m_nFormat : 0];
    return qb::getLayoutIndex(m_layouts, format.m_nIdNr, layoutFile);
}

bool CDrelmoDoc::LoadThemes()
{
    QStringList codes;
    for (const FormatRecord &f : m_formats)
        codes << f.m_strCode;
    return qb::loadThemes(ProgramFolder(), m_nProductType, codes, m_themes, m_themeCategories);
}

bool CDrelmoDoc::LoadThemeIndex()
{
    return qb::loadThemeIndex(m_strResFolder, m_themes, m_themeCategories);
}
