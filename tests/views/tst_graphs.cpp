/*
 * Tests the three graph windows and the history chart against test files written into one
 * temporary folder shared by every test. Each test writes rounds with writeTest, opens a
 * TTestStore on the folder and builds a window with current(), whose callback the window can call
 * to read the main window's test number. Each test then checks the series points, axes, colours,
 * titles and shown messages. Message boxes answer themselves and record their texts, and init
 * clears that record before each test so each test sees only its own messages.
 */
#include "Graphs.h"
#include "HistoryChart.h"
#include "MessageBox.h"
#include "TestFile.h"
#include "TestStore.h"
#include "VigixApplication.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>

#include <QFile>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// Rounds written as target, noise and first reaction time, with "+" and a second press of the same button:
// "TA300" is a hit with auditory noise, "NN0" a correct rejection, "TV400+600" a hit pressed twice.
void writeTest(const QString &folder, const QString &number, const QString &rounds)
{
    TTestFile test;
    test.Info.Kensabangou = number;
    test.Info.Shimei1 = u"山田"_s;
    test.Info.Shimei2 = u"花子"_s;
    for (const QString &code : rounds.split(u' ', Qt::SkipEmptyParts)) {
        // RoundCount is raised before indexing, so rounds are numbered from 1 in file order.
        TRoundInfo &round = test.Rounds[++test.RoundCount];
        round.Target = code.left(1);
        round.Noise = code.mid(1, 1);
        // "TV400+600" splits into "400" and "600" for slots 1 and 2, and "NN0" gives RT[1] = 0.
        const QStringList times = code.mid(2).split(u'+');
        for (int slot = 1; slot <= times.size(); ++slot) {
            round.RT[slot] = times[slot - 1].toInt();
            // A zero time means no press, so its button stays 0.
            round.Button[slot] = round.RT[slot] ? 1 : 0;
        }
    }
    // The file is saved under its number; a later test removes it as "<number>.txt".
    test.WriteFile(folder, number);
}

using Points = QList<QPointF>;

} // namespace

class GraphsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_current; // the main window's current test number
    QString folder() const { return m_root.path() + u'/'; }
    // The lambda reads m_current at each call, not when the window is built, so a test can change
    // the current test after creating its windows.
    std::function<QString()> current()
    {
        return [this] { return m_current; };
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Without the automatic answer, a message box would wait for a click and stall the run.
        TMessageBox::SetAutoAnswer(true);
    }
    void init() { TMessageBox::ClearShownTexts(); }

    // Layout B makes the trend a band across the bottom of the screen, 120 pixels high with its frame: its time
    // labels must still read as numbers, at any height down to that band's and back.
    void trend_labelsFitItsHeight_downToLayoutBsBand()
    {
        TTestStore store;
        store.Open(folder());
        writeTest(folder(), u"1001"_s, u"TN300 TN450 TN600 TN900 TN1200"_s);
        TfrmGraph1 graph(store, current());
        graph.ShowTest(u"1001"_s);
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        // Collects every visible text item in the chart's scene, sorted so that the comparison
        // does not depend on the scene's item order.
        const auto labels = [&graph] {
            QStringList texts;
            for (QGraphicsItem *item : graph.Chart1->scene()->items()) {
                if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
                    texts << text->toPlainText();
            }
            texts.sort();
            return texts;
        };
        // Starts and ends at the default height, so both shrinking and growing back are checked.
        for (const int clientHeight : {TfrmGraph::DefaultClientHeight, 120, 110, 100, 95, 90, 80, 40,
                                       TfrmGraph::DefaultClientHeight}) {
            graph.resize(1280, clientHeight);
            QCoreApplication::processEvents();
            // The window must not end up shorter than the height asked for, or than the default
            // when more is asked.
            QVERIFY(graph.height() >= std::min(clientHeight, TfrmGraph::DefaultClientHeight));
            const QStringList shown = labels();
            const QString where = QString::number(clientHeight) + u": "_s + shown.join(u' ');
            QVERIFY2(shown.size() >= 2, qPrintable(where));
            // 250 and 1250 are the fixed ends of the trend's time axis.
            QVERIFY2(shown.contains(u"250"_s) && shown.contains(u"1250"_s), qPrintable(where));
            for (const QString &label : shown)
                QVERIFY2(!label.contains(u"..."_s) && !label.contains(u"…"_s), qPrintable(where));
        }
    }

    // A child's history draws each kind of error in the colour the error-ratio pie gives it.
    void historyErrors_inThePiesColours()
    {
        TTestStore store;
        store.Open(folder());
        // A target with no press is an omission, and a press with no target is a commission.
        writeTest(folder(), u"1002"_s, u"TN0 TN0 NN300 NN350 TN400"_s); // two omissions, two commissions
        m_current = u"1002"_s;
        TfrmGraph3 pie(store, current());
        pie.ShowTest(u"1002"_s);
        m_current.clear();
        QHash<QString, QColor> pieColours;
        for (QPieSlice *slice : pie.Series1->slices())
            pieColours.insert(slice->label().section(u' ', -1), slice->color());
        THistoryEntry entry;
        entry.Rounds = 500;
        entry.DateTime = u"2026/12/10 10:00:00"_s;
        // The history must draw exactly one line for each of the two error kinds, named as the pie
        // names them.
        std::unique_ptr<QChart> history(MakeHistoryChart({entry, entry}, THistoryChart::Errors));
        int compared = 0;
        for (QAbstractSeries *series : history->series()) {
            auto *line = qobject_cast<QLineSeries *>(series);
            QVERIFY(line && pieColours.contains(line->name()));
            QCOMPARE(line->pen().color(), pieColours.value(line->name()));
            ++compared;
        }
        QCOMPARE(compared, 2);
        QVERIFY(pieColours.value(u"無反応エラー"_s) != pieColours.value(u"誤反応エラー"_s));
    }

    void windows_namedUntilFilled_totalDown_closingOnlyHides()
    {
        TTestStore store;
        store.Open(folder());
        TfrmGraph1 graph1(store, current());
        TfrmGraph2 graph2(store, current());
        TfrmGraph3 graph3(store, current());
        const QList<TfrmGraph *> graphs{&graph1, &graph2, &graph3};
        const QStringList titles{u"反応時間推移グラフ"_s, u"反応時間分布グラフ"_s, u"誤反応比率グラフ"_s};
        for (TfrmGraph *graph : graphs) {
            QCOMPARE(graph->windowTitle(), titles.at(graphs.indexOf(graph)));
            graph->show();
            // A condition chosen before any test: the examiner is asked to choose one, and nothing changes.
            TMessageBox::ClearShownTexts();
            // With no test shown, the button only raises a message, and the condition stays condT.
            QTest::mouseClick(graph->sbn_V, Qt::LeftButton);
            QCOMPARE(TMessageBox::ShownTexts(), QStringList{u"対象になる検査を選択してください"_s});
            QCOMPARE(graph->SelectedCondition(), condT);
            QCOMPARE(graph->windowTitle(), titles.at(graphs.indexOf(graph)));
            QCOMPARE(graph->size(), QSize(445, 158));
            // The spy must exist before close(), so that it catches the one Hidden signal.
            QSignalSpy hidden(graph, &TfrmGraph::Hidden);
            graph->close();
            QCOMPARE(hidden.count(), 1);
            QVERIFY(!graph->isVisible());
        }
    }

    void trend_hitsOverOrdinalWithMeanLine_noHitsNoLine_oneHitZeroLength()
    {
        // For 2001, every condition's hits are 400, 300, 800 and 700 at ordinals 1 to 4, with a
        // mean of 550; NA0 and TV0 are not hits.
        writeTest(folder(), u"2001"_s, u"TN400 TA300 NA0 TN800 TA700 TV0"_s);
        writeTest(folder(), u"2002"_s, u"TV640"_s);
        m_current = u"2001"_s;
        TTestStore store;
        store.Open(folder());
        TfrmGraph1 graph(store, current());
        graph.show();
        graph.ShowTest(u"2001"_s);
        QCOMPARE(graph.windowTitle(), u"2001 山田 花子"_s);
        QCOMPARE(graph.Series1->points(), (Points{{1, 400}, {2, 300}, {3, 800}, {4, 700}}));
        // The mean line runs from the first ordinal to the last at the mean's height.
        QCOMPARE(graph.Series2->points(), (Points{{1, 550}, {4, 550}}));
        QCOMPARE(graph.Series1->pen().color(), QColor(0, 0, 255));
        QCOMPARE(graph.Series2->pen().color(), QColor(0, 128, 0));

        QTest::mouseClick(graph.sbn_A, Qt::LeftButton);
        QCOMPARE(graph.Series1->points(), (Points{{1, 300}, {2, 700}}));
        // The auditory hits are 300 and 700, whose mean is 500.
        QCOMPARE(graph.Series2->points(), (Points{{1, 500}, {2, 500}}));
        QTest::mouseClick(graph.sbn_V, Qt::LeftButton);
        QVERIFY(graph.Series1->points().isEmpty() && graph.Series2->points().isEmpty());
        // 2002 is shown under the visual condition still chosen; its single hit makes a mean line
        // of zero length at x = 1.
        graph.ShowTest(u"2002"_s);
        QCOMPARE(graph.Series1->points(), Points{QPointF(1, 640)});
        QCOMPARE(graph.Series2->points(), (Points{{1, 640}, {1, 640}}));

        QCOMPARE(QPointF(graph.AxisY->min(), graph.AxisY->max()), QPointF(250, 1250));
        QVERIFY(!graph.AxisX->isVisible());
        QVERIFY(!graph.Chart1->chart()->legend()->isVisible());
    }

    void distribution_binEdges_noHitsElevenZeros_dragPansTheFixedAxis()
    {
        // Bins are labelled by hundreds: 250 and 299 fall in "2", 300 starts "3", 1000 falls in
        // "10" and 1249 in the last bin "12".
        writeTest(folder(), u"2003"_s, u"TN250 TN299 TN300 TN1000 TN1249 TA0"_s);
        m_current = u"2003"_s;
        TTestStore store;
        store.Open(folder());
        TfrmGraph2 graph(store, current());
        graph.show();
        graph.ShowTest(u"2003"_s);
        auto bars = [&] {
            QList<qreal> values;
            for (int i = 0; i < graph.Series1->count(); ++i)
                values.append(graph.Series1->at(i));
            return values;
        };
        QCOMPARE(bars(), (QList<qreal>{2, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
        auto *bins = qobject_cast<QBarCategoryAxis *>(graph.Chart1->chart()->axes(Qt::Horizontal).value(0));
        QCOMPARE(bins ? bins->categories().join(u' ') : QString(), u"2 3 4 5 6 7 8 9 10 11 12"_s);
        QCOMPARE(graph.Series1->color(), QColor(0, 0, 255));
        QTest::mouseClick(graph.sbn_A, Qt::LeftButton);
        // The auditory rounds hold only the omission, so all eleven bins are zero.
        QCOMPARE(bars(), QList<qreal>(11, 0.0));

        QCOMPARE(QPointF(graph.AxisY->min(), graph.AxisY->max()), QPointF(0, 100));
        QWidget *plot = graph.Chart1->viewport();
        const QPoint start = plot->rect().center();
        // Dragging the plot 30 pixels down pans the Y axis without changing its span; showing the
        // test again puts the axis back at 0.
        QTest::mousePress(plot, Qt::LeftButton, {}, start);
        QTest::mouseMove(plot, start + QPoint(0, 30));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, start + QPoint(0, 30));
        QVERIFY(graph.AxisY->min() > 0); // dragged down: higher counts come into view
        QCOMPARE(graph.AxisY->max() - graph.AxisY->min(), 100.0);
        graph.ShowTest(u"2003"_s);
        QCOMPARE(graph.AxisY->min(), 0.0);
    }

    void pie_ascendingSlicesKeepTheirKindsColour_legendFromLargest_allZero()
    {
        // No noise: 3 omissions, 4 anticipatory presses, 1 commission. Visual: 2 multiple presses. Auditory: hits.
        writeTest(folder(), u"2004"_s,
                  u"TN0 "_s.repeated(3) + u"TN100 "_s.repeated(4) + u"NN500 TV400+600 TV400+600 TA500 TA600"_s);
        m_current = u"2004"_s;
        TTestStore store;
        store.Open(folder());
        TfrmGraph3 graph(store, current());
        graph.show();
        // No test has been shown yet, so the click makes the window read 2004 through current().
        QTest::mouseClick(graph.sbn_N, Qt::LeftButton);
        // There are 8 no-noise errors: 0 multiple presses, 1 commission (12.5 %), 3 omissions
        // (37.5 %) and 4 anticipatory presses (50 %), in ascending order.
        const QStringList legends{u"0 % 多発反応エラー"_s, u"12.5 % 誤反応エラー"_s, u"37.5 % 無反応エラー"_s,
                                  u"50 % 予期反応エラー"_s};
        const QList<QColor> colours{QColor(255, 255, 0), QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0)};
        const QList<QPieSlice *> slices = graph.Series1->slices();
        const QList<QLegendMarker *> markers = graph.Chart1->chart()->legend()->markers(graph.Series1);
        QCOMPARE(slices.size(), 4);
        QCOMPARE(markers.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(slices[i]->label(), legends[i]);
            QCOMPARE(slices[i]->color(), colours[i]);
            QVERIFY(!slices[i]->isLabelVisible());
            QCOMPARE(markers[i]->label(), legends[i]);
        }
        QVERIFY(graph.Chart1->chart()->legend()->isVisible());
        // The markers are reversed so that the legend lists the largest slice first.
        QVERIFY(graph.Chart1->chart()->legend()->reverseMarkers()); // the last, largest slice on top

        QTest::mouseClick(graph.sbn_V, Qt::LeftButton);
        QCOMPARE(graph.Series1->slices().last()->label(), u"100 % 多発反応エラー"_s);
        QCOMPARE(graph.Series1->slices().last()->color(), QColor(255, 255, 0));
        QTest::mouseClick(graph.sbn_A, Qt::LeftButton);
        for (QPieSlice *slice : graph.Series1->slices()) { // each kind keeps its colour here too
            QCOMPARE(slice->value(), 0.0);
            // A slice's colour finds its kind in the legend: yellow is index 0, so its label must
            // be "0 % 多発反応エラー".
            QCOMPARE(slice->label(), u"0 % "_s + legends.value(colours.indexOf(slice->color())).section(u' ', 2));
        }
    }

    void buttons_conditionKeptForTheNextTest_downStaysDown_unreadableTestToldAndNothingChanged()
    {
        writeTest(folder(), u"2005"_s, u"TA300 TN900"_s);
        writeTest(folder(), u"2006"_s, u"TN1000 TA500 TA700"_s);
        TTestStore store;
        store.Open(folder());
        TfrmGraph1 graph(store, current());
        graph.show();
        m_current = u"2005"_s;
        QTest::mouseClick(graph.sbn_A, Qt::LeftButton);
        // A second click on the button already down leaves it checked.
        QTest::mouseClick(graph.sbn_A, Qt::LeftButton);
        QVERIFY(graph.sbn_A->isChecked() && !graph.sbn_T->isChecked());
        QCOMPARE(graph.SelectedCondition(), condA);
        QCOMPARE(graph.Series1->points(), Points{QPointF(1, 300)});
        // The next test is shown under the auditory condition still chosen: 2006's auditory hits
        // are 500 and 700.
        graph.ShowTest(u"2006"_s);
        const Points shown{{1, 500}, {2, 700}};
        QCOMPARE(graph.Series1->points(), shown);

        m_current.clear(); // nothing selected yet in the main window
        // With no current test, this click raises the first message.
        QTest::mouseClick(graph.sbn_N, Qt::LeftButton);
        m_current = u"2005"_s; // deleted since it was selected
        QVERIFY(QFile::remove(folder() + u"2005.txt"_s));
        // The file has gone, so the second message names it, and the window keeps 2006's title and
        // points.
        QTest::mouseClick(graph.sbn_T, Qt::LeftButton);
        QCOMPARE(TMessageBox::ShownTexts().size(), 2);
        QVERIFY(TMessageBox::ShownTexts().last().contains(u"2005.txt"_s));
        QCOMPARE(graph.windowTitle(), u"2006 山田 花子"_s);
        QCOMPARE(graph.Series1->points(), shown);
    }
};

int main(int argc, char *argv[])
{
    // The application object must exist before QTest creates any widget.
    TVigixApplication app(argc, argv);
    GraphsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphs.moc"
