// The warnings a picture placed on a page may raise, shared by the drops from
// the side panels and from the desktop. Each shows the language text in the
// warning box; ticking its box switches warnings off in the settings.
#pragma once
#include "platform/TextKeys.h"

#include <QString>

class CDrelmoDoc;

namespace qb::view {

void WarnWithBox(CDrelmoDoc &doc, TextKey key);
// A picture on removable media that the project does not copy may be gone
// when the project is opened again.
void WarnIfRemovable(CDrelmoDoc &doc, const QString &path);

} // namespace qb::view
