// Pictures for the damaged-JPEG tests: a picture with detail everywhere for
// cjpeg, and the places in a JPEG's bytes where damage is made.
#pragma once
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace qbtest {

// A script of scans unlike libjpeg's own: the DC values and the low and high
// bands in several steps each, a component's DC alone, the colours'
// together, every refinement the format has.
inline constexpr char kUnusualScans[] = "0: 0 0 0 2;\n"
                                         "1 2: 0 0 0 0;\n"
                                         "0: 0 0 2 1;\n"
                                         "0: 1 9 0 3;\n"
                                         "0: 10 63 0 1;\n"
                                         "1: 1 63 0 0;\n"
                                         "2: 1 63 0 0;\n"
                                         "0: 1 9 3 2;\n"
                                         "0: 1 9 2 1;\n"
                                         "0: 1 63 1 0;\n"
                                         "0: 0 0 1 0;\n";

// A w x h picture with detail everywhere, as a PPM for cjpeg.
inline std::string detailPpm(int w = 320, int h = 240)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char px[3] = {static_cast<unsigned char>(x * 7 + y * 3), static_cast<unsigned char>(x * y),
                                         static_cast<unsigned char>(y * 5)};
            s.append(reinterpret_cast<const char *>(px), 3);
        }
    return s;
}

// Where the entropy-coded data of a JPEG begins: after the first scan header.
inline size_t scanData(const std::string &jpeg)
{
    const size_t sos = jpeg.find("\xFF\xDA");
    return sos + 2 + (size_t(uint8_t(jpeg[sos + 2])) << 8 | uint8_t(jpeg[sos + 3]));
}

// The middle of a JPEG's picture data (before its end marker).
inline size_t dataMiddle(const std::string &jpeg) { return (scanData(jpeg) + jpeg.size() - 2) / 2; }

// Half the picture data, closed with an end marker: the file's structure is
// whole, only libjpeg's warnings tell.
inline std::string cutWithEnd(const std::string &jpeg) { return jpeg.substr(0, dataMiddle(jpeg)) + "\xFF\xD9"; }

// Where a JPEG cut in half is cut: at the middle of its bytes (the end marker
// goes with the second half; the decoder runs out of data), or at the middle of
// its picture data, closed with an end marker (cutWithEnd).
enum class HalfCut { Bytes, DataWithEnd };

// The JPEG file `whole` cut in half into the file `to`; false when either file
// could not be read or written.
inline bool writeHalfJpeg(const std::string &whole, const std::string &to, HalfCut how)
{
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || bytes.empty())
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << (how == HalfCut::Bytes ? bytes.substr(0, bytes.size() / 2) : cutWithEnd(bytes));
    out.close();
    return bool(out);
}

// libjpeg's own verdict on a JPEG, an outside judge for the reader's: the
// data handed over a few bytes at a time, as a slow file gives it, so that
// libjpeg reads every code the careful way (with a whole MCU's worst case at
// hand it takes a code no table holds for a zero and says nothing), every
// block decoded at an eighth. Damaged when libjpeg warns in its words for
// damaged data; GaveUp for an error; Skipped for a picture of more than
// maxPixels (0: no bound), not decoded; TooManyScans for a file of more scans
// than libjpeg-turbo lets a file from outside have (its advice for untrusted
// files, as djpeg -maxscans): no encoder writes so many.
enum class Libjpeg { Sound, Damaged, GaveUp, Skipped, TooManyScans };
inline constexpr int kLibjpegMostScans = 500;

// The eighth libjpeg draws of a picture it finds sound, for a judge of the
// reader's own drawing: a picture of YCbCr as 32-bit pixels (blue, green,
// red, then a byte to pass over), grey as one byte a pixel. Other colour
// spaces are not drawn (channels 0).
struct LibjpegEighth {
    std::vector<unsigned char> pixels;
    uint32_t width = 0, height = 0;
    int channels = 0;
};

