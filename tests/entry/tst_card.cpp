/*
 * Tests the card window, TfrmCard, against a FakeHost that stands in for the main window and
 * records what the card asks of it. Before each slot, init empties a temporary folder and writes
 * two stored tests, 1001 and 1002, so files renamed, removed or added by one slot never reach the
 * next. Each slot fills a card with ShowCard and then drives it with simulated clicks, activations
 * and pointer moves. It checks the card's labels, sizes and colours, the files left on disk, the
 * numbers passed to MakeTestCurrent, the count of store list changes, and the texts TMessageBox
 * recorded while set to auto-answer.
 */
#include "../NextFreeNumber.h"
#include "Card.h"
#include "DataFolder.h"
#include "HistoryWindow.h"
#include "Input.h"
#include "MessageBox.h"
#include "Print.h"
#include "TestFile.h"
#include "TestStore.h"
#include "TimingSummary.h"
#include "VigixApplication.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// The main window as a card sees it, recording what the card asks of it.
class FakeHost : public ICardHost
{
public:
    // The initializer list hands testFile and store to input, and store to print. This only works
    // because those members are declared above input and print, so they are built first;
    // reordering the fields would pass unbuilt objects.
    explicit FakeHost(const QString &folder) : input(testFile, store), print(store)
    {
        // The store is opened on the folder before any card asks the host for it, so ShowCard and
        // the delete and history buttons all see the files init wrote.
        store.Open(folder);
        // Counting ListChanged lets the delete slots assert exactly one refresh on a successful
        // delete and none on a cancel or a failed rename.
        QObject::connect(&store, &TTestStore::ListChanged, [this] { ++listRefreshes; });
    }
    TTestStore &Store() override { return store; }
    // Only records the number, in call order, so the activation slot can compare the whole
    // sequence of activations.
    void MakeTestCurrent(const QString &number) override { madeCurrent.append(number); }
    TfrmInput &Input() override { return input; }
    TfrmPrint &Print() override { return print; }

    // Declared before input and print, which take it in the initializer list; its place in the
    // field order matters.
    TTestStore store;
    TTestFile testFile;
    TfrmInput input;
    TfrmPrint print;
    QStringList madeCurrent;
    // Incremented by the ListChanged connection made in the constructor.
    int listRefreshes = 0;
};

// Writes a stored test with fixed Info values and `rounds` identical rounds, each with 13 Ticks.
// With the default of 0 no round is filled.
void writeTest(const QString &folder, const QString &number, const QString &memo, int rounds = 0)
{
    TTestFile test;
    for (int i = 1; i <= rounds; ++i) {
        test.Rounds[i].Target = u"T"_s;
        test.Rounds[i].Noise = u"N"_s;
        test.Rounds[i].Ticks = 13;
    }
    // RoundCount is what the card compares against: the interrupted slot writes 22 rounds and
    // expects the mark "中断 (22/500)", while 500 rounds gives no mark.
    test.RoundCount = rounds;
    test.Info.Kensabangou = number;
    test.Info.Kensanichiji = u"2002/10/11 15:30:03"_s;
    test.Info.Shimei1 = u"山田"_s;
    test.Info.Shimei2 = u"太郎"_s;
    test.Info.Seinengappi1 = u"1993"_s;
    test.Info.Seinengappi2 = u"12"_s;
    test.Info.Seinengappi3 = u"5"_s;
    test.Info.Seibetsu = u"男"_s;
    test.Info.Shindanmei = u"ＡＤＨＤ（混合型）"_s;
    test.Info.Touyaku = u"リタリン"_s;
    test.Info.Ritarin = u"１～２時間"_s;
    test.Info.PIQ = u"98"_s;
    test.Info.VIQ = u"104"_s;
    test.Info.FIQ = u"101"_s;
    // Odd items get "○" and even ones stay empty, so item 17 is marked and item 18 is blank, as
    // the first slot checks.
    for (int n = 1; n <= 18; ++n)
        test.Info.ADHD[n] = n % 2 ? u"○"_s : QString();
    test.Info.PDD[5] = u"×"_s;
    test.Info.Kenzya = u"佐藤"_s;
    test.Info.Memo = memo;
    test.WriteFile(folder, number);
}

