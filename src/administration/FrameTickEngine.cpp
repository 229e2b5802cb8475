/*
 * Drives a section's ticks from the display's vertical blanks, on a thread of its own. Start first
 * measures the refresh period over MeasuredFrames frames and lays the ticks on whole frames
 * through TFrameSchedule. For each tick the thread waits for the blank one frame before the tick's
 * target, posts a tick event to the receiver, then blocks on the shared pacer until the receiver
 * reports that tick's frame. It then waits for the display to confirm the frame and posts when it
 * was shown and how many frames late it came. A display that stops answering posts a failure event
 * instead, and Stop wakes every wait and joins the thread.
 */
#include "FrameTickEngine.h"

#include <QCoreApplication>

#include <condition_variable>
#include <utility>

namespace vigix {

// What the engine's thread and the ticks in flight share: the wait for the receiver to hand over the frame of
// the tick last posted. Both sides run at the section's priority.
class TFramePacer : public ITickPacer
{
public:
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};

    // On the engine's thread: the tick is about to be posted.
    void awaitFrameOf(std::int64_t tick)
    {
        std::lock_guard lock(mutex);
        m_awaited = tick;
        m_reported = false;
        m_serial.reset();
    }
    // On the engine's thread: waits until the receiver handed the tick's frame over (false when stopped).
    bool waitForFrame(std::optional<std::uint32_t> &serial)
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and a notify sent before the wait began.
        wake.wait(lock, [this] { return m_reported || stopping.load(); });
        serial = m_serial;
        return !stopping.load();
    }
    Clock::duration frameShown(std::int64_t tick, std::optional<Clock::time_point>) override
    {
        // With no serial, the engine treats the tick as one that put nothing on the screen.
        framePresented(tick, std::nullopt);
        return {};
    }
    void framePresented(std::int64_t tick, std::optional<std::uint32_t> serial) override
    {
        {
            std::lock_guard lock(mutex);
            // A report for an earlier tick, or a second one for the same tick, is dropped so that
            // a late answer cannot release the wait for a newer tick.
            if (tick != m_awaited || m_reported)
                return;
            m_serial = serial;
            m_reported = true;
        }
        wake.notify_all();
    }

private:
    // Guarded by mutex.
    std::int64_t m_awaited = 0;
    bool m_reported = false;
    std::optional<std::uint32_t> m_serial;
};

TFrameTickEngine::TFrameTickEngine(IFrameClock &clock) : m_clock(clock) {}

TFrameTickEngine::~TFrameTickEngine()
{
    Stop();
}

void TFrameTickEngine::Start(QObject *receiver, std::uint64_t generation, std::chrono::nanoseconds tickPeriod)
{
    // A running thread is always stopped and joined before a new one starts, so only one thread
    // ever drives the clock.
    Stop();
    m_clock.Resume();
    // Each run gets a fresh pacer: tick events of a previous run still hold the old pacer, whose
    // stopping flag stays set, so their reports cannot release the new thread.
    m_pacer = std::make_shared<TFramePacer>();
    m_framesPerTick.store(0);
    m_refreshHz.store(0);
    m_missed.store(0);
    m_unconfirmed.store(0);
    m_running.store(true);
    m_thread = std::thread(&TFrameTickEngine::run, this, receiver, generation, tickPeriod);
}

