/*
 * Turns the timing record of a test to and from a small text file beside the test file, and judges
 * from it whether the test's stimulus timing can be trusted. Encode writes key=value lines and,
 * last, an optional table of rounds. Decode reads them back, skips keys it does not know, rejects
 * the whole summary on a malformed number or row, and needs at least eight of the counted figures.
 * Verdict weighs disturbed rounds, rounds shown half a tick too long or short, stalls and skipped
 * ticks. The text methods turn the result into Japanese lines for the examiner, and the free
 * functions name, write and read the ".timing" file.
 */
#include "TimingSummary.h"

#include "Errors.h"
#include "SafeFile.h"
#include "TestFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// One decimal for display: 12.345 gives "12.3".
QString figure(double ms)
{
    return QString::number(ms, 'f', 1);
}

// The table of rounds: a heading line, a line naming the columns, then one line a round with its presses'
// stamps separated by ";" (an empty field for none).
constexpr QByteArrayView RoundsHeading = "[rounds]";
// Decode compares the trimmed columns line with this exactly, so changing the names or order here
// makes every table stored with the old line undecodable.
constexpr QByteArrayView RoundsColumns = "round,onset_ust,onset_msc,frames,missed,press_times";

// Round 3, onsets 1000 and 60, 6 frames, not missed, presses 120 and 340 gives
// "3,1000,60,6,0,120;340"; with no presses the line ends in a comma, leaving the sixth field
// empty.
QByteArray roundLine(const TRoundFrames &row)
{
    QByteArray line = QByteArray::number(row.Round) + ',' + QByteArray::number(row.OnsetUst) + ',' +
                      QByteArray::number(row.OnsetMsc) + ',' + QByteArray::number(row.Frames) + ',' +
                      (row.Missed ? '1' : '0') + ',';
    for (qsizetype i = 0; i < row.PressTimes.size(); ++i)
        line += (i ? ";" : "") + QByteArray::number(row.PressTimes[i]);
    return line + '\n';
}

std::optional<TRoundFrames> parseRoundLine(const QByteArray &line)
{
    QList<QByteArray> fields = line.trimmed().split(',');
    // A line written without the trailing comma splits into five fields; padding it to six lets it
    // parse as a round with no presses.
    if (fields.size() == 5)
        fields.append(QByteArray()); // no presses, and no separator before them
    if (fields.size() != 6)
        return std::nullopt;
    TRoundFrames row;
    bool ok[5] = {};
    row.Round = fields[0].toInt(&ok[0]);
    row.OnsetUst = fields[1].toULongLong(&ok[1]);
    row.OnsetMsc = fields[2].toULongLong(&ok[2]);
    row.Frames = fields[3].toInt(&ok[3]);
    const int missed = fields[4].toInt(&ok[4]);
    // Any field that is not a number, a round below 1, negative frames or a missed flag other than
    // 0 or 1 rejects the row, and with it Decode rejects the whole summary.
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || row.Round < 1 || row.Frames < 0 || missed < 0 || missed > 1)
        return std::nullopt;
    row.Missed = missed == 1;
    if (!fields[5].isEmpty()) {
        // Each stamp must parse as an unsigned number; an empty stamp, as in "120;;340", fails and
        // rejects the row.
        for (const QByteArray &press : fields[5].split(';')) {
            bool pressOk = false;
            row.PressTimes.append(press.toUInt(&pressOk));
            if (!pressOk)
                return std::nullopt;
        }
    }
    return row;
}

} // namespace

QString TTimingSummary::PresentationText() const
{
    // The refresh rate is shown with one decimal. An unknown method that was not presented gives
    // an empty text, which callers treat as nothing to show.
    if (Presented())
        return u"垂直同期 %1 Hz"_s.arg(RefreshHz, 0, 'f', 1);
    if (Method == FlushMethod)
        return u"同期なし"_s;
    return {};
}

int TTimingSummary::DisturbedCount(int storedRounds) const
{
    // Rounds outside 1..storedRounds are ignored, so rounds recorded beyond what the test file
    // kept do not count. A round listed twice counts twice.
    return int(std::count_if(DisturbedRounds.begin(), DisturbedRounds.end(),
                             [storedRounds](int round) { return round >= 1 && round <= storedRounds; }));
}