// The window colour of the palette is what the activation slot compares to tell the active card
// from the inactive one.
QColor background(const QWidget &window)
{
    return window.palette().color(QPalette::Window);
}

} // namespace

class CardTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The trailing slash lets callers append file names directly, as in folder() + "1001.txt".
    QString folder() const { return m_root.path() + u'/'; }

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths return test-only locations, so running the slots does not
        // touch the user's real settings.
        QStandardPaths::setTestModeEnabled(true);
        TMessageBox::SetAutoAnswer(true);
    }
    void init()
    {
        // Each slot counts only the boxes it caused itself.
        TMessageBox::ClearShownTexts();
        // Every file is removed, including .del files and timing side files, before the two base
        // tests are written again.
        for (const QString &name : QDir(folder()).entryList(QDir::Files))
            QFile::remove(folder() + name);
        writeTest(folder(), u"1001"_s, u"初回"_s);
        writeTest(folder(), u"1002"_s, u"二回目"_s);
    }

    // Checks how ShowCard fills the card. The names are joined with a space, and the birth date
    // parts 1993, 12 and 5 with slashes, giving "1993/12/5". It then checks the collapsed and
    // expanded heights and the button tool tips.
    void showCard_fillsEveryLabel_collapsesAndExpands()
    {
        FakeHost host(folder());
        TfrmCard card(host);
        card.ShowCard(u"1001"_s);
        QCOMPARE(card.windowTitle(), u"1001 山田 太郎"_s);
        QCOMPARE(card.lblKensabangou->text(), u"1001"_s);
        QCOMPARE(card.lblShimei->text(), u"山田 太郎"_s);
        QCOMPARE(card.lblSeinengappi->text(), u"1993/12/5"_s);
        QCOMPARE(card.lblRitarin->text(), u"１～２時間"_s);
        QCOMPARE(card.lblFIQ->text(), u"101"_s);
        QCOMPARE(card.lblADHD[17]->text(), u"○"_s);
        QCOMPARE(card.lblADHD[18]->text(), QString());
        QCOMPARE(card.lblPDD[5]->text(), u"×"_s);
        QCOMPARE(card.lblMemo->text(), u"初回"_s);
        QCOMPARE(card.lblMemo->toolTip(), QString());

        // A value longer than its cell ends in "…" at a whole character, with the whole text as its tool tip.
        const QString longMemo =
            u"前回より集中が続いた。途中で一度トイレ休憩を希望したが、そのまま最後まで実施した。"_s;
        // The same card is refilled with another test, so anything left over from 1001 would show
        // up here.
        writeTest(folder(), u"1003"_s, longMemo);
        card.ShowCard(u"1003"_s);
        QVERIFY2(card.lblMemo->text().endsWith(u'…'), qPrintable(card.lblMemo->text()));
        // Removing the final "…" must leave a prefix of the memo, so the cut falls between whole
        // characters and never splits one.
        QVERIFY(longMemo.startsWith(card.lblMemo->text().chopped(1)));
        QVERIFY(card.lblMemo->fontMetrics().horizontalAdvance(card.lblMemo->text()) <=
                card.lblMemo->contentsRect().width());
        QCOMPARE(card.lblMemo->toolTip(), longMemo);
        // FullText keeps the uncut value even for labels that needed no cutting.
        QCOMPARE(card.lblKensabangou->FullText(), u"1003"_s);
        // Returning to a short memo must clear the tool tip left by the long one.
        card.ShowCard(u"1001"_s);
        QCOMPARE(card.lblMemo->text(), u"初回"_s);
        QCOMPARE(card.lblMemo->toolTip(), QString());

        card.show();
        // The collapsed card is 339 by 94, and bvlBar1 starts at y 96, two pixels below that edge.
        QCOMPARE(card.size(), QSize(339, 94));
        QCOMPARE(card.bvlBar1->y() - 2, 94);
        // When collapsed, the memo is either hidden or lies wholly below the window's bottom edge.
        QVERIFY(!card.lblMemo->isVisibleTo(&card) || card.lblMemo->y() >= card.height());
        // sbnDown expands the card to 238 high, enough to show the memo; sbnUp brings it back to
        // 94.
        QTest::mouseClick(card.sbnDown, Qt::LeftButton);
        QCOMPARE(card.size(), QSize(339, 238));
        QVERIFY(card.lblMemo->geometry().bottom() < card.height());
        QTest::mouseClick(card.sbnUp, Qt::LeftButton);
        QCOMPARE(card.height(), 94);
        QCOMPARE(card.sbnRetest->toolTip(), u"この方の再検査を行います"_s);
        QCOMPARE(card.sbnEdit->toolTip(), u"検査情報の修正を行います"_s);
        QCOMPARE(card.sbnDelete->toolTip(), u"この検査結果を削除します"_s);
    }

    // A test ended early is marked beside its number; a whole one is not. The timing is one line in the clinician's
    // words, coloured by what it means, explained in its tool tip, with every figure behind its "詳細" button.
    void interruptedMarkAndTimingVerdict_inTheClinicianTerms_detailsBehindAButton()
    {
        FakeHost host(folder());
        // 1001 has 500 rounds and counts as whole; 1002 has 22 and counts as ended early.
        writeTest(folder(), u"1001"_s, u"全試行"_s, 500);
        writeTest(folder(), u"1002"_s, u"途中で終了"_s, 22);
        TTimingSummary summary;
        summary.Ticks = 9000;
        summary.P99LateMs = 0.8;
        summary.Method = u"present"_s;
        summary.RefreshHz = 60;
        summary.FramesPerTick = 6;
        summary.UiPriority = summary.TickPriority = u"realtime 10 (RealtimeKit)"_s;
        // The summary goes into the side file named by TimingFilePath; the card reads it when
        // ShowCard runs.
        WriteTimingSummary(TimingFilePath(folder(), u"1001"_s), summary);
        TfrmCard timed(host);
        timed.ShowCard(u"1001"_s);
        // The timing line belongs to the expanded part, so the card is expanded before its
        // visibility and height are checked.
        timed.Expand();
        QVERIFY(!timed.lblInterrupted->isVisibleTo(&timed));
        QCOMPARE(timed.lblTiming->text(), u"タイミング: 良好・垂直同期 60.0 Hz"_s);
        QVERIFY(timed.lblTiming->isVisibleTo(&timed) && timed.sbnTimingDetails->isVisibleTo(&timed));
        // A card with a timing line has its own expanded height, ExpandedHeightWithTiming; without
        // one it uses ExpandedHeight, as the end of this slot checks.
        QCOMPARE(timed.height(), TfrmCard::ExpandedHeightWithTiming);
        QVERIFY(timed.lblTiming->geometry().bottom() < timed.height());
        QVERIFY(timed.lblTiming->toolTip().contains(u"そのまま使えます"_s));
        QVERIFY(timed.lblTiming->toolTip().contains(u"垂直同期 60.0 Hz"_s));

        // Rounds disturbed on a slow machine: how many of how many, in the card's width; which ones in the tool tip.
        summary.DisturbedRounds = {1, 2, 6, 7, 17, 18, 23, 29, 36, 42, 46, 48, 49, 55, 58, 60};
        WriteTimingSummary(TimingFilePath(folder(), u"1001"_s), summary);
        // ShowCard is called again so the card rereads the rewritten side file.
        timed.ShowCard(u"1001"_s);
        // 16 disturbed rounds of 500 is about 3 %, reported as "16/500". Only the start of the
        // text is checked.
        QVERIFY(timed.lblTiming->text().startsWith(u"タイミング: 一部の試行に乱れ（16/500 試行）"_s));
        QVERIFY(timed.lblTiming->fontMetrics().horizontalAdvance(timed.lblTiming->text()) <=
                timed.lblTiming->contentsRect().width());
        QVERIFY(timed.lblTiming->toolTip().contains(u"試行 1, 2, 6, 7, 17"_s));
        // Technical words stay out of the tool tip; the details box, checked below, still carries
        // the raw priority text.
        for (const QString &jargon : {u"p99"_s, u"ティック"_s, u"realtime"_s})
            QVERIFY2(!timed.lblTiming->toolTip().contains(jargon), qPrintable(timed.lblTiming->toolTip()));
        // The amber colour is kept to prove later that the stronger verdict is drawn in a
        // different colour.
        const QColor amber = timed.lblTiming->palette().color(QPalette::WindowText);

        // The same rounds in a test of 22: far more than 5 % of its rounds; and it is marked as ended early.
        WriteTimingSummary(TimingFilePath(folder(), u"1002"_s), summary);
        TfrmCard early(host);
        early.ShowCard(u"1002"_s);
        early.Expand();
        QVERIFY(early.lblInterrupted->isVisibleTo(&early));
        QCOMPARE(early.lblInterrupted->text(), u"中断 (22/500)"_s);
        QVERIFY(early.lblInterrupted->fontMetrics().horizontalAdvance(early.lblInterrupted->text()) <=
                early.lblInterrupted->contentsRect().width());
        // The mark must end left of sbnUp, so the two never overlap.
        QVERIFY(early.lblInterrupted->geometry().right() < early.sbnUp->geometry().left());
        QCOMPARE(early.lblTiming->text(), u"タイミング: 要確認・垂直同期 60.0 Hz"_s);
        const QColor red = early.lblTiming->palette().color(QPalette::WindowText);
        // The red verdict must differ from amber and from black and lean to red, with its red part
        // above its green.
        QVERIFY(red != amber && red != QColor(Qt::black) && amber != QColor(Qt::black) && red.red() > red.green());
        QVERIFY(early.lblTiming->toolTip().contains(u"再検査"_s));

        // The details: the verdict, what it means, and every figure of the side file.
        TMessageBox::ClearShownTexts();
        QTest::mouseClick(early.sbnTimingDetails, Qt::LeftButton);
        // The "詳細" button shows a single box holding every figure.
        QCOMPARE(TMessageBox::ShownTexts().size(), 1);
        const QString details = TMessageBox::ShownTexts().first();
        QVERIFY2(details.startsWith(u"検査番号 1002 のタイミング: 要確認"_s), qPrintable(details));
        QVERIFY(details.contains(u"realtime 10 (RealtimeKit)"_s) && details.contains(u"乱れた試行: 1, 2, 6"_s));

        // Without a summary, nothing; the card is then as tall as it always was.
        TfrmCard untimed(host);
        // No side file is written for 1003, so the card must show neither the timing line nor its
        // button.
        writeTest(folder(), u"1003"_s, u"記録なし"_s, 500);
        untimed.ShowCard(u"1003"_s);
        untimed.Expand();
        QVERIFY(!untimed.lblTiming->isVisibleTo(&untimed) && !untimed.sbnTimingDetails->isVisibleTo(&untimed));
        QCOMPARE(untimed.height(), TfrmCard::ExpandedHeight);
    }

    // The buttons are icons: their tool tips must show while another window is active, before any click on the card.
    void buttonToolTips_showOnAnInactiveCard()
    {
        // The card must show a button tool tip while another window is active, before the card has
        // had a single click.
        FakeHost host(folder());
        TfrmCard card(host);
        card.ShowCard(u"1001"_s);
        card.show();
        QWidget other;
        other.show();
        other.activateWindow();
        // The other window must really be active first; otherwise the check below would pass on an
        // active card.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!card.isActiveWindow());
        // The pointer resting on the button, as the examiner's would.
        QTest::mouseMove(card.sbnRetest, QPoint(6, 6));
        // QTRY_VERIFY polls until the tool tip appears, since it only shows after the pointer has
        // rested a while.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"この方の再検査を行います"_s);
        // The tool tip is hidden so it cannot carry over into the next slot.
        QToolTip::hideText();
    }

    // Each activation of a filled card calls MakeTestCurrent with its number, even when that card
    // was the current one before. The active card is painted (0, 0, 255) and an inactive one (166,
    // 202, 240).
    void activation_makesItsTestCurrentEveryTime_blueWhileActive()
    {
        FakeHost host(folder());
        TfrmCard unfilled(host);
        unfilled.show();
        unfilled.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&unfilled));
        QCOMPARE(host.madeCurrent, QStringList()); // nothing to make current before it is filled

        TfrmCard first(host);
        TfrmCard second(host);
        first.ShowCard(u"1001"_s);
        second.ShowCard(u"1002"_s);
        first.show();
        second.show();
        // second is shown last and so becomes active, which already reports 1002 before the list
        // is cleared.
        QVERIFY(QTest::qWaitForWindowActive(&second));
        QCOMPARE(host.madeCurrent.last(), u"1002"_s); // a card shown is activated
        host.madeCurrent.clear();
        // first, second and first again: the repeat proves that reactivating a card reports its
        // number again rather than only on change.
        for (TfrmCard *card : {&first, &second, &first}) {
            card->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(card));
        }
        QCOMPARE(host.madeCurrent, (QStringList{u"1001"_s, u"1002"_s, u"1001"_s}));
        QCOMPARE(background(first), QColor(0, 0, 255));
        QCOMPARE(background(second), QColor(166, 202, 240));
    }

    void delete_cancelKeepsEverything_yesMarksDeletedAndClosesTheCard()
    {
        FakeHost host(folder());
        // The card is on the heap behind a QPointer, so the slot can tell a destroyed card, whose
        // pointer becomes null, from one that is merely hidden.
        QPointer<TfrmCard> card = new TfrmCard(host);
        card->ShowCard(u"1001"_s);
        card->show();

        // Refusing the confirmation must leave the file, the card and the list untouched.
        TMessageBox::SetConfirmAnswer(false);
        QTest::mouseClick(card->sbnDelete, Qt::LeftButton);
        QCOMPARE(TMessageBox::ShownTexts(), QStringList{u"1001のデータを削除していいですか"_s});
        QVERIFY(QFile::exists(folder() + u"1001.txt"_s));
        QVERIFY(card && card->isVisible());
        QCOMPARE(host.listRefreshes, 0);

        TMessageBox::SetConfirmAnswer(true);
        QTest::mouseClick(card->sbnDelete, Qt::LeftButton);
        QVERIFY(!QFile::exists(folder() + u"1001.txt"_s));
        // Deleting renames 1001.txt to 1001.del rather than removing the data.
        QVERIFY(QFile::exists(folder() + u"1001.del"_s));
        QCOMPARE(host.listRefreshes, 1);
        QTRY_VERIFY(card.isNull()); // destroyed, not hidden
        // With 1001.del and 1002.txt on disk, numbering goes on after the highest, 1002, giving
        // 1003.
        QCOMPARE(testing::NextFreeNumber(folder()), 1003);
    }

    void history_opensOneWindowPerCard_goesWithTheCard()
    {
        FakeHost host(folder());
        QPointer<TfrmCard> card = new TfrmCard(host);
        card->ShowCard(u"1002"_s);
        card->show();
        QCOMPARE(card->sbnHistory->toolTip(), u"この方の検査の経過を表示します"_s);
        QTest::mouseClick(card->sbnHistory, Qt::LeftButton);
        // The history window is a child of the card named "history" plus the test number, which is
        // how the slot finds it.
        QPointer<TfrmHistory> history = card->findChild<TfrmHistory *>(u"history1002"_s);
        QVERIFY(history && history->isVisible());
        // 1001 and 1002 hold the same name and birth date, so the history lists both.
        QCOMPARE(history->Entries().size(), 2); // 1001 and 1002: the same child

        // Asked again, the same window reads the tests afresh.
        QVERIFY(QFile::rename(folder() + u"1001.txt"_s, folder() + u"1001.del"_s));
        QTest::mouseClick(card->sbnHistory, Qt::LeftButton);
        QCOMPARE(card->findChildren<TfrmHistory *>().size(), 1);
        QCOMPARE(history->Entries().size(), 1);

        // The card closed while the history's report preview is open: the window and the preview go with it.
        QTimer::singleShot(0, card, [&] { card->close(); });
        QTimer::singleShot(2000, this, [] { // a preview left open would otherwise hang the test
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QPrintPreviewDialog *>(top))
                    top->close();
            }
        });
        QTest::mouseClick(history->btnPrint, Qt::LeftButton); // returns when the preview has gone
        QTRY_VERIFY(card.isNull() && history.isNull());
        // Closing the card mid-preview must leave print no longer busy, or later prints would be
        // refused.
        QVERIFY(!host.print.Busy());

        // A test gone from under its card: told, and no window.
        card = new TfrmCard(host);
        card->ShowCard(u"1002"_s);
        // The file is removed after ShowCard, so the card still holds the number but the test is
        // gone.
        QVERIFY(QFile::remove(folder() + u"1002.txt"_s));
        QTest::mouseClick(card->sbnHistory, Qt::LeftButton);
        QCOMPARE(TMessageBox::ShownTexts().size(), 1);
        QVERIFY(card->findChildren<TfrmHistory *>().isEmpty());
        // This card was never closed, so the slot deletes it itself.
        delete card;
    }

    void delete_renameFails_toldAndTheCardStays()
    {
        FakeHost host(folder());
        // An empty 1002.del already takes the name the rename needs, so the delete must fail.
        QFile(folder() + u"1002.del"_s).open(QIODevice::WriteOnly); // the name is taken by a deleted test
        TfrmCard card(host);
        card.ShowCard(u"1002"_s);
        card.show();
        TMessageBox::SetConfirmAnswer(true);
        QTest::mouseClick(card.sbnDelete, Qt::LeftButton);
        // Two boxes appear: the confirmation, and then the error.
        QCOMPARE(TMessageBox::ShownTexts().size(), 2);
        QVERIFY(TMessageBox::ShownTexts().last().startsWith(u"検査 1002 を削除できません"_s));
        // The reason in Japanese, the system's text after it.
        QVERIFY2(TMessageBox::ShownTexts().last().contains(u"同じ名前のファイルがすでにあります (File exists)"_s),
                 qPrintable(TMessageBox::ShownTexts().last()));
        QVERIFY(QFile::exists(folder() + u"1002.txt"_s));
        // The existing .del keeps its size of 0, so it was not overwritten by the rename.
        QCOMPARE(QFileInfo(folder() + u"1002.del"_s).size(), 0); // the deleted test it would replace is kept
        QVERIFY(card.isVisible());
        QCOMPARE(host.listRefreshes, 0);
    }

    void editAndRetest_openTheEntryWindowInTheirMode()
    {
        FakeHost host(folder());
        TfrmCard card(host);
        card.ShowCard(u"1002"_s);
        QString caption;
        QString number;
        QString memo;
        // Queues a call on host.input that reads the start button caption, the number and the
        // memo, then rejects the window. The checks after each click rely on these values having
        // been captured before the click returns.
        auto answer = [&] {
            QTimer::singleShot(0, &host.input, [&] {
                caption = host.input.btnStart->text();
                number = host.input.edtKensabangou->text();
                memo = host.input.edtMemo->text();
                host.input.reject();
            });
        };
        answer();
        QTest::mouseClick(card.sbnEdit, Qt::LeftButton);
        // Edit keeps the number 1002 and shows the edit caption.
        QCOMPARE(caption, u"修　正"_s);
        QCOMPARE(number, u"1002"_s);
        QCOMPARE(memo, u"二回目"_s);
        answer();
        QTest::mouseClick(card.sbnRetest, Qt::LeftButton);
        QCOMPARE(caption, u"検査開始"_s);
        // Re-test takes the next free number, 1003, shows the start caption and copies the rest,
        // such as the memo.
        QCOMPARE(number, u"1003"_s);
        QCOMPARE(memo, u"二回目"_s);
    }

    void edit_testGone_errorToldAndNoEntryWindow()
    {
        FakeHost host(folder());
        TfrmCard card(host);
        card.ShowCard(u"1002"_s);
        // The file vanishes after ShowCard, so the edit button finds it gone.
        QFile::remove(folder() + u"1002.txt"_s);
        bool shown = false;
        QTimer::singleShot(0, &host.input, [&] {
            shown = host.input.isVisible();
            host.input.reject();
        });
        QTest::mouseClick(card.sbnEdit, Qt::LeftButton);
        // qWait(0) runs the queued call even though no entry window opened, so shown is read as it
        // stood.
        QTest::qWait(0);
        QVERIFY(!shown);
        QCOMPARE(TMessageBox::ShownTexts().size(), 1);
        QVERIFY(TMessageBox::ShownTexts().first().contains(u"1002.txt"_s));
    }
};

int main(int argc, char *argv[])
{
    // TVigixApplication serves as the QApplication that QTest needs before any widget exists.
    TVigixApplication app(argc, argv);
    CardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_card.moc"
