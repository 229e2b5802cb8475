#include "FolderWatch.h"

#include "TestStore.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::StringLiterals;

namespace vigix {

TFolderWatch::TFolderWatch(TTestStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_settle.setSingleShot(true);
    m_followUp.setSingleShot(true);
    SetIntervals(DefaultSettleMs, DefaultPollMs, DefaultFollowUpMs);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TFolderWatch::notified);
    connect(&m_settle, &QTimer::timeout, this, &TFolderWatch::Check);
    connect(&m_followUp, &QTimer::timeout, this, &TFolderWatch::Check);
    connect(&m_poll, &QTimer::timeout, this, &TFolderWatch::Check);
    connect(&m_store, &TTestStore::FolderChanged, this, &TFolderWatch::watchFolder);
    watchFolder();
    m_poll.start();
}

void TFolderWatch::SetIntervals(int settleMs, int pollMs, int followUpMs)
{
    m_settle.setInterval(settleMs);
    m_poll.setInterval(pollMs);
    m_followUp.setInterval(followUpMs);
}

void TFolderWatch::SetNotificationsAllowed(bool allowed)
{
    m_notificationsAllowed = allowed;
    watchFolder();
}

bool TFolderWatch::Notifying() const
{
    return !m_watcher.directories().isEmpty();
}

void TFolderWatch::Pause()
{
    if (m_paused++ > 0)
        return;
    m_settle.stop();
    m_followUp.stop();
    m_poll.stop();
}

void TFolderWatch::Resume()
{
    if (m_paused == 0 || --m_paused > 0)
        return;
    m_poll.start();
    Check();
}

bool TFolderWatch::Check()
{
    if (m_paused > 0)
        return false;
    // A folder that could not be watched (offline at start-up, removed and made again) is watched once it is back.
    if (!Notifying())
        watchFolder();
    const bool changed = m_store.RefreshIfChanged();
    // A copy into the folder notifies when the file is created, not while it is written: look again until it rests.
    if (changed || QDateTime::currentMSecsSinceEpoch() - m_store.LatestWriteMs() < WritingMs)
        m_followUp.start();
    return changed;
}

void TFolderWatch::watchFolder()
{
    if (const QStringList watched = m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    const QString folder = m_store.Folder();
    if (!m_notificationsAllowed || folder.isEmpty() || !QDir(folder).exists())
        return;
    m_watcher.addPath(folder);
}

void TFolderWatch::notified()
{
    // The folder itself removed or replaced drops the watch: it is set again at the next look.
    if (m_paused == 0)
        m_settle.start();
}

} // namespace vigix
