#include "Progress.h"
#include "SimulatedTest.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace vigix;
using namespace vigix::testing;

// What the examiner's screen shows of a running section, checked against the section itself.
class ProgressTest : public QObject
{
    Q_OBJECT
private slots:
    // A whole test with a simulated child, tick by tick: the time left falls by one tick a tick, from the title to
    // the end; the counts so far are always those of the rounds stored if the test ended there.
    void wholeTest_timeLeftFallsATickATick_countsAreTheScoresOfTheRoundsSoFar()
    {
        SimulatedTest test(2027);
        test.open();
        TAdministration &admin = test.bench.admin;
        const auto progress = [&] { return SectionProgress(admin, test.bench.testFile); };
        TSectionProgress at = progress();
        QCOMPARE(at.Stage, TSectionProgress::TStage::Title);
        QCOMPARE(at.SectionText(), u"STEP 3 - 検査"_s);
        QCOMPARE(at.Rounds, 500);
        int allTicks = 20; // the pause before the first round
        for (int round = 1; round <= 500; ++round)
            allTicks += test.bench.testFile.Rounds[round].Ticks + 1;
        QCOMPARE(at.SecondsLeft, allTicks * 0.1);
        QVERIFY(at.SecondsLeft > 12 * 60 && at.SecondsLeft < 16 * 60);

        int roundsSeen = 0;
        while (true) {
            const TSectionProgress before = progress();
            const bool running = test.tick();
            at = progress();
            if (before.Stage == TSectionProgress::TStage::Title)
                QCOMPARE(at.SecondsLeft, before.SecondsLeft); // waiting for the child: no time passes
            else
                QVERIFY2(std::abs(before.SecondsLeft - at.SecondsLeft - 0.1) < 1e-9,
                         qPrintable(u"%1 → %2"_s.arg(before.SecondsLeft).arg(at.SecondsLeft)));
            if (at.RoundsDone != before.RoundsDone) {
                QCOMPARE(at.RoundsDone, before.RoundsDone + 1);
                // Every 50 rounds: the counts are the scores of the test stored now.
                if (at.RoundsDone % 50 == 0) {
                    TTestFile stored;
                    stored.ReadFileFromBytes(test.fileAtRound(at.RoundsDone), QString());
                    stored.Culc();
                    QCOMPARE(at.Hits, stored.CulcResult.Count[condT][Hit]);
                    QCOMPARE(at.Omissions, stored.CulcResult.Count[condT][E_OMI]);
                    QCOMPARE(at.Commissions, stored.CulcResult.Count[condT][E_COM]);
                    QVERIFY(at.Hits > 0 && at.Omissions > 0 && at.Commissions > 0);
                }
                ++roundsSeen;
            }
            if (!running || at.Stage == TSectionProgress::TStage::Finished)
                break;
        }
        QCOMPARE(roundsSeen, 500);
        QCOMPARE(at.Stage, TSectionProgress::TStage::Finished);
        QCOMPARE(at.RoundsDone, 500);
        QCOMPARE(at.SecondsLeft, 0.0);
        QCOMPARE(at.TimeLeftText(), QString());

        // The disturbed rounds so far, as the timing recorder has them.
        admin.Timing.AddDisturbedRound(12);
        admin.Timing.AddDisturbedRound(40);
        QCOMPARE(progress().DisturbedRounds, 2);
    }

    void practiceAndExplanation_theirOwnStages_andTheTimeInWords()
    {
        Bench bench;
        bench.start(int(TAdministration::TSection::Practice));
        TSectionProgress at = SectionProgress(bench.admin, bench.practiceFile);
        QCOMPARE(at.Rounds, 30);
        QCOMPARE(at.Stage, TSectionProgress::TStage::Title);
        QCOMPARE(at.DisturbedRounds, 0);
        bench.ticks(51);
        bench.press();
        bench.ticks(20 + 3 * 14);
        at = SectionProgress(bench.admin, bench.practiceFile);
        QCOMPARE(at.Stage, TSectionProgress::TStage::Rounds);
        QVERIFY(at.RoundsDone >= 2 && at.RoundsDone <= 4);
        // Nothing was pressed: every circle so far an omission, no hit, no commission.
        int circles = 0;
        for (int round = 1; round <= at.RoundsDone; ++round)
            circles += bench.practiceFile.Rounds[round].Target == u"T"_s ? 1 : 0;
        QCOMPARE(at.Omissions, circles);
        QCOMPARE(at.Hits, 0);
        QCOMPARE(at.Commissions, 0);

        bench.start(int(TAdministration::TSection::Explanation));
        bench.ticks(3);
        at = SectionProgress(bench.admin, bench.practiceFile);
        QCOMPARE(at.Stage, TSectionProgress::TStage::Explanation);
        QCOMPARE(at.Rounds, 0);
        QCOMPARE(at.SectionText(), u"STEP 1 - 検査の説明"_s);

        at.SecondsLeft = 691.2;
        QCOMPARE(at.TimeLeftText(), u"残り 約 11 分 32 秒"_s);
        at.SecondsLeft = 40;
        QCOMPARE(at.TimeLeftText(), u"残り 約 40 秒"_s);
    }
};

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
