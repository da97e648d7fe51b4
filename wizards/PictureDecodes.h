// The decodes of one wizard picture list, shared by its thumbnails and its
// checks so that a photo is decoded once for both: a thumbnail's decode at a
// reduced scale reads every block of the photo and refuses damage as the
// check does, so its verdict is the check's. A check of a photo whose
// thumbnail is being made waits for it and takes its verdict; a check of a
// photo whose thumbnail is still to come makes the thumbnail itself, which
// the loader then takes without a decode of its own. Results are kept by the
// file's identity (device, inode, size, modification and change time): a
// file written meanwhile is decoded again.
//
// At most `decodesAtOnce` decodes run at once, thumbnails and checks together (a
// progressive JPEG holds all its coefficients while it decodes), and a
// check the user may wait for goes before any thumbnail for a free one.
//
// Threads: any. One mutex guards the table, never held during a decode; a
// caller waits only for a decode that is running, which always ends.
#pragma once
#include "netlib/base/SourceFile.h"
#include "platform/ImageLoader.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

class CWizardPictureDecodes {
public:
    struct Result {
        QImage thumbnail; // null when the picture cannot be read
        qb::PictureStatus status;
    };
    // The thumbnail of one file, made on the calling thread.
    using MakeThumbnail = std::function<QImage(const QString &path, qb::PictureStatus *status)>;

    // decodesAtOnce 0: one per core the process may use.
    explicit CWizardPictureDecodes(MakeThumbnail make, int decodesAtOnce = 0);

    // The thumbnail and verdict of path: kept, being made (waited for), or
    // made now. `urgent`: for a check rather than a thumbnail.
    Result Thumbnail(const QString &path, bool urgent);
    // The verdict of a picture for a check: its thumbnail's when one is kept,
    // being made or still wanted; a verdict of a decode elsewhere in the
    // program for the same file; else its own check.
    qb::PictureStatus Verdict(const QString &path);
    // The thumbnails a loader is going to make, in place of those before.
    void SetWanted(const QStringList &paths);
    // A loader stopped (another folder, the page gone): nothing is wanted any
    // more, and what was made is let go (a sound verdict stays known to the
    // program by the file's identity).
    void LoadStopped();

private:
    struct Entry {
        bool running = true;
        // The thumbnail is held until the loader takes it: a check needs
        // only the verdict.
        bool thumbnailHeld = false;
        SourceIdentity file;
        Result result;
    };
    // A decode slot taken, with the lock held; released by FreeSlot.
    void TakeSlot(std::unique_lock<std::mutex> &lock, bool urgent);
    void FreeSlot();

    MakeThumbnail m_make;
    int m_nSlots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nDecoding = 0;
    int m_nUrgentWaiting = 0;
    QHash<QString, Entry> m_entries;
    QSet<QString> m_wanted;
};
