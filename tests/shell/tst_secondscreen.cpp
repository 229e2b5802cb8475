#include "Input.h"
#include "MessageBox.h"
#include "Panel.h"
#include "ProgressWindow.h"
#include "Screen.h"
#include "TestFile.h"
#include "TestStore.h"
#include "TickEngine.h"
#include "VigixApplication.h"
#include "WindowLayout.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// Ticks as the tick engine posts them.
void tick(TfrmScreen &screen, int n = 1)
{
    static std::int64_t number = 0;
    for (int i = 0; i < n; ++i) {
        TTickEvent event(screen.Generation(), ++number);
        QCoreApplication::sendEvent(&screen, &event);
    }
}

// The subject entry, answered as the examiner would.
void enterChild(TfrmInput &input)
{
    QTimer::singleShot(0, &input, [&input] {
        input.edtShimei1->setText(u"山田"_s);
        input.edtShimei2->setText(u"花子"_s);
        input.cmbSeinengappi1->setEditText(u"2016"_s);
        input.cmbSeinengappi2->setEditText(u"5"_s);
        input.cmbSeinengappi3->setEditText(u"20"_s);
        input.cmbSeibetsu->setCurrentIndex(2);
        QTest::mouseClick(input.btnStart, Qt::LeftButton);
    });
}

QString keptChoice(const QString &ini)
{
    return QSettings(ini, QSettings::IniFormat).value(u"Display/ChildScreen"_s).toString();
}

} // namespace

