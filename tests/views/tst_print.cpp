#include "../WriteFailureSweep.h"
#include "Errors.h"
#include "MessageBox.h"
#include "PageMap.h"
#include "Print.h"
#include "SafeFile.h"
#include "TestFile.h"
#include "TestStore.h"
#include "TimingSummary.h"
#include "VigixApplication.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// Rounds of one kind: a response after rt ms (0: none) to a circle "T" or a cross "N".
void addRounds(TTestFile &test, int count, const QString &target, const QString &noise, int rt)
{
    for (int i = 0; i < count; ++i) {
        TRoundInfo &round = test.Rounds[++test.RoundCount];
        round.Target = target;
        round.Noise = noise;
        round.Ticks = 12;
        if (rt > 0) {
            round.RT[1] = rt;
            round.Button[1] = 1;
        }
    }
}

// A word of the PDF's text with its box in millimetres from the band's corner (10 mm from the paper's).
struct TWord
{
    QString text;
    QRectF box;
};

QList<TWord> pdfWords(const QString &pdf)
{
    QProcess tool;
    tool.start(u"pdftotext"_s, {u"-bbox"_s, pdf, u"-"_s});
    tool.waitForFinished();
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression word(
        uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
    auto mm = [](const QString &points) { return points.toDouble() * 25.4 / 72 - 10; };
    QList<TWord> words;
    for (const QRegularExpressionMatch &m : word.globalMatch(html))
        words.append(
            {m.captured(5).normalized(QString::NormalizationForm_KC),
             QRectF(QPointF(mm(m.captured(1)), mm(m.captured(2))), QPointF(mm(m.captured(3)), mm(m.captured(4))))});
    return words;
}

constexpr int Dpi = 300;

// White A4 paper at 300 dpi.
QImage paper()
{
    QImage image(qRound(210 / 25.4 * Dpi), qRound(297 / 25.4 * Dpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(Dpi / 0.0254));
    image.setDotsPerMeterY(qRound(Dpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

QImage paint(const TfrmPrint &print)
{
    QImage image = paper();
    QPainter painter(&image);
    print.Paint(painter);
    return image;
}

// A text set by itself in navy Noto at a size on the baseline of a field's box (given in pixels): how a field
// that fits its box is set.
QImage setAlone(const QString &text, qreal points, const QRectF &box)
{
    QImage image = paper();
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font(u"Noto Sans CJK JP"_s);
    font.setPointSizeF(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QPointF(box.left(), box.top() + 220.0 / 256 * points / 72 * Dpi), text);
    return image;
}

// Whether a pixel is inked over the one under it. The same page painted twice can differ by a shade or two
// where Qt rasterises a glyph afresh.
bool inked(QRgb pixel, QRgb under)
{
    constexpr int Shades = 24;
    return qAbs(qRed(pixel) - qRed(under)) > Shades || qAbs(qGreen(pixel) - qGreen(under)) > Shades ||
           qAbs(qBlue(pixel) - qBlue(under)) > Shades;
}

// The bounds of the pixels within the area inked over the image under them.
QRect inkBounds(const QImage &image, const QImage &under, const QRect &area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(under.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (inked(a[x], b[x]))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Whether an image is inked over the one under it anywhere outside the rectangles.
bool inkedOutside(const QImage &image, const QImage &under, const QList<QRect> &inside)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(under.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (inked(a[x], b[x]) &&
                std::none_of(inside.begin(), inside.end(), [&](const QRect &r) { return r.contains(x, y); }))
                return true;
        }
    }
    return false;
}

constexpr qreal Tolerance = 0.5;

// Empty when the word of this text nearest the box lies inside it (widened by the tolerance) at its aligned
// edge; otherwise what is wrong. Keeps the largest deviation from an aligned edge and the largest overhang.
QString misplaced(const QList<TWord> &words, const QString &text, const QRectF &box, Qt::Alignment align, qreal &worst,
                  qreal &overhang)
{
    const TWord *found = nullptr;
    auto distance = [&](const TWord &w) { return (w.box.center() - box.center()).manhattanLength(); };
    for (const TWord &w : words) {
        if (w.text == text.normalized(QString::NormalizationForm_KC) && (!found || distance(w) < distance(*found)))
            found = &w;
    }
    if (!found)
        return text + u" is not on the page"_s;
    // pdftotext reports a text's line box from Noto's ascent and descent (1.448 em, the baseline 1.16 em down);
    // what the reader sees is the em square, 0.88 em above and 0.12 em below the baseline.
    const qreal em = found->box.height() / 1.448;
    const QRectF b(found->box.left(), found->box.top() + (1.16 - 0.88) * em, found->box.width(), em);
    const qreal edge = align == Qt::AlignLeft    ? b.left() - box.left()
                       : align == Qt::AlignRight ? b.right() - box.right()
                                                 : b.center().x() - box.center().x();
    worst = qMax(worst, qAbs(edge));
    overhang = std::max(
        {overhang, box.left() - b.left(), box.top() - b.top(), b.right() - box.right(), b.bottom() - box.bottom()});
    QString where;
    QDebug(&where) << text << b << "mm, off its edge by" << edge;
    return box.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance).contains(b) && qAbs(edge) <= Tolerance ? QString()
                                                                                                             : where;
}

} // namespace

class PrintTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString folder() const { return m_root.path() + u'/'; }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        TMessageBox::SetAutoAnswer(true);
    }

    void prepareReport_fillsTheSubjectAndEveryCondition()
    {
        TTestFile test;
        test.Info.Shimei1 = u"山田"_s;
        test.Info.Shimei2 = u"太郎"_s;
        test.Info.Seinengappi1 = u"1993"_s;
        test.Info.Seinengappi2 = u"12"_s;
        test.Info.Seinengappi3 = u"5"_s;
        test.Info.ADHD[18] = u"○"_s;
        test.Info.PDD[12] = u"×"_s;
        addRounds(test, 1, u"T"_s, u"N"_s, 432); // no noise: exactly one hit
        addRounds(test, 1, u"N"_s, u"N"_s, 500); // a commission
        addRounds(test, 2, u"N"_s, u"N"_s, 0);   // two correct rejections
        addRounds(test, 2, u"T"_s, u"A"_s, 0);   // tone: two omissions
        addRounds(test, 1, u"T"_s, u"A"_s, 100); // and an anticipation, so no hit at all; no triangle rounds
        test.WriteFile(folder(), u"1001"_s);

        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1001"_s);
        QCOMPARE(print.Text(u"qlblShimei"_s), u"山田 太郎"_s);
        QCOMPARE(print.Text(u"qlblSeinengappi"_s), u"1993/12/5"_s);
        QCOMPARE(print.Text(u"qlblADHD_18"_s), u"○"_s);
        QCOMPARE(print.Text(u"qlblPDD_3d"_s), u"×"_s);
        QCOMPARE(print.Text(u"qlblPDD_1a"_s), QString());

        QCOMPARE(print.Text(u"qlblN_Total"_s), u"4"_s);
        QCOMPARE(print.Text(u"qlblN_E_COM"_s), u"1"_s);
        QCOMPARE(print.Text(u"qlblN_E_COM_P"_s), u"( 25.0% )"_s);
        QCOMPARE(print.Text(u"qlblN_MEAN"_s), u"432.00"_s); // one hit: its time, and no deviation
        QCOMPARE(print.Text(u"qlblN_SD"_s), u"-"_s);
        QCOMPARE(print.Text(u"qlblA_E_OMI_P"_s), u"( 66.7% )"_s);
        QCOMPARE(print.Text(u"qlblA_E_INV_P"_s), u"( 33.3% )"_s);
        QCOMPARE(print.Text(u"qlblA_MEAN"_s), u"-"_s); // no hit
        QCOMPARE(print.Text(u"qlblA_SD"_s), u"-"_s);
        for (const QString &kind : {u"OMI"_s, u"COM"_s, u"MUL"_s, u"INV"_s}) { // no rounds
            QCOMPARE(print.Text(u"qlblV_E_%1"_s.arg(kind)), u"0"_s);
            QCOMPARE(print.Text(u"qlblV_E_%1_P"_s.arg(kind)), QString());
        }
        QCOMPARE(print.Text(u"qlblV_Total"_s), u"0"_s);
        QCOMPARE(print.Text(u"qlblT_Total"_s), u"7"_s);
        QCOMPARE(print.Text(u"qlblT_E_OMI_P"_s), u"( 28.6% )"_s);
        QCOMPARE(print.Text(u"qlblT_MEAN"_s), u"432.00"_s);
    }

    void levelBars_oneSquarePerTwoPercent_tenAndPlusAbove_data()
    {
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("omissions");
        QTest::addColumn<QString>("bar");
        QTest::newRow("20 %") << 50 << 10 << QString(10, u'■');
        QTest::newRow("22 %") << 50 << 11 << QString(10, u'■') + u'+';
        QTest::newRow("2 %") << 50 << 1 << u"■"_s;
        QTest::newRow("1 of 51") << 51 << 1 << QString();
    }
    void levelBars_oneSquarePerTwoPercent_tenAndPlusAbove()
    {
        QFETCH(int, rounds);
        QFETCH(int, omissions);
        QFETCH(QString, bar);
        TTestFile test;
        addRounds(test, omissions, u"T"_s, u"V"_s, 0);
        addRounds(test, rounds - omissions, u"N"_s, u"A"_s, 0);
        test.WriteFile(folder(), u"1002"_s);
        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1002"_s);
        QCOMPARE(print.Text(u"qlblOMI_Level"_s), bar);
        QCOMPARE(print.Text(u"qlblCOM_Level"_s), QString());
    }

    void missingFile_raisesAndKeepsThePage_unwritablePdfRaises()
    {
        TTestFile test;
        test.Info.Shimei1 = u"前回"_s;
        addRounds(test, 3, u"T"_s, u"N"_s, 350);
        test.WriteFile(folder(), u"1003"_s);
        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1003"_s);
        QVERIFY_THROWS_EXCEPTION(EInOutError, print.PrepareReport(u"1099"_s));
        QCOMPARE(print.Text(u"qlblShimei"_s), u"前回 "_s);
        QCOMPARE(print.Text(u"qlblT_Total"_s), u"3"_s);
        QCOMPARE(print.Text(u"qlblT_MEAN"_s), u"350.00"_s);
        QVERIFY_THROWS_EXCEPTION(EInOutError, print.WritePdf(folder() + u"no such folder/report.pdf"_s));
    }

    // The PDF replaces an older report while the disk fills at every byte of the new one; the whole command
    // (painting included) at every 200th byte, since painting a page takes far longer than saving it.
    void writePdf_failingAtEveryOffset_keepsTheOldReportAndTellsWhy()
    {
        TTestFile test;
        test.Info.Shimei1 = u"山田"_s;
        addRounds(test, 40, u"T"_s, u"N"_s, 420);
        test.WriteFile(folder(), u"1006"_s);
        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1006"_s);
        const QString path = folder() + u"report.pdf"_s;
        SaveFileSafely(path, "an older report", TLinks::Follow);

        const QByteArray pdf = print.RenderPdf();
        QVERIFY(pdf.startsWith("%PDF"));
        const auto saves = testing::SweepWriteFailures(path, [&] { SaveFileSafely(path, pdf, TLinks::Follow); });
        QVERIFY2(saves.Damaged == 0, qPrintable(saves.Faults.join(u'\n')));
        const auto command = testing::SweepWriteFailures(
            path, [&] { print.WritePdf(path); }, 200);
        QVERIFY2(command.Damaged == 0, qPrintable(command.Faults.join(u'\n')));
        qInfo("PDF of %lld bytes: %lld offsets through the save, %lld through the whole command, 0 damaged",
              saves.Written.size(), saves.Offsets, command.Offsets);
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void writePdf_textsSitInTheirBoxes_longNameTakesASecondLine_theRowBelowMovesUnderIt()
    {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
            QSKIP("poppler-utils are not installed");
        TTestFile test;
        test.Info.Kensabangou = u"1004"_s;
        test.Info.Shimei1 = u"寿限無寿限無五劫の擦り切れ"_s; // both names together are wider than the box
        test.Info.Shimei2 = u"海砂利水魚の水行末雲来末風来末"_s;
        test.Info.Shindanmei = u"ＡＤＨＤ"_s;
        test.Info.Memo = u"メモ欄"_s; // kept in the file, never printed
        addRounds(test, 58, u"T"_s, u"N"_s, 400);
        addRounds(test, 40, u"T"_s, u"A"_s, 500);
        addRounds(test, 26, u"T"_s, u"V"_s, 600);
        addRounds(test, 3, u"T"_s, u"N"_s, 0); // three omissions in each condition: 9 of 133 rounds, 6.8 %
        addRounds(test, 3, u"T"_s, u"A"_s, 0);
        addRounds(test, 3, u"T"_s, u"V"_s, 0);
        test.WriteFile(folder(), u"1004"_s);
        TTestStore store;
        store.Open(folder());
        TTimingSummary timing;
        timing.Ticks = 2400;
        timing.Method = u"present"_s;
        timing.RefreshHz = 59.95;
        timing.FramesPerTick = 6;
        store.StoreTimingSummary(u"1004"_s, timing);
        TfrmPrint print(store);
        print.PrepareReport(u"1004"_s);
        QCOMPARE(print.Text(u"qlblWebAddress"_s), QString()); // no address is set: none is printed
        QCOMPARE(print.Text(u"qlblInterrupted"_s), u"中断 (133/500)"_s);
        // The verdict, and how the test reached the screen.
        QCOMPARE(print.Text(u"qlblTiming"_s), u"タイミング: 良好・垂直同期 60.0 Hz"_s);
        const QString pdf = folder() + u"report.pdf"_s;
        print.WritePdf(pdf);
        const QList<TWord> words = pdfWords(pdf);

        QVERIFY(std::none_of(words.begin(), words.end(), [](const TWord &w) { return w.text == u"メモ欄"_s; }));
        QVERIFY(std::none_of(words.begin(), words.end(), [](const TWord &w) { return w.text.contains(u"http"_s); }));
        // The name's box and the room for its second line, down to where the next row moves.
        const QRectF name(21.2, 58.5, 45.2, 6.65);
        struct TSample
        {
            QString text;
            QRectF box; // millimetres from the band's corner
            Qt::Alignment align;
        } const samples[] = {
            {u"検査結果レポート"_s, QRectF(1.3, 14.6, 185.5, 9.0), Qt::AlignHCenter},
            {u"："_s, QRectF(115.1, 29.4, 28.0, 4.5), Qt::AlignRight}, // "検査番号　：" ends at the box's edge
            {u"1004"_s, QRectF(144.2, 29.4, 42.6, 4.5), Qt::AlignLeft},
            {u"ノイズなし"_s, QRectF(34.4, 111.1, 26.7, 5.6), Qt::AlignHCenter},    // heading in its cell
            {u"133"_s, QRectF(117.7 + 1.3, 116.4, 9.5, 5.6), Qt::AlignRight},       // all trials, in its cell
            {u"■■■"_s, QRectF(146.8, 123.0, 37.3, 5.6), Qt::AlignLeft},             // omissions: 3 × 2 %
            {u"聴覚ノイズ"_s, QRectF(93.9 + 5.3, 215.9, 24.0, 5.0), Qt::AlignLeft}, // between its heading's rules
            {u"中断"_s, QRectF(4.0, 34.7, 108.0, 4.5), Qt::AlignLeft}, // the test ended early: said at the top
            {u"寿限無寿限無五劫の擦り切れ"_s, name, Qt::AlignLeft},          // the name's two lines, at the word
            {u"海砂利水魚の水行末雲来末風来末"_s, name, Qt::AlignLeft},
            {u"ＡＤＨＤ"_s, QRectF(21.2, 65.15, 45.2, 4.2), Qt::AlignLeft}, // the row under the name moves down
            {u"診断名"_s, QRectF(4.0, 65.15, 16.1, 4.2), Qt::AlignLeft},    // with its captions
        };
        qreal worst = 0;
        qreal overhang = 0;
        for (const TSample &sample : samples) {
            const QString wrong = misplaced(words, sample.text, sample.box, sample.align, worst, overhang);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        qInfo("largest deviation from an aligned edge %.3f mm, largest overhang beyond a box %.3f mm", worst, overhang);

        // The whole name, on two lines inside its room, the second under the first, neither cut; the diagnosis
        // below them.
        const auto wordOf = [&words](const QString &text) {
            const auto found = std::find_if(words.begin(), words.end(), [&text](const TWord &w) {
                return w.text == text.normalized(QString::NormalizationForm_KC);
            });
            return found == words.end() ? TWord{} : *found;
        };
        const TWord first = wordOf(test.Info.Shimei1);
        const TWord second = wordOf(test.Info.Shimei2);
        const TWord below = wordOf(u"ＡＤＨＤ"_s);
        QVERIFY(!first.text.isEmpty() && !second.text.isEmpty() && !below.text.isEmpty());
        // pdftotext's boxes are Noto's line boxes, 1.448 em tall: the em square lies 0.28 em below their top.
        const auto emSquare = [](const TWord &w) {
            const qreal em = w.box.height() / 1.448;
            return QRectF(w.box.left(), w.box.top() + 0.28 * em, w.box.width(), em);
        };
        QVERIFY(emSquare(first).bottom() <= emSquare(second).top() + 0.05);
        QVERIFY(emSquare(second).bottom() <= emSquare(below).top());
        QVERIFY(emSquare(second).bottom() <= name.bottom() + 0.05);
        QVERIFY(std::none_of(words.begin(), words.end(), [](const TWord &w) { return w.text.endsWith(u"..."_s); }));
        // The second line is set smaller than 9 pt only as far as it must: 15 kanji in 45.2 mm.
        const qreal em = second.box.height() / 1.448 / 25.4 * 72;
        QVERIFY2(em > 8.0 && em <= 9.0, qPrintable(QString::number(em)));
    }

    // Subject fields too long for their boxes take a second line where the page has room below them; only when two
    // lines at their size are not enough do the letters shrink, down to 6 pt, and then the second line ends in "…".
    // A field that fits is set as it always was. Nothing of a field shows outside its room.
    void paint_longFieldsTakeASecondLineThenShrinkThenEndInEllipsis_neverOutsideTheirRoom()
    {
        struct TField
        {
            QString name;
            QRectF mm;    // the box
            qreal roomMm; // down to where a second line may reach
            qreal points; // of the face
        } const fields[] = {{u"name"_s, QRectF(21.2, 58.5, 45.2, 4.2), 6.65, 9.0},
                            {u"examiner"_s, QRectF(144.2, 40.0, 42.6, 4.5), 10.0, 10.5}};
        constexpr qreal MinimumPoints = 6.0;
        constexpr qreal MinimumEm = MinimumPoints / 72 * Dpi;
        TTestFile test;
        addRounds(test, 3, u"T"_s, u"N"_s, 400);
        test.WriteFile(folder(), u"1007"_s);
        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1007"_s);
        const QImage empty = paint(print);
        QImage blank = paper();
        const TPageMap map{QPainter(&blank)};
        // The second row of the subject's information, which moves down under a name of two lines.
        const QRect secondRow = map.rect(QRectF(0, 63.0, 190, 7.0)).toAlignedRect();

        // The lines set in an area: bands of inked rows. (The Latin name below is in capitals, whose lines never
        // touch: a "g" above an "l" would join two lines into one band.)
        const auto lines = [&empty](const QImage &image, const QRect &area) {
            QList<QRect> bands;
            bool inBand = false;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const QRect row = inkBounds(image, empty, QRect(area.left(), y, area.width(), 1));
                if (row.isNull()) {
                    inBand = false;
                    continue;
                }
                if (inBand)
                    bands.last() |= row;
                else
                    bands.append(row);
                inBand = true;
            }
            return bands;
        };
        const auto advance = [&blank](const QString &text, qreal points) {
            QFont font(u"Noto Sans CJK JP"_s);
            font.setPointSizeF(points);
            font.setHintingPreference(QFont::PreferNoHinting);
            return QFontMetricsF(font, &blank).horizontalAdvance(text);
        };

        enum TFit { Whole, TwoLines, Shrunk, Cut };
        std::array<int, 2> seen{}; // the fits met, one bit each
        const QString kanji = u"寿限無五劫の擦り切れ海砂利水魚"_s;
        const QString romaji = u"MAXIMILIANOGONZALEZRODRIGUEZ"_s;
        for (const auto &[pattern, length] : {std::pair{kanji, 4}, {kanji, 16}, {kanji, 30}, {kanji, 45}, {romaji, 10},
                                              {romaji, 32}, {romaji, 60}, {romaji, 120}}) {
            const QString text = pattern.repeated(length / pattern.size() + 1).left(length);
            test.Info.Shimei1 = text;
            test.Info.Kenzya = text;
            test.WriteFile(folder(), u"1007"_s);
            print.PrepareReport(u"1007"_s);
            const QImage image = paint(print);
            QList<QRect> rooms{secondRow};
            for (const TField &field : fields)
                rooms.append(map.rect(QRectF(field.mm.topLeft(), QSizeF(field.mm.width(), field.roomMm))).toAlignedRect());
            QVERIFY2(!inkedOutside(image, empty, rooms), qPrintable(text + u": ink outside a field's room"_s));

            for (std::size_t i = 0; i < std::size(fields); ++i) {
                const QString where = fields[i].name + u": "_s + text;
                const QRectF box = map.rect(fields[i].mm);
                const QRect room = rooms[qsizetype(i) + 1];
                const qreal em = fields[i].points / 72 * Dpi;
                const QList<QRect> set = lines(image, room);
                QVERIFY2(set.size() == 1 || set.size() == 2, qPrintable(where));
                for (const QRect &line : set)
                    QVERIFY2(line.height() <= em && line.right() < box.right(),
                             qPrintable(where + u" %1x%2 right %3 of %4"_s.arg(line.width()).arg(line.height())
                                                    .arg(line.right()).arg(box.right())));
                // The last line's last fifth of an em no taller than a quarter em: it ends in the dots of "…".
                const QRect last = set.last();
                const QRect tail(QPoint(last.right() - qRound(MinimumEm / 5), last.top()), last.bottomRight());
                const bool dots = inkBounds(image, empty, tail).height() <= MinimumEm / 4;

                // What must happen, from the text's length alone; a line broken between two characters gives away
                // less than one character.
                const qreal width = box.width();
                const QImage alone = setAlone(text, fields[i].points, box);
                const QRect rightward(room.left(), room.top(), blank.width() - room.left(), room.height());
                const bool whole = inkBounds(alone, blank, rightward).right() < box.right();
                const qreal full = advance(text, fields[i].points);
                const qreal smallest = advance(text, MinimumPoints);
                const QRect fullLine = inkBounds(alone, blank, room);
                const QRect smallestLine = inkBounds(setAlone(text, MinimumPoints, box), blank, room);
                // The first line's upper part, clear of a second line's letters: as the text set alone at the face's
                // size there when, and only when, the letters have not shrunk.
                const QRect lineStart(room.left(), room.top(), room.width() / 2, qRound(0.7 * em));
                const bool fullSize = inkBounds(image, alone, lineStart).isNull();
                if (whole) {
                    seen[i] |= 1 << Whole;
                    QVERIFY2(set.size() == 1 && inkBounds(image, alone, room).isNull(), qPrintable(where));
                } else if (full <= 2 * width - 2 * em) {
                    seen[i] |= 1 << TwoLines; // before any shrinking
                    QVERIFY2(set.size() == 2 && fullSize && !dots, qPrintable(where));
                } else if (full > 2 * width && smallest <= 2 * width - 2 * MinimumEm) {
                    seen[i] |= 1 << Shrunk;
                    QVERIFY2(set.size() == 2 && !fullSize && set.first().height() < fullLine.height() &&
                                 set.first().height() >= smallestLine.height() - 1 && !dots,
                             qPrintable(where));
                } else if (smallest > 2 * width) {
                    seen[i] |= 1 << Cut;
                    QVERIFY2(set.size() == 2 && qAbs(set.first().height() - smallestLine.height()) <= 1 && dots,
                             qPrintable(where));
                }
            }
        }
        QCOMPARE(seen, (std::array{15, 15}));
    }

    void showPreview_busyUntilClosed_otherWindowsUsable_savesPdf()
    {
        TTestFile test;
        addRounds(test, 5, u"T"_s, u"A"_s, 700);
        test.WriteFile(folder(), u"1005"_s);
        TTestStore store;
        store.Open(folder());
        TfrmPrint print(store);
        print.PrepareReport(u"1005"_s);
        const QString pdf = folder() + u"saved"_s; // the dialog's answer, without suffix
        bool busy = false;
        QWidget *modal = nullptr;
        bool saveOffered = false;
        QTimer::singleShot(0, this, [&] {
            busy = print.Busy();
            modal = QApplication::activeModalWidget();
            QPrintPreviewDialog *preview = nullptr;
            for (QWidget *window : QApplication::topLevelWidgets())
                preview = preview ? preview : qobject_cast<QPrintPreviewDialog *>(window);
            if (!preview)
                return;
            QTimer::singleShot(0, this, [&] { // answers the file dialog
                if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    files->selectFile(pdf);
                    static_cast<QDialog *>(files)->accept();
                }
            });
            auto *save = preview->findChild<QAction *>(u"actSavePdf"_s);
            saveOffered = save && save->text() == u"PDF保存"_s;
            if (saveOffered)
                save->trigger();
            preview->close();
        });
        print.ShowPreview(nullptr);
        QVERIFY(!print.Busy());
        QVERIFY(busy);
        QCOMPARE(modal, nullptr);
        QVERIFY(saveOffered);
        QFile saved(pdf + u".pdf"_s);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.read(5), QByteArray("%PDF-"));
        // Where the file went is told.
        QCOMPARE(TMessageBox::ShownTexts(), QStringList{u"PDF を保存しました。\n"_s + pdf + u".pdf"_s});
    }
};

int main(int argc, char *argv[])
{
    TVigixApplication app(argc, argv);
    PrintTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_print.moc"
