// The ticks paced on a display's frames, over a simulated display whose blanks come only as the engine waits
// for them, so that a whole run takes no real time and every frame is known.
#include "FrameTickEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

using namespace vigix;

namespace {

class SimulatedDisplay : public IFrameClock
{
public:
    explicit SimulatedDisplay(double hz) : m_periodUs(1e6 / hz) {}

    std::uint32_t RequestNotify(std::uint64_t msc) override
    {
        std::lock_guard lock(m_mutex);
        m_notifies[++m_serial] = msc;
        return m_serial;
    }
    // What a window does: asks for its frame on `target`; the display shows it on the next blank when that frame
    // has begun already.
    std::uint32_t Present(std::uint64_t target)
    {
        std::lock_guard lock(m_mutex);
        m_presents[++m_serial] = std::max(target, m_msc + 1);
        return m_serial;
    }
    std::optional<TCompletion> WaitFor(bool present, std::uint32_t serial, std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        if (m_silent) {
            m_wake.wait_for(lock, timeout, [this] { return m_interrupted; });
            return std::nullopt;
        }
        if (m_interrupted)
            return std::nullopt;
        auto &requests = present ? m_presents : m_notifies;
        const auto found = requests.find(serial);
        if (found == requests.end())
            return std::nullopt;
        m_msc = std::max(m_msc, found->second);
        return TCompletion{m_msc, ust(m_msc), true};
    }
    void Interrupt() override
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        m_wake.notify_all();
    }
    void Resume() override
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = false;
    }
    // The window's thread was held up: the display went on by `frames`.
    void Stall(std::uint64_t frames)
    {
        std::lock_guard lock(m_mutex);
        m_msc += frames;
    }
    void SetSilent(bool silent) { m_silent = silent; }
    std::uint64_t ust(std::uint64_t msc) const { return 5'000'000'000ull + std::uint64_t(double(msc) * m_periodUs); }

private:
    const double m_periodUs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_msc = 1000;
    std::uint32_t m_serial = 0;
    std::map<std::uint32_t, std::uint64_t> m_notifies;
    std::map<std::uint32_t, std::uint64_t> m_presents;
    bool m_interrupted = false;
    bool m_silent = false;
};

// The stimulus window's part: a frame for every tick but those told to change nothing, and a stall before the
// frame of those told to come late.
class Window : public QObject
{
public:
    explicit Window(SimulatedDisplay &display) : m_display(display) {}
    struct TShown
    {
        std::int64_t tick;
        std::uint64_t target;
        std::uint64_t msc;
        std::uint64_t ust;
        bool presented;
        int late;
    };
    std::vector<TShown> shown;
    std::map<std::int64_t, std::uint64_t> stallBefore; // tick → frames
    std::set<std::int64_t> unchanged;
    bool failed = false;

    bool event(QEvent *event) override
    {
        if (event->type() == TTickEvent::TickType) {
            auto &tick = static_cast<TTickEvent &>(*event);
            if (const auto stall = stallBefore.find(tick.tick()); stall != stallBefore.end())
                m_display.Stall(stall->second);
            if (unchanged.count(tick.tick()))
                tick.FramePresented(std::nullopt);
            else
                tick.FramePresented(m_display.Present(tick.targetMsc()));
            return true;
        }
        if (event->type() == TFrameShownEvent::FrameShownType) {
            const auto &frame = static_cast<const TFrameShownEvent &>(*event);
            shown.push_back(
                {frame.Tick, frame.TargetMsc, frame.Shown.Msc, frame.Shown.Ust, frame.Presented, frame.LateFrames});
            return true;
        }
        if (event->type() == TFrameClockFailedEvent::FrameClockFailedType) {
            failed = true;
            return true;
        }
        return QObject::event(event);
    }

private:
    SimulatedDisplay &m_display;
};

void runUntil(const std::function<bool()> &done)
{
    QElapsedTimer patience;
    patience.start();
    while (!done() && patience.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

class FrameTickEngineTest : public QObject
{
    Q_OBJECT
private slots:
    void ticks_wholeFrames_onTheirTargets_aLateFrameSlipsByWholeFrames_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("frames");
        QTest::newRow("50 Hz") << 50.0 << 5;
        QTest::newRow("60 Hz") << 60.0 << 6;
        // 100 ms is 7.5 frames: the longer of the two, so that no stimulus is cut short.
        QTest::newRow("75 Hz") << 75.0 << 8;
        QTest::newRow("144 Hz") << 144.0 << 14;
    }
    void ticks_wholeFrames_onTheirTargets_aLateFrameSlipsByWholeFrames()
    {
        QFETCH(double, hz);
        QFETCH(int, frames);
        SimulatedDisplay display(hz);
        Window window(display);
        window.stallBefore = {{10, std::uint64_t(frames + 2)}, {20, 1}};
        window.unchanged = {5, 6};
        TFrameTickEngine engine(display);
        engine.Start(&window, 7, std::chrono::milliseconds(100));
        runUntil([&] { return window.shown.size() >= 30; });
        engine.Stop();
        QVERIFY(window.shown.size() >= 30);

        QCOMPARE(engine.FramesPerTick(), frames);
        QVERIFY(std::abs(engine.RefreshHz() - hz) < hz * 1e-3);
        int missed = 0;
        for (std::size_t i = 0; i < window.shown.size(); ++i) {
            const Window::TShown &frame = window.shown[i];
            QCOMPARE(frame.tick, std::int64_t(i + 1));
            QCOMPARE(frame.presented, !window.unchanged.count(frame.tick));
            // Every frame is told with the display's own time of its blank; one that changed nothing, with the time
            // its blank was due.
            if (frame.presented)
                QCOMPARE(frame.ust, display.ust(frame.msc));
            else
                QVERIFY(std::llabs(std::int64_t(frame.ust - display.ust(frame.msc))) <= 1);
            QCOMPARE(frame.late, int(frame.msc - frame.target));
            if (const auto stall = window.stallBefore.find(frame.tick); stall != window.stallBefore.end()) {
                // Held up past its frame: shown on the next blank after the stall, and counted.
                QVERIFY(frame.late > 0);
                ++missed;
            } else {
                QCOMPARE(frame.msc, frame.target);
            }
            // The next tick is a whole tick after the frame the display really showed.
            if (i + 1 < window.shown.size())
                QCOMPARE(window.shown[i + 1].target, frame.msc + std::uint64_t(frames));
        }
        QCOMPARE(engine.MissedFrames(), missed);
        QCOMPARE(missed, 2);
    }

    // A display that never tells a frame: the window hears so once and goes on by the clock; stopping does not wait
    // for the display.
    void silentDisplay_toldOnce_stopIsPrompt()
    {
        SimulatedDisplay display(60);
        display.SetSilent(true);
        Window window(display);
        TFrameTickEngine engine(display);
        engine.Start(&window, 7, std::chrono::milliseconds(100));
        runUntil([&] { return window.failed; });
        QVERIFY(window.failed);
        QVERIFY(window.shown.empty());

        engine.Start(&window, 8, std::chrono::milliseconds(100));
        QElapsedTimer stopping;
        stopping.start();
        engine.Stop();
        QVERIFY(stopping.elapsed() < TFrameTickEngine::AnswerTimeout.count() / 2);
    }
};

QTEST_GUILESS_MAIN(FrameTickEngineTest)
#include "tst_frametickengine.moc"
