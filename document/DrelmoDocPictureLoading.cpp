// Previews of an opened project, decoded on worker threads by the same
// prefetcher the book generator uses and taken into the pages here, on the
// user-interface thread, as they arrive. Nothing but this thread touches the
// pages: the workers see only file paths and colour matrices.
#include "document/PictureLoading.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "document/ProjectIo.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

bool sameMatrix(const ColorMatrix5 &a, const ColorMatrix5 &b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// How often the timer looks for arrived previews: well within a frame.
constexpr int kPollMs = 10;

} // namespace

bool CDrelmoDoc::PicturesLoading() const { return m_pictureLoading && m_pictureLoading->outstanding > 0; }

int CDrelmoDoc::PicturesOutstanding() const { return m_pictureLoading ? m_pictureLoading->outstanding : 0; }

void CDrelmoDoc::CancelPictureLoading()
{
    m_damagedOpened.clear();
    if (!m_pictureLoading)
        return;
    m_pictureLoading->timer.stop();
    if (m_pictureLoading->prefetch)
        m_pictureLoading->prefetch->Cancel();
    m_pictureLoading.reset();
}

void CDrelmoDoc::StartPictureLoading(std::vector<PendingPicture> pending)
{
    CancelPictureLoading();
    if (pending.empty() || !m_bKeepPreviews)
        return;
    auto loading = std::make_unique<PictureLoading>();
    // One decode per file and colour matrix, in reading order, so the first
    // pages fill first.
    for (PendingPicture &p : pending) {
        auto same = std::find_if(loading->entries.begin(), loading->entries.end(), [&](const PictureLoading::Entry &e) {
            return e.path == p.path && sameMatrix(e.cm, p.cm);
        });
        if (same == loading->entries.end()) {
            loading->entries.push_back({p.path, p.cm, {}, false});
            same = loading->entries.end() - 1;
        }
        same->targets.push_back({p.obj, std::move(p.stored), std::move(p.second)});
    }
    std::vector<CPicturePrefetch::Job> jobs;
    jobs.reserve(loading->entries.size());
    for (const PictureLoading::Entry &e : loading->entries)
        jobs.push_back({e.path, e.cm, m_bKeepPreviews});
    loading->outstanding = int(jobs.size());
    loading->prefetch = std::make_unique<CPicturePrefetch>(std::move(jobs), CPicturePrefetch::Waiting::Nobody);
    loading->timer.setInterval(kPollMs);
    QObject::connect(&loading->timer, &QTimer::timeout, [this] { TakeArrivedPictures(); });
    loading->timer.start();
    m_pictureLoading = std::move(loading);
}

void CDrelmoDoc::LoadPendingPreviews()
{
    std::vector<PendingPicture> pending;
    for (CPictureObjList *page : m_pages) {
        if (!page)
            continue;
        for (CPictureObj *obj : page->Objects())
            if (obj->PreviewPending())
                pending.push_back({obj, obj->m_strPicturePath, obj->GetColorMatrix(), obj->m_strPicturePath,
                                   obj->m_strLoadedPath});
    }
    StartPictureLoading(std::move(pending));
    // The wizard that chose the photos did not wait for all their checks;
    // their previews' decodes judge them now.
    if (m_pictureLoading) {
        m_pictureLoading->tellDamaged = true;
        m_pictureLoading->told = m_damagedPicturesTold;
    }
}

