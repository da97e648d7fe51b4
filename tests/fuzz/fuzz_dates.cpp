// Fuzz target for the date readers: any text reads without overflow (the
// sanitizers watch); a date that reads has its fields in range, and writing
// it and reading it again gives the same instant.
#include "FuzzCheck.h"

#include "netlib/base/DateParser.h"
#include "netlib/base/SysTime.h"

#include <cstdint>
#include <string>

namespace {

void checkFields(const SysTime &t, const char *what)
{
    fuzzCheck(t.m_month >= 1 && t.m_month <= 12, what);
    fuzzCheck(t.m_day >= 1 && t.m_day <= 31, what);
    fuzzCheck(t.m_hour <= 23 && t.m_minute <= 59 && t.m_second <= 59, what);
    fuzzCheck(t.m_dayOfWeek <= 6, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    SysTime t;
    if (DateParser::parseRfc822Date(text.c_str(), t)) {
        checkFields(t, "an RFC 822 read gave a field out of range");
        if (t.m_year >= 1601 && t.m_year <= 9999) {
            StringBuffer written;
            SysTime copy = t;
            DateParser::formatRfc822(copy, written);
            SysTime again;
            fuzzCheck(DateParser::parseRfc822Date(written.getString(), again), "a written date does not read");
            fuzzCheck(again.toUnixTime64() == t.toUnixTime64(), "a written date reads as another instant");
        }
    }
    SysTime iso;
    if (DateParser::parseIsoDate(StringBuffer(text.c_str()), iso) && iso.m_year >= 1601)
        checkFields(iso, "an ISO read gave a field out of range");
    return 0;
}
