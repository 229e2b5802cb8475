#pragma once

#include <QString>

namespace vigix {

class TAdministration;
class TTestFile;

// Where a running section stands, for the examiner's screen: computed from the administration's state and the
// section's rounds, never kept.
struct TSectionProgress
{
    enum class TStage {
        None,        // no section
        Explanation, // section 1, on Page
        Title,       // the demonstration and the title, waiting for the child's press
        Rounds,      // the rounds run (the pause before the first included)
        Finished,    // every round done: the test waits for Shift+Esc, the practice for the press before its verdict
        Feedback,    // the practice's verdict
    };
    int Section = 0;
    TStage Stage = TStage::None;
    int Page = 0;
    int RoundsDone = 0;
    int Rounds = 0; // of the section: 30 or 500
    // Until the last round ends; the wait for the child's press at the title not counted.
    double SecondsLeft = 0;
    int Hits = 0;
    int Omissions = 0;
    int Commissions = 0;
    int DisturbedRounds = 0; // the test's only

    // "STEP 3 - 検査" and the like.
    QString SectionText() const;
    // "残り 約 11 分 30 秒", "残り 約 40 秒"; empty when nothing is left to run.
    QString TimeLeftText() const;
};

// The progress of the administration's section; file holds its rounds (the practice's or the test's).
TSectionProgress SectionProgress(const TAdministration &administration, const TTestFile &file);

} // namespace vigix
