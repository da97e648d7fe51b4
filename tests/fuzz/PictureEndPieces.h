// The property that a picture's end is where it is read whole or in growing
// pieces (as a file is read), within the file, and that a walk wanting more
// asks for more than it was given; and that a TIFF's walk over its
// directories read out of order gives the verdict of the walk over the whole
// file. The fuzz target checks it on every input, the unit tests on a seeded
// table of pictures and their mutants.
#pragma once
#include "platform/PictureData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qb::picdata {

// The property broken, or nullptr when it holds.
inline const char *pictureEndPiecesFault(const unsigned char *data, size_t size)
{
    const int64_t all = PictureEndWalk().step(data, size, int64_t(size));
    PictureEndWalk walk;
    int64_t got = PictureEndWalk::kMore;
    for (size_t n = std::min<size_t>(size, 3); got == PictureEndWalk::kMore; n = std::min(size, n * 2 + 5)) {
        got = walk.step(data, n, int64_t(size));
        if (got == PictureEndWalk::kMore && walk.need <= int64_t(n))
            return "more is wanted than was given";
        if (n == size)
            break;
    }
    if (got != all)
        return "the end is the same read in pieces";
    if (all > int64_t(size))
        return "the end lies within the file";
    if (formatOf(data, size) == Format::Tiff) {
        // Nothing held at first: every byte the walk reads is read out of
        // order, in pieces joined as they meet.
        FilePieces file;
        file.fileSize = int64_t(size);
        file.read = [&](int64_t at, int64_t length, unsigned char *out) {
            std::memcpy(out, data + at, size_t(length));
            return true;
        };
        PictureEndWalk directories;
        const int64_t verdict = directories.tiffDirectories(file);
        if (all > 0 ? verdict != PictureEndWalk::kMore || !directories.atPixels() : verdict != all)
            return "a TIFF's verdict is the same with its directories read out of order";
    }
    return nullptr;
}

} // namespace qb::picdata
