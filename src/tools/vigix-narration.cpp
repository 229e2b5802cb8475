// Builds the program's narrations from Open JTalk's output and checks them; run by the build, never installed.
//
//   vigix-narration prepare NUMBER SYNTHESISED.wav TRACE.txt OUT.wav
//       fails when the trace has a word without a reading; otherwise converts the speech to what the sound channel
//       plays (44.1 kHz, 16 bits, mono), cuts the silence around it and brings it to the narrations' one loudness
//   vigix-narration check FILE...
//       prints each narration's length against its page's time from the file headers, and fails when one is too
//       long to end before its page's first flash or prompt

#include "Narration.h"
#include "NarrationBuild.h"
#include "SdlSoundChannel.h"

#include <QFile>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vigix-narration: cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    return file.readAll();
}

int prepare(int number, const QString &synthesised, const QString &tracePath, const QString &out)
{
    const std::optional<QByteArray> trace = readAll(tracePath);
    const std::optional<QByteArray> speech = readAll(synthesised);
    if (!trace || !speech)
        return 1;
    const QStringList unread = WordsWithoutReading(QString::fromUtf8(*trace));
    if (!unread.isEmpty()) {
        std::fprintf(stderr, "vigix-narration: narration %d has words without a reading: %s\n", number,
                     qPrintable(unread.join(u" "_s)));
        return 1;
    }
    // The channel's own conversion, so that playing it converts no more than mono to the device's channels.
    const TSoundMixer mixer(TAudioFormat{44100, TAudioFormat::S16, 1, 32, 0});
    const std::optional<TSoundMixer::TBuffer> converted = mixer.Convert(*speech);
    if (!converted) {
        std::fprintf(stderr, "vigix-narration: %s is not a wave file\n", qPrintable(synthesised));
        return 1;
    }
    TWave wave;
    wave.Samples.resize(converted->size() / 2);
    std::memcpy(wave.Samples.data(), converted->data(), wave.Samples.size() * 2);
    wave = TrimSilence(wave);
    const double loudness = IntegratedLoudness(wave);
    if (!std::isfinite(loudness)) {
        std::fprintf(stderr, "vigix-narration: narration %d is silent\n", number);
        return 1;
    }
    const double gain = NarrationLoudness - loudness;
    if (PeakDb(wave) + gain > NarrationPeakCeilingDb) {
        std::fprintf(stderr,
                     "vigix-narration: narration %d would peak at %.1f dBFS at %.0f LUFS; lower NarrationLoudness\n",
                     number, PeakDb(wave) + gain, NarrationLoudness);
        return 1;
    }
    wave = WithGain(wave, gain);
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(WriteWave(wave)) < 0 || !file.flush()) {
        std::fprintf(stderr, "vigix-narration: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("narr_%d: %.2f s, %.1f LUFS (was %.1f), peak %.1f dBFS\n", number, wave.DurationMs() / 1000,
                IntegratedLoudness(wave), loudness, PeakDb(wave));
    return 0;
}

int check(const QStringList &files)
{
    int failures = 0;
    std::printf("narration  length   must end by  margin\n");
    for (const QString &path : files) {
        const std::optional<QByteArray> bytes = readAll(path);
        if (!bytes)
            return 1;
        const TNarrationFit fit = FitOfNarration(path, *bytes);
        if (fit.LimitMs < 0 || fit.DurationMs < 0) {
            std::fprintf(stderr, "vigix-narration: %s is no narration's wave file\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("narr_%-5d %5.2f s  %5.2f s      %+5.2f s%s\n", fit.Number, fit.DurationMs / 1000,
                    fit.LimitMs / 1000.0, (fit.LimitMs - fit.DurationMs) / 1000, fit.Fits() ? "" : "  TOO LONG");
        if (!fit.Fits()) {
            std::fprintf(stderr,
                         "vigix-narration: narration %d lasts %.2f s; it must end by %.2f s (its page's first flash "
                         "or prompt, less %d ms). Shorten its text.\n",
                         fit.Number, fit.DurationMs / 1000, fit.LimitMs / 1000.0, NarrationMarginMs);
            ++failures;
        }
    }
    return failures > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == u"prepare"_s && args.size() == 5)
        return prepare(args[1].toInt(), args[2], args[3], args[4]);
    if (args.value(0) == u"check"_s && args.size() >= 2)
        return check(args.mid(1));
    std::fprintf(stderr, "usage: vigix-narration prepare NUMBER SYNTHESISED.wav TRACE OUT.wav\n"
                         "       vigix-narration check FILE...\n");
    return 2;
}
