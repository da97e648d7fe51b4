// AttributeSet: the attributes of one XML element packed into one block:
// the bytes used (and, for a block of its own, the bytes reserved), then per
// attribute the name's and the value's lengths (one byte each below 255)
// followed by the name and the value, no separators. An element's attributes
// cost one allocation of little more than their text, or none: the reader
// lays the block over the element's own start tag in the text it keeps
// (adoptPacked), since the packed form is shorter than the written one.
// Such a borrowed block is copied into one of its own before any change.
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

    // Entries built with packEntry become the set: laid over region when they
    // fit there (region then belongs to the set until it is destroyed and
    // must outlive it), else copied into a block of their own. False when
    // memory ran out (the set is then unchanged). Only for an empty set.
    bool adoptPacked(unsigned char *region, size_t regionSize, const unsigned char *entries, uint32_t used);
    // The block adoptPacked laid over its region, null when the set has none
    // (no attributes, or a block of its own).
    unsigned char *borrowedBlock() const { return borrowed() ? m_block : nullptr; }
    // Takes such a block as it stands (or, with null, lets go of the
    // borrowed one). Only for an empty set or one holding a borrowed block.
    void setBorrowedBlock(unsigned char *block) { m_block = block; }
    // The bytes packEntry writes for those lengths, and the writing itself.
    static uint32_t packedSize(uint32_t nameLen, uint32_t valueLen);
    static unsigned char *packEntry(unsigned char *at, const char *name, uint32_t nameLen, const char *value,
                                    uint32_t valueLen);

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
    bool borrowed() const;
    uint32_t headerSize() const { return borrowed() ? 4 : 8; }
    const unsigned char *entries() const { return m_block + headerSize(); }
    // A borrowed block becomes one of the set's own; false when memory ran out.
    bool own();

    // Used bytes (top bit: borrowed), then, for an owned block, the bytes
    // reserved; then the entries. Null without attributes.
    unsigned char *m_block = nullptr;

};
