// Request-to-sound latency of the SDL sound channel under PulseAudio: plays tones on 100 ms ticks (a tone,
// then SDSILENT, then the next tone) and records the default sink's monitor through libpulse, then prints how
// long after each PlaySound call its tone reached the sink. bench/sound-latency runs it against a private
// PulseAudio with a null sink; docs/sound.md explains how the recording is put on the steady clock.
//
// Usage: bench_sound [--frames N] [--rate HZ] [--format s16|f32|u8] [--pulse-latency-msec MS (0: SDL's own)]
//                    [--tones N] [--source NAME] [--monitor-fragment-us US] [--header]
#include "MonitorRecorder.h"
#include "SdlSoundChannel.h"
#include "Statistics.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace vigix;
using namespace vigix::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds TickPeriod{100};
// Louder than this (of 32767) is sound: a tone's first resampled samples are far above it, the resampler's
// ringing before an onset far below.
constexpr int Threshold = 1000;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct TOptions
{
    TAudioFormat format{};
    int tones = 100;
    int fragmentUs = 1000;
    std::string source = "@DEFAULT_MONITOR@";
    bool header = false;
};

bool parse(int argc, char **argv, TOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--header") {
            options.header = true;
            continue;
        }
        if (!value)
            return false;
        ++i;
        if (arg == "--frames")
            options.format.bufferFrames = std::atoi(value);
        else if (arg == "--rate")
            options.format.frequency = std::atoi(value);
        else if (arg == "--tones")
            options.tones = std::max(2, std::atoi(value));
        else if (arg == "--pulse-latency-msec")
            options.format.pulseLatencyMs = std::max(0, std::atoi(value));
        else if (arg == "--monitor-fragment-us")
            options.fragmentUs = std::max(100, std::atoi(value));
        else if (arg == "--source")
            options.source = value;
        else if (arg == "--format") {
            const std::string name = value;
            if (name == "s16")
                options.format.sample = TAudioFormat::S16;
            else if (name == "f32")
                options.format.sample = TAudioFormat::F32;
            else if (name == "u8")
                options.format.sample = TAudioFormat::U8;
            else
                return false;
        } else
            return false;
    }
    return true;
}

const char *sampleName(std::uint16_t sample)
{
    switch (sample) {
    case TAudioFormat::U8:
        return "u8";
    case TAudioFormat::S16:
        return "s16";
    case TAudioFormat::F32:
        return "f32";
    default:
        return "?";
    }
}

// Jiffies the hypervisor gave to other guests and all jiffies, from /proc/stat. A virtual machine whose host
// is busy loses the CPU for milliseconds at a time, which no buffer of a few ms survives; the share lost
// during a run is printed beside its figures.
struct TCpuTimes
{
    unsigned long long steal = 0;
    unsigned long long total = 0;
};

