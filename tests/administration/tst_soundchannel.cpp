/*
 * Tests a sound mixer that plays built-in tones by number or converted wave files into buffers
 * that Mix fills, and an SDL sound channel built on it. Most mixer checks use the tones' own 8-bit
 * stereo 11025 Hz format, so the output can be compared byte for byte with the tone's PCM data.
 * Two checks cover 16-bit and float device formats by measuring length and pitch instead. One
 * check starts sounds from another thread while this one mixes. Channel checks pick SDL's driver
 * through environment variables, which must be set before each channel is constructed, so no real
 * device is touched.
 */
#include "SdlSoundChannel.h"
#include "Tones.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <cstring>

using namespace vigix;
using namespace Qt::StringLiterals;

namespace {

// 8-bit stereo at 11025 Hz is the sounds' own format, so a mixer or device in it passes their bytes unchanged
// and a test can look for them byte for byte.
const TAudioFormat NativeFormat{11025, TAudioFormat::U8, 2, 64};

QByteArray toneData(int tone)
{
    // Skips the 44-byte canonical wave header, leaving the PCM bytes the mixer should emit
    // unchanged in the native format.
    return MakeToneWave(tone).mid(44);
}

QByteArray mix(TSoundMixer &mixer, int len)
{
    QByteArray out(len, '\x55'); // neither silence nor a tone's first byte, so an unwritten byte shows
    mixer.Mix(reinterpret_cast<std::uint8_t *>(out.data()), len);
    return out;
}

// Mean distance between upward zero crossings of the first channel of 16-bit or float frames.
double leftPeriod(const TSoundMixer::TBuffer &buffer, const TAudioFormat &format)
{
    // A frame holds two channels: 4 bytes as 16-bit samples, 8 bytes as floats.
    const int frameBytes = format.sample == TAudioFormat::F32 ? 8 : 4;
    const auto left = [&](std::size_t frame) {
        const std::uint8_t *at = buffer.data() + frame * std::size_t(frameBytes);
        if (format.sample == TAudioFormat::F32) {
            float value;
            std::memcpy(&value, at, sizeof value);
            return double(value);
        }
        std::int16_t value;
        std::memcpy(&value, at, sizeof value);
        return double(value);
    };
    const std::size_t frames = buffer.size() / std::size_t(frameBytes);
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t f = 1; f < frames; ++f) {
        if (left(f - 1) < 0 && left(f) >= 0) {
            // The first crossing sets the span's start and each one moves its end, so crossings at
            // frames 10, 30 and 50 give (50 - 10) / 2 = 20.
            if (crossings++ == 0)
                first = f;
            last = f;
        }
    }
    // With fewer than two crossings this returns 0 instead of dividing by zero, which then fails
    // the period comparison.
    return crossings > 1 ? double(last - first) / (crossings - 1) : 0.0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SoundChannelTest : public QObject
{
    Q_OBJECT
private slots:
    void mixer_tone_playsItsBytesThenSilence()
    {
        TSoundMixer mixer(NativeFormat);
        QVERIFY(mixer.Start(1));
        // A tone is 2205 frames of 2 bytes, which is 4410 bytes; the extra 100 show what follows
        // its end, where 0x80 is silence for unsigned 8-bit samples.
        const QByteArray out = mix(mixer, 4410 + 100);
        QCOMPARE(out.left(4410), toneData(1));
        QCOMPARE(out.mid(4410), QByteArray(100, '\x80'));
        QVERIFY(!mixer.IsPlaying());
    }

    void mixer_nothingStarted_fillsSilence()
    {
        TSoundMixer mixer(NativeFormat);
        QCOMPARE(mix(mixer, 256), QByteArray(256, '\x80'));
        TSoundMixer signedMixer(TAudioFormat{44100, TAudioFormat::S16, 2, 128});
        // Signed 16-bit silence is zero, not 0x80.
        QCOMPARE(mix(signedMixer, 256), QByteArray(256, '\0'));
    }

    void mixer_newSound_cutsTheOneAndStartsFromItsBeginning()
    {
        TSoundMixer mixer(NativeFormat);
        mixer.Start(1);
        QCOMPARE(mix(mixer, 1000), toneData(1).left(1000));
        mixer.Start(2);
        QCOMPARE(mix(mixer, 1000), toneData(2).left(1000));
        // Starting the same tone again restarts it, so the whole 4410 bytes match from the start.
        mixer.Start(2);
        QCOMPARE(mix(mixer, 4410), toneData(2));
    }

    void mixer_silentSound_silencesAtOnce()
    {
        TSoundMixer mixer(NativeFormat);
        mixer.Start(5);
        mix(mixer, 300);
        // Silence is accepted as a start and replaces the playing tone from the next byte mixed.
        QVERIFY(mixer.Start(ISoundChannel::Silence));
        QCOMPARE(mix(mixer, 4410 + 10), QByteArray(4420, '\x80'));
    }

    void mixer_numberOutOfRange_changesNothing()
    {
        TSoundMixer mixer(NativeFormat);
        mixer.Start(6);
        QCOMPARE(mix(mixer, 100), toneData(6).left(100));
        // Numbers outside the tone range are refused, and tone 6 carries on at byte 100 as though
        // nothing had been asked.
        QVERIFY(!mixer.Start(9));
        QVERIFY(!mixer.Start(-1));
        QCOMPARE(mix(mixer, 100), toneData(6).mid(100, 100));
    }

    void mixer_file_replacesSoundAndInvalidBytesAreRefused()
    {
        TSoundMixer mixer(NativeFormat);
        QVERIFY(!mixer.Convert(QByteArray("RIFF but not a wave")).has_value());
        // A wave cut to 30 bytes, shorter than its own header, cannot be converted.
        QVERIFY(!mixer.Convert(MakeToneWave(3).left(30)).has_value());

        mixer.Start(1);
        mix(mixer, 10);
        std::optional<TSoundMixer::TBuffer> file = mixer.Convert(MakeToneWave(7));
        QVERIFY(file.has_value());
        mixer.StartFile(std::move(*file));
        QCOMPARE(mix(mixer, 4410), toneData(7));
    }

    // The program's thread starts sounds and files while the device's thread mixes, with no lock between them:
    // every buffer is a piece of one sound (or silence after it), no file is used after it is freed (the
    // sanitizers' build sees that), and the last start wins.
    void mixer_startsFromAnotherThread_neverTearOrOutliveTheirFile()
    {
        TSoundMixer mixer(NativeFormat);
        std::array<QByteArray, 9> sounds;
        for (int tone = 1; tone <= 8; ++tone)
            sounds[std::size_t(tone)] = toneData(tone);
        std::atomic<bool> done{false};
        std::thread player([&] {
            for (int i = 0; i < 3000; ++i) {
                const int tone = 1 + i % 8;
                // Every third start goes through Convert and StartFile, so both ways of starting
                // race against the mixing loop.
                if (i % 3 == 0)
                    mixer.StartFile(*mixer.Convert(MakeToneWave(tone)));
                else
                    mixer.Start(tone);
            }
            done = true;
        });
        int buffers = 0, torn = 0;
        // Mixes until the player is done and at least 100 buffers have been checked, even if the
        // player finishes early.
        while (!done || buffers < 100) {
            QByteArray out = mix(mixer, 64);
            ++buffers;
            // Two 0x80 bytes in a row mark where a sound ended; only what comes before must be a
            // contiguous piece of a single tone, and an empty remainder counts as one.
            const qsizetype sounding = out.indexOf(QByteArray(2, '\x80')); // silence after the end of a sound
            out.truncate(sounding < 0 ? out.size() : sounding);
            bool piece = out.isEmpty();
            for (int tone = 1; tone <= 8 && !piece; ++tone)
                piece = sounds[std::size_t(tone)].contains(out);
            torn += !piece;
        }
        player.join();
        QCOMPARE(torn, 0);
        // After the race, a start by number still replaces a file, and a file started last plays
        // out whole.
        mixer.StartFile(*mixer.Convert(MakeToneWave(4)));
        mixer.Start(2);
        QCOMPARE(mix(mixer, 200), toneData(2).left(200));
        mixer.StartFile(*mixer.Convert(MakeToneWave(4)));
        QCOMPARE(mix(mixer, 4410), toneData(4));
    }

    void mixer_deviceFormat_keepsPitchAndLength_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("sample");
        QTest::addRow("S16 44100") << 44100 << int(TAudioFormat::S16);
        QTest::addRow("F32 48000") << 48000 << int(TAudioFormat::F32);
    }

