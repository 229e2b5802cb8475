#pragma once

#include "AdministrationInterfaces.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vigix {

// A device's sample layout. The sample codes are SDL's own (AUDIO_U8 and so on), spelled out here so that
// this header needs no SDL include and SDL stays a private dependency.
struct TAudioFormat
{
    static constexpr std::uint16_t U8 = 0x0008;
    static constexpr std::uint16_t S16 = 0x8010; // little-endian
    static constexpr std::uint16_t F32 = 0x8120; // little-endian

    int frequency = 44100;
    std::uint16_t sample = S16;
    int channels = 2;
    // Frames per callback. A new sound starts with the next callback, so the fewer frames, the steadier the
    // onset; 32 frames at 44.1 kHz with pulseLatencyMs 6 measured best under PulseAudio (docs/sound.md).
    int bufferFrames = 32;
    // PulseAudio's buffer for the stream in ms (PULSE_LATENCY_MSEC, unless the user has set it). SDL2 asks
    // for no more than one callback buffer, which runs dry, and the tone breaks off, whenever its thread
    // wakes a little late; below 6 ms tones broke off, above it latency and jitter only grow. 0 leaves
    // SDL's choice.
    int pulseLatencyMs = 6;
};

// The channel's sounds converted to one output format, and the one playing. It knows nothing of devices or
// threads beyond this: a sound is started from the program's thread and taken up by the device's callback at its
// next buffer, through atomics only. The program's thread may be the real-time thread of a running section, and
// the device's thread one of ordinary priority that a busy computer may hold up at any moment: a lock between the
// two would hold the section up with it. Tests call Mix directly.
class TSoundMixer
{
public:
    using TBuffer = std::vector<std::uint8_t>;

    // Converts the nine built-in sounds once, so that starting one later costs only a store.
    explicit TSoundMixer(const TAudioFormat &format);
    ~TSoundMixer();
    TSoundMixer(const TSoundMixer &) = delete;
    TSoundMixer &operator=(const TSoundMixer &) = delete;

    const TAudioFormat &Format() const { return m_format; }
    // A wave file (RIFF PCM, any rate and width SDL reads) converted to the output format; nothing when invalid.
    std::optional<TBuffer> Convert(const QByteArray &wave) const;
    // The built-in sound 0..8 as converted; empty for other numbers.
    const TBuffer &Sound(int sound) const;

    // Starts built-in sound 0..8 from its beginning at the next Mix; other numbers change nothing and return
    // false. Neither waits for the device's thread.
    bool Start(int sound);
    // Starts a converted file at the next Mix. Files the device's thread is done with are freed here, not there.
    void StartFile(TBuffer file);
    // On the device's thread: fills a device buffer of len bytes with the rest of the current sound, then silence.
    void Mix(std::uint8_t *out, int len);
    // On the device's thread: whether the sound last taken up still plays.
    bool IsPlaying() const { return m_current != nullptr; }

private:
    // A request: (serial << 8) | sound, FileSound for the file handed over with the same request.
    static constexpr std::uint64_t FileSound = 0xff;
    struct TFile
    {
        std::uint64_t request = 0;
        TBuffer samples;
    };
    std::uint64_t nextRequest(std::uint64_t sound);
    void retire(TFile *file);
    void freeRetired();

    TAudioFormat m_format;
    std::uint8_t m_silence;
    std::array<TBuffer, 9> m_sounds;

    // Shared by the two threads.
    std::atomic<std::uint64_t> m_serial{0};
    std::atomic<std::uint64_t> m_request{0};
    std::atomic<TFile *> m_incomingFile{nullptr};       // handed over, not yet taken up
    std::array<std::atomic<TFile *>, 4> m_retiredFiles{}; // taken up and replaced: for the program's thread to free

    // The device's thread's own.
    std::uint64_t m_applied = 0;
    TFile *m_file = nullptr;
    const TBuffer *m_current = nullptr;
    std::size_t m_position = 0;
};

// The program's sound channel on SDL2's audio subsystem (only SDL_INIT_AUDIO; Qt keeps the windows). A
// request takes effect at the device's next callback.
class TSdlSoundChannel : public ISoundChannel
{
public:
    // Opens the default output device close to wanted; the device may choose another rate, sample format or
    // channel count, and the sounds are then converted to what it chose. Without a device, says so once on
    // stderr and stays silent.
    explicit TSdlSoundChannel(const TAudioFormat &wanted = {});
    ~TSdlSoundChannel() override;
    TSdlSoundChannel(const TSdlSoundChannel &) = delete;
    TSdlSoundChannel &operator=(const TSdlSoundChannel &) = delete;

    void PlaySound(int sound) override;
    bool PlayFile(const QString &path) override;
    bool PlayWave(const QByteArray &wave) override;
    bool HasDevice() const override;
    // The format the device was opened with; the wanted one when there is no device.
    TAudioFormat Format() const;

private:
    static void Callback(void *userdata, std::uint8_t *stream, int len);

    TAudioFormat m_wanted;
    bool m_audioInitialised = false;
    std::uint32_t m_device = 0;
    std::optional<TSoundMixer> m_mixer;
    bool m_sharpenThread = false; // set before the device starts
};

} // namespace vigix
