#pragma once

#include "AdministrationInterfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vigix {

// Recording from the default capture device through SDL2's audio subsystem, for the examiner's own narrations. The
// device is open only while a recording runs; SDL converts whatever it delivers to 16-bit mono at Rate.
class TSdlSoundRecorder : public ISoundRecorder
{
public:
    TSdlSoundRecorder();
    ~TSdlSoundRecorder() override;
    TSdlSoundRecorder(const TSdlSoundRecorder &) = delete;
    TSdlSoundRecorder &operator=(const TSdlSoundRecorder &) = delete;

    bool HasDevice() const override;
    bool Start(std::size_t maxFrames) override;
    void Stop() override;
    bool IsRecording() const override;
    std::size_t FrameCount() const override;
    double TakePeak() override;
    std::vector<std::int16_t> Samples() const override;
    QString Error() const override;

private:
    static void Callback(void *userdata, std::uint8_t *stream, int len);

    bool m_audioInitialised = false;
    std::uint32_t m_device = 0;
    QString m_error;
    // Written by the device's thread with the device locked; read under the same lock.
    std::vector<std::int16_t> m_samples;
    std::size_t m_maxFrames = 0;
    std::atomic<std::size_t> m_frames{0};
    std::atomic<int> m_peak{0};
};

} // namespace vigix
