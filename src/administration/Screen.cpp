#include "Screen.h"

#include "Errors.h"
#include "XcbPresenter.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// Canvas layout, in canvas pixels.
constexpr QRect Frame(4, 4, 629, 469); // shpSotowaku
constexpr QRect GuideBoxes[3] = {{13, 17, 614, 34}, {13, 54, 614, 34}, {13, 416, 614, 34}};
constexpr QRect Bevel(260, 188, 101, 101);                             // Bevel1
constexpr QRect Panel(264, 192, 93, 93);                               // Panel1, the centre cell
constexpr QRect CircleBox(Panel.left() + 3, Panel.top() - 4, 89, 97);  // lblTargetT
constexpr QRect CrossBox(Panel.left() + 6, Panel.top() - 28, 85, 117); // lblTargetN
constexpr int CellSize = 97;
constexpr QPoint Cells[9] = {{0, 0},     {164, 92},  {264, 92},  {364, 92}, {164, 192},
                             {364, 192}, {164, 292}, {264, 292}, {364, 292}}; // lblVNoise1..8
constexpr int GuideHeight = 27;
constexpr int CircleHeight = 101;
constexpr int CrossHeight = 147;
constexpr int TriangleHeight = 107;

// The layout was made for "ＭＳ Ｐゴシック", whose character height is its em square; Noto Sans CJK JP stands in,
// with the em square's top 0.88 em above the baseline.
// The thread on which Qt's X11 connection reads from the server.
constexpr std::string_view WindowSystemReaderThread = "QXcbEventQueue";

const QString GothicFamily = u"Noto Sans CJK JP"_s;
constexpr double EmAscent = 0.88;

// Noto's circle, cross and triangle are larger in their em square than the boxes of the layout allow: the cross
// and the triangles would be cut off at the box edges. Each is drawn from the font's outline, but scaled about
// its centre to this ink width, so that it fills its box with a small margin.
constexpr double CircleInk = 87;
constexpr double CrossInk = 81;
constexpr double TriangleInk = 91;

const QColor StimulusRed(225, 0, 29);
const QColor GuideWhite(255, 255, 255);
const QColor GuideYellow(255, 255, 0);
const QColor BevelShadow(128, 128, 128);
const QColor BevelHighlight(255, 255, 255);

// The outline of a symbol as the layout places it in its label box: em square at the box's top, centred
// across it, then scaled to its ink width.
QPainterPath symbolPath(const QString &symbol, int height, const QRectF &box, double inkWidth)
{
    QFont font(GothicFamily);
    font.setPixelSize(height);
    QPainterPath path;
    path.addText(0, 0, font, symbol);
    const QRectF ink = path.boundingRect();
    if (ink.isEmpty())
        return path;
    const double originX = box.left() + (box.width() - QFontMetricsF(font).horizontalAdvance(symbol)) / 2;
    const double baseline = box.top() + EmAscent * height;
    const double factor = inkWidth / ink.width();
    QTransform place;
    place.translate(originX + ink.center().x(), baseline + ink.center().y());
    place.scale(factor, factor);
    place.translate(-ink.center().x(), -ink.center().y());
    return place.map(path);
}

} // namespace

TfrmScreen::TfrmScreen(TTestFile &testFile, TTestFile &practiceFile, TRandom &random, ISoundChannel &sound,
                       IMillisecondClock &clock, QWidget *parent, ITickTimeSource *tickTimeSource)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_administration(*this, sound, clock, testFile, practiceFile, random), m_engine(tickTimeSource),
      m_guideFont(GothicFamily)
{
    setObjectName(u"frmScreen"_s);
    // The program goes on when the child's screen closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    // paintEvent fills all it is asked to paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    const QString platform = QGuiApplication::platformName();
    m_eventTimesOnClock = platform == u"xcb" || platform.startsWith(u"wayland");
    m_presentAllowed = qEnvironmentVariableIsEmpty("VIGIX_NO_PRESENT");
    m_guideFont.setPixelSize(GuideHeight);
    for (QStaticText &text : m_guideTexts)
        text.setTextFormat(Qt::PlainText);
}

TfrmScreen::~TfrmScreen()
{
    // The engines' threads post to this window: they must end first.
    m_engine.Stop();
    detachPresenter();
    restorePriority();
}