QList<int> TTimingSummary::MistimedRounds() const
{
    QList<int> rounds;
    // Frame counts mean nothing without presentation by vertical sync and a known frames-per-tick,
    // so no round is called mistimed then.
    if (!Presented() || FramesPerTick <= 0)
        return rounds;
    // A round is mistimed when it is off by at least half a tick. With 6 frames per tick, 3 or 9
    // frames qualifies (2·3 ≥ 6), while 4 or 8 does not (2·2 < 6).
    for (const TRoundFrames &row : Rounds) {
        // Frames 0: the end was not seen, which the disturbed rounds tell.
        if (row.Frames > 0 && 2 * std::abs(row.Frames - FramesPerTick) >= FramesPerTick)
            rounds.append(row.Round);
    }
    return rounds;
}

namespace {

// A stall of the user-interface thread this long held whatever was on the screen up that much longer; with frames
// timed as they were handed over, which stimulus it held up is not known.
bool stalledHalfATick(const TTimingSummary &summary)
{
    // This applies only when frames were not presented by vertical sync and some round was
    // disturbed. The larger of the worst lateness and the slowest tick is compared with half a
    // tick.
    return !summary.Presented() && !summary.DisturbedRounds.isEmpty() &&
           std::max(summary.MaxLateMs, summary.SlowestTickMs) >= TTimingSummary::TickMs / 2;
}

QString roundList(const QList<int> &rounds, int storedRounds)
{
    // Out-of-range rounds are skipped. After 20 numbers one "…" is added, so 25 stored disturbed
    // rounds read "1, 2, …, 20, …".
    QStringList numbers;
    for (int round : rounds) {
        if (round < 1 || round > storedRounds)
            continue;
        if (numbers.size() == 20) {
            numbers << u"…"_s;
            break;
        }
        numbers << QString::number(round);
    }
    return numbers.join(u", "_s);
}

} // namespace

TTimingVerdict TTimingSummary::VerdictFor(int disturbedRounds, int storedRounds, bool mistimed)
{
    // Mistiming overrides the share of disturbed rounds: a single mistimed round already gives
    // Check.
    if (mistimed)
        return TTimingVerdict::Check;
    if (disturbedRounds <= 0)
        return TTimingVerdict::Good;
    // The comparison is strictly greater, so a share exactly at CheckShare stays SomeRounds.
    return disturbedRounds > CheckShare * storedRounds ? TTimingVerdict::Check : TTimingVerdict::SomeRounds;
}

TTimingVerdict TTimingSummary::Verdict(int storedRounds) const
{
    const QList<int> mistimed = MistimedRounds();
    // Mistimed rounds beyond those stored are ignored. A stall or any skipped tick forces Check
    // whatever the rounds show.
    const bool mistimedStored = std::any_of(mistimed.begin(), mistimed.end(),
                                            [storedRounds](int round) { return round <= storedRounds; });
    return VerdictFor(DisturbedCount(storedRounds), storedRounds,
                      mistimedStored || stalledHalfATick(*this) || SkippedTicks > 0);
}

QString TTimingSummary::VerdictLineFor(TTimingVerdict verdict, int disturbedRounds, int storedRounds)
{
    switch (verdict) {
    case TTimingVerdict::Good:
        return u"タイミング: 良好"_s;
    case TTimingVerdict::SomeRounds:
        return u"タイミング: 一部の試行に乱れ（%1/%2 試行）"_s.arg(disturbedRounds).arg(storedRounds);
    case TTimingVerdict::Check:
        // Check breaks out of the switch, so it and any value outside the enum share the closing
        // line.
        break;
    }
    return u"タイミング: 要確認"_s;
}

QString TTimingSummary::VerdictLine(int storedRounds) const
{
    return VerdictLineFor(Verdict(storedRounds), DisturbedCount(storedRounds), storedRounds);
}

QString TTimingSummary::VerdictAndPresentation(int storedRounds) const
{
    const QString presentation = PresentationText();
    // The "・" separator is added only when there is a presentation text, so no dangling separator
    // appears.
    return VerdictLine(storedRounds) + (presentation.isEmpty() ? QString() : u'・' + presentation);
}

