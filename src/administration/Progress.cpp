/*
 * Sums up where the current section stands, for display. The stage comes from the page. Rounds
 * done, seconds left and the tallies come from the test file's rounds up to the current one, and
 * each finished round is judged once to count its hit, omission and commission. The explanation
 * section reports only its stage, and no section reports nothing beyond its number and page.
 */
#include "Progress.h"

#include "Administration.h"
#include "Scoring.h"
#include "TestFile.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// The ticks from the pause before the first round up to the end of the last.
constexpr int PauseTicks = 20;

} // namespace

TSectionProgress SectionProgress(const TAdministration &administration, const TTestFile &file)
{
    using TStage = TSectionProgress::TStage;
    TSectionProgress progress;
    progress.Section = administration.Section;
    progress.Page = administration.Page;
    switch (TAdministration::TSection(administration.Section)) {
    case TAdministration::TSection::None:
        return progress;
    case TAdministration::TSection::Explanation:
        progress.Stage = TStage::Explanation;
        return progress;
    case TAdministration::TSection::Practice:
        progress.Rounds = TTestFile::PracticeRounds;
        break;
    case TAdministration::TSection::Test:
        progress.Rounds = TTestFile::TestRounds;
        progress.DisturbedRounds = administration.Timing.DisturbedRoundCount();
        break;
    }
    const int page = administration.Page;
    // Page 0 is the title, 1 the rounds, 2 the end, and any later page the feedback.
    progress.Stage = page == 0 ? TStage::Title : page == 1 ? TStage::Rounds : page == 2 ? TStage::Finished
                                                                                         : TStage::Feedback;
    // While rounds run, the current round is not yet done, so Round 3 counts 2. The value is
    // clamped to 0..Rounds.
    progress.RoundsDone = page == 0 ? 0 : page == 1 ? std::clamp(administration.Round - 1, 0, progress.Rounds)
                                                    : progress.Rounds;

    // What is left: every round from the current one, each its Ticks + 1 ticks, less the steps run of it.
    int ticksLeft = 0;
    // For example, on page 1 in round 3 of 5, where each round has Ticks 9, three rounds remain at
    // 10 ticks each, so 30 minus Step 4 gives 26. At 100 ms per tick that is 2.6 seconds. On the
    // title page every round is counted, plus the pause.
    if (page <= 1) {
        const int from = page == 0 ? 1 : std::max(1, administration.Round);
        for (int round = from; round <= progress.Rounds; ++round)
            ticksLeft += file.Rounds[round].Ticks + 1;
        if (page == 0)
            ticksLeft += PauseTicks;
        else
            ticksLeft -= administration.Step; // negative during the pause: its ticks are left too
    }
    // Clamping at zero keeps any overshoot of Step from giving negative time.
    progress.SecondsLeft = std::max(0, ticksLeft) * administration.TickPeriodMs / 1000.0;

    for (int round = 1; round <= progress.RoundsDone; ++round) {
        const TJudgement judgement = JudgeRound(file.Rounds[round]);
        progress.Hits += judgement.contains(Hit) ? 1 : 0;
        progress.Omissions += judgement.contains(E_OMI) ? 1 : 0;
        progress.Commissions += judgement.contains(E_COM) ? 1 : 0;
    }
    return progress;
}

QString TSectionProgress::SectionText() const
{
    switch (Section) {
    case 1:
        return u"STEP 1 - 検査の説明"_s;
    case 2:
        return u"STEP 2 - 検査の練習"_s;
    case 3:
        return u"STEP 3 - 検査"_s;
    default:
        return QString();
    }
}

QString TSectionProgress::TimeLeftText() const
{
    // Rounded up, so 2.6 seconds shows as 3 and a final fraction still shows 1. Zero gives an
    // empty text, and 125 seconds reads "2 分 05 秒".
    const int seconds = int(std::ceil(SecondsLeft));
    if (seconds <= 0)
        return QString();
    if (seconds < 60)
        return u"残り 約 %1 秒"_s.arg(seconds);
    return u"残り 約 %1 分 %2 秒"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace vigix