void TfrmScreen::StartSection(int section)
{
    if (m_open)
        closeSection();
    m_administration.StartSection(section);
    // Without a window manager full-screen is only a wish: the window takes the screen's size itself.
    if (QScreen *display = m_display ? m_display.data() : screen()) {
        setScreen(display);
        setGeometry(display->geometry());
    }
    showFullScreen();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_open)
        open();
}

void TfrmScreen::SetPriorityServices(IThreadScheduler *scheduler, IRealtimeKit *realtimeKit)
{
    m_scheduler = scheduler ? scheduler : &m_systemScheduler;
    m_realtimeKit = realtimeKit;
}

void TfrmScreen::open()
{
    // Only this window hides the cursor: an error box over it keeps a pointer the examiner can use.
    setCursor(Qt::BlankCursor);
    m_administration.Open();
    // The two threads that time the section run ahead of whatever else the computer does while it is open.
    m_uiThread = CurrentThreadId();
    m_uiNiceBefore = m_scheduler->Nice(m_uiThread);
    m_uiPriority = RaiseThreadPriority(m_uiThread, *m_scheduler, m_realtimeKit);
    // Qt's X11 connection reads events, the completion of each frame's shared-memory copy among them, on a
    // thread of its own: at normal priority behind a busy computer it would hold up the real-time thread.
    if (m_uiPriority.Kind != TPriorityGrant::TKind::Normal) {
        for (const std::uint64_t helper : ThreadsNamed(WindowSystemReaderThread)) {
            const int nice = m_scheduler->Nice(helper);
            if (RaiseThreadPriority(helper, *m_scheduler, m_realtimeKit).Kind != TPriorityGrant::TKind::Normal)
                m_liftedHelpers.push_back({helper, nice});
        }
    }
    m_prioritiesRecorded = false;
    ForgetBudgetDrops();
    m_budgetDropsSeen = 0;
    const auto liftTickThread = [this](std::uint64_t thread) {
        m_tickThread.store(thread);
        return RaiseThreadPriority(thread, *m_scheduler, m_realtimeKit);
    };
    m_engine.SetThreadPriorityRequest(liftTickThread);
    m_administration.TickPeriodMs = std::chrono::duration<double, std::milli>(m_tickPeriod).count();
    m_administration.FramesPerTick = 0;
    m_open = true;
    m_presenting = attachPresenter();
    if (m_presenting) {
        m_frameEngine->SetThreadPriorityRequest(liftTickThread);
        // Told apart from the clock engine's generations, which count from 1.
        m_generation = (std::uint64_t(1) << 48) + ++m_frameGenerations;
        m_frameEngine->Start(this, m_generation, m_tickPeriod);
    } else {
        m_generation = m_engine.Start(this, m_tickPeriod);
    }
}

void TfrmScreen::restorePriority()
{
    for (const TLiftedThread &helper : std::exchange(m_liftedHelpers, {}))
        RestoreThreadPriority(helper.id, *m_scheduler, helper.niceBefore);
    if (m_uiPriority.Kind != TPriorityGrant::TKind::Normal)
        RestoreThreadPriority(m_uiThread, *m_scheduler, m_uiNiceBefore);
    m_uiPriority = {};
}

void TfrmScreen::closeSection()
{
    m_closeRequested = true;
    const bool closed = close();
    m_closeRequested = false;
    if (closed)
        emit Closed();
}

void TfrmScreen::EndWithoutStoring()
{
    if (!m_open)
        return;
    m_closeRequested = true;
    close();
    m_closeRequested = false;
}

void TfrmScreen::closeEvent(QCloseEvent *event)
{
    // Window manager, Alt+F4 and the like: the child must not be able to end a section.
    if (m_open && !m_closeRequested) {
        event->ignore();
        return;
    }
    // Ticks still queued after the join carry the old generation and are dropped.
    m_engine.Stop();
    detachPresenter();
    m_presenting = false;
    if (m_open)
        m_administration.SectionClosed();
    restorePriority();
    m_open = false;
    unsetCursor();
    event->accept();
}

