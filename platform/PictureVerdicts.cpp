/*
 * Keeps the results of picture decodes in one process-wide store of three sets, two keyed by file
 * identity and one by a digest of the bytes. A caller takes the identity or digest, asks the known
 * functions, and after a good decode calls the matching remember function. Every access holds the
 * store's one lock, so calls from several threads do not clash. An unknown identity is neither
 * stored nor found.
 */
#include "platform/PictureVerdicts.h"

#include <QCryptographicHash>
#include <QFile>

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace qb {

namespace {

using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>;

// The change time is part of the key, so a rewrite that puts the old modification time back still
// gives a new key.
Key keyOf(const SourceIdentity &id) { return {id.device, id.inode, id.size, id.modifiedNs, id.changedNs}; }

// A project holds some thousands of pictures at most; past this many the
// oldest session's verdicts go and are decoded again if needed.
constexpr size_t kMaxVerdicts = 100000;

struct Store {
    std::mutex lock;
    std::set<Key> sound, soundLaterPages;
    std::set<QByteArray> soundLaterPagesOfBytes;
};

Store &store()
{
    static Store s;
    return s;
}

} // namespace

SourceIdentity pictureFileIdentity(const QString &path)
{
    struct stat st {};
    // stat follows links, so a link is known by the file it points to.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return SourceIdentity();
    return SourceIdentity::Of(st);
}

namespace {

template <typename K>
void remember(std::set<K> Store::*set, const K &key)
{
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    // A full set is emptied whole before the insert, even if key is already in it; the other sets
    // keep theirs.
    if ((s.*set).size() >= kMaxVerdicts)
        (s.*set).clear();
    (s.*set).insert(key);
}

template <typename K>
bool known(std::set<K> Store::*set, const K &key)
{
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    return (s.*set).count(key) != 0;
}

void remember(std::set<Key> Store::*set, const SourceIdentity &file)
{
    if (file.fileKnown)
        remember(set, keyOf(file));
}

bool known(std::set<Key> Store::*set, const SourceIdentity &file)
{
    return file.fileKnown && known(set, keyOf(file));
}

} // namespace

void rememberSoundPicture(const SourceIdentity &file) { remember(&Store::sound, file); }

bool knownSoundPicture(const SourceIdentity &file) { return known(&Store::sound, file); }

void rememberSoundPictureIfUnchanged(const QString &path, const SourceIdentity &before)
{
    // The caller must take before ahead of the decode; taken after it, a write during the decode
    // would go unnoticed.
    if (before.fileKnown && pictureFileIdentity(path) == before)
        rememberSoundPicture(before);
}

void rememberSoundLaterPages(const SourceIdentity &file) { remember(&Store::soundLaterPages, file); }

bool knownSoundLaterPages(const SourceIdentity &file) { return known(&Store::soundLaterPages, file); }

QByteArray contentDigest(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

void rememberSoundLaterPages(const QByteArray &digest) { remember(&Store::soundLaterPagesOfBytes, digest); }

bool knownSoundLaterPages(const QByteArray &digest) { return known(&Store::soundLaterPagesOfBytes, digest); }

void forgetPictureVerdicts()
{
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sound.clear();
    s.soundLaterPages.clear();
    s.soundLaterPagesOfBytes.clear();
}

} // namespace qb
