/*
 * Undoes the codings of a response while its bytes stream through. setUp turns the two header
 * values into a chain of decoders, each writing into the one made before it and the first into the
 * caller's target; input() hands out the far end of the chain, and finish() drains it from there
 * towards the target. setUp has to run before input(), and the target must outlive the chain,
 * which refers to it without owning it.
 */
#include "netlib/web/HttpBodyCoding.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/compress/Gzip.h"

#include <string>

namespace {

// The codings of a field value in their order, lower case, without
// parameters or blanks; empty entries (", ,") are dropped.
std::vector<std::string> codings(const std::string &value)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(',', pos);
        if (end == std::string::npos)
            end = value.size();
        std::string c = value.substr(pos, end - pos);
        // Without a ';' find gives npos and the whole entry stays; "Gzip;q=1" ends up as "gzip".
        c = c.substr(0, c.find(';'));
        std::string t;
        for (char ch : c)
            if (ch != ' ' && ch != '\t')
                t += asciiLower(ch);
        if (!t.empty())
            out.push_back(t);
        pos = end + 1;
    }
    return out;
}

} // namespace

// Defined here because destroying the decoders needs the full GzipStreamDecoder type, which the
// header merely declares.
BodyDecoding::BodyDecoding() = default;
BodyDecoding::~BodyDecoding() = default;

bool BodyDecoding::framedByChunks(const std::string &transferEncoding)
{
    const std::vector<std::string> te = codings(transferEncoding);
    return !te.empty() && te.back() == "chunked";
}

bool BodyDecoding::setUp(const std::string &transferEncoding, const std::string &contentEncoding,
                         bool keepFileGzip, Output &target, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log)
{
    m_decoders.clear();
    m_received.bytes = 0;
    m_target = &target;
    m_hasGzip = m_keptGzip = false;
    // Content codings come first, the transfer codings were applied on top.
    std::vector<std::string> applied = codings(contentEncoding);
    std::vector<std::string> te = codings(transferEncoding);
    if (!te.empty() && te.back() == "chunked")
        te.pop_back();
    // The closing chunked is already gone, so "chunked, gzip" and "chunked, chunked" both fail
    // here.
    for (const std::string &c : te) {
        if (c == "chunked") {
            log.logError("The response's Transfer-Encoding names chunked before another coding.");
            log.logData("transferEncoding", transferEncoding.c_str());
            return false;
        }
        applied.push_back(c);
    }
    // Each coding costs a decoder with its window, all alive at once: a
    // header naming thousands of them would take a gigabyte before the
    // first body byte. Real servers apply one or two.
    if (applied.size() > kMaxCodings) {
        log.logError(("The response names " + std::to_string(applied.size()) +
                      " codings one over the other; at most " + std::to_string(kMaxCodings) + " are undone.")
                         .c_str());
        return false;
    }
    bool first = true;
    // Content-Encoding gzip under Transfer-Encoding deflate gives applied = {gzip, deflate}: the
    // gzip decoder writes to the target, the deflate decoder into the gzip one, and received bytes
    // enter at deflate. The decoders live on the heap, so these references hold while the vector
    // grows.
    Output *next = &target;
    for (const std::string &c : applied) {
        const bool gzip = c == "gzip" || c == "x-gzip";
        // An identity entry in front uses up the first place, so in "identity, gzip" the gzip is
        // decoded even with keepFileGzip.
        if (first && gzip && keepFileGzip) {
            m_keptGzip = true;
            first = false;
            continue;
        }
        first = false;
        if (c == "identity")
            continue;
        if (!gzip && c != "deflate") {
            log.logError(("The response is coded with \"" + c + "\", which this client cannot decode.").c_str());
            log.logData("contentEncoding", contentEncoding.c_str());
            log.logData("transferEncoding", transferEncoding.c_str());
            m_decoders.clear();
            return false;
        }
        m_hasGzip = m_hasGzip || gzip;
        m_decoders.push_back(std::make_unique<GzipStreamDecoder>(*next, gzip, maxDecoded, pm, log));
        next = m_decoders.back().get();
    }
    return true;
}

uint32_t BodyDecoding::Received::writeUsingPM(const void *data, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                              LogBase &log)
{
    // Widened before multiplying, so 70000 * 70000 does not wrap at 32 bits.
    bytes += uint64_t(elemSize) * count;
    return next->writeUsingPM(data, elemSize, count, pm, log);
}

Output &BodyDecoding::input()
{
    // Without decoders the bytes bypass the counter, which stays 0, so finish() succeeds at once.
    if (m_decoders.empty())
        return *m_target;
    m_received.next = m_decoders.back().get();
    return m_received;
}

bool BodyDecoding::finish()
{
    if (m_received.bytes == 0)
        return true;
    // The outermost coding first: its end flushes the rest into the next.
    for (auto it = m_decoders.rbegin(); it != m_decoders.rend(); ++it)
        if (!(*it)->finish())
            return false;
    return true;
}

bool BodyDecoding::exceeded() const
{
    // A decoder in the middle of the chain counts too: its output can pass the bound while the
    // target has received little.
    for (const auto &d : m_decoders)
        if (d->exceeded())
            return true;
    return false;
}

bool BodyDecoding::failed() const
{
    for (const auto &d : m_decoders)
        if (d->failed())
            return true;
    return false;
}

bool BodyDecoding::reportExceeded(int64_t maxDecoded, LogBase &log) const
{
    if (!exceeded())
        return false;
    log.logError("The decoded response would be larger than the maximum allowed.");
    log.logDataInt64("maxDecodedSize", maxDecoded);
    return true;
}

// The front decoder writes to the target, so its output is what the target got. With no decoders
// the result is 0, whatever the target received.
uint64_t BodyDecoding::decodedSize() const { return m_decoders.empty() ? 0 : m_decoders.front()->decodedSize(); }
