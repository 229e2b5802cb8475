/*
 * Builds in-memory 8-bit stereo PCM wave files of 2205 frames at 11025 Hz, which is 200 ms. A tone
 * chosen by number puts its sine in the first channel of each frame and keeps the second at the
 * midpoint 128. The silent wave has the same length with every byte at the midpoint.
 */
#include "Tones.h"

#include "Wave.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vigix {

namespace {

constexpr int SampleRate = 11025;
constexpr int Channels = 2;
constexpr int Frames = 2205;
constexpr int DataBytes = Frames * Channels;
constexpr unsigned char Rest = 128;
constexpr std::array<int, ToneCount> Periods{26, 23, 20, 19, 17, 15, 14, 13};

// The 44-byte header of a PCM wave of DataBytes bytes, 8 bits.
QByteArray waveHeader()
{
    return WaveHeader(SampleRate, Channels, 8, DataBytes);
}

} // namespace

int TonePeriod(int noiseNo)
{
    // Numbers count from 1, so tone n reads Periods[n - 1]; any other number throws.
    if (noiseNo < 1 || noiseNo > ToneCount)
        throw std::out_of_range("tone number outside 1..8");
    return Periods[static_cast<std::size_t>(noiseNo - 1)];
}

QByteArray MakeToneWave(int noiseNo)
{
    const int period = TonePeriod(noiseNo);
    QByteArray wave = waveHeader();
    for (int n = 0; n < Frames; ++n) {
        const double sine = std::sin(2.0 * std::numbers::pi * (n % period) / period);
        wave.append(static_cast<char>(static_cast<unsigned char>(std::lround(Rest + 127.0 * sine))));
        wave.append(static_cast<char>(Rest));
    }
    return wave;
}

QByteArray MakeSilentWave()
{
    QByteArray wave = waveHeader();
    wave.append(DataBytes, static_cast<char>(Rest));
    return wave;
}

} // namespace vigix
