#pragma once

// Recording a PulseAudio source (a null sink's monitor) with the time each piece of it arrived, and putting its
// frames on the steady clock: what the sound benchmarks measure the channel against. docs/sound.md explains the
// method.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace vigix::bench {

// Records a source through libpulse's threaded main loop. Each read callback is one arrival of data from
// the server; its time and the index of its first frame place the recording on the steady clock.
class TMonitorRecorder
{
public:
    using Clock = std::chrono::steady_clock;

    struct TArrival
    {
        Clock::time_point at;
        std::size_t firstFrame;
    };

    std::vector<std::int16_t> left;
    std::vector<TArrival> arrivals;
    std::size_t holes = 0;
    int rate = 0;

    // Frames recorded so far; safe to call while recording.
    std::size_t Received() const { return m_received.load(std::memory_order_acquire); }

    // fragmentUs: how much the server collects before sending; small, so that data leaves as soon as the
    // sink has mixed it.
    bool Start(const char *source, std::size_t capacityFrames, int fragmentUs)
    {
        left.reserve(capacityFrames);
        arrivals.reserve(capacityFrames / 4);
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "VIGIX latency bench");
        pa_context_set_state_callback(m_context, &TMonitorRecorder::signal, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail("connect");
        pa_threaded_mainloop_lock(m_loop);
        pa_threaded_mainloop_start(m_loop);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) &&
               pa_context_get_state(m_context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_loop);
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(m_loop);
            return fail("context");
        }
        // The rate and channels of the source itself, so that the server does not resample: a resampler
        // would add its own delay to the recording.
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        m_stream = pa_stream_new(m_context, "monitor", &spec, nullptr);
        pa_stream_set_state_callback(m_stream, &TMonitorRecorder::signal, this);
        pa_stream_set_read_callback(m_stream, &TMonitorRecorder::read, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(fragmentUs), &spec));
        // Without PA_STREAM_ADJUST_LATENCY the fragment size is only the unit of transfer: the recording
        // asks nothing of the source's latency, so the sink keeps the latency the channel's stream asked for.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, source, &attr, flags) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            return fail("record");
        }
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) && pa_stream_get_state(m_stream) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(m_loop);
        const bool ready = pa_stream_get_state(m_stream) == PA_STREAM_READY;
        if (ready) {
            const pa_sample_spec *got = pa_stream_get_sample_spec(m_stream);
            rate = static_cast<int>(got->rate);
            m_channels = got->channels;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return ready || fail("stream");
    }

    void Stop()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }

    ~TMonitorRecorder() { Stop(); }

    // When frame `frame` of the recording was due at the sink, in ms after `reference`; nothing when too few
    // pieces arrived within half a second of it.
    //
    // The sink's clock: frame i is due at origin + i / rate. The null sink mixes a block when its first frame is
    // due (or later, when its thread wakes late) and the server sends it on at once, in pieces that arrive
    // microseconds apart. So an arrival that comes after a pause starts a block, and its time less its first
    // frame's offset is never below the origin: each is an upper bound, and the on-time ones form a sharp lower
    // edge. The rest of a block arrives later than its offset says and would put the origin too early, so only
    // arrivals after a pause count; the 2nd percentile instead of the minimum keeps out a rare piece of a block
    // that arrives late because the reader was preempted. Staying within half a second of the frame keeps the
    // sink's slight drift against the steady clock out.
    std::optional<double> FrameTimeMs(std::size_t frame, Clock::time_point reference) const
    {
        const double framesPerMs = rate / 1000.0;
        std::vector<double> nearby;
        for (std::size_t a = 1; a < arrivals.size(); ++a) {
            const TArrival &arrival = arrivals[a];
            if (arrival.at - arrivals[a - 1].at < std::chrono::microseconds(300))
                continue;
            if (std::abs(double(arrival.firstFrame) - double(frame)) > 500 * framesPerMs)
                continue;
            nearby.push_back(std::chrono::duration<double, std::milli>(arrival.at - reference).count() -
                             double(arrival.firstFrame) / framesPerMs);
        }
        if (nearby.size() < 50)
            return std::nullopt;
        const auto edge = nearby.begin() + std::ptrdiff_t(nearby.size() / 50);
        std::nth_element(nearby.begin(), edge, nearby.end());
        return *edge + double(frame) / framesPerMs;
    }

private:
    bool fail(const char *what)
    {
        std::fprintf(stderr, "bench: PulseAudio %s failed: %s\n", what, pa_strerror(pa_context_errno(m_context)));
        return false;
    }

    static void signal(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<TMonitorRecorder *>(self)->m_loop, 0);
    }
    static void signal(pa_stream *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<TMonitorRecorder *>(self)->m_loop, 0);
    }

    static void read(pa_stream *stream, std::size_t, void *userdata)
    {
        const Clock::time_point now = Clock::now();
        auto *self = static_cast<TMonitorRecorder *>(userdata);
        const std::size_t first = self->left.size();
        const std::size_t frameBytes = 2 * std::size_t(self->m_channels);
        const void *data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const std::size_t frames = bytes / frameBytes;
            if (!data) {
                ++self->holes; // a gap in the server's queue: keep the timeline, mark it silent
                self->left.insert(self->left.end(), frames, 0);
            } else {
                for (std::size_t f = 0; f < frames && self->left.size() < self->left.capacity(); ++f) {
                    std::int16_t sample;
                    std::memcpy(&sample, static_cast<const std::uint8_t *>(data) + f * frameBytes, 2);
                    self->left.push_back(sample);
                }
            }
            pa_stream_drop(stream);
        }
        if (self->left.size() > first && self->arrivals.size() < self->arrivals.capacity())
            self->arrivals.push_back({now, first});
        self->m_received.store(self->left.size(), std::memory_order_release);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    int m_channels = 2;
    std::atomic<std::size_t> m_received{0};
};

} // namespace vigix::bench
