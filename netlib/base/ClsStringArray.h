// ClsStringArray: a small facade that collects strings in order and counts
// how often each was appended. Every operation takes the object's lock.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/TesvarnObject.h"

class HashMap;
class StringBuffer;

class ClsStringArray : public StringConsumer, public TesvarnCritSec, public ClsBase {
public:
    ClsStringArray();
    ~ClsStringArray() override;

    // The text with its line ends made CR LF; skipped when memory runs out.
    void appendString(const char *text);
    void consumeString(const char *text) override { appendString(text); }
    bool clear();

    int count();
    // The string at index, or null.
    const char *stringAt(int index);
    // How often the text was appended (0 when never).
    int countOf(const char *text);

private:
    void applyLineFormat(StringBuffer &sb) { sb.toCRLF(); }
    bool ensureHashMap();

    bool m_mapUsable = true;
    ExtPtrArray m_strings;
    HashMap *m_counts = nullptr;
};
