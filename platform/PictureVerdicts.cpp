#include "platform/PictureVerdicts.h"

#include <QFile>

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace qb {

namespace {

using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>;

Key keyOf(const SourceIdentity &id) { return {id.device, id.inode, id.size, id.modifiedNs, id.changedNs}; }

// A project holds some thousands of pictures at most; past this many the
// oldest session's verdicts go and are decoded again if needed.
constexpr size_t kMaxVerdicts = 100000;

struct Store {
    std::mutex lock;
    std::set<Key> sound, soundLaterPages;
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
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return SourceIdentity();
    return SourceIdentity::Of(st);
}

namespace {

void remember(std::set<Key> Store::*set, const SourceIdentity &file)
{
    if (!file.fileKnown)
        return;
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    if ((s.*set).size() >= kMaxVerdicts)
        (s.*set).clear();
    (s.*set).insert(keyOf(file));
}

bool known(std::set<Key> Store::*set, const SourceIdentity &file)
{
    if (!file.fileKnown)
        return false;
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    return (s.*set).count(keyOf(file)) != 0;
}

} // namespace

void rememberSoundPicture(const SourceIdentity &file) { remember(&Store::sound, file); }

bool knownSoundPicture(const SourceIdentity &file) { return known(&Store::sound, file); }

void rememberSoundPictureIfUnchanged(const QString &path, const SourceIdentity &before)
{
    if (before.fileKnown && pictureFileIdentity(path) == before)
        rememberSoundPicture(before);
}

void rememberSoundLaterPages(const SourceIdentity &file) { remember(&Store::soundLaterPages, file); }

bool knownSoundLaterPages(const SourceIdentity &file) { return known(&Store::soundLaterPages, file); }

void forgetPictureVerdicts()
{
    Store &s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sound.clear();
    s.soundLaterPages.clear();
}

} // namespace qb
