/*
 * Records 16-bit mono at Rate from the default capture device into a buffer capped at maxFrames.
 * Start closes any earlier device, clears the counters and opens capture. SDL's thread then runs
 * Callback, which appends samples up to the cap and raises the peak. Stop closes the device, and
 * closing waits for the callback. FrameCount and TakePeak read atomics, while Samples copies under
 * the device lock while the device is open.
 */
#include "SdlSoundRecorder.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace vigix {

namespace {

// A tenth of a second of room in each callback: recording needs no short latency, and a larger buffer survives
// a busy machine.
constexpr Uint16 CallbackFrames = 4096;

} // namespace

TSdlSoundRecorder::TSdlSoundRecorder()
{
    // As in the sound channel, SDL must not take SIGINT and SIGTERM for itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    m_audioInitialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_audioInitialised)
        m_error = QString::fromUtf8(SDL_GetError());
}

TSdlSoundRecorder::~TSdlSoundRecorder()
{
    Stop();
    if (m_audioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool TSdlSoundRecorder::HasDevice() const
{
    return m_audioInitialised && SDL_GetNumAudioDevices(1) > 0;
}

bool TSdlSoundRecorder::Start(std::size_t maxFrames)
{
    // Stopping first keeps an earlier callback from writing while the buffer is cleared.
    Stop();
    m_samples.clear();
    // The callback never grows the buffer past maxFrames, so its insert never reallocates.
    m_samples.reserve(maxFrames);
    m_maxFrames = maxFrames;
    m_frames = 0;
    m_peak = 0;
    if (!m_audioInitialised)
        return false;
    SDL_AudioSpec desired{};
    desired.freq = Rate;
    desired.format = AUDIO_S16SYS;
    desired.channels = 1;
    desired.samples = CallbackFrames;
    desired.callback = &TSdlSoundRecorder::Callback;
    desired.userdata = this;
    // No change allowed: SDL converts what the device gives to the samples asked for.
    m_device = SDL_OpenAudioDevice(nullptr, 1, &desired, nullptr, 0);
    if (m_device == 0) {
        m_error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    m_error.clear();
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void TSdlSoundRecorder::Stop()
{
    // Closing waits for the callback to return; nothing is added after it.
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

bool TSdlSoundRecorder::IsRecording() const
{
    // Recording ends by itself at the cap, though the device stays open until Stop.
    return m_device != 0 && m_frames < m_maxFrames;
}

std::size_t TSdlSoundRecorder::FrameCount() const
{
    return m_frames;
}

double TSdlSoundRecorder::TakePeak()
{
    // A peak of 16384 gives 0.5. The exchange resets it, so each call reports the peak since the
    // last one.
    return m_peak.exchange(0) / 32768.0;
}

std::vector<std::int16_t> TSdlSoundRecorder::Samples() const
{
    // With the device closed no callback runs, so no lock is needed.
    if (m_device == 0)
        return m_samples;
    SDL_LockAudioDevice(m_device);
    std::vector<std::int16_t> copy = m_samples;
    SDL_UnlockAudioDevice(m_device);
    return copy;
}

QString TSdlSoundRecorder::Error() const
{
    return m_error;
}

void TSdlSoundRecorder::Callback(void *userdata, std::uint8_t *stream, int len)
{
    auto *self = static_cast<TSdlSoundRecorder *>(userdata);
    const auto *samples = reinterpret_cast<const std::int16_t *>(stream);
    // With a cap of 1000, 990 samples held and a 4096-frame buffer, room is 10: ten samples are
    // kept and the rest dropped.
    const std::size_t room = self->m_maxFrames - std::min(self->m_maxFrames, self->m_samples.size());
    const std::size_t count = std::min(room, std::size_t(len) / sizeof(std::int16_t));
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    self->m_samples.insert(self->m_samples.end(), samples, samples + count);
    self->m_frames = self->m_samples.size();
    int seen = self->m_peak.load();
    // The peak only rises here. On failure, seen is reloaded and compared again.
    while (peak > seen && !self->m_peak.compare_exchange_weak(seen, peak)) {
    }
}

} // namespace vigix
