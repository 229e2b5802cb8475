// The real stimulus window on a real X server (the test runs under Xvfb): a test section whose frames are
// presented at vertical blanks, or, where the server has no Present, timed as before and told so.
#include "AdministrationFakes.h"
#include "Screen.h"
#include "TestStore.h"
#include "TimingRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace vigix;
using namespace vigix::testing;
using namespace Qt::StringLiterals;

class PresentedScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void testSection_onsetsOnTheirFrames_everyCircleItsFrames_tableReadsBack()
    {
        const bool presentExpected = qEnvironmentVariable("VIGIX_TEST_EXPECT") != u"flush";
        QTemporaryDir data;
        TSteadyMillisecondClock clock;
        TSilentSoundChannel sound;
        TTestFile testFile;
        TTestFile practiceFile;
        TRandom random(11);
        testFile.Info.Kensabangou = u"1001"_s;
        TfrmScreen screen(testFile, practiceFile, random, sound, clock);
        TAdministration &admin = screen.Administration();
        UseDataFolder(admin, data.path() + u'/');

        screen.StartSection(3);
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.PresentationMethod(), presentExpected ? u"present"_s : u"flush"_s);
        QCOMPARE(screen.WhyNotPresented().isEmpty(), presentExpected);
        // The title's demonstration, then its prompt.
        QTRY_VERIFY_WITH_TIMEOUT(admin.ClickEnabled && admin.Page == 0 && admin.Step == 50, 20000);
        QTest::mouseClick(&screen, Qt::LeftButton);

        // A press on each circle once the display has shown it.
        constexpr int Rounds = 8;
        int pressedRound = 0;
        QElapsedTimer patience;
        patience.start();
        while (admin.Round <= Rounds && patience.elapsed() < 40000) {
            QTest::qWait(5);
            const int round = admin.Round;
            if (admin.Page == 1 && round > pressedRound && admin.Step >= 2 && testFile.Rounds[round].Target == u"T") {
                pressedRound = round;
                QTest::qWait(150);
                QTest::mouseClick(&screen, Qt::LeftButton);
            }
        }
        QVERIFY(admin.Round > Rounds);
        QTest::keyClick(screen.windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
        QTRY_VERIFY(!screen.isVisible());

        const std::optional<TTimingSummary> timing = admin.Store->TimingSummary(u"1001"_s);
        QVERIFY(timing);
        if (!presentExpected) {
            QCOMPARE(timing->Method, u"flush"_s);
            QCOMPARE(timing->FramesPerTick, 0);
            for (const TRoundFrames &row : timing->Rounds)
                QCOMPARE(row.OnsetUst, std::uint64_t(0));
            return;
        }
        QCOMPARE(timing->Method, u"present"_s);
        // Xvfb's blanks come from a 60 Hz timer; the period is measured, so allow for its jitter.
        QVERIFY2(timing->RefreshHz > 55 && timing->RefreshHz < 65, qPrintable(QString::number(timing->RefreshHz)));
        const int frames = timing->FramesPerTick;
        QCOMPARE(frames, 6);
        QVERIFY(timing->Rounds.size() >= Rounds);

        int undisturbed = 0, pressesChecked = 0;
        for (int i = 0; i < Rounds; ++i) {
            const TRoundFrames &row = timing->Rounds[i];
            QCOMPARE(row.Round, i + 1);
            QVERIFY(row.OnsetUst > 0);
            const bool disturbed = timing->DisturbedRounds.contains(row.Round);
            if (disturbed)
                continue;
            ++undisturbed;
            // Every undisturbed circle or cross is up exactly its frames, and the next onset comes on the frame
            // its round's ticks lead to.
            QCOMPARE(row.Frames, frames);
            QVERIFY(!row.Missed);
            const TRoundFrames &next = timing->Rounds.value(i + 1);
            if (next.Round == row.Round + 1 && !timing->DisturbedRounds.contains(next.Round))
                QCOMPARE(next.OnsetMsc - row.OnsetMsc, std::uint64_t((testFile.Rounds[row.Round].Ticks + 1) * frames));
            // The reaction time: from the display's onset to the middle of the press's millisecond, rounded once.
            if (!row.PressTimes.isEmpty()) {
                const auto onsetMs = static_cast<std::uint32_t>(row.OnsetUst / 1000);
                const std::int64_t us = std::int64_t(static_cast<std::int32_t>(row.PressTimes[0] - onsetMs)) * 1000 +
                                        500 - std::int64_t(row.OnsetUst % 1000);
                QCOMPARE(testFile.Rounds[row.Round].RT[1], int((us + 500) / 1000));
                ++pressesChecked;
            }
        }
        // The machine may disturb a round now and then; most must be as scheduled.
        QVERIFY2(undisturbed >= Rounds / 2, qPrintable(QString::number(undisturbed)));
        QVERIFY(pressesChecked > 0);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    PresentedScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_presentedscreen.moc"
