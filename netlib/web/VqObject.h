// The public wrapper classes: the only way into the component library from
// outside. A wrapper owns one implementation (a Cls facade) and converts the
// caller's C strings (ANSI or UTF-8 by its utf8 flag) to the library's text.
// Texts it returns as C strings live in a ring of ten result strings: a
// returned pointer stays valid through the next nine text-returning calls on
// the same object. Wrappers take no locks; text-returning calls on one
// wrapper come from one thread at a time.
#pragma once
#include <cstdint>

class ClsBase;
class DataBuffer;
class StringBuffer;
class XString;

class VqObject {
public:
    VqObject() = default;
    virtual ~VqObject();
    VqObject(const VqObject &) = delete;
    VqObject &operator=(const VqObject &) = delete;

protected:
    void *m_block = nullptr;
};

class VqString : public VqObject {
public:
    VqString();
    ~VqString() override;

    const char *getAnsi();
    const char *getUtf8();
    // UTF-8 when the string's utf8 flag is set, else ANSI.
    const char *getString();
    void clear();
    void setUtf8Flag(bool on) { m_utf8 = on; }
    XString &x() { return *m_x; }

private:
    XString *m_x;
    bool m_utf8 = false;
    StringBuffer *m_sb;
};

class VqByteData : public VqObject {
public:
    VqByteData();
    ~VqByteData() override;

    // Never null while the buffer exists: an empty buffer first gets 4 zero bytes.
    const unsigned char *getData();
    uint32_t getSize() const;
    void appendByte(unsigned char b);
    DataBuffer *db() { return m_db; }

private:
    DataBuffer *m_db;
    int32_t m_reserved = 0;
    VqObject *m_owned = nullptr;
};

class VqMultiByteBase : public VqObject {
public:
    ~VqMultiByteBase() override;

    void GetLastErrorText(VqString &out);
    const char *LastErrorTextCStr();
    bool SaveLastError(const char *path);
    bool getUtf8() const { return m_utf8; }
    void setUtf8(bool on) { m_utf8 = on; }

protected:
    VqMultiByteBase();
    void setImpl(ClsBase *impl) { m_impl = impl; }
    // The text (UTF-8 or ANSI by the utf8 flag) in the next slot of the
    // ring; null when the slot cannot be had.
    const char *keepResult(XString &text);
    // A caller's C string as library text, by the utf8 flag.
    void toX(const char *text, XString &out) const;

    ClsBase *m_impl = nullptr;
    bool m_utf8 = false;

private:
    struct ResultSlot;
    int m_resultIndex = 0;
    ResultSlot *m_results[10] = {};
};
