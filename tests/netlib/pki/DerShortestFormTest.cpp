// The neighbours of the refused forms stay readable: an empty NULL, an arc
// that needs its 0x81 octet, and an indefinite length closed by its marker
// (also inside another); a marker missing at any level is refused.
#include "PkiFixture.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pkitest;

TEST(DerShortestForm, NeighboursOfTheRefusedFormsAreRead)
{
    struct Case {
        const char *hex;
        bool ok;
    };
    const Case cases[] = {
        {"05 00", true},
        {"06 03 2A 81 00", true},                 // 1.2.128
        {"06 04 2A 81 80 00", true},              // 1.2.16384: 0x80 inside an arc
        {"06 04 2A 80 81 00", false},             // 1.2.128 written one octet too long
        {"30 80 02 01 05 00 00", true},
        {"30 80 30 80 02 01 05 00 00 00 00", true},
        {"30 80 30 80 02 01 05 00 00", false},    // the outer marker missing
        {"30 80 30 80 02 01 05", false},          // both missing
        {"30 80", false},                         // nothing after the header
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string der = fromHex(c.hex);
        LogNull quiet;
        std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<uint32_t>(der.size()), nullptr, quiet));
        EXPECT_EQ(a != nullptr, c.ok);
        StringBuffer xml;
        ExtPtrArray ext;
        ext.setOwnsObjects(true);
        EXPECT_EQ(derToAsnXml(db(der), true, xml, &ext, quiet, false), c.ok) << xml.getString();
    }
}
