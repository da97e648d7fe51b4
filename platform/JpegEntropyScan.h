// A quick reading of a JPEG's picture data, for the check that a picture is
// whole: every block's codes are walked and nothing is kept, which costs a
// fraction of what libjpeg's decode at an eighth costs (it still stores each
// block's first value, scales and converts it; a picture of several scans,
// progressive ones above all, it decodes whole into its coefficients first).
// It says "whole", or "a code no table holds" (libjpeg, fed in pieces, warns
// of that very code); whatever else it does not know or finds odd
// (arithmetic coding, data that ends or a restart marker that does not come
// where it must, a scan libjpeg would warn of, a run past a block's band,
// anything between the scans it does not read, anything between the last
// block and the end marker) is left to libjpeg's decode, which judges it and
// says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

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

// The picture data of a picture of several scans (progressive Huffman, or
// sequential one component or a few at a time), with only its header read
// (jpeg_read_header: libjpeg has read the first scan's header, no more; its
// decompression must not start, as that decodes every scan). The markers
// between the scans (tables, restart intervals, comments, the next scan's
// header) are read here as libjpeg reads them. Whole when every scan holds
// all its blocks, each code in its tables, in an order of scans libjpeg
// takes without a warning, and the end marker follows the last; a picture of
// more than kJpegMostScans scans is left to libjpeg, which gives it up.
//
// With `values`, a progressive picture's values an eighth of it is drawn
// from are kept as well, as the scans leave them (quantized, libjpeg's 16
// bits): each block's DC value, and for the components the caller names in
// `values->lowOf`, the 24 AC values libjpeg's inverse DCT to 2x2 pixels takes
// (rows and columns 0, 1, 3, 5, 7). The eighth is then drawn without
// libjpeg's coefficients of every block. `values->taken` says whether they
// were (a whole reading only).
struct JpegEighthValues {
    // A block's low values: row r and column c (each 0 to 4, standing for
    // 0, 1, 3, 5, 7) at r * 5 + c - 1, the DC value (0, 0) apart.
    static constexpr int kLowCount = 24;

    struct Component {
        std::vector<int16_t> values; // the DC values, `stride` a row of blocks
        uint32_t stride = 0, rows = 0;
        // kLowCount a block, the component's own blocks (its width in
        // blocks a row), where `lowOf` names it.
        std::vector<int16_t> low;
    };
    unsigned lowOf = 0; // bit i: component i's low values are wanted
    std::vector<Component> comps; // in the frame's order
    bool taken = false;
};
ScanReading jpegScansReading(const jpeg_decompress_struct &cinfo, const unsigned char *data, size_t size,
                             JpegEighthValues *values = nullptr);

} // namespace qb::picdata
