// Picture files from outside the designer: files dropped from a file manager
// (a text/uri-list drop), and pictures edited in an outside picture program,
// whose saved changes the watcher brings back onto the pages.
#include "view/DrelmoView.h"
#include "view/PictureWarnings.h"
#include "view/PictureWatcher.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/RemovableMedia.h"
#include "platform/Warning.h"

#include <QMimeData>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace {

// How long the watcher waits between two runs.
constexpr int kWatchInterval = 3000;
// A picture that cannot be read after this many runs (the outside program
// still writing it) keeps whatever it showed until the file changes again.
constexpr int kReloadTries = 10;

} // namespace

QStringList CDrelmoView::DroppedFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    return files;
}

QString CDrelmoView::NotAPictureText(const QString &path) const
{
    const CDrelmoDoc *doc = GetDocument();
    return doc && doc->m_pTexts ? doc->m_pTexts->MessageText(TextKey::MessagesStrings13, path) : path;
}

int CDrelmoView::OnDropFiles(const QStringList &files, QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    if (!doc || !page || !map.IsValid())
        return 0;
    int done = 0;
    // Projects among the files open after the pictures are placed, as
    // dropped on the window's edge: the save question then covers those too.
    QStringList projects;
    for (int i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        if (CDrelmoDoc::IsProjectFile(path)) {
            projects << path;
            continue;
        }
        if (!CDrelmoDoc::IsPictureFile(path)) {
            qb::messageBox(NotAPictureText(path), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
            continue;
        }
        const QPoint pt = map.ToPage(client);
        setCursor(Qt::WaitCursor);
        page->ClearMarks();
        CPictureObj *hit = nullptr;
        if (i == 0) {
            m_Tracker.SetHandleStyle(map.LogicalLength(10), 0, 0);
            int handle = 0, margin = 0, offset = 0;
            m_Tracker.GetHandleStyle(handle, margin, offset);
            hit = page->HitTest(pt, handle / 2, false);
        }
        m_pSelected = hit;
        if (hit) {
            if (!hit->m_bText && PutPictureInFrame(hit, path, false))
                ++done;
        } else if (!doc->m_bScrapbook && PlaceDroppedPicture(pt, path)) {
            ++done;
        }
        unsetCursor();
    }
    if (!projects.isEmpty())
        Host().OpenProjects(projects);
    return done;
}

bool CDrelmoView::PlaceDroppedPicture(QPoint pt, const QString &path)
{
    // A file from the desktop: placed as a panel drop is, without the
    // poster's background question, and left unselected.
    if (!AddPictureAt(pt, path, true))
        return false;
    Host().UpdatePictureThumbnail(path, true);
    m_pSelected = nullptr;
    return true;
}

bool CDrelmoView::OnEditWithProgram()
{
    CPictureObj *obj = m_pSelected;
    if (!obj || obj->m_bText || obj->m_bPlaceholder || obj->m_bBackground)
        return false;
    const QString program = qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("ExtProg"));
    // The program and the picture go as two arguments: no blank, quote or
    // other character in either is ever read by a shell.
    const bool started = qb::desktop().startProgram(program, {obj->m_strPicturePath});
    if (!started)
        qb::messageBox(QStringLiteral("Error! External program can not be started."), QString(), qb::MsgButtons::Ok,
                       qb::MsgIcon::Error);
    if (!m_pWatcher) {
        m_pWatcher = new CPictureWatcher(this);
        connect(m_pWatcher, &CPictureWatcher::filesChanged, this, &CDrelmoView::ReloadChangedPictures);
        connect(m_pWatcher, &CPictureWatcher::runFinished, this, [this] { m_pWatcherTimer->start(kWatchInterval); });
        m_pWatcherTimer = new QTimer(this);
        m_pWatcherTimer->setSingleShot(true);
        connect(m_pWatcherTimer, &QTimer::timeout, this, &CDrelmoView::StartWatcherRun);
    }
    // The picture as the program gets it: a save from now on counts as a change.
    m_pWatcher->Remember(obj->m_strPicturePath);
    m_pWatcherTimer->start(kWatchInterval);
    return started;
}

QStringList CDrelmoView::WatchedFiles() const
{
    QStringList paths;
    QSet<QString> seen;
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return paths;
    auto add = [&](const QString &p) {
        if (!p.isEmpty() && !seen.contains(p)) {
            seen.insert(p);
            paths.append(p);
        }
    };
    // Every page the project holds, whatever its product and page count.
    for (const CPictureObjList *page : doc->m_pages)
        if (page)
            for (const CPictureObj *o : page->Objects())
                if (!o->m_bText)
                    add(o->m_strPicturePath);
    for (const QString &name : doc->m_folderPictures)
        add(doc->m_strPictureFolder + QLatin1Char('/') + name);
    return paths;
}

bool CDrelmoView::StartWatcherRun()
{
    if (!m_pWatcher)
        return false;
    m_pWatcherTimer->stop();
    return m_pWatcher->StartRun(WatchedFiles());
}

void CDrelmoView::ReloadChangedPictures(const QStringList &changed)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    const QSet<QString> files(changed.begin(), changed.end());
    QSet<QString> failed;
    CPictureObjList *current = CurrentPage();
    for (CPictureObjList *page : doc->m_pages) {
        if (!page)
            continue;
        const std::vector<CPictureObj *> objects = page->Objects();
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            CPictureObj *obj = *it;
            if (obj->m_bText || !files.contains(obj->m_strPicturePath))
                continue;
            const QRect crop = obj->m_rcCrop;
            const int oldWidth = obj->m_nPixelWidth, oldHeight = obj->m_nPixelHeight;
            if (!obj->LoadPicture(obj->m_strPicturePath)) {
                failed.insert(obj->m_strPicturePath);
                continue;
            }
            doc->SetModifiedFlag();
            // The same pixel size: the user's crop still means the same part of the picture.
            if (obj->m_nPixelWidth == oldWidth && obj->m_nPixelHeight == oldHeight)
                obj->m_rcCrop = crop;
            else
                FitPictureToFrame(*obj);
            if (page == current)
                InvalidateObject(obj);
        }
    }
    for (const QString &path : changed) {
        if (failed.contains(path)) {
            // Still being written: look again next run, a limited number of times.
            if (++m_reloadTries[path] < kReloadTries)
                m_pWatcher->Forget(path);
            continue;
        }
        m_reloadTries.remove(path);
    }
    for (const QString &name : doc->m_folderPictures) {
        const QString full = doc->m_strPictureFolder + QLatin1Char('/') + name;
        if (files.contains(full) && !failed.contains(full))
            Host().ReloadPictureThumbnail(full, doc->IsPictureUsed(full));
    }
}