QString TTimingSummary::VerdictExplanation(int storedRounds) const
{
    const int disturbed = DisturbedCount(storedRounds);
    // One decimal, so 3 of 40 gives "7.5". With no stored rounds "0" is used instead of dividing
    // by zero.
    const QString share = storedRounds > 0 ? QString::number(100.0 * disturbed / storedRounds, 'f', 1) : u"0"_s;
    QStringList lines;
    switch (Verdict(storedRounds)) {
    case TTimingVerdict::Good:
        lines << u"すべての試行で、刺激は予定どおりの時刻に、予定どおりの長さで表示されました。"_s
              << u"反応時間とエラーの数は、そのまま使えます。"_s;
        break;
    case TTimingVerdict::SomeRounds:
        lines << u"%1 試行のうち %2 試行（%3%）で、刺激の表示がわずかに遅れたか、表示の長さが予定と少し違いました"
                 u"（試行 %4）。"_s.arg(storedRounds)
                     .arg(disturbed)
                     .arg(share, roundList(DisturbedRounds, storedRounds))
              << u"反応時間は刺激が実際に表示された時刻から測っているため、結果への影響はごくわずかです。"
                 u"結果はそのまま使えます。"_s;
        break;
    case TTimingVerdict::Check: {
        const QList<int> mistimed = MistimedRounds();
        // Each cause found gets its own line, in this order: mistimed rounds, stall, skipped
        // ticks, then a large disturbed share. The closing advice follows every one of them.
        if (!mistimed.isEmpty())
            lines << u"刺激が予定（%1 ms）より半分以上長く、または短く表示された試行があります（試行 %2）。"_s.arg(
                         TickMs, 0, 'f', 0)
                         .arg(roundList(mistimed, storedRounds));
        if (stalledHalfATick(*this))
            lines << u"検査中にコンピュータの処理が %1 ms 止まったことがあり、そのとき表示されていた刺激が予定より"
                     u"長く表示されたおそれがあります。"_s.arg(std::max(MaxLateMs, SlowestTickMs), 0, 'f', 0);
        if (SkippedTicks > 0)
            lines << u"以前の版で記録された検査で、刺激の一部が予定どおりに表示されなかった記録があります。"_s;
        // This is the same test as VerdictFor, so this line appears exactly when the share alone
        // would give Check.
        if (disturbed > CheckShare * storedRounds)
            lines << u"%1 試行のうち %2 試行（%3%）で、刺激の表示が乱れました。検査中、コンピュータがほかの処理で"
                     u"忙しかった可能性があります。"_s.arg(storedRounds)
                         .arg(disturbed)
                         .arg(share);
        lines << u"エラーの数や反応時間が、通常の条件で行った検査と比べられないおそれがあります。結果を使う前に"
                 u"確かめ、必要なら再検査をしてください。"_s;
        break;
    }
    }
    if (const QString presentation = PresentationText(); !presentation.isEmpty())
        lines << u"表示の方式: %1"_s.arg(presentation);
    return lines.join(u'\n');
}

QString TTimingSummary::Details() const
{
    QStringList lines;
    if (Presented())
        lines << u"表示: 垂直同期（%1 Hz、1 ティック %2 フレーム、遅れたフレーム %3）"_s.arg(RefreshHz, 0, 'f', 2)
                     .arg(FramesPerTick)
                     .arg(MissedFrames);
    else if (Method == FlushMethod)
        lines << u"表示: 同期なし（描画を渡した時刻で計時）"_s;
    // Unlike the verdict texts, this lists every disturbed round unfiltered and unshortened, as
    // the raw figures behind the verdict.
    lines << u"ティックの遅れ: 中央値 %1 ms・p99 %2 ms・最大 %3 ms（%4 ティック）"_s
                 .arg(QString::number(MedianLateMs, 'f', 2), QString::number(P99LateMs, 'f', 2),
                      QString::number(MaxLateMs, 'f', 2))
                 .arg(Ticks);
    if (SkippedTicks > 0)
        lines << u"欠落したティック: %1"_s.arg(SkippedTicks);
    lines << u"予定のずれ: %1 ms"_s.arg(figure(SlippedMs));
    if (!DisturbedRounds.isEmpty()) {
        QStringList rounds;
        for (int round : DisturbedRounds)
            rounds << QString::number(round);
        lines << u"乱れた試行: %1"_s.arg(rounds.join(u", "_s));
    }
    lines << u"押下の時刻: ウィンドウシステムの時刻 %1 / %2 回（最大の差 %3 ms）"_s.arg(EventTimedPresses)
                 .arg(Presses)
                 .arg(MaxEventGapMs);
    if (!UiPriority.isEmpty() || !TickPriority.isEmpty())
        lines << u"画面のスレッド: %1"_s.arg(UiPriority) << u"ティックのスレッド: %1"_s.arg(TickPriority);
    if (!BudgetDrops.isEmpty())
        lines << u"実時間の持ち時間を超えて通常の優先度に戻ったスレッド: %1"_s.arg(BudgetDrops.join(u", "_s));
    return lines.join(u'\n');
}

