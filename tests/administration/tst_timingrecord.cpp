#include "AdministrationFakes.h"
#include "TimingRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vigix;
using vigix::testing::Bench;

class TimingRecordTest : public QObject
{
    Q_OBJECT
private slots:
    void summary_medianNearestRankP99MaxAndSlowestHandling()
    {
        TTimingRecorder recorder;
        // 200 ticks: 0.00 .. 1.96 ms late, then three late ones; the 198th by lateness is the p99.
        for (int i = 0; i < 197; ++i)
            recorder.AddTick(i / 100.0, 0.1);
        recorder.AddTick(3.0, 0.4);
        recorder.AddTick(4.0, 0.1);
        recorder.AddTick(9.5, 0.2);
        recorder.AddPress(0.02);
        recorder.AddPress(0.7);
        recorder.AddEventTimedPress(3);
        recorder.AddEventTimedPress(0);
        for (int round : {41, 7, 41, 500})
            recorder.AddDisturbedRound(round);
        TTimingSummary summary = recorder.Summary();
        QCOMPARE(summary.DisturbedRounds, (QList<int>{7, 41, 500}));
        QCOMPARE(summary.EventTimedPresses, 2);
        QCOMPARE(summary.MaxEventGapMs, 3);
        // Rounds after the last stored one (the round cut off by Shift+Esc) are not listed.
        summary = recorder.Summary(41);
        QCOMPARE(summary.DisturbedRounds, (QList<int>{7, 41}));
        QCOMPARE(summary.Ticks, 200);
        QCOMPARE(summary.MedianLateMs, (0.99 + 1.00) / 2);
        QCOMPARE(summary.P99LateMs, 3.0); // rank 198 of 200
        QCOMPARE(summary.MaxLateMs, 9.5);
        QCOMPARE(summary.SlowestTickMs, 0.4);
        QCOMPARE(summary.Presses, 2);
        QCOMPARE(summary.SlowestPressMs, 0.7);
        QVERIFY(summary.Disturbed());
        QCOMPARE(summary.VerdictLine(41), u"タイミング: 一部の試行に乱れ（2/41 試行）"_s); // 4.9 %
        QCOMPARE(summary.VerdictLine(39), u"タイミング: 一部の試行に乱れ（1/39 試行）"_s); // round 41 not stored
        QCOMPARE(summary.VerdictLine(500), u"タイミング: 一部の試行に乱れ（2/500 試行）"_s);

        // The frames of rounds presented at vertical blanks: a round's presses survive its later frames, and rows
        // after the last stored round are left out like its disturbance.
        recorder.SetPresentation(u"present"_s, 59.94, 6);
        recorder.AddMissedFrame();
        recorder.AddRoundPress(1, 5); // before its onset was told: no row to hold it
        recorder.SetRoundFrames({1, 5'000'016'667, 300, 0, false, {}});
        recorder.AddRoundPress(1, 5'000'400);
        recorder.SetRoundFrames({1, 5'000'016'667, 300, 6, false, {}});
        for (int press = 0; press < 12; ++press)
            recorder.AddRoundPress(1, 5'000'500 + press);
        recorder.SetRoundFrames({42, 0, 400, 0, true, {}});
        summary = recorder.Summary(41);
        QCOMPARE(summary.Method, u"present"_s);
        QCOMPARE(summary.MissedFrames, 1);
        QCOMPARE(summary.Rounds.size(), 1);
        QCOMPARE(summary.Rounds[0].Frames, 6);
        QCOMPARE(summary.Rounds[0].PressTimes.size(), 10); // as many as a round has slots
        QCOMPARE(summary.Rounds[0].PressTimes.first(), 5'000'400u);
        QCOMPARE(recorder.Summary().Rounds.last().Round, 42);

        recorder.Reset();
        QCOMPARE(recorder.Summary(), TTimingSummary());
    }

    // The clinician's verdict, swept across its threshold: good without a disturbed round; some rounds up to 5 % of
    // the stored rounds; a check above that, or whenever a stimulus was, or may have been, shown half a tick off.
    void verdict_goodSomeRoundsOrCheck_atFivePercentOrAMistimedStimulus()
    {
        TTimingSummary summary;
        summary.P99LateMs = 2.5; // lateness alone, with every round as it should be, is no verdict
        summary.SlippedMs = 0.9;
        summary.Method = u"flush"_s;
        QCOMPARE(summary.Verdict(500), TTimingVerdict::Good);
        QCOMPARE(summary.VerdictLine(500), u"タイミング: 良好"_s);
        for (int disturbed = 1; disturbed <= 30; ++disturbed) {
            summary.DisturbedRounds.clear();
            for (int round = 1; round <= disturbed; ++round)
                summary.DisturbedRounds.append(round * 16);
            const bool check = disturbed > 25;
            QCOMPARE(summary.Verdict(500), check ? TTimingVerdict::Check : TTimingVerdict::SomeRounds);
            QCOMPARE(summary.VerdictLine(500), check ? u"タイミング: 要確認"_s
                                                     : u"タイミング: 一部の試行に乱れ（%1/500 試行）"_s.arg(disturbed));
        }
        // A test ended early is judged on its stored rounds only: of 22, round 16 is one (4.5 %), 32 is not stored.
        summary.DisturbedRounds = {16, 32};
        QCOMPARE(summary.VerdictLine(22), u"タイミング: 一部の試行に乱れ（1/22 試行）"_s);
        summary.DisturbedRounds = {16, 17};
        QCOMPARE(summary.VerdictLine(22), u"タイミング: 要確認"_s);

        // Frames timed when handed over: a stall of half a tick held a stimulus up that much longer, perhaps.
        summary.DisturbedRounds = {16};
        summary.MaxLateMs = 49.9;
        QCOMPARE(summary.Verdict(500), TTimingVerdict::SomeRounds);
        summary.MaxLateMs = 50.0;
        QCOMPARE(summary.Verdict(500), TTimingVerdict::Check);
        QVERIFY(summary.VerdictExplanation(500).contains(u"50 ms 止まった"_s));
        summary.MaxLateMs = 1;
        summary.SkippedTicks = 1; // an earlier version's schedule skipped ticks
        QCOMPARE(summary.Verdict(500), TTimingVerdict::Check);
        summary.SkippedTicks = 0;

        // Frames at vertical blanks: a circle or cross up 3 frames of 6 too long or too short is another stimulus;
        // one frame off is a disturbed round like any other.
        summary.Method = u"present"_s;
        summary.RefreshHz = 60;
        summary.FramesPerTick = 6;
        summary.MaxLateMs = 80; // a tick handled late within its frame changes nothing on the screen
        for (const auto &[frames, check] : {std::pair{6, false}, {5, false}, {7, false}, {8, false}, {4, false},
                                            {9, true}, {3, true}, {12, true}}) {
            summary.Rounds = {TRoundFrames{16, 1000, 60, frames, false, {}}, TRoundFrames{17, 3000, 180, 6, false, {}}};
            QCOMPARE(summary.Verdict(500), check ? TTimingVerdict::Check : TTimingVerdict::SomeRounds);
            QCOMPARE(summary.MistimedRounds(), check ? QList<int>{16} : QList<int>());
        }
        QVERIFY(summary.VerdictExplanation(500).contains(u"試行 16"_s));
        QVERIFY(summary.VerdictExplanation(15).startsWith(u"すべての試行で"_s)); // round 16 was not stored

        // The tool tip speaks the clinician's language; the figures stay in the details.
        for (const TTimingVerdict verdict : {TTimingVerdict::Good, TTimingVerdict::SomeRounds, TTimingVerdict::Check}) {
            summary.DisturbedRounds = verdict == TTimingVerdict::Good ? QList<int>{} : QList<int>{12, 40};
            summary.Rounds.clear();
            if (verdict == TTimingVerdict::Check)
                summary.Rounds = {TRoundFrames{12, 1000, 60, 12, false, {}}};
            summary.UiPriority = u"realtime 10 (RealtimeKit)"_s;
            QCOMPARE(summary.Verdict(500), verdict);
            const QString explanation = summary.VerdictExplanation(500);
            for (const QString &jargon : {u"p99"_s, u"ティック"_s, u"realtime"_s, u"RealtimeKit"_s, u"MSC"_s})
                QVERIFY2(!explanation.contains(jargon), qPrintable(explanation));
            QVERIFY2(explanation.contains(u"表示の方式: 垂直同期 60.0 Hz"_s), qPrintable(explanation));
        }
        QVERIFY(summary.Details().contains(u"realtime 10 (RealtimeKit)"_s));
        QVERIFY(summary.Details().contains(u"12, 40"_s));
    }

    void sideFile_roundTrip_missingOrDamagedReadsAsNone()
    {
        QTemporaryDir folder;
        TTimingSummary summary;
        summary.Ticks = 9012;
        summary.MedianLateMs = 0.125;
        summary.P99LateMs = 1.75;
        summary.MaxLateMs = 4.5;
        summary.SlippedMs = 352.5;
        summary.SlowestTickMs = 0.875;
        summary.Presses = 431;
        summary.SlowestPressMs = 0.25;
        summary.EventTimedPresses = 430;
        summary.MaxEventGapMs = 17;
        summary.DisturbedRounds = {3, 250, 499};
        summary.UiPriority = u"realtime 10 (RealtimeKit)"_s;
        summary.TickPriority = u"nice -11 (direct)"_s;
        const QString path = TimingFilePath(folder.path(), u"1001"_s);
        QCOMPARE(QFileInfo(path).fileName(), u"1001.timing"_s);
        QCOMPARE(TimingFilePathBeside(QDir(folder.path()).filePath(u"1001.txt"_s)), path);
        WriteTimingSummary(path, summary);
        QCOMPARE(ReadTimingSummary(path), summary);
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // A summary of an earlier version, without the priorities, still reads.
        QByteArray earlier = summary.Encode();
        earlier.truncate(earlier.indexOf("ui_priority"));
        summary.UiPriority.clear();
        summary.TickPriority.clear();
        QCOMPARE(TTimingSummary::Decode(earlier), summary);

        // One written before rounds were judged, with the skipped ticks of that version's schedule.
        const std::optional<TTimingSummary> older = TTimingSummary::Decode(
            "ticks=314\nmedian_late_ms=0.105\np99_late_ms=11.847\nmax_late_ms=19.823\nskipped_ticks=2\n"
            "slowest_tick_ms=23.818\npresses=18\nslowest_press_ms=0.016\n");
        QVERIFY(older);
        QCOMPARE(older->SkippedTicks, 2);
        QVERIFY(older->DisturbedRounds.isEmpty());
        QCOMPARE(TTimingSummary::Decode(older->Encode()), older);

        // Presented at vertical blanks: the frames are the verdict, a late tick within its frame is not; the
        // table of rounds reads back, and has no "=" that an earlier version would take for a figure.
        TTimingSummary presented = summary;
        presented.DisturbedRounds = {};
        presented.P99LateMs = 3.5;
        presented.Method = u"present"_s;
        presented.RefreshHz = 60.001;
        presented.FramesPerTick = 6;
        presented.MissedFrames = 2;
        presented.BudgetDrops = {u"ui"_s, u"x11"_s};
        presented.Rounds = {{1, 9'000'000'123'456, 123'456'789, 6, false, {4'000'000'000u, 7}},
                            {2, 0, 123'456'900, 0, true, {}}};
        QVERIFY(!presented.Disturbed()); // p99 3.5 ms, but no round disturbed
        QCOMPARE(presented.VerdictLine(500), u"タイミング: 良好"_s);
        QVERIFY2(presented.VerdictExplanation(500).contains(u"垂直同期 60.0 Hz"_s),
                 qPrintable(presented.VerdictExplanation(500)));
        QVERIFY(presented.Details().contains(u"ui, x11"_s));
        WriteTimingSummary(path, presented);
        QCOMPARE(ReadTimingSummary(path), presented);
        const QByteArray encoded = presented.Encode();
        QVERIFY(!encoded.mid(encoded.indexOf("[rounds]")).contains('='));
        QVERIFY(!TTimingSummary::Decode(QByteArray(encoded).replace(",6,0,", ",6,2,"))); // missed is 0 or 1
        QVERIFY(!TTimingSummary::Decode(encoded + "2,0,0,0,0,\n"));                      // a round twice
        presented.Method = u"flush"_s;
        QCOMPARE(presented.PresentationText(), u"同期なし"_s);
        QVERIFY(presented.Disturbed());

        QVERIFY(!ReadTimingSummary(TimingFilePath(folder.path(), u"1002"_s)));
        QVERIFY(!TTimingSummary::Decode(summary.Encode().replace("3,250", "3,x")));  // not a round
        QVERIFY(!TTimingSummary::Decode("ticks=12\np99_late_ms=1.0\n"));             // keys missing
        QVERIFY(!TTimingSummary::Decode(summary.Encode().replace("1.750", "fast"))); // not a number
    }

    void save_storesTheSummaryBesideTheTest_onlyWhenTicksWereTimed()
    {
        QTemporaryDir folder;
        Bench bench;
        testing::UseDataFolder(bench.admin, folder.path() + u'/');
        bench.testFile.Info.Kensabangou = u"1001"_s;
        bench.start(3);
        bench.ticks(3);
        bench.admin.FormKeyDown(TAdministration::EscapeKey, true); // ticks without deadlines: nothing timed
        QVERIFY(QFile::exists(folder.filePath(u"1001.txt"_s)));
        QVERIFY(!QFile::exists(folder.filePath(u"1001.timing"_s)));

        bench.testFile.Info.Kensabangou = u"1002"_s;
        bench.start(3);
        bench.admin.Timing.AddTick(0.5, 0.1);
        bench.admin.Timing.SetSlippedMs(350);
        bench.admin.Timing.AddDisturbedRound(1); // the round cut off by the Shift+Esc: not stored
        bench.admin.FormKeyDown(TAdministration::EscapeKey, true);
        const std::optional<TTimingSummary> stored = ReadTimingSummary(folder.filePath(u"1002.timing"_s));
        QVERIFY(stored);
        QCOMPARE(stored->SlippedMs, 350.0);
        QVERIFY(stored->DisturbedRounds.isEmpty());
        QVERIFY(!stored->Disturbed());
    }
};

QTEST_GUILESS_MAIN(TimingRecordTest)
#include "tst_timingrecord.moc"
