// Whether the compressed picture data of a GIF or of a run-length BMP is what
// its writer put there. Qt's readers of both fill what they cannot decode
// with the background and say nothing, so a damaged file would be drawn,
// printed and ordered as if whole; these decoders go through the data (no
// pixels are kept) and report damage instead. Plain C++, in the fuzz set with
// the rest of the picture reading (platform/PictureData.h).
//
// What counts as damage is what two outside readers, PIL and ImageMagick
// (`identify -regard-warnings`), refuse: a picture both read must pass here.
#pragma once
#include <cstddef>
#include <string>

namespace qb::picdata {

enum class RunData {
    Sound,     // as written, or not judged here (another format, a structure the walks refuse)
    Damaged,   // the data cannot be what was written
    EndsShort, // the file ends before the data has given the whole picture
};

// Every frame's LZW data decoded to its codes: damaged when a code names an
// entry the table does not hold yet (the first code after a clear included),
// or when a frame's codes end (its end code, or its data) before they have
// given all of its pixels. Codes after a frame is whole are not read. A file
// whose blocks do not lead to its trailer is left to the structure walk.
RunData gifRunData(const unsigned char *b, size_t n, std::string *why);

// A BMP's run-length data (8 or 4 bits a pixel) against the header's width
// and height, read as the outside readers read it: the codes fill the
// pixels in order and must give them all before the end-of-picture code
// comes (Damaged) or the file ends (EndsShort). A run of one colour stops at
// its row's end; pixels given one by one go on past it, but later runs stop
// at the end of the row they began in; an end of line fills the row the
// pixels have reached (a bare one leaves a row blank while no run has gone
// past its row's end); a move skips what it says. What follows the last
// pixel is not read. The header's data size is not read (both readers read
// to the end of the file); a file size beyond the file is a file cut short.
// Other BMPs are not judged here.
RunData bmpRunData(const unsigned char *b, size_t n, std::string *why);

// The one judgement for both: which of them the file is, by its first bytes.
RunData runDataVerdict(const unsigned char *b, size_t n, std::string *why);

} // namespace qb::picdata
