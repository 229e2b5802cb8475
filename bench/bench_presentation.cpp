// bench_presentation: what the program itself records of its frames on the display it runs on.
//
// A test section runs in the real stimulus window on $DISPLAY (Xvfb, Xwayland, Xorg on real hardware), through
// its title and a number of rounds, and is stored with Shift+Esc. The figures come from the timing summary it
// stores beside the test: how it presented (at vertical blanks or not), the refresh it measured, how many frames
// each circle or cross stayed up, the frames the display showed later than asked, whether each round's onset
// came on the frame its schedule led to, and how far the blanks' time stamps stray from a steady clock. No press
// is made. Unlike bench/observer it needs no view of the screen, so it runs where the screen cannot be read
// back (Xwayland), and it says only what the display told the program.
//
//   bench_presentation [--rounds N] [--screen K]   (default 60 rounds, a round 1.4 to 2.1 s; the child's window on
//                                                  the program's monitor K, from 0, as a second monitor would have it)
//
// Figures are printed and never judged.

#include "AdministrationFakes.h"
#include "Random.h"
#include "Screen.h"
#include "Statistics.h"
#include "TestFile.h"
#include "TestStore.h"
#include "TimingSummary.h"

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// Runs the event loop until the condition holds; false after the timeout.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer patience;
    patience.start();
    while (!condition()) {
        if (patience.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void press(QWidget &window)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(10, 10), window.mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    int rounds = 60;
    int screenNumber = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--screen" && i + 1 < argc)
            screenNumber = std::atoi(argv[++i]);
    }
    if (screenNumber < 0 || screenNumber >= QGuiApplication::screens().size()) {
        std::fprintf(stderr, "bench_presentation: no monitor %d (the program sees %lld)\n", screenNumber,
                     static_cast<long long>(QGuiApplication::screens().size()));
        return 2;
    }
    if (rounds < 2 || rounds > TTestFile::TestRounds) {
        std::fprintf(stderr, "usage: bench_presentation [--rounds 2..500]\n");
        return 2;
    }

    QTemporaryDir data;
    TSteadyMillisecondClock clock;
    TSilentSoundChannel sound;
    TTestFile testFile;
    TTestFile practiceFile;
    TRandom random(7);
    testFile.Info.Kensabangou = u"1001"_s;
    TfrmScreen screen(testFile, practiceFile, random, sound, clock);
    TAdministration &admin = screen.Administration();
    testing::UseDataFolder(admin, data.path() + u'/');
    screen.SetDisplay(QGuiApplication::screens().at(screenNumber));
    std::printf("monitor %d of %lld: %s\n", screenNumber, static_cast<long long>(QGuiApplication::screens().size()),
                qPrintable(QGuiApplication::screens().at(screenNumber)->name()));

    screen.StartSection(3);
    if (!runUntil([&] { return admin.ClickEnabled && admin.Page == 0 && admin.Step == 50; }, 30000)) {
        std::fprintf(stderr, "bench_presentation: the test's title did not come\n");
        return 1;
    }
    std::printf("presentation: %s%s%s\n", qPrintable(screen.PresentationMethod()),
                screen.WhyNotPresented().isEmpty() ? "" : " - ", qPrintable(screen.WhyNotPresented()));
    press(screen);
    if (!runUntil([&] { return admin.Round > rounds; }, rounds * 2200 + 5000)) {
        std::fprintf(stderr, "bench_presentation: the rounds did not run\n");
        return 1;
    }
    QKeyEvent shiftEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&screen, &shiftEscape);
    runUntil([&] { return !screen.isVisible(); }, 5000);

    const std::optional<TTimingSummary> timing = admin.Store->TimingSummary(u"1001"_s);
    if (!timing) {
        std::fprintf(stderr, "bench_presentation: no timing summary was stored\n");
        return 1;
    }
    std::printf("method %s, refresh %.3f Hz measured, %d frames a tick, %d frames later than asked, %lld rounds "
                "disturbed of %d\n",
                qPrintable(timing->Method), timing->RefreshHz, timing->FramesPerTick, timing->MissedFrames,
                static_cast<long long>(timing->DisturbedRounds.size()), testFile.RoundCount);
    std::printf("ticks handled after their blank (ms): median %.3f  p99 %.3f  max %.3f; slowest tick %.3f ms\n",
                timing->MedianLateMs, timing->P99LateMs, timing->MaxLateMs, timing->SlowestTickMs);
    if (!timing->Presented() || timing->Rounds.isEmpty())
        return 0;

    std::map<int, int> exposure;
    int onSchedule = 0, scheduled = 0;
    std::vector<double> stray; // each onset's UST against the line through the first and the last
    const TRoundFrames &first = timing->Rounds.first(), &last = timing->Rounds.last();
    const double usPerFrame = last.OnsetMsc > first.OnsetMsc
                                  ? double(last.OnsetUst - first.OnsetUst) / double(last.OnsetMsc - first.OnsetMsc)
                                  : 0;
    for (qsizetype i = 0; i < timing->Rounds.size(); ++i) {
        const TRoundFrames &row = timing->Rounds[i];
        ++exposure[row.Frames];
        if (row.OnsetUst && usPerFrame > 0)
            stray.push_back((double(row.OnsetUst) - double(first.OnsetUst) -
                             double(row.OnsetMsc - first.OnsetMsc) * usPerFrame) /
                            1000.0);
        if (i + 1 < timing->Rounds.size() && timing->Rounds[i + 1].Round == row.Round + 1) {
            ++scheduled;
            const auto expected = std::uint64_t(testFile.Rounds[row.Round].Ticks + 1) *
                                  std::uint64_t(timing->FramesPerTick);
            onSchedule += timing->Rounds[i + 1].OnsetMsc - row.OnsetMsc == expected;
        }
    }
    std::string distribution;
    for (const auto &[frames, count] : exposure)
        distribution += std::to_string(frames) + ": " + std::to_string(count) + "  ";
    std::printf("circle/cross up (frames): %s(n %lld, a tick is %d)\n", distribution.c_str(),
                static_cast<long long>(timing->Rounds.size()), timing->FramesPerTick);
    std::printf("next onset on the frame its round's ticks lead to: %d/%d\n", onSchedule, scheduled);
    if (!stray.empty()) {
        double squares = 0;
        for (const double ms : stray)
            squares += ms * ms;
        std::printf("onset UST against a steady frame clock (ms): RMS %.3f  min %.3f  max %.3f (%.4f ms a frame)\n",
                    std::sqrt(squares / double(stray.size())), vigix::bench::Percentile(stray, 0.001),
                    vigix::bench::Percentile(stray, 100), usPerFrame / 1000.0);
    }
    return 0;
}
