/*
 * Reads and writes RIFF WAVE files held in memory. readChunks walks the chunks after the 12-byte
 * RIFF/WAVE head, keeping the fields of the last complete "fmt " chunk and stopping at the first
 * "data" chunk. WaveDurationMs and ReadWave both start from it, but they accept different formats.
 * The first trusts the header's data size, the second the bytes actually present. WaveHeader
 * writes the fixed 44-byte form that WriteWave puts before its samples.
 */
#include "Wave.h"

#include <QtEndian>

#include <cstring>

namespace vigix {

namespace {

struct TChunks
{
    int Format = 0;
    int Channels = 0;
    int Rate = 0;
    int ByteRate = 0;
    int Bits = 0;
    QByteArray Data;
    qint64 DataBytes = 0; // as the header says, even when the file is cut short
};

std::uint32_t le32(const char *p)
{
    return qFromLittleEndian<std::uint32_t>(p);
}

std::uint16_t le16(const char *p)
{
    return qFromLittleEndian<std::uint16_t>(p);
}

std::optional<TChunks> readChunks(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    TChunks chunks;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= bytes.size()) {
        const char *head = bytes.constData() + at;
        const qint64 size = le32(head + 4);
        const qint64 body = at + 8;
        // A fmt chunk shorter than 16 bytes, or cut off by the end of the bytes, is skipped like
        // any unknown chunk.
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
            const char *f = bytes.constData() + body;
            chunks.Format = le16(f);
            chunks.Channels = le16(f + 2);
            chunks.Rate = int(le32(f + 4));
            chunks.ByteRate = int(le32(f + 8));
            // Offset 12, the block alignment, is not read.
            chunks.Bits = le16(f + 14);
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            chunks.DataBytes = size;
            // mid clamps to the bytes present, so Data may be shorter than DataBytes; a data chunk
            // reached with no usable fmt chunk before it gives nothing.
            chunks.Data = bytes.mid(body, size);
            return haveFormat ? std::optional(chunks) : std::nullopt;
        }
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    return std::nullopt;
}

void appendLE(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

constexpr int PcmFormat = 1;

} // namespace

std::optional<double> WaveDurationMs(const QByteArray &bytes)
{
    const std::optional<TChunks> chunks = readChunks(bytes);
    if (!chunks || chunks->Format != PcmFormat || chunks->ByteRate <= 0)
        return std::nullopt;
    // Example: 4410 data bytes at a byte rate of 22050 give 200 ms.
    return 1000.0 * double(chunks->DataBytes) / chunks->ByteRate;
}

std::optional<TWave> ReadWave(const QByteArray &bytes)
{
    const std::optional<TChunks> chunks = readChunks(bytes);
    if (!chunks || chunks->Format != PcmFormat || chunks->Bits != 16 || chunks->Channels < 1 || chunks->Rate <= 0)
        return std::nullopt;
    TWave wave;
    wave.Rate = chunks->Rate;
    wave.Channels = chunks->Channels;
    // An odd trailing byte of the data is dropped.
    wave.Samples.resize(std::size_t(chunks->Data.size() / 2));
    for (std::size_t i = 0; i < wave.Samples.size(); ++i)
        wave.Samples[i] = std::int16_t(le16(chunks->Data.constData() + 2 * i));
    return wave;
}

QByteArray WaveHeader(int rate, int channels, int bitsPerSample, std::uint32_t dataBytes)
{
    const auto blockAlign = std::uint32_t(channels * bitsPerSample / 8);
    QByteArray out;
    out.reserve(44);
    out.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 further header bytes and the
    // data.
    appendLE(out, 36 + dataBytes, 4);
    out.append("WAVEfmt ");
    appendLE(out, 16, 4);
    appendLE(out, PcmFormat, 2);
    appendLE(out, std::uint32_t(channels), 2);
    appendLE(out, std::uint32_t(rate), 4);
    appendLE(out, std::uint32_t(rate) * blockAlign, 4);
    appendLE(out, blockAlign, 2);
    appendLE(out, std::uint32_t(bitsPerSample), 2);
    out.append("data");
    appendLE(out, dataBytes, 4);
    return out;
}

QByteArray WriteWave(const TWave &wave)
{
    const auto dataBytes = std::uint32_t(wave.Samples.size() * 2);
    QByteArray out = WaveHeader(wave.Rate, wave.Channels, 16, dataBytes);
    out.reserve(int(44 + dataBytes));
    for (const std::int16_t sample : wave.Samples)
        appendLE(out, std::uint16_t(sample), 2);
    return out;
}

} // namespace vigix
