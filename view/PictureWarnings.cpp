/*
 * Shows a language text as a warning and passes the user's answer on to the warning setting.
 */
#include "view/PictureWarnings.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/RemovableMedia.h"
#include "platform/Warning.h"

namespace qb::view {

void WarnWithBox(CDrelmoDoc &doc, TextKey key)
{
    QString text = doc.m_pTexts ? doc.m_pTexts->Text(key) : QString();
    // The texts spell line breaks as "/n" and "/r", which become real control characters here.
    text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    const qb::WarningAnswer answer = qb::showWarning(text, qb::WarningKind::Notice);
    qb::setWarningsShown(doc.m_bWarnings, !answer.dontShowAgain);
}

void WarnIfRemovable(CDrelmoDoc &doc, const QString &path)
{
    // The medium is looked up only when both flags call for it.
    if (!doc.m_bCopyPictures && doc.m_bWarnings && qb::isOnRemovableMedia(path))
        WarnWithBox(doc, TextKey::WarnungenText8);
}

} // namespace qb::view
