#include "FrameSchedule.h"

#include <algorithm>
#include <cmath>

namespace vigix {

int TFrameSchedule::FramesPerTick(double tickPeriodUs, double framePeriodUs)
{
    if (!(framePeriodUs > 0) || !(tickPeriodUs > 0))
        return 1;
    // 7.5 frames at 75 Hz: 8 frames (106.7 ms) rather than 7 (93.3 ms), so that no stimulus is cut short.
    return std::max(1, int(std::floor(tickPeriodUs / framePeriodUs + 0.5)));
}

void TFrameSchedule::AddVblank(std::uint64_t msc, std::uint64_t ust)
{
    if (!m_anyVblank || msc < m_firstMsc) {
        m_firstMsc = m_lastMsc = msc;
        m_firstUst = m_lastUst = ust;
        m_anyVblank = true;
        return;
    }
    if (msc > m_lastMsc) {
        m_lastMsc = msc;
        m_lastUst = ust;
    }
}

double TFrameSchedule::FramePeriodUs() const
{
    if (!m_anyVblank || m_lastMsc <= m_firstMsc || m_lastUst <= m_firstUst)
        return 0;
    // From the first and the latest blank: a clock that jitters from frame to frame still averages out.
    return double(m_lastUst - m_firstUst) / double(m_lastMsc - m_firstMsc);
}

double TFrameSchedule::RefreshHz() const
{
    const double period = FramePeriodUs();
    return period > 0 ? 1e6 / period : 0;
}

void TFrameSchedule::Start(std::uint64_t msc, int framesPerTick)
{
    m_framesPerTick = std::max(1, framesPerTick);
    m_next = msc + std::uint64_t(m_framesPerTick);
    m_missed = 0;
    m_slipped = 0;
}

int TFrameSchedule::Shown(std::uint64_t msc)
{
    if (msc <= m_next) {
        m_next += std::uint64_t(m_framesPerTick);
        return 0;
    }
    const std::uint64_t late = msc - m_next;
    ++m_missed;
    m_slipped += late;
    m_next = msc + std::uint64_t(m_framesPerTick);
    return int(std::min<std::uint64_t>(late, 1'000'000));
}

void TFrameSchedule::NothingShown()
{
    m_next += std::uint64_t(m_framesPerTick);
}

} // namespace vigix
