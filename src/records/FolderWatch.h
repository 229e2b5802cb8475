#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace vigix {

class TTestStore;

// Keeps the store's list following its folder: tests copied in, stored by another computer on a shared folder,
// corrected or deleted elsewhere. The system's notification of the folder (inotify) is the quick way; it does not
// fire for changes made by other computers on a network share, nor for a file still being written after it was
// created, so a slow poll looks too. Each look lists the folder (names, sizes and times) and reads only what changed.
//
// While paused (a test section runs, its threads real-time), nothing is looked at: listing a folder of thousands of
// tests would hold up the child's screen. Resume looks at once.
class TFolderWatch : public QObject
{
    Q_OBJECT
public:
    // After a notification, the look waits this long for more (a copy writes a file in many steps).
    static constexpr int DefaultSettleMs = 250;
    // The look of a network share, where no notification comes.
    static constexpr int DefaultPollMs = 10000;
    // After a look found a change, and while a test file was written less than WritingMs ago, the next look comes
    // this soon: a file that was still being copied is read again once it is whole.
    static constexpr int DefaultFollowUpMs = 1000;
    static constexpr qint64 WritingMs = 3000;

    explicit TFolderWatch(TTestStore &store, QObject *parent = nullptr);

    void SetIntervals(int settleMs, int pollMs, int followUpMs);
    // Whether the system's notifications are asked for; off, only the poll looks (as on a network share).
    void SetNotificationsAllowed(bool allowed);
    // Whether the system notifies changes of the folder now (false while it cannot be reached, or not allowed).
    bool Notifying() const;

    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused > 0; }

    // Looks now: the store's list is refreshed when its tests changed. Returns whether they had; false while paused.
    bool Check();

private:
    void watchFolder();
    void notified();

    TTestStore &m_store;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_poll;
    QTimer m_followUp;
    int m_paused = 0;
    bool m_notificationsAllowed = true;
};

} // namespace vigix