void CDrelmoDoc::TellArrivedPictureVerdicts()
{
    PictureLoading *loading = m_pictureLoading.get();
    if (!loading || !loading->tellDamaged)
        return;
    // Named in the loading's own set, so its last arrival leaves them out.
    const QString damaged = PictureVerdictsMessage(m_damagedOpened, loading->told);
    if (!damaged.isEmpty())
        qb::messageBox(damaged, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

bool CDrelmoDoc::TakeArrivedPictures()
{
    PictureLoading *loading = m_pictureLoading.get();
    if (!loading || loading->taking || loading->outstanding == 0)
        return false;
    loading->taking = true;
    // A page turned to while its previews wait has them decoded next, not
    // when the reading order comes to them (the last spread of a long book
    // waited for every other picture).
    if (loading->preferredPage != m_nCurrentPage) {
        loading->preferredPage = m_nCurrentPage;
        std::vector<int> wanted;
        if (m_nCurrentPage >= 0 && size_t(m_nCurrentPage) < m_pages.size() && m_pages[size_t(m_nCurrentPage)])
            for (CPictureObj *obj : m_pages[size_t(m_nCurrentPage)]->Objects()) {
                if (!obj->PreviewPending())
                    continue;
                for (size_t i = 0; i < loading->entries.size(); ++i) {
                    const PictureLoading::Entry &e = loading->entries[i];
                    if (!e.done && e.path == obj->m_strPicturePath && sameMatrix(e.cm, obj->GetColorMatrix()))
                        wanted.push_back(int(i));
                }
            }
        loading->prefetch->Prefer(wanted);
    }
    std::vector<int> changedPages;
    bool any = false;
    for (PictureLoading::Entry &e : loading->entries) {
        CPictureObj::PreparedPicture prepared;
        if (e.done || !loading->prefetch->TryTake(int(&e - loading->entries.data()), prepared))
            continue;
        e.done = true;
        --loading->outstanding;
        any = true;
        if (prepared.preview.isNull() && !prepared.status.ok())
            m_damagedOpened.emplace_back(e.path, prepared.status);
        // Every object still waiting for this file's preview takes it: the ones
        // read, and copies made of them meanwhile (pasted, or kept for undo).
        auto apply = [&](CPictureObjList *page, int pageIndex) {
            if (!page)
                return;
            for (CPictureObj *obj : page->Objects()) {
                if (!obj->PreviewPending() || obj->m_strPicturePath != e.path || !sameMatrix(obj->GetColorMatrix(), e.cm))
                    continue;
                // A decoded picture has its size; without previews kept it
                // stays as the header made it.
                if (!prepared.pixels.isEmpty()) {
                    if (!prepared.preview.isNull())
                        obj->TakePreview(prepared);
                } else {
                    // The header read but the picture does not decode: as a
                    // picture not found, it keeps the paths the file gave it.
                    const auto t = std::find_if(e.targets.begin(), e.targets.end(),
                                                [&](const PictureLoading::Target &t) { return t.obj == obj; });
                    if (t != e.targets.end()) {
                        obj->m_strPicturePath = t->stored;
                        obj->m_strLoadedPath = t->second;
                    }
                    obj->m_bPlaceholder = true;
                    obj->m_bMissing = true;
                    // A file gone meanwhile is missing, not damaged.
                    const qb::PictureFault fault = prepared.status.fault;
                    obj->m_nDamage = fault == qb::PictureFault::Unreadable ? qb::PictureFault::None
                                     : fault == qb::PictureFault::None     ? qb::PictureFault::Undecodable
                                                                           : fault;
                }
                if (pageIndex >= 0 && (changedPages.empty() || changedPages.back() != pageIndex))
                    changedPages.push_back(pageIndex);
            }
        };
        for (size_t i = 0; i < m_pages.size(); ++i)
            apply(m_pages[i], int(i));
        for (CPictureObjList *snapshot : m_undoRing)
            apply(snapshot, -1);
    }
    if (loading->outstanding == 0) {
        // All arrived: the workers have ended; the timer must not be deleted
        // from its own signal, so only stopped here.
        loading->timer.stop();
        loading->prefetch->Cancel();
        loading->entries.clear();
    }
    loading->taking = false;
    QString damaged;
    if (loading->outstanding == 0 && std::exchange(loading->tellDamaged, false)) {
        QSet<QString> told = std::move(loading->told);
        damaged = PictureVerdictsMessage(m_damagedOpened, told);
    }
    if (!changedPages.empty()) {
        std::sort(changedPages.begin(), changedPages.end());
        changedPages.erase(std::unique(changedPages.begin(), changedPages.end()), changedPages.end());
        if (Ui().picturesArrived)
            Ui().picturesArrived(changedPages);
        if (m_picturesArrivedHere)
            m_picturesArrivedHere(changedPages);
    }
    // Told once the pages show them marked, in the words a wizard's list uses.
    if (!damaged.isEmpty())
        qb::messageBox(damaged, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return any;
}

void CDrelmoDoc::FinishPictureLoading()
{
    while (PicturesLoading())
        if (!TakeArrivedPictures())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
