// Notices picture files that an outside program changed and hands them to the
// user-interface thread for reloading.
//
// Each run takes a list of paths (copied on the user-interface thread), asks a
// worker thread for their modification time and size, and compares the answer
// with what it saw the run before. Paths whose stamp changed are reported with
// filesChanged on the user-interface thread; the worker never touches a page,
// an object or a window. A path seen for the first time only sets its stamp.
// A caller that could not take a change yet (the file was still being written)
// calls Forget, so the next run reports it again.
//
// Only one run is under way at a time; a run asked for meanwhile is dropped.
// The object waits for a run still under way when it is destroyed.
#pragma once
#include <QHash>
#include <QObject>
#include <QStringList>

class QThread;

class CPictureWatcher : public QObject {
    Q_OBJECT
public:
    explicit CPictureWatcher(QObject *parent = nullptr);
    ~CPictureWatcher() override;

    // Starts a run over these paths; false (and nothing started) while one is under way.
    bool StartRun(const QStringList &paths);
    bool IsRunning() const { return m_bRunning; }
    // Sets the stamp of one path now (the file the outside program was just given).
    void Remember(const QString &path);
    // Drops the stamp of a path: the next run sets it again and reports a change.
    void Forget(const QString &path);
    // The stamp the next run compares against; empty when none is known.
    QByteArray Stamp(const QString &path) const { return m_stamps.value(path); }

    // The stamp of a file as a run reads it (modification time and size); empty when missing.
    static QByteArray ReadStamp(const QString &path);

signals:
    // The changed paths of one run, on the user-interface thread.
    void filesChanged(const QStringList &paths);
    // A run ended (after filesChanged, when there was a change).
    void runFinished();

private:
    void OnStamps(const QStringList &paths, const QList<QByteArray> &stamps);

    QHash<QString, QByteArray> m_stamps;
    bool m_bRunning = false;
    QThread *m_pWorker = nullptr;
};
