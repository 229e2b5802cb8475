/*
 * Measures and reshapes a narration wave for the build: it finds the words of an Open JTalk trace
 * that have no katakana reading, measures BS.1770 integrated loudness and the peak level, cuts the
 * silence around the speech, applies a gain, and weighs a narration file's length against its
 * page's limit. Loudness runs the first channel's samples through two biquads in turn, squares
 * them, averages overlapping 400 ms blocks and applies the absolute and relative gates. Each wave
 * function returns a new TWave and leaves its argument unchanged.
 */
#include "NarrationBuild.h"

#include "Narration.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// A second-order section, direct form I.
struct TBiquad
{
    // Coefficients are normalised so that a0 is 1; x1, x2 hold the last two inputs and y1, y2 the
    // last two outputs, starting from silence, so a filter must be made afresh for each wave.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2], then the history moves back
    // one sample.
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// BS.1770's K-weighting, a high shelf and a high pass, designed for any rate from their analogue prototypes (the
// standard gives coefficients for 48 kHz only; these reproduce them there).
std::pair<TBiquad, TBiquad> kWeighting(double rate)
{
    using std::numbers::pi;
    double f0 = 1681.974450955533, q = 0.7071752369554196;
    const double gain = 3.999843853973347;
    // Bilinear transform with prewarping: at 48 kHz, k = tan(π·1681.97/48000) ≈ 0.1105.
    double k = std::tan(pi * f0 / rate);
    // About 4 dB of shelf gain, about 1.585 as an amplitude ratio; vb is close to its square root.
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    const TBiquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                        2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    const TBiquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    return {shelf, highPass};
}

double sampleAt(const TWave &wave, std::size_t frame)
{
    // Only the first sample of each interleaved frame is read, scaled so that −32768 becomes −1.0.
    return wave.Samples[frame * std::size_t(wave.Channels)] / 32768.0;
}

double loudnessOf(double meanSquare)
{
    // A mean square of 1.0 gives −0.691 LUFS; a mean square of 0 gives −∞, which callers avoid.
    return -0.691 + 10.0 * std::log10(meanSquare);
}

} // namespace

QStringList WordsWithoutReading(const QString &trace)
{
    static const QRegularExpression reading(u"^[\\x{30A1}-\\x{30F4}\\x{30FC}\\x{2019}]+$"_s);
    static const QStringList silentKinds{u"読点"_s, u"句点"_s, u"括弧開"_s, u"括弧閉"_s, u"空白"_s};
    QStringList missing;
    bool inAnalysis = false;
    // A line starting with '[' opens a section; only lines inside the "[Text analysis result]"
    // section are examined.
    for (const QString &line : trace.split(u'\n')) {
        if (line.startsWith(u'[')) {
            inAnalysis = line.trimmed() == u"[Text analysis result]"_s;
            continue;
        }
        if (!inAnalysis || line.trimmed().isEmpty())
            continue;
        // surface, part of speech, its kinds (3), conjugation (2), base form, reading, pronunciation, accent, ...
        const QStringList fields = line.split(u',');
        const QString surface = fields.value(0);
        if (fields.value(1) == u"記号"_s && silentKinds.contains(fields.value(2)))
            continue;
        // The reading is the tenth field; a line with fewer fields, or a reading with any
        // character outside the katakana range, the long mark or the apostrophe, counts as
        // missing.
        if (fields.size() < 10 || !reading.match(fields.value(9)).hasMatch())
            missing << surface;
    }
    return missing;
}

