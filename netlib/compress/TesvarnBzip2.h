// TesvarnBzip2: whole buffers compressed with bzip2 and framed with a small
// header of the library's own: the magic E1 A7 94 B3, the uncompressed length
// (little-endian 32-bit), then one bzip2 stream (absent for empty data).
// The recorded length must be what the stream decodes to; output grows with
// the data, never reserved up front from the claim. Failures are silent
// (false, the output empty).
#pragma once

class DataBuffer;

class TesvarnBzip2 {
public:
    TesvarnBzip2() = default;
    virtual ~TesvarnBzip2() = default;
    TesvarnBzip2(const TesvarnBzip2 &) = delete;
    TesvarnBzip2 &operator=(const TesvarnBzip2 &) = delete;

    // Replaces output's content by the framed bzip2 form of input.
    bool compressBuffer(const DataBuffer &input, DataBuffer &output);
    // Replaces output's content by the data a framed buffer carries.
    bool uncompressBuffer(const DataBuffer &input, DataBuffer &output);
};