TCpuTimes cpuTimes()
{
    TCpuTimes times;
    if (FILE *stat = std::fopen("/proc/stat", "r")) {
        unsigned long long field[8] = {};
        if (std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1], &field[2], &field[3],
                        &field[4], &field[5], &field[6], &field[7]) == 8) {
            times.steal = field[7];
            for (unsigned long long f : field)
                times.total += f;
        }
        std::fclose(stat);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_sound [--frames N] [--rate HZ] [--format s16|f32|u8] [--pulse-latency-msec MS]\n"
                     "                   [--tones N] [--source NAME] [--monitor-fragment-us US] [--header]\n");
        return 2;
    }
    if (options.header) {
        std::printf("%-6s %-6s %-4s %-5s %-9s | %-8s %-6s %-6s %-6s %-6s %-5s %-6s\n", "frames", "rate", "fmt", "PLM",
                    "period", "median", "SD", "min", "max", "p95", "gaps", "steal");
        std::printf("%-6s %-6s %-4s %-5s %-9s | %-8s %-6s %-6s %-6s %-6s %-5s %-6s\n", "", "Hz", "", "ms", "ms", "ms",
                    "ms", "ms", "ms", "ms", "", "%");
    }
    // The monitor is read through libpulse, so the channel must play through the same server. A
    // PULSE_LATENCY_MSEC of the caller's would also set the monitor's fragments; --pulse-latency-msec is
    // the way to vary it.
    setenv("SDL_AUDIODRIVER", "pulseaudio", 0);
    unsetenv("PULSE_LATENCY_MSEC");
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif

    TMonitorRecorder recorder;
    const double seconds = options.tones * 2 * 0.1 + 3.0;
    if (!recorder.Start(options.source.c_str(), std::size_t(seconds * 48000), options.fragmentUs))
        return 1;

    TSdlSoundChannel channel(options.format);
    if (!channel.HasDevice())
        return 1;
    const TAudioFormat obtained = channel.Format();

    // The monitor may deliver nothing for a while after the channel's stream connects; the tones start once
    // it has delivered a second of audio, so that none is lost.
    const Clock::time_point opened = Clock::now();
    while (recorder.Received() < std::size_t(recorder.rate) && Clock::now() - opened < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (recorder.Received() < std::size_t(recorder.rate)) {
        std::fprintf(stderr, "bench_sound: the monitor delivers nothing\n");
        return 1;
    }
    std::vector<Clock::time_point> requests;
    Clock::duration longestCall{};
    const TCpuTimes cpuBefore = cpuTimes();
    const Clock::time_point start = Clock::now() + TickPeriod;
    for (int tick = 0; tick < 2 * options.tones; ++tick) {
        std::this_thread::sleep_until(start + tick * TickPeriod);
        const Clock::time_point before = Clock::now();
        if (tick % 2 == 0) {
            requests.push_back(before);
            channel.PlaySound(1 + (tick / 2) % 8);
        } else {
            channel.PlaySound(ISoundChannel::Silence);
        }
        longestCall = std::max(longestCall, Clock::now() - before);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.Stop();
    const TCpuTimes cpuAfter = cpuTimes();
    const double stealPercent = cpuAfter.total > cpuBefore.total ? 100.0 * double(cpuAfter.steal - cpuBefore.steal) /
                                                                       double(cpuAfter.total - cpuBefore.total)
                                                                 : 0.0;

    // Onsets: sound after at least 20 ms of silence, in request order.
    const std::vector<std::int16_t> &left = recorder.left;
    const std::size_t quietFrames = std::size_t(recorder.rate / 50);
    std::vector<std::size_t> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::abs(int(left[i])) <= Threshold) {
            ++quiet;
            continue;
        }
        if (quiet >= quietFrames)
            onsets.push_back(i);
        quiet = 0;
    }
    if (onsets.size() != requests.size()) {
        // More onsets than tones: a dropout of 20 ms or more split a tone, so they no longer pair up.
        std::fprintf(stderr, "bench_sound: %zu onsets recorded for %zu tones (recording holes %zu, steal %.1f %%)\n",
                     onsets.size(), requests.size(), recorder.holes, stealPercent);
        return 1;
    }

    // Dropouts: a silence of 1 ms or more that sound follows again before the next onset. The tone's own end
    // (SDSILENT) is followed by nothing until the next onset, so it never counts.
    int gaps = 0;
    const std::size_t gapFrames = std::size_t(recorder.rate / 1000);
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const std::size_t end = k + 1 < onsets.size() ? onsets[k + 1] : left.size();
        std::size_t run = 0;
        for (std::size_t i = onsets[k]; i < end; ++i) {
            if (std::abs(int(left[i])) <= Threshold) {
                ++run;
            } else if (run >= gapFrames) {
                ++gaps;
                break;
            } else {
                run = 0;
            }
        }
    }

    std::vector<double> latencies;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const std::optional<double> onsetMs = recorder.FrameTimeMs(onsets[k], requests[k]);
        if (!onsetMs) {
            std::fprintf(stderr, "bench_sound: the monitor arrived too seldom around tone %zu\n", k);
            return 1;
        }
        latencies.push_back(*onsetMs);
    }

    double mean = 0;
    for (double l : latencies)
        mean += l;
    mean /= double(latencies.size());
    double variance = 0;
    for (double l : latencies)
        variance += (l - mean) * (l - mean);
    const double sd = std::sqrt(variance / double(latencies.size() - 1));
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[std::min(sorted.size() - 1, std::size_t(std::ceil(0.95 * double(sorted.size()))) - 1)];
    char plm[16] = "-";
    if (obtained.pulseLatencyMs > 0)
        std::snprintf(plm, sizeof plm, "%d", obtained.pulseLatencyMs);
    std::printf("%-6d %-6d %-4s %-5s %-9.2f | %-8.2f %-6.2f %-6.2f %-6.2f %-6.2f %-5d %-6.1f\n", obtained.bufferFrames,
                obtained.frequency, sampleName(obtained.sample), plm,
                obtained.bufferFrames * 1000.0 / obtained.frequency, Median(latencies), sd, sorted.front(),
                sorted.back(), p95, gaps, stealPercent);
    if (std::getenv("VIGIX_BENCH_VERBOSE")) {
        for (std::size_t k = 0; k < latencies.size(); ++k)
            std::printf("tone %zu onset %zu latency %.3f\n", k, onsets[k], latencies[k]);
        std::printf("arrivals %zu, holes %zu, longest PlaySound %.3f ms\n", recorder.arrivals.size(), recorder.holes,
                    ms(longestCall));
    }
    return 0;
}