bool TfrmScreen::event(QEvent *event)
{
    switch (int(event->type())) {
    case TTickEvent::TickType: {
        auto &tick = static_cast<TTickEvent &>(*event);
        if (isCurrent(tick)) {
            handleTick(tick);
            const std::array<int, 3> now{m_administration.Section, m_administration.Page, m_administration.Round};
            if (std::exchange(m_progress, now) != now)
                emit Progressed();
        }
        break;
    }
    case TFrameShownEvent::FrameShownType: {
        const auto &shown = static_cast<const TFrameShownEvent &>(*event);
        if (m_open && m_presenting && shown.Generation == m_generation)
            handleFrameShown(shown);
        break;
    }
    case TFrameClockFailedEvent::FrameClockFailedType:
        if (m_open && m_presenting && static_cast<const TFrameClockFailedEvent &>(*event).Generation == m_generation)
            fallBackToClock();
        break;
    default:
        return QWidget::event(event);
    }
    event->accept();
    return true;
}

bool TfrmScreen::isCurrent(const TTickEvent &tick) const
{
    if (!m_open)
        return false;
    if (m_presenting)
        return m_frameEngine && m_frameEngine->IsRunning() && tick.generation() == m_generation;
    return m_engine.IsCurrent(tick);
}

void TfrmScreen::handleTick(TTickEvent &tick)
{
    const auto arrived = m_engine.Now();
    m_inTick = true;
    m_administration.Tick();
    m_inTick = false;
    if (m_presenting) {
        // What the step changed goes to the display for the tick's frame; the state it made takes effect when
        // the display tells that the frame is up (handleFrameShown).
        std::optional<std::uint32_t> serial;
        if (!m_pending.isEmpty()) {
            m_pending = QRegion();
            serial = presentFrame(tick.targetMsc());
        }
        tick.FramePresented(serial);
        m_administration.FrameQueued();
        recordTick(tick, arrived);
        return;
    }
    // What the step changed is handed to the window system before the next event is handled, and an onset is
    // timed from then; so is the next tick, whose deadline slips when this frame came late.
    if (!m_pending.isEmpty())
        repaint(std::exchange(m_pending, QRegion()));
    const auto shown = m_engine.Now();
    const auto slip = tick.FrameShown(shown);
    using Ms = std::chrono::duration<double, std::milli>;
    const bool timed = tick.deadline() != TTickEvent::Clock::time_point{};
    m_administration.FrameShown({Ms(shown.time_since_epoch()).count(),
                                 timed ? Ms(shown - tick.deadline()).count() : 0.0,
                                 slip > TTickEvent::Clock::duration::zero(), timed});
    recordTick(tick, arrived);
}

void TfrmScreen::handleFrameShown(const TFrameShownEvent &shown)
{
    const int frames = m_frameEngine->FramesPerTick();
    const double refreshHz = m_frameEngine->RefreshHz();
    m_administration.FramesPerTick = frames;
    TFrameTiming frame;
    frame.ShownMs = double(shown.Shown.Ust) / 1000.0;
    frame.LateMs = refreshHz > 0 ? shown.LateFrames * 1000.0 / refreshHz : 0.0;
    frame.Slipped = shown.LateFrames > 0;
    frame.Timed = true;
    frame.Paced = true;
    frame.Confirmed = shown.Confirmed;
    frame.Msc = shown.Shown.Msc;
    frame.Ust = shown.Shown.Ust;
    m_administration.FrameShown(frame);
    if (m_administration.Section != int(TAdministration::TSection::Test))
        return;
    TTimingRecorder &timing = m_administration.Timing;
    timing.SetPresentation(u"present"_s, refreshHz, frames);
    if (shown.LateFrames > 0) {
        timing.AddMissedFrame();
        m_presentSlippedMs += frame.LateMs;
        timing.SetSlippedMs(m_presentSlippedMs);
    }
}

void TfrmScreen::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const int key = event->key() == Qt::Key_Escape ? TAdministration::EscapeKey : 0;
    recordBudgetDrops();
    bool done = false;
    try {
        done = m_administration.FormKeyDown(key, event->modifiers().testFlag(Qt::ShiftModifier));
    } catch (const EVigixError &error) {
        // Qt's own frames are built without exceptions; an error is better handed over here than thrown
        // through them.
        if (!isSignalConnected(QMetaMethod::fromSignal(&TfrmScreen::SaveFailed)))
            throw;
        emit SaveFailed(error.message());
        return;
    }
    if (done)
        closeSection();
}

void TfrmScreen::mousePressEvent(QMouseEvent *event)
{
    press(*event);
    event->accept();
}

void TfrmScreen::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click arrives only as this event: it is a press like any other.
    press(*event);
    event->accept();
}

