/*
 * Prepares strings for the wizards: keys are looked up in the document's text table, written
 * line-break marks become real breaks, and a picture dialog gets its start folder. Without a text
 * table, every lookup yields an empty string.
 */
#include "wizards/WizardText.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFileInfo>

namespace qb::wizard {

QString LineBreaks(QString text)
{
    // The longer mark must go first: replacing "/n" first would leave the "/r" of "a/r/nb"
    // standing in the text.
    text.replace(QLatin1String("/r/n"), QLatin1String("\n"));
    text.replace(QLatin1String("/n"), QLatin1String("\n"));
    return text;
}

QString Text(const CDrelmoDoc &doc, TextKey key)
{
    return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString();
}

QString ArticleInfo(const CDrelmoDoc &doc, int article)
{
    QString info = doc.m_articles[qBound(0, article, CDrelmoDoc::kArticles - 1)].m_strInfo;
    info.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return info;
}

QString WayOutCaption(const CDrelmoDoc &doc, WayOut way)
{
    switch (way) {
    case WayOut::Edit:
        return Text(doc, TextKey::Ass4WayEdit);
    case WayOut::Preview:
        return Text(doc, TextKey::Ass4WayPreview);
    case WayOut::Order:
        return Text(doc, TextKey::Ass4WayOrder);
    }
    return QString();
}

QString PictureDialogFolder(const QString &framePicture)
{
    const QString folder = framePicture.isEmpty()
                               ? qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), QString())
                               : QFileInfo(framePicture).absolutePath();
    // cleanPath drops a trailing slash, so "C:/Fotos" and "C:/Fotos/" both give "C:/Fotos/"; an
    // empty folder stays empty instead of becoming "/".
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder) + QLatin1Char('/');
}

} // namespace qb::wizard
