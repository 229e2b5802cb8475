#pragma once

#include "FrameSchedule.h"
#include "ThreadPriority.h"
#include "TickEngine.h"

#include <QEvent>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vigix {

// The display's frame counter as a client of the window system sees it: it may ask to be told when a frame
// comes, and hears when each of those and each present it made reached the display. The X11 Present extension
// gives both; tests give a simulated display.
class IFrameClock
{
public:
    struct TCompletion
    {
        std::uint64_t Msc = 0; // the frame on which it happened
        std::uint64_t Ust = 0; // the frame's vertical blank, µs on the monotonic clock
        bool Shown = true;     // false: a present the display skipped (a later one replaced it)
    };
    virtual ~IFrameClock() = default;
    // Asks to be told when frame `msc` begins (at once when it has begun); returns the request's serial.
    virtual std::uint32_t RequestNotify(std::uint64_t msc) = 0;
    // Waits for the completion of the notify request (present false) or of the present (present true) with
    // this serial, dropping any other. Empty when nothing came in time, or when interrupted.
    virtual std::optional<TCompletion> WaitFor(bool present, std::uint32_t serial,
                                               std::chrono::milliseconds timeout) = 0;
    // Ends a wait now and every wait until Resume.
    virtual void Interrupt() = 0;
    virtual void Resume() = 0;
};

// Sent after each tick of a frame-paced section once its frame is on the display (or, for a tick that changed
// nothing, once the frame it would have changed has begun): the state the tick made took effect then.
class TFrameShownEvent : public QEvent
{
public:
    static constexpr QEvent::Type FrameShownType = static_cast<QEvent::Type>(1035);

    TFrameShownEvent(std::uint64_t generation, std::int64_t tick, std::uint64_t targetMsc,
                     IFrameClock::TCompletion shown, bool presented, bool confirmed, int lateFrames)
        : QEvent(FrameShownType), Generation(generation), Tick(tick), TargetMsc(targetMsc), Shown(shown),
          Presented(presented), Confirmed(confirmed), LateFrames(lateFrames)
    {
    }
    const std::uint64_t Generation;
    const std::int64_t Tick;
    const std::uint64_t TargetMsc;
    const IFrameClock::TCompletion Shown;
    const bool Presented; // the tick changed the screen
    const bool Confirmed; // the display told the frame; false: it did not in time and Shown is the estimate
    const int LateFrames; // frames after its target
};

// Sent once when the display's frame counter does not answer at the start of a section: the window falls back
// to ticks on the clock.
class TFrameClockFailedEvent : public QEvent
{
public:
    static constexpr QEvent::Type FrameClockFailedType = static_cast<QEvent::Type>(1036);
    explicit TFrameClockFailedEvent(std::uint64_t generation) : QEvent(FrameClockFailedType), Generation(generation) {}
    const std::uint64_t Generation;
};

class TFramePacer;

// A thread that paces the ticks of a section on the display's frames. It measures the refresh period, makes
// every tick the whole number of frames nearest to the tick period, and posts each tick one frame before the
// frame on which its change is to appear, so that the receiver has a whole frame to draw it and hand it over
// for that frame (`TTickEvent::targetMsc`, reported back with `FramePresented`). When the display tells the
// frame, a TFrameShownEvent follows; a frame later than asked slips the schedule by whole frames.
class TFrameTickEngine
{
public:
    using Clock = ITickPacer::Clock;
    // Blanks over which the period is measured before the first tick: half a second at 60 Hz.
    static constexpr int MeasuredFrames = 30;
    // How long the engine waits for the display to tell a frame before it counts the display as silent.
    static constexpr std::chrono::milliseconds AnswerTimeout{1000};

    explicit TFrameTickEngine(IFrameClock &clock);
    ~TFrameTickEngine();
    TFrameTickEngine(const TFrameTickEngine &) = delete;
    TFrameTickEngine &operator=(const TFrameTickEngine &) = delete;

    // Starts pacing ticks of `tickPeriod` to receiver, which must outlive the run; returns the generation,
    // which the caller shares with the clock-paced engine so that the ticks of either are told apart.
    void Start(QObject *receiver, std::uint64_t generation, std::chrono::nanoseconds tickPeriod);
    void Stop();
    bool IsRunning() const { return m_running.load(); }

    // Figures of the running or last run, safe from any thread.
    int FramesPerTick() const { return m_framesPerTick.load(); }
    double RefreshHz() const { return m_refreshHz.load(); }
    int MissedFrames() const { return m_missed.load(); }
    // Frames the display did not tell in time (counted as shown when they were due).
    int UnconfirmedFrames() const { return m_unconfirmed.load(); }

    void SetThreadPriorityRequest(std::function<TPriorityGrant(std::uint64_t thread)> request);
    TPriorityGrant ThreadPriority() const;

private:
    void run(QObject *receiver, std::uint64_t generation, std::chrono::nanoseconds tickPeriod);

    IFrameClock &m_clock;
    std::thread m_thread;
    std::shared_ptr<TFramePacer> m_pacer;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_framesPerTick{0};
    std::atomic<double> m_refreshHz{0};
    std::atomic<int> m_missed{0};
    std::atomic<int> m_unconfirmed{0};
    TTimingThreadPriority m_priority;
};

} // namespace vigix