void TfrmScreen::recordTick(const TTickEvent &tick, TTickEvent::Clock::time_point arrived)
{
    // Only the test's timing is kept, and only for ticks the engine timed.
    if (m_administration.Section != int(TAdministration::TSection::Test))
        return;
    TTimingRecorder &timing = m_administration.Timing;
    // The tick thread asked for its priority before its first tick.
    if (!std::exchange(m_prioritiesRecorded, true)) {
        const TPriorityGrant tickThread = m_presenting ? m_frameEngine->ThreadPriority() : m_engine.ThreadPriority();
        timing.SetPriorities(m_uiPriority.Text(), tickThread.Text());
        if (!m_presenting)
            timing.SetPresentation(u"flush"_s, 0, 0);
    }
    recordBudgetDrops();
    if (tick.deadline() == TTickEvent::Clock::time_point{})
        return;
    using Ms = std::chrono::duration<double, std::milli>;
    timing.AddTick(Ms(arrived - tick.deadline()).count(), Ms(m_engine.Now() - arrived).count());
    if (!m_presenting)
        timing.SetSlippedMs(Ms(m_engine.SlippedTime()).count());
}

void TfrmScreen::recordBudgetDrops()
{
    if (!m_open || m_administration.Section != int(TAdministration::TSection::Test) ||
        BudgetDropCount() == m_budgetDropsSeen)
        return;
    m_budgetDropsSeen = BudgetDropCount();
    QStringList names;
    for (const std::uint64_t thread : ThreadsDroppedByBudget()) {
        // Any other real-time thread of the program (the sound device's, where it could be raised) is "other".
        QString name = u"other"_s;
        if (thread == m_uiThread)
            name = u"ui"_s;
        else if (thread == m_tickThread.load())
            name = u"tick"_s;
        else if (std::any_of(m_liftedHelpers.begin(), m_liftedHelpers.end(),
                             [thread](const TLiftedThread &helper) { return helper.id == thread; }))
            name = u"x11"_s;
        if (!names.contains(name))
            names << name;
    }
    m_administration.Timing.SetBudgetDrops(names);
}

void TfrmScreen::press(const QMouseEvent &event)
{
    const auto arrived = m_engine.Now();
    // X11 and Wayland stamp input with the monotonic clock's milliseconds, the clock of onsets; the
    // administration still checks each stamp against its own clock before taking it.
    std::optional<std::uint32_t> madeAt;
    if (m_eventTimesOnClock)
        madeAt = static_cast<std::uint32_t>(event.timestamp());
    handlePress(event.button(), madeAt);
    if (m_open && m_administration.Section == int(TAdministration::TSection::Test))
        m_administration.Timing.AddPress(std::chrono::duration<double, std::milli>(m_engine.Now() - arrived).count());
}

void TfrmScreen::handlePress(Qt::MouseButton button, std::optional<std::uint32_t> madeAt)
{
    switch (button) {
    case Qt::LeftButton:
        m_administration.lblClickAreaMouseDown(TAdministration::TMouseButton::Left, madeAt);
        break;
    case Qt::RightButton:
        m_administration.lblClickAreaMouseDown(TAdministration::TMouseButton::Right, madeAt);
        break;
    case Qt::MiddleButton:
        m_administration.lblClickAreaMouseDown(TAdministration::TMouseButton::Middle, madeAt);
        break;
    default:
        break;
    }
}

void TfrmScreen::ResetScreen()
{
    m_guides = {};
    for (int i = 0; i < 3; ++i)
        prepareGuide(i);
    m_target.clear();
    m_cells = {};
    changed(QRect(0, 0, CanvasWidth, CanvasHeight), true);
}

void TfrmScreen::SetGuides(const QString &guide1, const QString &guide2, const QString &guide3)
{
    const std::array<QString, 3> texts{guide1, guide2, guide3};
    for (int i = 0; i < 3; ++i) {
        if (m_guides[i] == texts[i])
            continue;
        m_guides[i] = texts[i];
        prepareGuide(i);
        changed(GuideBoxes[i], true);
    }
}

void TfrmScreen::ShowTarget(const QString &code)
{
    if ((code != u"T" && code != u"N") || code == m_target)
        return;
    m_target = code;
    changed(Panel);
}

void TfrmScreen::HideTarget()
{
    if (m_target.isEmpty())
        return;
    m_target.clear();
    changed(Panel);
}