void TFrameTickEngine::Stop()
{
    m_running.store(false);
    if (m_pacer) {
        {
            // Setting stopping under the mutex keeps a waiter that has just checked its predicate
            // from missing the notify below.
            std::lock_guard lock(m_pacer->mutex);
            m_pacer->stopping.store(true);
        }
        m_pacer->wake.notify_all();
    }
    // The thread may be blocked in a clock wait rather than on the pacer, so the clock is
    // interrupted too before the join.
    m_clock.Interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

void TFrameTickEngine::SetThreadPriorityRequest(std::function<TPriorityGrant(std::uint64_t thread)> request)
{
    m_priority.SetRequest(std::move(request));
}

TPriorityGrant TFrameTickEngine::ThreadPriority() const
{
    return m_priority.Grant();
}

void TFrameTickEngine::run(QObject *receiver, std::uint64_t generation, std::chrono::nanoseconds tickPeriod)
{
    m_priority.Lift("vigix-frames");
    const std::shared_ptr<TFramePacer> pacer = m_pacer;
    const auto stopped = [&pacer] { return pacer->stopping.load(); };
    const auto notifyAt = [this](std::uint64_t msc) {
        return m_clock.WaitFor(false, m_clock.RequestNotify(msc), AnswerTimeout);
    };
    const auto fail = [&] {
        if (!stopped())
            QCoreApplication::postEvent(receiver, new TFrameClockFailedEvent(generation));
    };

    // The period, measured over whole frames before the first tick.
    TFrameSchedule schedule;
    const std::optional<IFrameClock::TCompletion> first = notifyAt(0);
    if (!first)
        return fail();
    schedule.AddVblank(first->Msc, first->Ust);
    const std::optional<IFrameClock::TCompletion> measured = notifyAt(first->Msc + MeasuredFrames);
    if (!measured || stopped())
        return fail();
    schedule.AddVblank(measured->Msc, measured->Ust);
    const double tickUs = std::chrono::duration<double, std::micro>(tickPeriod).count();
    // For example, a 100 ms tick at 60 Hz (period 16 667 µs) gives 6 frames, so each tick's target
    // lies 6 frames after the last.
    const int frames = TFrameSchedule::FramesPerTick(tickUs, schedule.FramePeriodUs());
    m_framesPerTick.store(frames);
    m_refreshHz.store(schedule.RefreshHz());
    schedule.Start(measured->Msc, frames);

    for (std::int64_t k = 1;; ++k) {
        const std::uint64_t target = schedule.NextTarget();
        // One frame ahead, the receiver draws the tick and hands it over for its frame.
        const std::optional<IFrameClock::TCompletion> lead = notifyAt(target - 1);
        if (stopped())
            return;
        if (!lead)
            return fail(); // the display went silent: the window goes on on the clock
        schedule.AddVblank(lead->Msc, lead->Ust);
        m_refreshHz.store(schedule.RefreshHz());
        const double periodUs = schedule.FramePeriodUs();
        // Due is the target frame at its predicted blank, one measured period after the lead
        // blank. It is reported when nothing was handed over or the display does not answer.
        const IFrameClock::TCompletion due{target, lead->Ust + std::uint64_t(periodUs > 0 ? periodUs : 0), true};

        // Arming the pacer before the post matters: a receiver that reports at once would
        // otherwise be dropped as a stale tick, and the wait would last until Stop.
        pacer->awaitFrameOf(k);
        const Clock::time_point deadline{std::chrono::microseconds(lead->Ust)};
        QCoreApplication::postEvent(receiver, new TTickEvent(generation, k, deadline, Clock::now(), pacer, target));
        std::optional<std::uint32_t> serial;
        if (!pacer->waitForFrame(serial))
            return;
        if (!serial) {
            // The schedule moves on from its own target, so an empty tick never counts as late.
            schedule.NothingShown();
            QCoreApplication::postEvent(receiver, new TFrameShownEvent(generation, k, target, due, false, true, 0));
            continue;
        }
        std::optional<IFrameClock::TCompletion> shown = m_clock.WaitFor(true, *serial, AnswerTimeout);
        if (stopped())
            return;
        // A completion that arrives but is not marked shown still drives the schedule with its
        // Msc. It is only reported as unconfirmed.
        const bool confirmed = shown.has_value() && shown->Shown;
        if (!shown) {
            m_unconfirmed.fetch_add(1);
            shown = due;
        } else if (shown->Shown) {
            schedule.AddVblank(shown->Msc, shown->Ust);
        }
        // For example, with 6 frames per tick, target 106 shown on 108 is 2 frames late, and the
        // next target becomes 114.
        const int late = schedule.Shown(shown->Msc);
        m_missed.store(schedule.MissedFrames());
        QCoreApplication::postEvent(receiver,
                                    new TFrameShownEvent(generation, k, target, *shown, true, confirmed, late));
    }
}

} // namespace vigix
