// Uuencoding of one file's bytes, with its "begin" line and trailer.
#pragma once
#include "netlib/base/TesvarnObject.h"

class DataBuffer;
class StringBuffer;

class Uu : public TesvarnObject {
public:
    Uu() = default;
    ~Uu() override = default;

    // Appends "begin MODE NAME", the data lines and the trailer, all with CR LF;
    // nothing for empty data. An empty mode is "644", an empty name "file.dat".
    static bool uuencode(const DataBuffer &data, const char *mode, const char *fileName, StringBuffer &out);
    // Appends the bytes after the first "begin" line. True only for a whole
    // text: the data closed by its "end" line, with no character outside the
    // alphabet and no line shorter than its count; otherwise what was read is
    // appended (never a byte that a missing character would carry) and the
    // result is false.
    static bool uudecode(const char *text, DataBuffer &out, StringBuffer &modeOut, StringBuffer &fileNameOut);
};