void TfrmScreen::ShowVisualNoise(int cell)
{
    if (cell < 1 || cell > 8 || m_cells[cell])
        return;
    m_cells[cell] = true;
    changed(QRect(Cells[cell], QSize(CellSize, CellSize)));
}

void TfrmScreen::HideVisualNoise()
{
    for (int cell = 1; cell <= 8; ++cell) {
        if (!m_cells[cell])
            continue;
        m_cells[cell] = false;
        changed(QRect(Cells[cell], QSize(CellSize, CellSize)));
    }
}

void TfrmScreen::SetStatusLine(const QString &text)
{
    // Below y = 480, off the child's screen: kept, never drawn.
    m_status = text;
}

QString TfrmScreen::Guide(int line) const
{
    return line >= 1 && line <= 3 ? m_guides[line - 1] : QString();
}

QString TfrmScreen::TargetShown() const
{
    return m_target;
}

QList<int> TfrmScreen::VisibleNoiseCells() const
{
    QList<int> cells;
    for (int cell = 1; cell <= 8; ++cell)
        if (m_cells[cell])
            cells.append(cell);
    return cells;
}

QRect TfrmScreen::CanvasRect() const
{
    const double scale = std::min(width() / double(CanvasWidth), height() / double(CanvasHeight));
    const double left = (width() - CanvasWidth * scale) / 2;
    const double top = (height() - CanvasHeight * scale) / 2;
    return QRect(int(std::lround(left)), int(std::lround(top)), int(std::lround(CanvasWidth * scale)),
                 int(std::lround(CanvasHeight * scale)));
}

void TfrmScreen::changed(const QRect &canvasRect, bool background)
{
    ensureLayout();
    // One pixel more for the antialiased edges.
    const QRect device = toDevice(canvasRect).adjusted(-1, -1, 1, 1);
    if (m_presenting) {
        // Presented frames change only on ticks: a change made between them shows on the next one.
        m_pending += device;
        if (background)
            m_backgroundChanged += device;
    } else if (m_inTick) {
        m_pending += device;
    } else {
        update(device);
    }
}

void TfrmScreen::ensureLayout()
{
    if (m_layoutSize == size() && m_layoutRatio == devicePixelRatioF())
        return;
    m_layoutSize = size();
    m_layoutRatio = devicePixelRatioF();
    m_presenterStale = true;
    // Loading the Japanese font's outlines takes tens of ms: done at the first opening, before any tick,
    // rather than at program start.
    if (m_circle.isEmpty()) {
        m_circle = symbolPath(u"○"_s, CircleHeight, CircleBox, CircleInk);
        m_cross = symbolPath(u"×"_s, CrossHeight, CrossBox, CrossInk);
        m_triangle = symbolPath(u"△"_s, TriangleHeight, QRectF(0, 0, CellSize, CellSize), TriangleInk);
    }
    m_scale = std::min(width() / double(CanvasWidth), height() / double(CanvasHeight));
    m_toDevice = QTransform(m_scale, 0, 0, m_scale, (width() - CanvasWidth * m_scale) / 2,
                            (height() - CanvasHeight * m_scale) / 2);
    for (int i = 0; i < 3; ++i)
        prepareGuide(i);
    m_circleSprite = sprite(m_circle, QPoint(), Panel);
    m_crossSprite = sprite(m_cross, QPoint(), Panel.intersected(CrossBox));
    for (int cell = 1; cell <= 8; ++cell)
        m_triangleSprites[cell] = sprite(m_triangle, Cells[cell], QRect(Cells[cell], QSize(CellSize, CellSize)));
}

