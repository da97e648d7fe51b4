// Charset names and code pages. The library names every text encoding by its
// Windows code-page number and accepts charset names from headers, XML
// declarations and caller options. The name table is wider than the
// converter: a known name may still fail to convert.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

// A charset choice: a canonical name with its code page (0 = none).
class _vqCharset : public TesvarnObject {
public:
    _vqCharset();
    ~_vqCharset() override = default;
    _vqCharset(const _vqCharset &other);
    _vqCharset &operator=(const _vqCharset &other);

    void copyFrom(const _vqCharset &other);
    const char *getName() const { return m_name.getString(); }
    int getCodePage() const { return m_codePage; }
    void clear();
    // Takes the code page and its canonical name; empty when it has none.
    void setByCodePage(int codePage);
    // "default" and "x-user-defined" clear; "ansi" and "oem" (any case) take
    // the system's code pages; otherwise a known name's code page and its
    // canonical name (possibly empty). False, and cleared, for unknown names.
    bool setByName(const char *name);

private:
    StringBuffer m_name;
    int m_codePage = 0;
};

// The code page of a charset name (trimmed, any case, '_' read as '-'); 0 when unknown.
int codePageFromCharsetName(const char *name);
// Empties out, then appends the canonical name; false when the code page has none.
bool charsetNameFromCodePage(int codePage, StringBuffer &out);
bool isKnownCharset(const char *name);
inline int getCodePage(const _vqCharset &cs) { return cs.getCodePage(); }
