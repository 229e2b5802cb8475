// When each page's narration is heard in Step 1, and whether the page's first demonstration cuts it off. Runs the
// explanation in the real stimulus window (under Xvfb) with the SDL channel on PulseAudio and the program's
// narrations, turns each page a second after its prompt, records the sink's monitor, and prints per page: the
// narration's length, the time from the page's tick (the request) to its first sound at the sink, the length of
// speech heard against the file's, and the room left before the page's first flash or prompt.
// bench/sound-latency --narration runs it against a private PulseAudio with a null sink.
//
// Usage: bench_narration [WAVE_FOLDER]   (default: the build's, beside the program)
#include "ExplanationScript.h"
#include "MonitorRecorder.h"
#include "Narration.h"
#include "Random.h"
#include "Screen.h"
#include "SdlSoundChannel.h"
#include "TestFile.h"
#include "Wave.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace vigix;
using namespace vigix::bench;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

// -40 dBFS: below every narration's speech, above the converter's ringing.
constexpr int Threshold = 328;

// Notes when the administration asks for each sound, and passes it on.
class TTimedSound : public ISoundChannel
{
public:
    struct TRequest
    {
        Clock::time_point at;
        QString what; // a file's path, or "sound N"
    };

    explicit TTimedSound(ISoundChannel &channel) : m_channel(channel) {}
    void PlaySound(int sound) override
    {
        requests.push_back({Clock::now(), u"sound %1"_s.arg(sound)});
        m_channel.PlaySound(sound);
    }
    bool PlayFile(const QString &path) override
    {
        requests.push_back({Clock::now(), path});
        return m_channel.PlayFile(path);
    }
    bool PlayWave(const QByteArray &wave) override { return m_channel.PlayWave(wave); }
    bool HasDevice() const override { return m_channel.HasDevice(); }

    std::vector<TRequest> requests;

private:
    ISoundChannel &m_channel;
};

// Speech in a recording or a file: the first and last sample above the threshold from `from` up to `to`.
struct TSpan
{
    bool found = false;
    std::size_t first = 0;
    std::size_t last = 0;
};

TSpan speech(const std::vector<std::int16_t> &samples, std::size_t from, std::size_t to)
{
    TSpan span;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        if (std::abs(int(samples[i])) <= Threshold)
            continue;
        if (!span.found)
            span = {true, i, i};
        span.last = i;
    }
    return span;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString waveFolder = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VIGIX_WAVE_FOLDER)) + u'/';
    setenv("SDL_AUDIODRIVER", "pulseaudio", 0);
    unsetenv("PULSE_LATENCY_MSEC");

    TMonitorRecorder monitor;
    if (!monitor.Start("@DEFAULT_MONITOR@", std::size_t(150 * 48000), 1000))
        return 1;
    TSdlSoundChannel channel;
    if (!channel.HasDevice())
        return 1;
    const Clock::time_point opened = Clock::now();
    while (monitor.Received() < std::size_t(monitor.rate) && Clock::now() - opened < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    QApplication app(argc, argv);
    TTimedSound sound(channel);
    TTestFile testFile, practiceFile;
    TRandom random = TRandom::FromClock();
    TSteadyMillisecondClock clock;
    TfrmScreen screen(testFile, practiceFile, random, sound, clock);
    TAdministration &administration = screen.Administration();
    administration.Narration = {QString(), waveFolder};

    // A page is turned 1 s after its prompt, between two tones of its demonstration (at steps 201 and 221).
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const int page = administration.Page;
        if (page > script::LastExplanationPage) {
            driver.stop();
            QTimer::singleShot(1000, &app, [&] { QTest::keyClick(&screen, Qt::Key_Escape, Qt::ShiftModifier); });
            QTimer::singleShot(1500, &app, &QCoreApplication::quit);
            return;
        }
        if (administration.Step >= script::ExplanationPages[page].promptStep + 10)
            QTest::mouseClick(&screen, Qt::LeftButton);
    });
    screen.StartSection(1);
    driver.start();
    app.exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    monitor.Stop();

    // Where the recording's frames lie on the steady clock: near each request, from the arrivals around it.
    const double framesPerMs = monitor.rate / 1000.0;
    const auto frameAt = [&](Clock::time_point at) -> std::optional<std::size_t> {
        // A first guess from the whole run's origin, then the origin near that frame.
        std::optional<double> origin = monitor.FrameTimeMs(monitor.left.size() / 2, at);
        if (!origin)
            return std::nullopt;
        const double guess = (-*origin) * framesPerMs + double(monitor.left.size() / 2);
        origin = monitor.FrameTimeMs(std::size_t(std::max(0.0, guess)), at);
        if (!origin)
            return std::nullopt;
        return std::size_t(std::max(0.0, double(std::size_t(std::max(0.0, guess))) - *origin * framesPerMs));
    };

    std::printf("page  narration  file    speech  lead  onset   heard   cut  first event  room\n");
    std::printf("                s       s       ms    ms      s            s            s\n");
    const auto &requests = sound.requests;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        if (!requests[r].what.endsWith(u".wav"_s))
            continue;
        const QString name = requests[r].what.section(u'/', -1);
        const int number = name.mid(5, name.size() - 9).toInt();
        QFile file(requests[r].what);
        const std::optional<TWave> wave = file.open(QIODevice::ReadOnly) ? ReadWave(file.readAll()) : std::nullopt;
        const TSpan inFile = wave ? speech(wave->Samples, 0, wave->Samples.size()) : TSpan();
        const std::optional<std::size_t> start = frameAt(requests[r].at);
        // The page's sound after the narration (a tone, or the silence of a triangle), or the next page's.
        const Clock::time_point next = r + 1 < requests.size() ? requests[r + 1].at : Clock::now();
        const std::optional<std::size_t> end = frameAt(next);
        if (!wave || !inFile.found || !start || !end) {
            std::printf("%-5d %-10s could not be measured\n", number, qPrintable(name));
            continue;
        }
        const TSpan heard = speech(monitor.left, *start - std::min(*start, std::size_t(20 * framesPerMs)), *end);
        const double fileSpeech = double(inFile.last - inFile.first) / framesPerMs;
        const double deadline = script::NarrationDeadlineMs(number);
        if (!heard.found) {
            std::printf("%-5d %-10s nothing heard\n", number, qPrintable(name));
            continue;
        }
        const double onsetMs = monitor.FrameTimeMs(heard.first, requests[r].at).value_or(-1);
        const double heardMs = double(heard.last - heard.first) / framesPerMs;
        std::printf("%-5d %-10s %-7.2f %-7.2f %-5.1f %-7.1f %-7.2f %-4s %-12.1f %.2f\n", number, qPrintable(name),
                    wave->DurationMs() / 1000, fileSpeech / 1000, double(inFile.first) / framesPerMs, onsetMs,
                    heardMs / 1000, heardMs + 5 < fileSpeech ? "yes" : "no", deadline / 1000,
                    (deadline - onsetMs - heardMs) / 1000);
    }
    std::printf("lead: where the file's speech begins (above -40 dBFS); onset: from the page's tick (when the\n"
                "narration is asked for) to its first sound at the sink, the lead included;\n"
                "heard: speech at the sink before the page's next sound; cut: shorter than the file's speech;\n"
                "room: from the end of the speech heard to the page's first flash or prompt.\n");
    return 0;
}