TfrmScreen::TSprite TfrmScreen::sprite(const QPainterPath &path, const QPoint &canvasOffset,
                                       const QRect &canvasClip) const
{
    TSprite sprite;
    sprite.place = toDevice(canvasClip);
    const qreal ratio = devicePixelRatioF();
    sprite.image = QImage(sprite.place.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(ratio);
    sprite.image.fill(Qt::transparent);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(QTransform::fromTranslate(canvasOffset.x(), canvasOffset.y()) * m_toDevice *
                         QTransform::fromTranslate(-sprite.place.left(), -sprite.place.top()));
    painter.fillPath(path, StimulusRed);
    return sprite;
}

// Edges go to whole device pixels, so a one-pixel line of the canvas stays one solid line at any scale.
QRect TfrmScreen::toDevice(const QRectF &canvasRect) const
{
    const QRectF mapped = m_toDevice.mapRect(canvasRect);
    const int left = int(std::lround(mapped.left()));
    const int top = int(std::lround(mapped.top()));
    const int right = std::max(left + 1, int(std::lround(mapped.right())));
    const int bottom = std::max(top + 1, int(std::lround(mapped.bottom())));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TfrmScreen::prepareGuide(int index)
{
    const QString &text = m_guides[index];
    m_guideTexts[index].setText(text);
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(m_guideFont);
    const QRect &box = GuideBoxes[index];
    const double advance = metrics.horizontalAdvance(text);
    // Noto's kana are all full width where the layout's font has narrower proportional ones: a line longer
    // than its box is narrowed to fit instead of being cut off at both ends.
    const double narrow = advance > box.width() ? box.width() / advance : 1.0;
    QTransform placement;
    placement.translate(box.left() + (box.width() - advance * narrow) / 2,
                        box.top() + EmAscent * GuideHeight - metrics.ascent());
    placement.scale(narrow, 1.0);
    m_guidePlacement[index] = placement;
    m_guideTexts[index].prepare(placement * m_toDevice, m_guideFont);
}

void TfrmScreen::paintEvent(QPaintEvent *event)
{
    ensureLayout();
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    paintCanvas(painter, event->region(), true);
}

void TfrmScreen::paintCanvas(QPainter &painter, const QRegion &region, bool withSymbols)
{
    // shpSotowaku: one-pixel white outline.
    const QRect frameLines[] = {
        {Frame.left(), Frame.top(), Frame.width(), 1},
        {Frame.left(), Frame.bottom(), Frame.width(), 1},
        {Frame.left(), Frame.top(), 1, Frame.height()},
        {Frame.right(), Frame.top(), 1, Frame.height()},
    };
    for (const QRect &line : frameLines)
        painter.fillRect(toDevice(line), Qt::white);

    // Bevel1, lowered: shadow on the top and left edges, highlight on the bottom and right ones.
    if (region.intersects(toDevice(Bevel))) {
        const int l = Bevel.left(), t = Bevel.top(), r = Bevel.right(), b = Bevel.bottom();
        painter.fillRect(toDevice(QRect(l, t, r - l, 1)), BevelShadow);
        painter.fillRect(toDevice(QRect(l, t + 1, 1, b - t)), BevelShadow);
        painter.fillRect(toDevice(QRect(r, t, 1, b - t)), BevelHighlight);
        painter.fillRect(toDevice(QRect(l + 1, b, r - l, 1)), BevelHighlight);
    }

    painter.setFont(m_guideFont);
    for (int i = 0; i < 3; ++i) {
        if (m_guides[i].isEmpty() || !region.intersects(toDevice(GuideBoxes[i])))
            continue;
        painter.setTransform(m_guidePlacement[i] * m_toDevice);
        painter.setPen(i == 2 ? GuideYellow : GuideWhite);
        painter.drawStaticText(0, 0, m_guideTexts[i]);
    }
    painter.resetTransform();
    if (!withSymbols)
        return;

    for (int cell = 1; cell <= 8; ++cell) {
        const TSprite &triangle = m_triangleSprites[cell];
        if (m_cells[cell] && region.intersects(triangle.place))
            painter.drawImage(triangle.place.topLeft(), triangle.image);
    }
    // Panel1 is black like the background; its symbols are cut to it.
    if (!m_target.isEmpty()) {
        const TSprite &symbol = m_target == u"T" ? m_circleSprite : m_crossSprite;
        if (region.intersects(symbol.place))
            painter.drawImage(symbol.place.topLeft(), symbol.image);
    }
}

void TfrmScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_presenting && m_presenter) {
        m_presenter->Resize(deviceSize());
        m_presenterStale = true;
        m_pending += rect();
    }
}

QString TfrmScreen::PresentationMethod() const
{
    return m_method;
}

double TfrmScreen::RefreshHz() const
{
    return m_method == u"present" && m_frameEngine ? m_frameEngine->RefreshHz() : 0.0;
}

int TfrmScreen::FramesPerTick() const
{
    return m_method == u"present" && m_frameEngine ? m_frameEngine->FramesPerTick() : 0;
}

QSize TfrmScreen::deviceSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