double IntegratedLoudness(const TWave &wave)
{
    const std::size_t frames = wave.Frames();
    // At 44.1 kHz a block is 17640 frames and the hop 4410; a wave shorter than one block has no
    // loudness.
    const auto block = std::size_t(std::lround(0.4 * wave.Rate));
    const auto hop = std::size_t(std::lround(0.1 * wave.Rate));
    if (wave.Rate <= 0 || frames < block)
        return -HUGE_VAL;
    auto [shelf, highPass] = kWeighting(wave.Rate);
    std::vector<double> squares(frames);
    // The filters run once over the whole wave, so their state carries across block boundaries.
    for (std::size_t i = 0; i < frames; ++i) {
        const double y = highPass(shelf(sampleAt(wave, i)));
        squares[i] = y * y;
    }
    std::vector<double> blocks;
    // Blocks overlap by 75%; frames after the last whole block are left out.
    for (std::size_t start = 0; start + block <= frames; start += hop) {
        double sum = 0;
        for (std::size_t i = start; i < start + block; ++i)
            sum += squares[i];
        blocks.push_back(sum / double(block));
    }
    const auto gatedMean = [&blocks](double gate) {
        double sum = 0;
        int count = 0;
        for (const double z : blocks) {
            // The z > 0 test keeps log10 away from zero blocks.
            if (z > 0 && loudnessOf(z) > gate) {
                sum += z;
                ++count;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0)
        return -HUGE_VAL;
    // The relative gate lies 10 LU below the loudness of the blocks that passed the absolute gate;
    // the loudest block is never below that mean, so at least one block passes and the result is
    // finite.
    const double relative = gatedMean(loudnessOf(absolute) - 10.0);
    return loudnessOf(relative);
}

double PeakDb(const TWave &wave)
{
    int peak = 0;
    for (const std::int16_t sample : wave.Samples)
        peak = std::max(peak, std::abs(int(sample)));
    // −32768 has magnitude 32768 and gives exactly 0 dBFS; an all-zero wave gives −∞.
    return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -HUGE_VAL;
}

TWave TrimSilence(const TWave &wave)
{
    const std::size_t frames = wave.Frames();
    // The threshold is 1% of the peak amplitude; for a silent wave it is 0, no sample exceeds it,
    // and the result is empty.
    const double peak = std::pow(10.0, PeakDb(wave) / 20.0);
    const double threshold = peak * 0.01; // 40 dB below
    std::size_t first = frames, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::abs(sampleAt(wave, i)) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    TWave trimmed = wave;
    if (first >= frames) {
        trimmed.Samples.clear();
        return trimmed;
    }
    // Rate/100 frames (10 ms) are kept before the first sound, fewer when it starts earlier;
    // Rate/10 frames (100 ms) after the last, clamped to the end.
    const std::size_t from = first - std::min(first, std::size_t(wave.Rate / 100));
    const std::size_t to = std::min(frames, last + 1 + std::size_t(wave.Rate / 10));
    const auto channels = std::size_t(wave.Channels);
    // Positions are frames times channels, so only whole frames are kept.
    trimmed.Samples.assign(wave.Samples.begin() + std::ptrdiff_t(from * channels),
                           wave.Samples.begin() + std::ptrdiff_t(to * channels));
    return trimmed;
}

TWave WithGain(const TWave &wave, double db)
{
    const double factor = std::pow(10.0, db / 20.0);
    TWave louder = wave;
    for (std::int16_t &sample : louder.Samples)
        sample = std::int16_t(std::clamp(std::lround(sample * factor), -32768L, 32767L));
    return louder;
}

TNarrationFit FitOfNarration(const QString &fileName, const QByteArray &bytes)
{
    static const QRegularExpression name(u"^narr_(\\d+)\\.wav$"_s);
    TNarrationFit fit;
    const QRegularExpressionMatch match = name.match(QFileInfo(fileName).fileName());
    // A name that is not "narr_N.wav" gives number 0, and its limit is whatever NarrationLimitMs
    // gives for 0.
    fit.Number = match.hasMatch() ? match.captured(1).toInt() : 0;
    fit.LimitMs = NarrationLimitMs(fit.Number);
    // When WaveDurationMs gives no value the duration stays −1, so Fits is false.
    fit.DurationMs = WaveDurationMs(bytes).value_or(-1);
    return fit;
}

} // namespace vigix
