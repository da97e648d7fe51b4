// Packing the open project for a cart item: the packed project for the print
// shop, copies of its pictures, the order description under its pending name
// and the upload list, in a folder of its own below the order folder, plus a
// copy of the project in the working folder.
#pragma once
#include <QHash>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "netlib/base/SourceFile.h"
#include "platform/ImageLoader.h"

class CDrelmoDoc;
namespace qb {
class Archive;
class ProgressWindow;
} // namespace qb

namespace OrderPacking {

// Extension of the packed project ("" for an unknown product) and of the project copy.
QString PackedExtension(int productType);
QString CopyExtension(int productType);

// A cart position number may become a folder and file name only when it is
// letters, digits and inner hyphens (at most 12): the shop's answer must not steer a path.
bool IsSafePositionNumber(const QString &position);

// The product name as a file name: \ / : * ? " < > | become blanks; P when empty.
QString CopyName(const QString &productName, const QString &position);

// The order folder below the working folder (not created here).
QString OrderFolder(const CDrelmoDoc &doc);

// Writes the packed project into ar and refills doc.m_orderFileEntries with
// "copy name%&%source path" pairs. Always true.
bool WritePackedProject(CDrelmoDoc &doc, qb::Archive &ar);
// The sources of the pictures WritePackedProject lists, in its order (an
// empty frame's empty), found without laying the page numbers' text; it
// refills doc.m_orderFileEntries as WritePackedProject does.
QStringList OrderPictureSources(CDrelmoDoc &doc);

// The two halves of an order picture list entry. An empty poster frame keeps
// its copy name but has no source: nothing is copied or sent for it.
QString EntryCopyName(const QString &entry);
QString EntrySource(const QString &entry);

// Why the picture file would reach the print damaged, in the user's words: it
// is missing, it does not decode to its end, or its content is another format
// than its name says; empty when sound. Packing judges the bytes it copies.
QString DamagedPictureReason(const CDrelmoDoc &doc, const QString &path);

// A listed picture as the print shop gets it, read once: the file's bytes, or
// for a JPEG the camera stored sideways the upright picture (turned); or,
// when it is missing or damaged, the reason and no bytes. Bytes after the
// picture's end (a JPEG's end marker, a PNG's end chunk) are left out (cut):
// the bytes are then not the file's.
struct ShopPicture {
    QByteArray bytes;
    QString why;
    bool turned = false;
    SourceIdentity file; // of the file read (device, inode, size, times)
    bool cut = false;
    // The file changed while it was read (its mode, its links, its bytes):
    // nothing is known against it, and trying again reads it as it is then.
    bool changed = false;
};
// buffer, when given, holds the file's bytes and is kept for the next call: a
// loop over many large pictures then reuses one piece of memory rather than
// having fresh pages handed in for each file.
ShopPicture ReadShopPicture(const CDrelmoDoc &doc, const QString &source, QByteArray *buffer = nullptr);
// ReadShopPicture in two halves, so the judging can run on other threads:
// the file's bytes into data (reusing its memory), opened without waiting,
// with the identity of the file read; false when it is missing, no regular
// file, or changed while it was read (*changed, when given, then says so).
// A file that is no picture is refused by its first bytes (status says why),
// and a JPEG or PNG is read to its end, never what follows (tail: how many
// bytes that leaves out; *jpegEndFound as qb::readPictureFile says it).
bool ReadPictureBytes(const QString &source, QByteArray &data, SourceIdentity &file, qb::PictureStatus *status,
                      qint64 *tail, bool *changed = nullptr, bool *jpegEndFound = nullptr);
// The verdict on the bytes read from source, as ReadShopPicture gives it.
// A file a whole decode already found sound (its identity unchanged since) is
// not decoded again. Any thread.
ShopPicture JudgeShopPicture(const CDrelmoDoc &doc, const QString &source, const QByteArray &data,
                             const SourceIdentity &file, qint64 tail, bool jpegEndFound = false);
// The verdict on a file that cannot be read, or that changed while it was.
ShopPicture UnreadablePicture(const CDrelmoDoc &doc, const qb::PictureStatus &status, bool changed = false);
// The one rule for a picture the check keeps out of the order, for both ways
// of packing: a missing or damaged one goes to `damaged` (to be replaced), one
// that changed while it was read to `changed` (to be tried again as it is).
void NoteRefused(const CDrelmoDoc &doc, qsizetype entry, const ShopPicture &picture, QStringList &damaged,
                 QStringList &changed);
// Entry `entry` of the last WritePackedProject with its page, as the user
// finds it in the project: "file (page)", the page as ObjectPageCaption
// names it; and with what is wrong with it: "file (page): why".
QString NamedPicture(const CDrelmoDoc &doc, qsizetype entry);
QString NamedDamage(const CDrelmoDoc &doc, qsizetype entry, const QString &why);
// The way the order was begun, for what the user is told to do: put the
// item into the cart again (the cart), or order again (the order wizard).
enum class OrderWay { Cart, Wizard };

// The texts a line of which would be left out of the print (the text does not
// fit its frame), each as the user finds it: "page: „first words…“", in page
// order, the cover named as the cover.
QStringList CutTexts(CDrelmoDoc &doc);
// Before an order is packed, one message names all that would reach the print
// wrongly: the missing and damaged pictures (`damaged`, as NamedDamage names
// them) and the texts that do not fit. With a picture among them the order
// cannot go on: the message says which to replace and what to do then, and
// the answer is false. With texts only it asks whether to order anyway; false
// when the user goes back to change them. True at once when all is sound.
// Pictures that changed while they were read (`changed`, as NamedPicture
// names them) are named as changed, with the advice to try again; the order
// cannot go on either.
bool AcceptOrder(CDrelmoDoc &doc, const QStringList &damaged, OrderWay way, const QStringList &changed = {});

// The order description lines of the cart (before encoding); delPage > 0 adds the DEL line.
QString CartDescription(const CDrelmoDoc &doc, const QString &position, int delPage);

// The first page to offer for removal in a photo book, or 0 when none is offered.
int TrailingPagesOffer(const CDrelmoDoc &doc);

// "upload_liste.txt" in the item folder; returns 0.
int WriteUploadList(const CDrelmoDoc &doc, const QString &itemFolder, const QString &position, const QString &ext);

// The progress of packing an order's pictures, moved by the bytes of the
// pictures done rather than by their number, so that a bar over a few large
// pictures or hundreds of small ones moves with the work. `passes` is how
// often each picture is handled (read and checked, then written). Each done()
// moves the bar and pumps; it is false once the user cancelled.
class PictureProgress {
public:
    static constexpr int kRange = 1000;
    PictureProgress(qb::ProgressWindow &window, const QStringList &entries, int passes = 1);
    bool done(const QString &entry);

private:
    // A picture's bytes and one more, so that empty frames and missing files
    // move the bar too.
    qint64 weight(const QString &entry);

    qb::ProgressWindow &m_window;
    QHash<QString, qint64> m_sizes; // by source path
    qint64 m_total = 1;
    qint64 m_done = 0;
};

// The whole packaging. The item folder appears, or takes the place of the
// position's earlier one, only complete; false when the item is incomplete
// (nothing of it is left: a new position has no folder, one packed again
// keeps its earlier item as it was; the cart withdraws the item).
bool PackOrder(CDrelmoDoc &doc, const QString &position, const QString &productName);

} // namespace OrderPacking