    void mixer_deviceFormat_keepsPitchAndLength()
    {
        QFETCH(int, frequency);
        QFETCH(int, sample);
        const TAudioFormat format{frequency, std::uint16_t(sample), 2, 128};
        TSoundMixer mixer(format);
        const int frameBytes = sample == TAudioFormat::F32 ? 8 : 4;
        // A tone lasts 2205 frames at 11025 Hz, which is 8820 frames at 44100 Hz and 9600 at 48000
        // Hz; four frames of slack allow for rounding in the resampling.
        const double expectedFrames = 2205.0 * frequency / 11025;
        for (int tone : {1, 8}) {
            const TSoundMixer::TBuffer &sound = mixer.Sound(tone);
            QVERIFY2(std::abs(double(sound.size()) / frameBytes - expectedFrames) <= 4,
                     qPrintable(QString::number(double(sound.size()) / frameBytes)));
            // The period scales with the rate, so a period of 25 frames at 11025 Hz becomes 100
            // frames at 44100 Hz.
            const double expectedPeriod = double(TonePeriod(tone)) * frequency / 11025;
            QVERIFY2(std::abs(leftPeriod(sound, format) - expectedPeriod) < 0.1,
                     qPrintable(u"period %1, expected %2"_s.arg(leftPeriod(sound, format)).arg(expectedPeriod)));
        }
    }

