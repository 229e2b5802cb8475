#pragma once

#include "Administration.h"
#include "AdministrationInterfaces.h"
#include "FrameTickEngine.h"
#include "ThreadPriority.h"
#include "TickEngine.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QStaticText>
#include <QTransform>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vigix {

class TRandom;
class TTestFile;
class TXcbPresenter;

// The child's screen: a black full-screen window that shows a 640 x 480 canvas, scaled uniformly and centred,
// and runs the section scripts of its administration, one step per tick. Every mouse press anywhere on it is a
// response; the child's keys and the window manager cannot close it while a section runs, only Shift+Esc and a
// quit request can. It is created once, hidden, and shown
// again for each section.
class TfrmScreen : public QWidget, public IScreen
{
    Q_OBJECT
public:
    static constexpr int CanvasWidth = 640;
    static constexpr int CanvasHeight = 480;

    // tickTimeSource null: ticks follow the real steady clock (tests pass one that never ticks and send the
    // ticks themselves).
    TfrmScreen(TTestFile &testFile, TTestFile &practiceFile, TRandom &random, ISoundChannel &sound,
               IMillisecondClock &clock, QWidget *parent = nullptr, ITickTimeSource *tickTimeSource = nullptr);
    ~TfrmScreen() override;

    TAdministration &Administration() { return m_administration; }

    // What a starter does: Section as given, Page and Step 0, then the window full-screen (not modal) on its
    // display. Opening runs as it is shown.
    void StartSection(int section);
    // The monitor the child's window covers from the next section on; null, or a monitor since unplugged: the one
    // it is on (the primary one at first).
    void SetDisplay(QScreen *display) { m_display = display; }
    // A quit request (SIGTERM, SIGHUP): closes a running section without storing its test. The journal, with the
    // round completed last, stays to be offered at the next start, as after a crash. Closed is not emitted.
    void EndWithoutStoring();
    // Whether a section runs: from opening until the Shift+Esc close.
    bool IsOpen() const { return m_open; }
    // Generation of the ticks the running opening accepts.
    std::uint64_t Generation() const { return m_generation; }
    // Tick period of later openings; 100 ms unless a benchmark runs the sections faster.
    void SetTickPeriod(std::chrono::nanoseconds period) { m_tickPeriod = period; }
    // While a section runs, the user-interface thread and the tick thread are lifted (ThreadPriority.h), through
    // RealtimeKit where the process may not do it itself. Both null: this system's scheduler, no RealtimeKit.
    void SetPriorityServices(IThreadScheduler *scheduler, IRealtimeKit *realtimeKit);
    // Whether the window system stamps presses on the millisecond clock of onsets (X11 and Wayland do); a press
    // is then timed from its stamp. Tests that make their own stamps turn it on.
    void SetEventTimesOnClock(bool onClock) { m_eventTimesOnClock = onClock; }
    // What the user-interface thread obtained for the running section (Normal when closed).
    TPriorityGrant UiPriority() const { return m_uiPriority; }
    // Whether later openings may present each frame at a vertical blank where the X server offers Present (on
    // unless the environment sets VIGIX_NO_PRESENT); off, frames are timed when handed over ("flush").
    void SetPresentAllowed(bool allowed) { m_presentAllowed = allowed; }
    // How the running or last section shows its frames: "present" (each at a vertical blank, timed by the
    // display) or "flush" (timed when handed to the window system), and why not "present".
    QString PresentationMethod() const;
    QString WhyNotPresented() const { return m_whyNotPresented; }
    // The display's measured refresh rate and the frames a tick lasts (0 when not presenting).
    double RefreshHz() const;
    int FramesPerTick() const;

    // IScreen
    void ResetScreen() override;
    void SetGuides(const QString &guide1, const QString &guide2, const QString &guide3) override;
    void ShowTarget(const QString &code) override;
    void HideTarget() override;
    void ShowVisualNoise(int cell) override;
    void HideVisualNoise() override;
    void SetStatusLine(const QString &text) override;