// The examiner's second monitor on a real X server (Xvfb with two heads): the child's window on the monitor chosen,
// kept in vigix.ini; the progress of the section on the other; a chosen monitor since unplugged gives the primary
// one; with one monitor nothing changes.
class SecondScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        TMessageBox::SetAutoAnswer(true);
    }

    void childOnTheChosenMonitor_progressOnTheOther_unpluggedGivesThePrimary()
    {
        const int monitors = qEnvironmentVariableIntValue("VIGIX_TEST_SCREENS");
        QVERIFY2(monitors == 1 || monitors == 2, "VIGIX_TEST_SCREENS: the monitors the X server is started with");
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), monitors);
        const QString ini = TWindowLayout::DefaultSettingsPath();
        QFile::remove(ini);
        const auto forget = qScopeGuard([&ini] { QFile::remove(ini); });
        QTemporaryDir folder;
        TfrmPanel panel(folder.path() + u'/');
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        TfrmScreen &child = panel.Screen();
        TfrmProgress &progress = panel.Progress();

        if (monitors == 1) {
            // Nothing to choose, and nothing shown besides the child's window.
            QVERIFY(!panel.mnuChildScreen->isVisible());
            panel.mnuStep1->trigger();
            QVERIFY(child.IsOpen());
            QCOMPARE(child.screen(), QGuiApplication::primaryScreen());
            QCOMPARE(child.geometry(), QGuiApplication::primaryScreen()->geometry());
            tick(child, 5);
            QVERIFY(!progress.isVisible());
            QTest::keyClick(&child, Qt::Key_Escape, Qt::ShiftModifier);
            QVERIFY(!child.IsOpen());
            QVERIFY(!QFile::exists(ini));
            return;
        }

        // The choice: one entry per monitor, the primary checked until another is chosen; kept in vigix.ini.
        QVERIFY(panel.mnuChildScreen->isVisible());
        QMenu *choices = panel.mnuChildScreen->menu();
        emit choices->aboutToShow();
        QCOMPARE(choices->actions().size(), 2);
        QVERIFY(choices->actions().at(0)->isChecked() && !choices->actions().at(1)->isChecked());
        choices->actions().at(1)->trigger();
        QVERIFY(!keptChoice(ini).isEmpty());
        emit choices->aboutToShow();
        QVERIFY(!choices->actions().at(0)->isChecked() && choices->actions().at(1)->isChecked());

        // A test: the child's window covers the second monitor, the progress stands on the first, and the
        // keyboard stays with the child's window (Shift+Esc).
        enterChild(panel.Input());
        panel.mnuStep3->trigger();
        QVERIFY(child.IsOpen());
        QCOMPARE(child.screen(), screens.at(1));
        QCOMPARE(child.geometry(), screens.at(1)->geometry());
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.screen(), screens.at(0));
        QVERIFY(screens.at(0)->geometry().contains(progress.frameGeometry().topLeft()));
        QVERIFY(progress.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(progress.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(!progress.isActiveWindow());
        QCOMPARE(progress.lblSection->text(), u"STEP 3 - 検査"_s);
        QVERIFY(progress.lblSubject->text().contains(u"検査番号 1001"_s));
        QVERIFY(progress.lblRounds->text().startsWith(u"開始の合図を待っています"_s));
        // The main window stays usable on the examiner's monitor, but starts nothing while the test runs: neither
        // a STEP nor a card's re-test would end it without storing it.
        QVERIFY(!panel.mnuStep1->isEnabled() && !panel.mnuStep3->isEnabled() && !panel.mnuDataFolder->isEnabled());
        panel.mnuStep2->trigger();
        TMessageBox::ClearShownTexts();
        emit panel.Input().TestStartRequested();
        QCOMPARE(TMessageBox::ShownTexts().size(), 1);
        QVERIFY(child.IsOpen());
        QCOMPARE(child.Administration().Section, 3);

        // The child starts, lets the first circle pass and presses at every other one: the rounds and the counts
        // follow round by round. The schedule is drawn at random, so it runs 12 rounds at least, and on until a
        // circle has come. (A press's reaction time here is the test's own pace: it may count as too early, so
        // the first circle's omission is what is sure to be counted.)
        tick(child, 51);
        QTest::mouseClick(&child, Qt::LeftButton);
        tick(child, 20);
        int rounds = 0;
        bool circleCame = false;
        while (rounds < 12 || !circleCame) {
            const int round = ++rounds;
            QVERIFY(round <= 100);
            tick(child, 3);
            const bool circle = panel.TestFile().Rounds[round].Target == u"T"_s;
            if (child.Administration().Round == round && circle && circleCame)
                QTest::mouseClick(&child, Qt::LeftButton);
            circleCame = circleCame || circle;
            while (child.Administration().Round == round)
                tick(child);
            QCOMPARE(progress.lblRounds->text(), u"試行 %1 / 500"_s.arg(round));
            QCOMPARE(progress.pgbRounds->value(), round);
        }
        const QString counts = progress.lblCounts->text();
        QVERIFY(progress.lblTimeLeft->text().startsWith(u"残り 約 "_s));
        QCOMPARE(progress.lblTiming->text(), u"タイミング: 良好"_s);
        QTest::keyClick(&child, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(!child.IsOpen());
        QVERIFY(!progress.isVisible());
        QVERIFY(panel.mnuStep1->isEnabled() && panel.mnuStep3->isEnabled() && panel.mnuDataFolder->isEnabled());
        QVERIFY(panel.NoticeText().startsWith(u"検査番号 1001 を保存しました（%1 試行）"_s.arg(rounds)));
        // What the examiner saw is what the stored test scores.
        TTestFile stored;
        panel.Store().ReadTest(stored, u"1001"_s);
        stored.Culc();
        const auto &total = stored.CulcResult.Count[condT];
        QCOMPARE(counts, u"正反応 %1　　無反応エラー %2　　誤反応エラー %3"_s.arg(total[Hit]).arg(total[E_OMI]).arg(
                             total[E_COM]));
        QVERIFY(total[E_OMI] > 0);

        // The second monitor unplugged since: the choice names none there is, and the primary one serves.
        QSettings kept(ini, QSettings::IniFormat);
        kept.setValue(u"Display/ChildScreen"_s, u"HDMI-9"_s);
        kept.sync();
        emit choices->aboutToShow();
        QVERIFY(choices->actions().at(0)->isChecked());
        panel.mnuStep1->trigger();
        QVERIFY(child.IsOpen());
        QCOMPARE(child.screen(), QGuiApplication::primaryScreen());
        QCOMPARE(child.geometry(), QGuiApplication::primaryScreen()->geometry());
        QVERIFY(progress.isVisible());
        QVERIFY(progress.screen() != child.screen());
        QCOMPARE(progress.lblSection->text(), u"STEP 1 - 検査の説明"_s);
        QTest::keyClick(&child, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(!child.IsOpen() && !progress.isVisible());
    }
};

int main(int argc, char *argv[])
{
    TVigixApplication app(argc, argv);
    SecondScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secondscreen.moc"