QByteArray TTimingSummary::Encode() const
{
    // Ten counted figures are always written, enough for Decode's minimum. disturbed_rounds is
    // written even when empty. Optional keys appear only when set, and the presentation keys only
    // when presented.
    QString text;
    text += u"ticks=%1\n"_s.arg(Ticks);
    text += u"median_late_ms=%1\n"_s.arg(MedianLateMs, 0, 'f', 3);
    text += u"p99_late_ms=%1\n"_s.arg(P99LateMs, 0, 'f', 3);
    text += u"max_late_ms=%1\n"_s.arg(MaxLateMs, 0, 'f', 3);
    if (SkippedTicks > 0)
        text += u"skipped_ticks=%1\n"_s.arg(SkippedTicks);
    text += u"slipped_ms=%1\n"_s.arg(SlippedMs, 0, 'f', 3);
    text += u"slowest_tick_ms=%1\n"_s.arg(SlowestTickMs, 0, 'f', 3);
    text += u"presses=%1\n"_s.arg(Presses);
    text += u"slowest_press_ms=%1\n"_s.arg(SlowestPressMs, 0, 'f', 3);
    text += u"event_timed_presses=%1\n"_s.arg(EventTimedPresses);
    text += u"max_event_gap_ms=%1\n"_s.arg(MaxEventGapMs);
    QStringList rounds;
    for (int round : DisturbedRounds)
        rounds.append(QString::number(round));
    text += u"disturbed_rounds=%1\n"_s.arg(rounds.join(u','));
    if (!UiPriority.isEmpty())
        text += u"ui_priority=%1\n"_s.arg(UiPriority);
    if (!TickPriority.isEmpty())
        text += u"tick_priority=%1\n"_s.arg(TickPriority);
    if (!Method.isEmpty())
        text += u"method=%1\n"_s.arg(Method);
    if (Presented()) {
        text += u"refresh_hz=%1\n"_s.arg(RefreshHz, 0, 'f', 3);
        text += u"frames_per_tick=%1\n"_s.arg(FramesPerTick);
    }
    if (MissedFrames > 0)
        text += u"missed_frames=%1\n"_s.arg(MissedFrames);
    if (!BudgetDrops.isEmpty())
        text += u"budget_drops=%1\n"_s.arg(BudgetDrops.join(u','));
    QByteArray bytes = text.toUtf8();
    // The table must come after every key line, because Decode reads each line after the heading
    // as part of the table.
    if (!Rounds.isEmpty()) {
        bytes += RoundsHeading.toByteArray() + '\n' + RoundsColumns.toByteArray() + '\n';
        for (const TRoundFrames &row : Rounds)
            bytes += roundLine(row);
    }
    return bytes;
}

