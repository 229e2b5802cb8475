#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace vigix {

// 16-bit PCM sound: what the narrations are built as and recorded in.
struct TWave
{
    int Rate = 44100;
    int Channels = 1;
    std::vector<std::int16_t> Samples; // interleaved

    std::size_t Frames() const { return Channels > 0 ? Samples.size() / std::size_t(Channels) : 0; }
    double DurationMs() const { return Rate > 0 ? 1000.0 * double(Frames()) / Rate : 0.0; }
};

// The length of a RIFF WAVE file of any PCM form, from its header alone (the format's byte rate and the data
// chunk's size); nothing when the bytes are not one.
std::optional<double> WaveDurationMs(const QByteArray &bytes);
// A RIFF WAVE file of 16-bit PCM; nothing for any other.
std::optional<TWave> ReadWave(const QByteArray &bytes);
// The canonical 44-byte header of a PCM wave whose data chunk holds dataBytes bytes.
QByteArray WaveHeader(int rate, int channels, int bitsPerSample, std::uint32_t dataBytes);
// The canonical 44-byte header and the samples.
QByteArray WriteWave(const TWave &wave);

} // namespace vigix
