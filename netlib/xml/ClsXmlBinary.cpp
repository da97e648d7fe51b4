// Binary content of an element: bytes, optionally raw deflate, optionally AES
// under a password, then base64 in lines of 76 characters. The content
// carries no marker of its layers; the reader is told them.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/compress/TesvarnDeflate.h"
#include "netlib/crypto/AesCrypt.h"
#include "netlib/xml/ClsXml.h"
#include "netlib/xml/TreeNode.h"

namespace {

// The password cipher: AES-128 CBC under the password's key, zero IV, count
// padding. A wrong password shows only as padding that does not check out.
bool aesPasswordCrypt(bool encrypt, const DataBuffer &in, const char *password, DataBuffer &out, LogBase &log)
{
    AesCrypt aes;
    aes.setPassword(password);
    DataBuffer work;
    if (!work.appendDb(in)) {
        log.logError("Out of memory.");
        return false;
    }
    if ((encrypt ? aes.encryptDb(work, out) : aes.decryptDb(work, out)))
        return true;
    log.logError(encrypt ? "AES encryption failed." : "AES decryption failed (wrong password or damaged content).");
    return false;
}

// Base64 text as the library writes it: the alphabet, '=' padding at the end
// and line breaks; anything else means the content is not binary content.
bool isBase64Text(const char *p, int n)
{
    int significant = 0;
    bool padding = false;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            padding = true;
            ++significant;
            continue;
        }
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        if (!alpha || padding)
            return false;
        ++significant;
    }
    return significant % 4 == 0;
}

} // namespace

bool ClsXml::SetBinaryContent(const DataBuffer &bytes, bool compress, bool encrypt, const char *password)
{
    enterContextBase("SetBinaryContent");
    const bool ok = setBinaryContentInner(bytes, compress, encrypt, password, m_log);
    logSuccess(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsXml::setBinaryContentInner(const DataBuffer &bytes, bool compress, bool encrypt, const char *password,
                                   LogBase &log)
{
    if (!TreeNode::isValidNode(m_node))
        return false;
    DataBuffer work;
    work.appendDb(bytes);
    if (compress) {
        DataBuffer deflated;
        TesvarnDeflate deflater;
        if (!deflater.deflateAll(work, deflated, log, nullptr))
            return false;
        work.takeFrom(deflated);
    }
    if (encrypt) {
        DataBuffer encrypted;
        if (!aesPasswordCrypt(true, work, password, encrypted, log))
            return false;
        work.takeFrom(encrypted);
    }
    StringBuffer b64;
    ContentCoding coder;
    coder.encodeBase64(work.getData(), work.getSize(), b64);
    m_node->setContent(b64.getString());
    return true;
}

bool ClsXml::GetBinaryContent(DataBuffer &out, bool compressed, bool encrypted, const char *password)
{
    if (!TreeNode::isValidNode(m_node))
        return false;
    if (!m_node->hasContent())
        return true;
    enterContextBase("GetBinaryContent");
    out.clear();
    bool ok = isBase64Text(m_node->getContent(), m_node->getContentLength());
    if (!ok)
        m_log.logError("The content is not base64.");
    else
        ok = ContentCoding::decodeBase64ToDb(m_node->getContent(), static_cast<uint32_t>(m_node->getContentLength()),
                                             out);
    if (ok && encrypted) {
        DataBuffer plain;
        ok = aesPasswordCrypt(false, out, password, plain, m_log);
        out.takeFrom(plain);
    }
    if (ok && compressed) {
        DataBuffer inflated;
        TesvarnDeflate inflater;
        ok = inflater.inflateAll(out, inflated, m_log);
        out.takeFrom(inflated);
    }
    if (!ok)
        out.clear();
    logSuccess(ok);
    m_log.leaveContext();
    return ok;
}
