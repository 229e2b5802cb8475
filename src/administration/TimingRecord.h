#pragma once

#include "TimingSummary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

namespace vigix {

// Collects the figures of one test section; the user-interface thread is its only user.
class TTimingRecorder
{
public:
    TTimingRecorder();
    void Reset();
    void AddTick(double lateMs, double handlingMs);
    void SetSlippedMs(double slipped) { m_slippedMs = slipped; }
    void AddPress(double handlingMs);
    void AddEventTimedPress(std::uint32_t gapMs);
    void AddDisturbedRound(int round);
    void SetPriorities(const QString &ui, const QString &tick);
    // How the section's frames reach the screen ("present" or "flush"), the measured refresh and a tick's frames.
    void SetPresentation(const QString &method, double refreshHz, int framesPerTick);
    void AddMissedFrame() { ++m_missedFrames; }
    void SetBudgetDrops(const QStringList &threads) { m_budgetDrops = threads; }
    // A round's frames as the display told them; its presses are kept.
    void SetRoundFrames(const TRoundFrames &frames);
    // A press recorded into a round of the table (none before its onset's frame was told).
    void AddRoundPress(int round, std::uint32_t pressTime);
    int Ticks() const { return static_cast<int>(m_lateness.size()); }
    // The rounds disturbed so far.
    int DisturbedRoundCount() const { return static_cast<int>(m_disturbedRounds.size()); }
    // storedRounds: rounds after it were not stored and are not listed.
    TTimingSummary Summary(int storedRounds = std::numeric_limits<int>::max()) const;

private:
    std::vector<double> m_lateness;
    double m_slowestTick = 0;
    int m_presses = 0;
    double m_slowestPress = 0;
    double m_slippedMs = 0;
    int m_eventTimedPresses = 0;
    std::uint32_t m_maxEventGap = 0;
    QList<int> m_disturbedRounds; // ascending, each once
    QString m_uiPriority;
    QString m_tickPriority;
    QString m_method;
    double m_refreshHz = 0;
    int m_framesPerTick = 0;
    int m_missedFrames = 0;
    QStringList m_budgetDrops;
    // Indexed by round; Round 0 marks a round without frames. Sized once, so that a round costs no allocation.
    std::vector<TRoundFrames> m_rounds;
};

} // namespace vigix
