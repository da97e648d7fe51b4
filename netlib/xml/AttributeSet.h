// AttributeSet: the attributes of one XML element packed into one text buffer
// (names and values back to back, no separators) and one array of lengths
// (name length, value length per attribute), so that an element costs at
// most two allocations for all its attributes.
//
// Order is insertion order and names may repeat: adding never replaces.
// Names compare byte for byte, case-sensitively. Values may be empty.
#pragma once
#include "netlib/base/ExtIntArray.h"
#include "netlib/base/StringBuffer.h"

class AttributeSet {
public:
    AttributeSet() = default;
    virtual ~AttributeSet();
    AttributeSet(const AttributeSet &) = delete;
    AttributeSet &operator=(const AttributeSet &) = delete;

    // Nothing for a null or empty name; a null value counts as empty. False
    // when memory ran out (the set is then unchanged).
    bool addAttribute(const char *name, const char *value);
    // Clears out; appends the first value of that name. False when absent.
    bool getAttribute(const char *name, StringBuffer &out) const;
    bool hasAttribute(const char *name) const;
    // True when an attribute of that name holds exactly the value.
    bool hasAttrWithValue(const char *name, const char *value) const;
    // True when an attribute of that name matches the '*' pattern (case-sensitive).
    bool attrMatches(const char *name, const char *pattern) const;
    int getNumAttributes() const { return m_lengths ? m_lengths->getCount() / 2 : 0; }
    bool removeFirstByName(const char *name);
    // Gives back the spare room of the packed text.
    void compact();
    void removeAllByName(const char *name);

    // The i-th name and value as pointers into the packed text (not terminated).
    bool getAt(int i, const char *&name, int &nameLen, const char *&value, int &valueLen) const;

    // Appends ' name="value"' for every attribute, values escaped.
    void serialize(StringBuffer &out) const;
    // Appends at most length bytes of value (stopping at a NUL), escaped for a
    // double-quoted attribute; "&#" followed by a digit or 'x' stays, so that
    // character references survive.
    static void escapeValue(StringBuffer &out, const char *value, int length);

private:
    // Offset of the first attribute of that name in the text and its index; -1 when none.
    int find(const char *name, int nameLen, int startIndex, int &offset) const;

    ExtIntArray *m_lengths = nullptr;
    StringBuffer *m_text = nullptr;
};
