// The decodes of one wizard picture list: its thumbnails and its checks take
// turns at the cores, the checks first. A check is what the user waits for
// at Next, at the user-interface thread's priority; a thumbnail is made below
// it. So a check never waits for a thumbnail (a thumbnail being made would
// make it wait at the thumbnail's lower priority, behind every other program
// of the machine): while checks are waiting or running, the loader starts
// no thumbnail, and the thumbnails being made finish beside the checks. A
// sound thumbnail's decode read every block of the photo and refused damage
// as a check does, so the program knows its verdict by the file's identity
// (PictureVerdicts.h), and a check that comes later takes it without a
// decode of its own.
//
// Threads: any. One mutex, never held during a decode.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

class CWizardPictureDecodes {
public:
    // The checks waiting or being run now, as the check queue counts them.
    void SetChecksPending(int checks);
    // A thumbnail's turn: returns when no check is pending (true), or when
    // `stop` is set (false; Wake tells of it).
    bool ThumbnailTurn(const std::atomic<bool> &stop);
    // A stop was set: the thumbnails waiting for their turn look at it.
    void Wake();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nChecksPending = 0;
};