    // What the canvas shows, for the tests and the main window.
    QString Guide(int line) const; // 1..3
    QString TargetShown() const;   // "T", "N" or empty
    QList<int> VisibleNoiseCells() const;
    QString StatusLine() const { return m_status; }
    // The canvas's place in the window.
    QRect CanvasRect() const;

signals:
    // The window closed by Shift+Esc (and is hidden until the next section).
    void Closed();
    // The section moved on: a page turned, or a round ended (emitted after the tick's frame, at most once a tick).
    void Progressed();
    // Shift+Esc could not store the test: the window stays open and Shift+Esc may be pressed again. Without a
    // receiver the error is raised on to the application's event loop.
    void SaveFailed(const QString &message);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void open();
    void closeSection();
    void restorePriority();
    void press(const QMouseEvent &event);
    void handlePress(Qt::MouseButton button, std::optional<std::uint32_t> madeAt);
    // Lateness against the deadline and handling time of a tick of the test section.
    void recordTick(const TTickEvent &tick, TTickEvent::Clock::time_point arrived);
    // Names the threads that overran their real-time budget ("ui", "tick", "x11", "other") in the timing.
    void recordBudgetDrops();
    void changed(const QRect &canvasRect, bool background = false);
    bool isCurrent(const TTickEvent &tick) const;
    void handleTick(TTickEvent &tick);
    void handleFrameShown(const TFrameShownEvent &shown);
    // Frames at vertical blanks, where the display allows.
    bool attachPresenter();
    void detachPresenter();
    void fallBackToClock();
    std::uint32_t presentFrame(std::uint64_t targetMsc);
    void preparePresenter(const QRegion &background);
    QSize deviceSize() const;
    // The canvas as drawn on `painter` within region (window coordinates); with the symbols, or without them
    // (the background of presented frames).
    void paintCanvas(QPainter &painter, const QRegion &region, bool withSymbols);
    void ensureLayout();
    QRect toDevice(const QRectF &canvasRect) const;
    void prepareGuide(int index);
    struct TSprite
    {
        QRect place; // device pixels
        QImage image;
    };
    TSprite sprite(const QPainterPath &path, const QPoint &canvasOffset, const QRect &canvasClip) const;

    TAdministration m_administration;
    TTickEngine m_engine;
    TSystemThreadScheduler m_systemScheduler;
    IThreadScheduler *m_scheduler = &m_systemScheduler;
    IRealtimeKit *m_realtimeKit = nullptr;
    std::uint64_t m_uiThread = 0;
    int m_uiNiceBefore = 0;
    TPriorityGrant m_uiPriority;
    // Threads of the window system's connection that a frame and a press wait on, lifted with the
    // user-interface thread so that it never waits behind the load of the computer.
    struct TLiftedThread
    {
        std::uint64_t id = 0;
        int niceBefore = 0;
    };
    std::vector<TLiftedThread> m_liftedHelpers;
    std::atomic<std::uint64_t> m_tickThread{0};
    int m_budgetDropsSeen = 0;
    bool m_prioritiesRecorded = false;
    std::chrono::nanoseconds m_tickPeriod = TTickEngine::DefaultPeriod;
    std::uint64_t m_generation = 0;
    bool m_open = false;
    bool m_closeRequested = false; // set only around the Shift+Esc close and a quit request's
    bool m_inTick = false;
    bool m_eventTimesOnClock = false;
    QRegion m_pending; // what the running tick changed, painted at its end

    QPointer<QScreen> m_display;
    std::array<int, 3> m_progress{}; // section, page and round when Progressed was last emitted

    // Presented frames: the presenter and the engine that paces ticks on its frames.
    bool m_presentAllowed = true;
    bool m_presenting = false;
    QString m_whyNotPresented;
    std::unique_ptr<TXcbPresenter> m_presenter;
    std::unique_ptr<TFrameTickEngine> m_frameEngine;
    std::uint64_t m_frameGenerations = 0;
    QImage m_background;             // device pixels, what presented frames show under the symbols
    QRegion m_backgroundChanged;     // window coordinates, not yet on the server
    bool m_presenterStale = true;    // the whole background and the symbols to be prepared again
    std::vector<int> m_shownSymbols; // kept, so that composing a frame allocates nothing
    QString m_method = QStringLiteral("flush");
    double m_presentSlippedMs = 0;

    // Element state.
    std::array<QString, 3> m_guides;
    QString m_target;
    std::array<bool, 9> m_cells{}; // 1..8
    QString m_status;

    // Drawing, rebuilt when the window's size changes.
    QSize m_layoutSize;
    qreal m_layoutRatio = 0;
    QTransform m_toDevice;
    double m_scale = 1.0;
    QFont m_guideFont;
    std::array<QStaticText, 3> m_guideTexts;
    std::array<QTransform, 3> m_guidePlacement; // canvas placement of each prepared guide line
    QPainterPath m_circle;                      // canvas coordinates
    QPainterPath m_cross;                       // canvas coordinates
    QPainterPath m_triangle;                    // relative to its cell
    // The symbols drawn once per size, so that an onset only copies them.
    TSprite m_circleSprite;
    TSprite m_crossSprite;
    std::array<TSprite, 9> m_triangleSprites; // 1..8
};

} // namespace vigix
