/*
 * Presets the full text, product and version of the identity.
 */
#include "netlib/web/UserAgent.h"

UserAgent::UserAgent()
{
    fullText.setString("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    product.setString("Mozilla");
    version.setString("4.0");
}
