/*
 * Fills and empties a MIME message that owns its sub-parts, nested to whatever depth the caller
 * builds.
 */
#include "netlib/web/MimeMessage2.h"

#include "netlib/web/ContentType.h"

MimeMessage2::MimeMessage2()
{
    m_parts.setOwnsObjects(true);
}

MimeMessage2::~MimeMessage2()
{
    clear();
}

const char *MimeMessage2::getMimeTypeForExtension(const char *extension)
{
    return contentTypeByExtension(extension);
}

void MimeMessage2::clear()
{
    m_header.clear();
    m_parts.removeAllObjects();
    contentType.clear();
    boundary.clear();
    preamble.clear();
    epilogue.clear();
    charset.clear();
}

void MimeMessage2::addPart(MimeMessage2 *part)
{
    // Null is ignored, and a message is kept out of its own owning array.
    if (part && part != this)
        m_parts.appendPtr(part);
}
