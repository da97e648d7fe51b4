// A quick reading of a JPEG's picture data, for the check that a picture is
// whole: every block's codes are walked and nothing is kept, which costs a
// fraction of what libjpeg's decode at an eighth costs (it still stores each
// block's first value, scales and converts it). It says "whole", or "a code
// no table holds" (libjpeg, fed in pieces, warns of that very code); whatever
// else it does not know or finds odd (progressive or arithmetic coding,
// several scans, data that ends or a restart marker that does not come where
// it must, anything between the last block and the end marker) is left to
// libjpeg's decode, which judges it and says why.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace qb::picdata {

enum class ScanReading {
    Whole,         // libjpeg's decode would find nothing to warn of
    BadCode,       // a code no table of the scan holds, amid the data
    LeftToLibjpeg, // anything else: only libjpeg's decode can tell
};

// The picture data of the scan libjpeg has set up in `cinfo`
// (jpeg_read_header and jpeg_start_decompress, of a picture of one scan, no
// row read yet, its source handing libjpeg pieces of `data`..`data + size`):
// Whole when it holds every block of a baseline Huffman scan, each code in the
// scan's tables, each restart marker where it belongs, and then the end marker.
ScanReading jpegScanReading(const jpeg_decompress_struct &cinfo, const unsigned char *data, size_t size);

} // namespace qb::picdata
