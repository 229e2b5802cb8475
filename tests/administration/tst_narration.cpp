#include "AdministrationFakes.h"
#include "ExplanationScript.h"
#include "Narration.h"
#include "NarrationBuild.h"
#include "Tones.h"
#include "Wave.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace vigix;
using namespace vigix::testing;
using namespace Qt::StringLiterals;

namespace {

TWave sine(int rate, double seconds, double amplitude, double hz = 1000)
{
    TWave wave;
    wave.Rate = rate;
    wave.Samples.resize(std::size_t(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < wave.Samples.size(); ++i)
        wave.Samples[i] =
            std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return wave;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class NarrationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each of the eleven narrations through the administration, with every combination of a recording of the
    // examiner's (good or damaged) and a file of the program's.
    void lookup_examinersRecordingThenProgramsThenSilence()
    {
        QTemporaryDir user, program;
        const QString userFolder = user.path() + u'/', programFolder = program.path() + u'/';
        const QByteArray wave = WriteWave(sine(44100, 0.1, 0.5));
        // Recordings of 2, 3 (damaged), 9 and 12; the program has every narration but 5 and 12.
        for (const int number : {2, 9, 12})
            write(userFolder + NarrationFileName(number), wave);
        write(userFolder + NarrationFileName(3), "RIFF, but cut short");
        for (const int number : NarrationNumbers)
            if (number != 5 && number != 12)
                write(programFolder + NarrationFileName(number), wave);

        Bench b;
        b.admin.Narration = {userFolder, programFolder};
        // What SDL would play: a readable wave file.
        b.sound.playable = [](const QString &path) { return ReadWave(ReadWholeFile(path)).has_value(); };
        for (const int number : NarrationNumbers) {
            b.sound.played.clear();
            b.admin.PlayNarration(number);
            QString expected;
            if (number == 2 || number == 9 || number == 12)
                expected = u"F:"_s + userFolder + NarrationFileName(number);
            else if (number != 5)
                expected = u"F:"_s + programFolder + NarrationFileName(number);
            QCOMPARE(b.sound.played, expected.isEmpty() ? QStringList() : QStringList{expected});
            // The recording window names the same source (a damaged recording is still the examiner's there, to
            // be replaced or removed).
            const TNarrationSource source = NarrationSource(b.admin.Narration, number);
            QCOMPARE(source, number == 2 || number == 3 || number == 9 || number == 12 ? TNarrationSource::User
                             : number == 5                                             ? TNarrationSource::None
                                                                                       : TNarrationSource::Program);
        }

        // Looked up when played: a recording kept during the section plays on its next page; without a folder of
        // recordings (the administration's tests) only the program's is tried.
        write(userFolder + NarrationFileName(5), wave);
        b.sound.played.clear();
        b.admin.PlayNarration(5);
        QCOMPARE(b.sound.played, QStringList{u"F:"_s + userFolder + NarrationFileName(5)});
        b.admin.Narration.User.clear();
        b.sound.played.clear();
        b.admin.PlayNarration(5);
        QVERIFY(b.sound.played.isEmpty());
    }

    // The time each narration is given is what the scripts do: run Step 1 and a failed practice and note when each
    // narration is followed by a flash or a prompt.
    void deadlines_areWhenTheScriptsFlashOrPrompt()
    {
        Bench b;
        b.start(int(TAdministration::TSection::Explanation));
        for (int page = 0; page <= script::LastExplanationPage; ++page) {
            b.screen.log.clear();
            int firstEventTick = -1;
            for (int tick = 0; tick <= 200 && firstEventTick < 0; ++tick) {
                const qsizetype before = b.screen.log.size();
                b.tick();
                const QStringList done = b.screen.log.mid(before);
                if (tick > 0 &&
                    (done.contains(u"ShowT"_s) || done.contains(u"ShowN"_s) || !b.screen.guides[2].isEmpty()))
                    firstEventTick = tick;
            }
            const int narration = script::ExplanationPages[page].narration;
            if (narration > 0)
                QCOMPARE(script::NarrationDeadlineMs(narration), firstEventTick * 100);
            b.ticks(200);
            b.press();
        }

        // A practice without a press fails (narration 10); its title and prompt come back after the deadline.
        Bench p;
        p.start(int(TAdministration::TSection::Practice));
        p.ticks(51);
        p.press();
        while (p.admin.Page != 2)
            p.tick();
        p.press();
        p.sound.played.clear();
        p.tick();
        QCOMPARE(p.sound.played, QStringList{u"F:/wave/narr_10.wav"_s});
        int ticks = 0;
        while (p.screen.guides[1] != u"練習セクション"_s && ticks < 200) {
            p.tick();
            ++ticks;
        }
        for (const int number : {8, 9, 10, 11, 12})
            QCOMPARE(script::NarrationDeadlineMs(number), ticks * 100);
    }

    // The check the build runs, for every narration: a file that ends in time passes, one frame more fails.
    void fit_oneFrameTooLongFailsTheBuild()
    {
        for (const int number : NarrationNumbers) {
            const int limit = NarrationLimitMs(number);
            QVERIFY(limit > 0);
            TWave wave;
            wave.Samples.resize(std::size_t(limit) * 441 / 10);
            const QString name = u"/build/wave/"_s + NarrationFileName(number);
            TNarrationFit fit = FitOfNarration(name, WriteWave(wave));
            QVERIFY2(fit.Fits(), qPrintable(name));
            QCOMPARE(fit.DurationMs, double(limit));
            wave.Samples.push_back(0);
            fit = FitOfNarration(name, WriteWave(wave));
            QVERIFY2(!fit.Fits(), qPrintable(name));
        }
        QVERIFY(!FitOfNarration(u"narr_7.wav"_s, WriteWave(TWave())).Fits()); // no page plays 7
        QVERIFY(!FitOfNarration(u"narr_1.wav"_s, "RIFF").Fits());
        // From the header alone, whatever the PCM form: a built-in tone, 8-bit stereo at 11025 Hz, lasts 0.2 s.
        QCOMPARE(WaveDurationMs(MakeToneWave(1)), 200.0);
    }

    // Open JTalk reads a character it does not know as a pause; the build refuses it.
    void trace_wordsWithoutAReadingAreFound()
    {
        const QString trace = u"[Text analysis result]\n"
                              u"ばつ,名詞,一般,*,*,*,*,ばつ,バツ,バツ,1/2,C1,-1\n"
                              u"、,記号,読点,*,*,*,*,、,、,、,0/0,*,0\n"
                              u"𠮷,記号,一般,*,*,*,*,𠮷,、,、,0/0,*,0\n"
                              u"「,記号,括弧開,*,*,*,*,「,「,「,*/*,*,0\n"
                              u"おし,動詞,自立,*,*,五段・サ行,連用形,おす,オシ,オシ’,0/2,*,0\n"
                              u"ｘ,名詞,一般,*,*,*,*,ｘ,*,*,*/*,*,0\n"
                              u"。,記号,句点,*,*,*,*,。,、,、,0/0,*,0\n"
                              u"\n[Output label]\n0 5500000 xx^xx-sil+k=o/A:xx,xx\n"_s;
        QCOMPARE(WordsWithoutReading(trace), (QStringList{u"𠮷"_s, u"ｘ"_s}));
    }

    // The standard's own reference: a 1 kHz sine at full scale reads -3.01 LUFS; silence does not count.
    void loudness_trimAndGain()
    {
        for (const int rate : {44100, 48000}) {
            TWave wave = sine(rate, 3.0, 0.1);
            QVERIFY(std::abs(IntegratedLoudness(wave) - (-23.01)) < 0.1);
            // A second of silence before and after is gated out (it would lower an average by 2.2 dB; only the
            // blocks across the edges count, a little), and cut down to 10 and 100 ms.
            TWave padded = wave;
            padded.Samples.insert(padded.Samples.begin(), std::size_t(rate), 0);
            padded.Samples.insert(padded.Samples.end(), std::size_t(rate), 0);
            QVERIFY(std::abs(IntegratedLoudness(padded) - IntegratedLoudness(wave)) < 0.5);
            const TWave trimmed = TrimSilence(padded);
            QVERIFY(std::abs(trimmed.DurationMs() - (3000 + 10 + 100)) < 1.5);
            QVERIFY(std::abs(IntegratedLoudness(WithGain(wave, 6.0)) - (-17.01)) < 0.1);
            QVERIFY(std::abs(PeakDb(wave) - 20 * std::log10(0.1)) < 0.01);
        }
        QVERIFY(!std::isfinite(IntegratedLoudness(sine(44100, 1.0, 0.0))));
    }

    // The narrations the build made: each fits its page, starts at once, and all are at one loudness.
    void builtNarrations_fitStartAtOnceAtOneLoudness()
    {
        for (const int number : NarrationNumbers) {
            const QString path = QStringLiteral(VIGIX_WAVE_FOLDER) + u'/' + NarrationFileName(number);
            const QByteArray bytes = ReadWholeFile(path);
            QVERIFY2(FitOfNarration(path, bytes).Fits(), qPrintable(path));
            const std::optional<TWave> wave = ReadWave(bytes);
            QVERIFY2(wave && wave->Rate == 44100 && wave->Channels == 1, qPrintable(path));
            QVERIFY(std::abs(IntegratedLoudness(*wave) - NarrationLoudness) < 0.2);
            QVERIFY(PeakDb(*wave) <= NarrationPeakCeilingDb);
            // Speech (above -40 dBFS) within 25 ms of the start, where Open JTalk leaves half a second of silence:
            // the page's narration is heard as the page appears.
            const auto first = std::find_if(wave->Samples.begin(), wave->Samples.end(),
                                            [](std::int16_t s) { return std::abs(int(s)) > 328; });
            QVERIFY(first - wave->Samples.begin() < 44100 * 25 / 1000);
        }
    }
};

QTEST_GUILESS_MAIN(NarrationTest)
#include "tst_narration.moc"
