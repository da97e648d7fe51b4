// Language texts of the wizards: printf-style placeholders filled from a list
// of values without handing a text read from a file to the C library's
// formatter, and the "/n" line-break convention.
#pragma once
#include "platform/TextFormat.h"
#include "platform/TextKeys.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

class CDrelmoDoc;

namespace qb::wizard {

// The project's text formatter (platform/TextFormat.h); "/n" is left for
// LineBreaks.
inline QString FormatText(const QString &format, const QVariantList &args) { return qb::FormatText(format, args); }
// "/r/n" and "/n" become line breaks.
QString LineBreaks(QString text);
// The document's language text of a key.
QString Text(const CDrelmoDoc &doc, TextKey key);
// The information text of an article (clamped to the table), its "\\n"
// written as line breaks; the catalogue itself stays as read.
QString ArticleInfo(const CDrelmoDoc &doc, int article);

// Where a wizard's picture dialog for a frame opens: the folder of the
// frame's picture, else the picture folder the wizards list (the settings'
// "Ordner"), else wherever the dialog was last used.
QString PictureDialogFolder(const QString &framePicture);

// The last pages' three ways out, and the language's words that tell each one.
enum class WayOut { Edit, Preview, Order };
QString WayOutCaption(const CDrelmoDoc &doc, WayOut way);

} // namespace qb::wizard
