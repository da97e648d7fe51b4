// A quick reading of a JPEG's picture data, for the check that a picture is
// whole: every block's codes are walked and nothing is kept, which costs a
// fraction of what libjpeg's decode at an eighth costs (it still stores each
// block's first value, scales and converts it). It only ever says "sound":
// whatever it does not know or finds odd (progressive or arithmetic coding,
// several scans, a code no table has, data that ends or a restart marker that
// does not come where it must, anything between the last block and the end
// marker) is left to libjpeg's decode, which judges it and says why.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace qb::picdata {

// True when the picture data of the scan libjpeg has set up in `cinfo`
// (jpeg_read_header and jpeg_start_decompress on a memory source, of a
// picture of one scan, no row read yet) holds every
// block of a baseline Huffman scan, each code in the scan's tables, each
// restart marker where it belongs, and then the end marker: libjpeg's decode
// would find nothing to warn of. `data`..`data + size` is the memory the
// source reads.
bool jpegScanSound(const jpeg_decompress_struct &cinfo, const unsigned char *data, size_t size);

} // namespace qb::picdata