// Whether `ours` (size bytes, as the reader draws: grey one byte a pixel,
// colours 32-bit pixels with blue first) is libjpeg's eighth, pixel for pixel.
inline bool sameEighth(const unsigned char *ours, size_t size, const LibjpegEighth &theirs)
{
    const size_t count = size_t(theirs.width) * theirs.height * size_t(theirs.channels);
    if (theirs.channels == 0 || size != count || theirs.pixels.size() != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (ours[i] != theirs.pixels[i] && !(theirs.channels == 4 && i % 4 == 3))
            return false;
    return true;
}

namespace detail {
struct SlowFeed {
    jpeg_source_mgr pub;
    const unsigned char *data;
    size_t size, at;
};
struct Judge {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool damaged = false, tooManyScans = false;
};
} // namespace detail

// `used`, where given, is set to the bytes libjpeg took: through the end
// marker of a picture it read whole, and all of them where it ran out.
inline Libjpeg libjpegInPieces(const unsigned char *data, size_t size, uint64_t maxPixels = 0,
                               LibjpegEighth *eighth = nullptr, size_t *used = nullptr)
{
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    jpeg_decompress_struct cinfo{};
    detail::SlowFeed feed{};
    detail::Judge judge;
    cinfo.err = jpeg_std_error(&judge.mgr);
    judge.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<detail::Judge *>(c->err)->jump, 1); };
    judge.mgr.emit_message = [](j_common_ptr c, int level) {
        if (level >= 0)
            return;
        char words[JMSG_LENGTH_MAX];
        c->err->format_message(c, words);
        auto *j = reinterpret_cast<detail::Judge *>(c->err);
        // Scans out of order leave coefficients unset or set twice: libjpeg
        // warns in other words, and djpeg refuses the file as well.
        if (std::strncmp(words, "Corrupt JPEG data", 17) == 0 || std::strncmp(words, "Premature end", 13) == 0 ||
            c->err->msg_code == JWRN_BOGUS_PROGRESSION) {
            j->damaged = true;
            std::longjmp(j->jump, 1);
        }
    };
    if (setjmp(judge.jump)) {
        if (used)
            *used = feed.at;
        jpeg_destroy_decompress(&cinfo);
        return judge.tooManyScans ? Libjpeg::TooManyScans : judge.damaged ? Libjpeg::Damaged : Libjpeg::GaveUp;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = [](j_common_ptr c) {
        auto *d = reinterpret_cast<j_decompress_ptr>(c);
        if (d->input_scan_number > kLibjpegMostScans) {
            auto *j = reinterpret_cast<detail::Judge *>(c->err);
            j->tooManyScans = true;
            std::longjmp(j->jump, 1);
        }
    };
    cinfo.progress = &progress;
    feed.data = data;
    feed.size = size;
    feed.pub.init_source = [](j_decompress_ptr) {};
    feed.pub.term_source = [](j_decompress_ptr) {};
    feed.pub.resync_to_restart = jpeg_resync_to_restart;
    feed.pub.fill_input_buffer = [](j_decompress_ptr c) -> boolean {
        auto *f = reinterpret_cast<detail::SlowFeed *>(c->src);
        if (f->at >= f->size) {
            WARNMS(c, JWRN_JPEG_EOF);
            f->pub.next_input_byte = kEnd;
            f->pub.bytes_in_buffer = 2;
            return TRUE;
        }
        const size_t take = std::min<size_t>(37, f->size - f->at);
        f->pub.next_input_byte = f->data + f->at;
        f->pub.bytes_in_buffer = take;
        f->at += take;
        return TRUE;
    };
    feed.pub.skip_input_data = [](j_decompress_ptr c, long count) {
        while (count > 0) {
            if (c->src->bytes_in_buffer == 0)
                c->src->fill_input_buffer(c);
            const size_t step = std::min<size_t>(size_t(count), c->src->bytes_in_buffer);
            c->src->next_input_byte += step;
            c->src->bytes_in_buffer -= step;
            count -= long(step);
        }
    };
    cinfo.src = &feed.pub;
    jpeg_read_header(&cinfo, TRUE);
    if (maxPixels > 0 && uint64_t(cinfo.image_width) * cinfo.image_height > maxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return Libjpeg::Skipped;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    int channels = 0;
    if (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3) {
        cinfo.out_color_space = JCS_EXT_BGRX;
        channels = 4;
    } else if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) {
        channels = 1;
    }
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    if (eighth) {
        eighth->pixels.clear();
        eighth->width = cinfo.output_width;
        eighth->height = cinfo.output_height;
        eighth->channels = channels;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        if (eighth && channels > 0)
            eighth->pixels.insert(eighth->pixels.end(), row[0], row[0] + size_t(cinfo.output_width) * size_t(channels));
    }
    jpeg_finish_decompress(&cinfo);
    if (used)
        *used = feed.at - feed.pub.bytes_in_buffer;
    jpeg_destroy_decompress(&cinfo);
    return Libjpeg::Sound;
}

inline Libjpeg libjpegInPieces(const std::string &jpeg)
{
    return libjpegInPieces(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
}

} // namespace qbtest
