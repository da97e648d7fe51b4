// Judges the pictures a wizard's list has taken on worker threads while the
// user goes on: the list puts them in first (their headers read), and each
// picture's full check (checkPictureFile) comes later, in the order the owner
// gives, so the pictures a product uses first are judged first.
//
// Threads: the owner (the user-interface thread) sets the waiting order and
// takes the verdicts; the workers take the first waiting path, check it and
// keep its verdict, all under one mutex held only to hand paths and verdicts
// over, never while a file is read. The workers never call back into the
// owner: it polls. The destructor stops them and waits; a check that has
// started finishes first, none starts after.
#pragma once
#include "platform/ImageLoader.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CWizardPictureDecodes;

class CPictureCheckQueue {
public:
    // threads 0: one per core the process may use. The workers start with the
    // first path waiting.
    // `decodes`, when given, is told how many checks are pending, so that
    // the list's thumbnails wait for them.
    explicit CPictureCheckQueue(int threads = 0, std::shared_ptr<CWizardPictureDecodes> decodes = {});
    ~CPictureCheckQueue();
    CPictureCheckQueue(const CPictureCheckQueue &) = delete;
    CPictureCheckQueue &operator=(const CPictureCheckQueue &) = delete;

    // The paths to judge, first first, in place of those waiting before. A
    // path being judged now, or whose verdict is not taken yet, is not judged
    // again; one left out is no longer judged (unless it is being judged now).
    void SetWaiting(const QStringList &paths);
    // The verdicts reached since the last call, in the order they were reached.
    std::vector<std::pair<QString, qb::PictureStatus>> TakeVerdicts();
    // Whether anything waits, is being judged or has a verdict not taken.
    bool Busy() const;

    // The verdict of one picture: a decode elsewhere in the program that
    // found the same file sound (its thumbnail's) is taken; else its check.
    static qb::PictureStatus Judge(const QString &path);

private:
    void Work();
    // With m_mutex held.
    void TellPending();

    int m_nThreads;
    std::shared_ptr<CWizardPictureDecodes> m_decodes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::deque<QString> m_waiting;
    QSet<QString> m_running;
    std::vector<std::pair<QString, qb::PictureStatus>> m_done;
    std::vector<std::thread> m_workers;
};
