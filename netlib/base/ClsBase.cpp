/*
 * Writes the log record behind each public operation and hands it out as last-error text.
 * enterContextBase empties the log, opens a context and writes the preamble; the work then logs
 * into it, logSuccess adds the outcome, and the caller closes the context, as ClsOperation does in
 * its destructor. The getters and saveLastError read the same m_log, so they show the latest
 * operation until the next one begins.
 */
#include "netlib/base/ClsBase.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"

#include <bit>

namespace {
// The build date the preamble names; its shape (two spaces before a one-digit day) is what readers see.
const char kDllDate[] = "Aug  5 2012";
const char kLanguage[] = "C++20 / Linux";
} // namespace

ClsBase::ClsBase() { m_marker = kValidMarker; }

ClsBase::~ClsBase() { m_marker = 0; }

void ClsBase::enterContextBase(const char *methodName) { enterContextBaseLog(methodName, m_log); }

void ClsBase::enterContextBaseLog(const char *methodName, LogBase &log)
{
    log.clear();
    log.enterContext(methodName, true);
    log.logData("DllDate", kDllDate);
    logSystemInfo(log);
    log.logDataLong("VerboseLogging", m_verbose ? 1 : 0);
}

void ClsBase::logSuccess(bool ok) { logSuccessFailed(ok, m_log); }

void ClsBase::logSuccessFailed(bool ok, LogBase &log)
{
    if (ok)
        log.logInfo("Success.");
    else
        log.logError("Failed.");
}

// The user is logged as computer:user, or as the user name alone when the computer name is empty.
void ClsBase::logSystemInfo(LogBase &log)
{
    StringBuffer user, computer;
    getUserName(user);
    getComputerName(computer);
    StringBuffer who;
    if (!computer.isEmpty()) {
        who.appendSb(computer);
        who.appendChar(':');
    }
    who.appendSb(user);
    log.logData("Username", who.getString());
    StringBuffer arch(std::endian::native == std::endian::big ? "Big Endian; " : "Little Endian; ");
    arch.append(sizeof(void *) == 8 ? "64-bit" : "32-bit");
    log.logData("Architecture", arch.getString());
    log.logData("Language", kLanguage);
}

void ClsBase::getLastErrorTextSb(StringBuffer &out) { m_log.getText(out); }

void ClsBase::getLastErrorText(XString &out, bool crlf)
{
    StringBuffer text;
    m_log.getText(text);
    // Line ends are changed in the copy, so the log itself stays as it was.
    if (crlf)
        text.toCRLF();
    out.setFromUtf8(text.getString());
}

bool ClsBase::saveLastError(const char *path)
{
    if (!path)
        return false;
    // The path is trimmed in a copy; a null or blank one returns false before the log is asked to
    // save.
    StringBuffer p(path);
    p.trimWhitespace();
    if (p.isEmpty())
        return false;
    return m_log.saveXmlToFile(0, p.getString());
}

bool ClsBase::convertToCharset(const _vqCharset &charset, XString &text, DataBuffer &out, bool withPreamble,
                               bool advise, bool finish, LogBase &log)
{
    // Each charset converts with its own table; ISO-8859-1 is not sent as Windows-1252.
    const bool ok = withPreamble ? text.getConvertedWithPreamble(charset, out) : text.getConverted(charset, out);
    if (ok)
        return true;
    log.logError("Character encoding conversion failed.");
    log.logDataLong("NumCharsIn", text.getNumChars());
    log.logData("Charset", charset.getName());
    log.logDataLong("ConvertedToNumBytes", static_cast<int32_t>(out.getSize()));
    if (advise)
        log.logInfo("The text holds characters that this charset cannot represent. Set the Charset property to "
                    "one that can, such as utf-8.");
    // The context is closed here on failure only, so a caller passing finish must not close it
    // again after false, but must still do so after true. It therefore does not combine with a
    // ClsOperation on the same log, whose destructor also leaves the context.
    if (finish) {
        logSuccess(false);
        log.leaveContext();
    }
    return false;
}
