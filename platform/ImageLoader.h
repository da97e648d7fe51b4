// Reading pictures: the one reader every path uses (thumbnails, page view,
// preview, generators, output, order packing), so that all of them see the
// same picture. The format is always recognised from the file's content, not
// its name: design pictures carry extensions of their own.
//
// Pictures come upright: a camera's orientation tag (a phone photo held
// sideways) is applied, and every size given here is the upright one. Colour
// profiles are not applied.
//
// A picture is refused rather than half read: a file that ends before its
// picture data does (a copy or download cut short) is damaged, and so is one
// whose decoder gives up or reports corrupt data (a GIF's or run-length BMP's
// data, which Qt's readers fill in silently, is judged by a check of our own,
// platform/RunDataCheck.h); a picture of more than
// kMaxPicturePixels is refused before anything is decoded, however small its
// file, and so is one whose decode would take more memory than the bound.
// Pictures are decoded at the size they are drawn where the format allows
// (JPEG by its DCT scaling, PNG row by row). A JPEG's data is judged by the
// decode that draws it: a picture drawn is read once.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace qb {

// Far above any camera (a 100-megapixel medium format back passes), far below
// what a few hundred kilobytes of PNG can claim.
constexpr qint64 kMaxPicturePixels = 200'000'000;

// What keeps a picture file from being read whole.
enum class PictureFault {
    None,
    Unreadable,  // missing, not a regular file, or cannot be opened
    NotPicture,  // no reader knows its content
    TooLarge,    // more than kMaxPicturePixels
    TooMuchMemory, // its decode would take more than pictureMemoryBudget()
    Incomplete,  // the file ends before its picture data does
    Undecodable, // the decoder gave up on its data
    // The file carries more besides its picture data than the one allowance
    // a picture has for it (picdata::kPictureAllowance), where the format
    // cannot go without it, or so many parts that walking them costs more.
    TooMuchBesides,
    // A JPEG of more scans than any encoder writes (picdata::kJpegMostScans):
    // each has the decoder go over the whole picture again.
    TooManyScans,
};

struct PictureStatus {
    PictureFault fault = PictureFault::None;
    QSize size;     // upright pixel size, where the header told it
    QString detail; // the decoder's own words, when it gave up
    qint64 memory = 0; // bytes the decode would take, for TooMuchMemory
    bool ok() const { return fault == PictureFault::None; }
    // One English sentence for logs and the command line.
    QString text() const;
};

// Pictures with their verdicts, in the order they were judged.
using PictureVerdicts = std::vector<std::pair<QString, PictureStatus>>;

// The picture's upright pixel size from its header, without decoding; an
// empty size when the file is missing, not a picture that can be read, or
// larger than the bound (the reason in *status).
QSize imageFileSize(const QString &path, PictureStatus *status = nullptr);

// The most memory one decode may take, in bytes (0: no bound): Qt's
// allocation limit, held against the whole decode, its bytes a pixel as the
// header tells them, the 32-bit copy and the scaled result included.
qint64 pictureMemoryBudget();
// Whole megabytes, rounded up, as the messages give them.
inline qint64 memoryMb(qint64 bytes) { return (bytes + (1 << 20) - 1) >> 20; }

// Qt refuses to decode a picture above a process-wide allocation limit (256 MB
// by default, a 64-megapixel photo). Called once at start-up, before any
// picture is read: the limit becomes what the largest picture allowed needs,
// at least Qt's default, so pictures print at full resolution.
void setImageAllocationLimitFromMemory();

// The whole upright picture, in a 32-bit format; a null image on failure, with
// the reason in *status when given.
QImage loadImageFile(const QString &path, PictureStatus *status = nullptr);
QImage loadImageFile(const QString &path, QString *error);

// Pictures that output drawing (print, export, order files) could not decode
// at full resolution, one clear message each. Drawing goes on without them; the
// caller of the output takes the messages and fails the output with them.
// Safe from any thread.
void noteOutputFailure(const QString &message);
QStringList takeOutputFailures();

// The upright picture scaled smoothly to exactly `size`. JPEG pictures are
// decoded at the smallest DCT scale (1/8 ... 1) whose result still covers
// `size`, so a small preview of a large photo never decodes every pixel. Null
// image on failure.
QImage loadImageFileScaled(const QString &path, QSize size);
// The same with the reason for a null image in *status.
QImage loadImageFileScaledStatus(const QString &path, QSize size, PictureStatus *status);
// The same, with the reason for a null image as text in *error.
QImage loadImageFileScaledWhy(const QString &path, QSize size, QString *error);

// Whether picture file data already read is whole, by the decode that draws
// it, at the least cost its format allows: every block of a JPEG read at an
// eighth, every row of a PNG gathered to one pixel, any other format decoded
// whole within the memory bound (over it: TooMuchMemory, as drawing it would
// be refused). Damaged data and data the decoder cannot read at all are both
// Undecodable, with the decoder's words in `detail`.
// jpegEndFound: the bytes are a JPEG as readPictureFile gave them, its walk
// having found the end marker in them, so their structure is not walked again.
PictureStatus checkPictureData(const QByteArray &data, bool jpegEndFound = false);
// The same for a picture file, as a list of chosen pictures and an order take
// it, read in bounded pieces: a file no reader knows is refused by its first
// 64 KiB, whatever its size; a JPEG is read to its end-of-image marker, a PNG
// to its end chunk, a GIF to its trailer, a BMP as far as its header's sizes
// and a TIFF as far as what its directories name, and what follows them (a
// phone's appended video, any bytes) is no part of the picture and is never
// read. `picture`, when given,
// gets the picture's bytes: the file's without that tail (its memory is
// reused from call to call, so a loop over many pictures keeps one piece).
// `tail`, when given, gets the number of bytes after the picture's end
// (0 for other formats): a copy that should hold the picture alone writes
// `*picture`, not the file.
PictureStatus checkPictureFile(const QString &path, QByteArray *picture = nullptr, qint64 *tail = nullptr);
// Only the reading half of checkPictureFile, for a caller that judges the
// bytes elsewhere (on another thread) with checkPictureData: false, with the
// reason in *status, when the file cannot be read or is no picture by its
// first bytes. *jpegEndFound, when given, says whether the bytes are a JPEG
// whose walk found its end marker in them (for checkPictureData).
bool readPictureFile(const QString &path, QByteArray &data, PictureStatus *status, qint64 *tail = nullptr,
                     bool *jpegEndFound = nullptr);

// The format a picture's bytes are read as, by their content, in Qt's name
// for its decoder ("jpeg", "png", "tga" ...): what every reader here judges
// and decodes them as. Empty when no reader takes them.
QByteArray pictureFormat(const QByteArray &data);

// The orientation tag of a JPEG's camera data: 1 (upright, also when there is
// none) to 8, as the tag counts. `offset`, when given, receives the place in
// `data` of the tag's 16-bit value (-1 when there is none).
int jpegOrientation(const QByteArray &data, qsizetype *offset = nullptr);

} // namespace qb