std::optional<TTimingSummary> TTimingSummary::Decode(const QByteArray &content)
{
    TTimingSummary summary;
    int found = 0;
    // Before the heading, lines are key=value and lines without "=" are ignored. After it, blank
    // lines are skipped, the columns line must come first, and every later line is a row.
    bool inRounds = false;
    bool columnsSeen = false;
    for (const QByteArray &line : content.split('\n')) {
        if (line.trimmed() == RoundsHeading) {
            inRounds = true;
            continue;
        }
        if (inRounds) {
            if (line.trimmed().isEmpty())
                continue;
            if (!columnsSeen) {
                // Columns of another order or number are another version's table.
                if (line.trimmed() != RoundsColumns)
                    return std::nullopt;
                columnsSeen = true;
                continue;
            }
            const std::optional<TRoundFrames> row = parseRoundLine(line);
            // Rounds must strictly increase: rows 1, 2, 2 reject the whole summary rather than
            // keep a doubtful table.
            if (!row || (!summary.Rounds.isEmpty() && row->Round <= summary.Rounds.last().Round))
                return std::nullopt;
            summary.Rounds.append(*row);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        bool ok = false;
        // Only these numeric keys reach the count below. A line counts each time it parses, so a
        // repeated key counts again, and the later value wins.
        if (key == "ticks")
            summary.Ticks = value.toInt(&ok);
        else if (key == "median_late_ms")
            summary.MedianLateMs = value.toDouble(&ok);
        else if (key == "p99_late_ms")
            summary.P99LateMs = value.toDouble(&ok);
        else if (key == "max_late_ms")
            summary.MaxLateMs = value.toDouble(&ok);
        else if (key == "skipped_ticks")
            summary.SkippedTicks = value.toLongLong(&ok);
        else if (key == "slipped_ms")
            summary.SlippedMs = value.toDouble(&ok);
        else if (key == "event_timed_presses")
            summary.EventTimedPresses = value.toInt(&ok);
        else if (key == "max_event_gap_ms")
            summary.MaxEventGapMs = value.toInt(&ok);
        else if (key == "disturbed_rounds") {
            // Empty fields are skipped, so "disturbed_rounds=" gives an empty list. A non-number
            // rejects the summary. This key is not counted.
            for (const QByteArray &round : value.split(',')) {
                if (round.isEmpty())
                    continue;
                summary.DisturbedRounds.append(round.toInt(&ok));
                if (!ok)
                    return std::nullopt;
            }
            continue;
        } else if (key == "slowest_tick_ms")
            summary.SlowestTickMs = value.toDouble(&ok);
        else if (key == "presses")
            summary.Presses = value.toInt(&ok);
        else if (key == "slowest_press_ms")
            summary.SlowestPressMs = value.toDouble(&ok);
        else if (key == "ui_priority" || key == "tick_priority") {
            (key == "ui_priority" ? summary.UiPriority : summary.TickPriority) = QString::fromUtf8(value);
            continue; // a text, and not needed for the verdict
        } else if (key == "method") {
            summary.Method = QString::fromUtf8(value);
            continue;
        } else if (key == "budget_drops") {
            summary.BudgetDrops = QString::fromUtf8(value).split(u',', Qt::SkipEmptyParts);
            continue;
        } else if (key == "refresh_hz" || key == "frames_per_tick" || key == "missed_frames") {
            if (key == "refresh_hz")
                summary.RefreshHz = value.toDouble(&ok);
            else
                (key == "frames_per_tick" ? summary.FramesPerTick : summary.MissedFrames) = value.toInt(&ok);
            if (!ok)
                return std::nullopt;
            continue; // not among the figures every summary has
        } else
            continue; // a key of a later version
        if (!ok)
            return std::nullopt;
        ++found;
    }
    // The verdict needs the lateness figures at least, and the skipped ticks or the slip.
    if (found < 8)
        return std::nullopt;
    return summary;
}

QString TimingFilePath(const QString &dataFolder, const QString &number)
{
    return TTestFile::DataFolderFile(dataFolder, number + u".timing"_s);
}

QString TimingFilePathBeside(const QString &testFilePath)
{
    const QFileInfo file(testFilePath);
    // completeBaseName drops only the last suffix, so "1001.txt" gives "1001.timing" in the same
    // folder.
    return TTestFile::DataFolderFile(file.path(), file.completeBaseName() + u".timing"_s);
}

void WriteTimingSummary(const QString &path, const TTimingSummary &summary)
{
    SaveFileSafely(path, summary.Encode()); // beside patient data: owner-only, never through a link
}

std::optional<TTimingSummary> ReadTimingSummary(const QString &path)
{
    QFile file;
    // A file that is missing or cannot be opened gives no summary, the same as one that does not
    // decode.
    try {
        OpenForReading(file, path);
    } catch (const EInOutError &) {
        return std::nullopt;
    }
    // A summary with its table of rounds is some tens of KiB; anything much larger is not one.
    return TTimingSummary::Decode(file.read(1024 * 1024));
}

} // namespace vigix
