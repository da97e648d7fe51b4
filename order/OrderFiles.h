// The files of an offline order and their hand-over: the packed project, the
// description and the pictures zipped into one archive named after the order
// number (or, past 1500 MB of pictures, laid loose into a sub-folder of that
// name), the size and transfer-time lines of the hand-over page, and the copy
// kept for sending later.
//
// The pack is complete or it is not there: a pass that fails or is cancelled
// leaves no archive under the order's name (nor, in a folder order, the files
// it put into the sub-folder), and says so; the wizard stays on its page. A
// picture goes in only as the file that was checked, read without waiting. Messages go through the platform's message box with the numbered
// captions the support desk knows ("Nr. 5005" ...). User-interface thread only.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/SafeFile.h"

class CDrelmoDoc;
namespace qb { class ProgressWindow; }

namespace OrderFiles {

// Pictures beyond this many megabytes go into a folder order.
constexpr uint64_t kFolderLimitMB = 1500;
// The picture sources ("copy name%&%source path" entries) add up to more
// than limitMB whole megabytes; files that do not open count nothing.
bool ExceedsFolderLimit(const QStringList &entries, uint64_t limitMB = kFolderLimitMB);

struct Result {
    bool complete = false;
    bool folderMode = false;
    QString orderPath;   // the archive, or in folder mode the order's sub-folder
    QString orderFolder;
    uint64_t size = 0;   // the archive's length, or the pictures' in folder mode
    // Not complete, and the user was told why and what to do (damaged
    // pictures, or texts that do not fit and the user went back).
    bool told = false;
};

// Writes the order's files into folder for the order number; description is
// the description file's text (before encoding). Refills the document's order
// picture list.
Result Write(CDrelmoDoc &doc, const QString &folder, const QString &number, const QString &description,
             uint64_t limitMB = kFolderLimitMB);

// The hand-over page's lines: size in megabytes, and hours and minutes at 192
// and 64 kbit/s (whole numbers at each step).
QString SizeText(const QString &pattern, uint64_t size, QChar decimalSeparator = u'.');
QString TimeText(const QString &pattern, uint64_t size);

// The same file or folder on disk (device and inode), whatever the paths' text.
bool SameFile(const QString &a, const QString &b);

// Copies one file at the disk's pace under a progress window whose bar counts
// unitsPerBlock for every 4096 bytes, on from position (which it advances).
// The window is pumped and its cancel read a few times a second, not per
// block. The destination appears only whole; a cancel leaves nothing of it.
qb::CopyOutcome CopyUnderProgress(const QString &source, const QString &destination,
                                  qb::ProgressWindow &progress, qint64 &position, int unitsPerBlock);

enum class CopyResult { Copied, Cancelled, SameFile, Failed };
// Copies the order (file or folder order) to destination with a progress
// window; the destination appears only when the copy is whole, and a cancel
// or a failure leaves nothing of it behind. A destination that is the order
// itself is not copied onto itself (SameFile): the order is already there.
CopyResult CopyForLater(const CDrelmoDoc &doc, const QString &source, const QString &destination);

// The orders one run of the order wizard made. Going back and packing again
// (another address, another quantity) makes the order anew, under a new
// number when the address page gave one: the earlier order and the copies
// made of it for sending later are then taken away, so the book can be sent
// only once, as last packed.
class WizardOrders {
public:
    // The order just written completely (an archive or a folder order).
    void Written(const QString &orderPath);
    // A copy of the current order made for sending later.
    void CopiedForLater(const QString &path);
    // The copies for sending later that packing again would delete (those still there).
    QStringList CopiesForLater() const;

private:
    QString m_order;
    QStringList m_copies;
};

} // namespace OrderFiles
