#pragma once

#include <cstdint>

namespace vigix {

// The ticks of a section laid on the display's frames: every tick is the same whole number of frames, counted
// on the display's frame counter (MSC), so every circle and cross stays up exactly that many frames. A frame
// that reaches the display later than asked slips the rest of the schedule by whole frames: the next tick is
// a whole tick after the frame the display really showed.
class TFrameSchedule
{
public:
    // The whole number of frames nearest to the tick period (at least one); a tie goes to the longer.
    static int FramesPerTick(double tickPeriodUs, double framePeriodUs);

    // One vertical blank the display reported: its frame counter and its time (µs, monotonic clock). The
    // refresh period is measured from these, never taken from the display mode.
    void AddVblank(std::uint64_t msc, std::uint64_t ust);
    // The measured period in µs; 0 until two blanks some frames apart were seen.
    double FramePeriodUs() const;
    double RefreshHz() const;

    // The first tick comes framesPerTick frames after `msc`.
    void Start(std::uint64_t msc, int framesPerTick);
    int FramesPerTickInUse() const { return m_framesPerTick; }
    // The frame on which the next tick's change is to appear.
    std::uint64_t NextTarget() const { return m_next; }
    // The change of the tick due on NextTarget appeared on `msc`; returns how many frames late (0 on time).
    int Shown(std::uint64_t msc);
    // The tick due on NextTarget changed nothing on the screen: the schedule goes on from its target.
    void NothingShown();

    // Frames that came later than asked, and the frames the schedule slipped by, since Start.
    int MissedFrames() const { return m_missed; }
    std::uint64_t SlippedFrames() const { return m_slipped; }

private:
    std::uint64_t m_firstMsc = 0;
    std::uint64_t m_firstUst = 0;
    std::uint64_t m_lastMsc = 0;
    std::uint64_t m_lastUst = 0;
    bool m_anyVblank = false;
    int m_framesPerTick = 1;
    std::uint64_t m_next = 0;
    int m_missed = 0;
    std::uint64_t m_slipped = 0;
};

} // namespace vigix
