// AttributeSet: the attributes of one XML element packed into one block:
// a count, the bytes used and reserved, then per attribute the name's and the value's lengths (one byte
// each below 255) followed by the name and the value, no separators. An
// element's attributes cost one allocation of little more than their text.
//
// Order is insertion order and names may repeat: adding never replaces.
// Names compare byte for byte, case-sensitively. Values may be empty.
#pragma once
#include <cstdint>
#include "netlib/base/StringBuffer.h"

class AttributeSet {
public:
    AttributeSet() = default;
    ~AttributeSet();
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
    int getNumAttributes() const;
    bool removeFirstByName(const char *name);
    // Gives back the spare room of the block.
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
    struct Entry {
        const char *name;
        int nameLen;
        const char *value;
        int valueLen;
        int size; // bytes of the entry in the block
    };
    // The entry at offset at of the block (at < used bytes).
    Entry entryAt(uint32_t at) const;
    // Index of the first attribute of that name from startIndex on, and its entry; -1 when none.
    int find(const char *name, int nameLen, int startIndex, Entry &e, uint32_t &at) const;
    uint32_t usedBytes() const;

    unsigned char *m_block = nullptr; // count, used bytes, capacity (4 bytes each), entries

};
