/*
 * Collects a test's timing as it runs and turns it into a TTimingSummary. Each tick adds its
 * lateness, and the recorder also keeps the slowest tick and press handling, the widest
 * event-timed press gap, disturbed rounds, priorities and presentation. Per-round frame rows live
 * in a vector indexed by round number and are sized up front with their press lists reserved.
 * Reset empties them but keeps that capacity, so recording during a run seldom allocates. Summary
 * derives median, 99th-percentile and maximum lateness from a sorted copy.
 */
#include "TimingRecord.h"

#include <algorithm>
#include <cmath>

namespace vigix {

namespace {

// A whole test: a 15-minute section ticks about 9,000 times.
constexpr std::size_t ExpectedTicks = 10000;
// Rounds a test can hold, and presses a round keeps stamps of.
constexpr std::size_t MostRounds = 510;
constexpr qsizetype PressesKept = 10;

} // namespace

// Rounds are numbered from 1 and index 0 is left unused, so MostRounds + 1 rows let round 510 sit
// at index 510.
TTimingRecorder::TTimingRecorder()
{
    m_lateness.reserve(ExpectedTicks);
    m_rounds.resize(MostRounds + 1);
    for (TRoundFrames &row : m_rounds)
        row.PressTimes.reserve(PressesKept);
}

void TTimingRecorder::Reset()
{
    m_lateness.clear();
    m_slowestTick = 0;
    m_presses = 0;
    m_slowestPress = 0;
    m_slippedMs = 0;
    m_eventTimedPresses = 0;
    m_maxEventGap = 0;
    m_disturbedRounds.clear();
    m_uiPriority.clear();
    m_tickPriority.clear();
    m_method.clear();
    m_refreshHz = 0;
    m_framesPerTick = 0;
    m_missedFrames = 0;
    m_budgetDrops.clear();
    // Each press list is moved aside and back in, so that assigning {} to the row does not replace
    // its buffer.
    for (TRoundFrames &row : m_rounds) {
        QList<std::uint32_t> presses = std::move(row.PressTimes);
        presses.clear(); // keeps its capacity
        row = {};
        row.PressTimes = std::move(presses);
    }
}

void TTimingRecorder::SetPresentation(const QString &method, double refreshHz, int framesPerTick)
{
    m_method = method;
    m_refreshHz = refreshHz;
    m_framesPerTick = framesPerTick;
}

void TTimingRecorder::SetRoundFrames(const TRoundFrames &frames)
{
    // Rounds outside 1 to 510 are ignored. The row's recorded presses are kept over those in
    // frames, so setting a round again loses none.
    if (frames.Round < 1 || std::size_t(frames.Round) >= m_rounds.size())
        return;
    TRoundFrames &row = m_rounds[std::size_t(frames.Round)];
    QList<std::uint32_t> presses = std::move(row.PressTimes);
    row = frames;
    row.PressTimes = std::move(presses);
}

void TTimingRecorder::AddRoundPress(int round, std::uint32_t pressTime)
{
    if (round < 1 || std::size_t(round) >= m_rounds.size())
        return;
    TRoundFrames &row = m_rounds[std::size_t(round)];
    // Presses count only once SetRoundFrames has written this round into the row; past ten, the
    // rest are dropped.
    if (row.Round != round || row.PressTimes.size() >= PressesKept)
        return;
    row.PressTimes.append(pressTime);
}

void TTimingRecorder::AddTick(double lateMs, double handlingMs)
{
    m_lateness.push_back(lateMs);
    m_slowestTick = std::max(m_slowestTick, handlingMs);
}

void TTimingRecorder::SetPriorities(const QString &ui, const QString &tick)
{
    m_uiPriority = ui;
    m_tickPriority = tick;
}

void TTimingRecorder::AddPress(double handlingMs)
{
    ++m_presses;
    m_slowestPress = std::max(m_slowestPress, handlingMs);
}

void TTimingRecorder::AddEventTimedPress(std::uint32_t gapMs)
{
    ++m_eventTimedPresses;
    m_maxEventGap = std::max(m_maxEventGap, gapMs);
}

void TTimingRecorder::AddDisturbedRound(int round)
{
    // Kept sorted and without duplicates: adding 5 to {2, 7} gives {2, 5, 7}; adding 7 again
    // changes nothing.
    const auto at = std::lower_bound(m_disturbedRounds.begin(), m_disturbedRounds.end(), round);
    if (at == m_disturbedRounds.end() || *at != round)
        m_disturbedRounds.insert(at, round);
}

TTimingSummary TTimingRecorder::Summary(int storedRounds) const
{
    TTimingSummary summary;
    summary.Ticks = Ticks();
    summary.SlippedMs = m_slippedMs;
    summary.EventTimedPresses = m_eventTimedPresses;
    summary.MaxEventGapMs = static_cast<int>(m_maxEventGap);
    // Only rounds up to storedRounds are reported, both here and in the round rows below.
    for (int round : m_disturbedRounds)
        if (round <= storedRounds)
            summary.DisturbedRounds.append(round);
    summary.SlowestTickMs = m_slowestTick;
    summary.Presses = m_presses;
    summary.SlowestPressMs = m_slowestPress;
    summary.UiPriority = m_uiPriority;
    summary.TickPriority = m_tickPriority;
    summary.Method = m_method;
    summary.RefreshHz = m_refreshHz;
    summary.FramesPerTick = m_framesPerTick;
    summary.MissedFrames = m_missedFrames;
    summary.BudgetDrops = m_budgetDrops;
    for (const TRoundFrames &row : m_rounds)
        if (row.Round >= 1 && row.Round <= storedRounds)
            summary.Rounds.append(row);
    // With no ticks, the lateness fields stay as TTimingSummary initializes them.
    if (m_lateness.empty())
        return summary;
    std::vector<double> sorted = m_lateness;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // For example, with lateness 1, 2, 4, 9 the median is (2 + 4) / 2 = 3.
    summary.MedianLateMs = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
    // With n = 150, the rank is ceil(148.5) = 149, the 149th smallest value; with n = 1 it is the
    // only value. The clamp keeps the index within 0 to n - 1.
    summary.P99LateMs = sorted[std::clamp<std::size_t>(rank, 1, n) - 1];
    summary.MaxLateMs = sorted.back();
    return summary;
}

} // namespace vigix