    void device_noDriver_staysSilentAndSaysSoOnce()
    {
        // With an unknown driver name no device opens, and the warning must give a non-empty
        // reason after the colon.
        qputenv("SDL_AUDIODRIVER", "vigix-no-such-driver");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^VIGIX: no sound device found: \\S"_s));
        TSdlSoundChannel channel;
        QVERIFY(!channel.HasDevice());
        channel.PlaySound(1);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tone.wav"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(MakeToneWave(1)) == WaveFileBytes);
        file.close();
        // Even a valid wave file is refused when there is no device.
        QVERIFY(!channel.PlayFile(path));
    }

    // The channel opens, and leaves the termination signals to the program: a logout must end it.
    void device_dummyDriver_opensWithoutTakingSignals()
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        // SDL takes a signal only while nobody has: the test runner's own handlers are set aside meanwhile.
        struct sigaction runnerTerm
        {
        }, runnerInt{}, fallback{};
        // Both signals are reset to default so SDL sees them as free, and the check afterwards
        // shows whether the channel installed handlers of its own.
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGTERM, &fallback, &runnerTerm);
        ::sigaction(SIGINT, &fallback, &runnerInt);
        // The runner's handlers come back on any exit, including a failed QVERIFY returning early.
        const auto restore = qScopeGuard([&] {
            ::sigaction(SIGTERM, &runnerTerm, nullptr);
            ::sigaction(SIGINT, &runnerInt, nullptr);
        });
        // Reads the current disposition of each signal without changing it.
        const auto untouched = [] {
            bool bothDefault = true;
            for (const int signal : {SIGTERM, SIGINT}) {
                struct sigaction action
                {
                };
                ::sigaction(signal, nullptr, &action);
                bothDefault = bothDefault && action.sa_handler == SIG_DFL;
            }
            return bothDefault;
        };
        TSdlSoundChannel channel;
        QVERIFY(channel.HasDevice());
        QVERIFY(channel.Format().bufferFrames > 0);
        channel.PlaySound(2);
        QVERIFY(untouched());
    }

    // The disk driver writes what the callback produces to a file, at the pace of the buffer length.
    void device_file_reachesTheOutput()
    {
        QTemporaryDir dir;
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath(u"out.raw"_s)));
        const QString wavePath = dir.filePath(u"narr_1.wav"_s);
        QFile wave(wavePath);
        QVERIFY(wave.open(QIODevice::WriteOnly) && wave.write(MakeToneWave(3)) == WaveFileBytes);
        wave.close();

        // Asking for the native format keeps the tone's bytes unchanged in the driver's output
        // file, so they can be found there.
        TSdlSoundChannel channel(NativeFormat);
        QVERIFY(channel.HasDevice());
        QCOMPARE(channel.Format().sample, TAudioFormat::U8);
        QVERIFY(channel.PlayFile(wavePath));
        // The disk driver writes at the pace of its buffers, so this waits until the bytes appear.
        QTRY_VERIFY(readAll(dir.filePath(u"out.raw"_s)).contains(toneData(3)));
    }

    void device_missingOrInvalidFile_leavesTheSoundPlaying()
    {
        QTemporaryDir dir;
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath(u"out.raw"_s)));
        const QString textPath = dir.filePath(u"narr_2.wav"_s);
        QFile text(textPath);
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a wave file") > 0);
        text.close();

        TSdlSoundChannel channel(NativeFormat);
        channel.PlaySound(4);
        // The first path does not exist and the second is text; neither refusal stops tone 4,
        // which still reaches the output.
        QVERIFY(!channel.PlayFile(dir.filePath(u"narr_9.wav"_s)));
        QVERIFY(!channel.PlayFile(textPath));
        QTRY_VERIFY(readAll(dir.filePath(u"out.raw"_s)).contains(toneData(4)));
    }
};

QTEST_GUILESS_MAIN(SoundChannelTest)
#include "tst_soundchannel.moc"