bool TfrmScreen::attachPresenter()
{
    m_method = u"flush"_s;
    m_presentSlippedMs = 0;
    if (!m_presentAllowed) {
        m_whyNotPresented = u"垂直同期での表示が切られています"_s;
        return false;
    }
    if (QGuiApplication::platformName() != u"xcb") {
        m_whyNotPresented = u"X11 のセッションではありません（%1）"_s.arg(QGuiApplication::platformName());
        return false;
    }
    if (!m_presenter) {
        m_presenter = TXcbPresenter::Connect(&m_whyNotPresented);
        if (!m_presenter)
            return false;
        m_frameEngine = std::make_unique<TFrameTickEngine>(*m_presenter);
    }
    if (!m_presenter->Attach(std::uint32_t(winId()), deviceSize(), &m_whyNotPresented))
        return false;
    m_whyNotPresented.clear();
    m_method = u"present"_s;
    // Drawn and sent to the server now, while the display's period is measured, rather than on the first tick.
    ensureLayout();
    preparePresenter(rect());
    m_backgroundChanged = QRegion();
    m_pending = rect();
    return true;
}

void TfrmScreen::detachPresenter()
{
    // The engine waits on the presenter's window: it ends first.
    if (m_frameEngine)
        m_frameEngine->Stop();
    if (m_presenter)
        m_presenter->Detach();
}

void TfrmScreen::fallBackToClock()
{
    detachPresenter();
    m_administration.FrameNotTold();
    m_presenting = false;
    m_method = u"flush"_s;
    m_whyNotPresented = m_presenter && m_presenter->ForeignClock()
                            ? u"ディスプレイのフレームの時刻がこの計算機の時計と異なります"_s
                            : u"ディスプレイがフレームの時刻を知らせません"_s;
    m_administration.FramesPerTick = 0;
    if (m_administration.Section == int(TAdministration::TSection::Test))
        m_administration.Timing.SetPresentation(m_method, 0, 0);
    m_pending = QRegion();
    update();
    m_generation = m_engine.Start(this, m_tickPeriod);
}

std::uint32_t TfrmScreen::presentFrame(std::uint64_t targetMsc)
{
    ensureLayout();
    if (m_presenterStale || m_background.size() != deviceSize())
        preparePresenter(rect());
    else if (!m_backgroundChanged.isEmpty())
        preparePresenter(m_backgroundChanged);
    m_backgroundChanged = QRegion();
    // Symbol numbers: 0 the circle, 1 the cross, 1 + n triangle n.
    m_shownSymbols.clear();
    if (m_target == u"T")
        m_shownSymbols.push_back(0);
    else if (m_target == u"N")
        m_shownSymbols.push_back(1);
    for (int cell = 1; cell <= 8; ++cell)
        if (m_cells[cell])
            m_shownSymbols.push_back(1 + cell);
    return m_presenter->Present(m_shownSymbols, targetMsc);
}

void TfrmScreen::preparePresenter(const QRegion &changed)
{
    const QSize size = deviceSize();
    const qreal ratio = devicePixelRatioF();
    const bool whole = m_presenterStale || m_background.size() != size;
    if (whole) {
        m_background = QImage(size, QImage::Format_RGB32);
        m_background.setDevicePixelRatio(ratio);
    }
    const QRegion region = whole ? QRegion(rect()) : changed;
    {
        QPainter painter(&m_background);
        painter.setClipRegion(region);
        painter.fillRect(rect(), Qt::black);
        paintCanvas(painter, region, false);
    }
    const auto toPixels = [ratio](const QRect &rect) {
        return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
    };
    for (const QRect &rect : region)
        m_presenter->SetBackground(m_background, toPixels(rect));
    // Each symbol goes to the server over the background under it, so that composing a frame only copies.
    const auto prepare = [&](int number, const TSprite &sprite) {
        if (!whole && !region.intersects(sprite.place))
            return;
        const QRect place(toPixels(sprite.place).topLeft(), sprite.image.size());
        QImage picture = m_background.copy(place);
        picture.setDevicePixelRatio(1);
        QImage symbol = sprite.image;
        symbol.setDevicePixelRatio(1);
        QPainter(&picture).drawImage(0, 0, symbol);
        m_presenter->SetSymbol(number, place.topLeft(), picture);
    };
    prepare(0, m_circleSprite);
    prepare(1, m_crossSprite);
    for (int cell = 1; cell <= 8; ++cell)
        prepare(1 + cell, m_triangleSprites[cell]);
    m_presenterStale = false;
}

} // namespace vigix
