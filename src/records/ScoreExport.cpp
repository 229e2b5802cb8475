/*
 * Turns a scored test into named fields that each carry a CSV text and a JSON text, and writes
 * them as CSV records, JSON objects or a terminal table. ScoreFields fixes the export's field list
 * and order. ScoreFieldNames builds the header by running it on an empty test, so names and values
 * come from the same code. HitRTFields and TimingFields add JSON-only members whose CSV text is
 * empty. CsvRecord, JsonString and JsonObject do the quoting, and ResultsTableText pads cells by
 * terminal width.
 */
#include "ScoreExport.h"

#include "Measures.h"
#include "TimingSummary.h"

#include "Scoring.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// Pairs a condition with the letter that prefixes its export field names and the heading it has in
// the table.
struct ConditionColumn
{
    TCondition condition;
    const char16_t *letter;
    const char16_t *heading;
};

// Export order T, N, A, V; the table shows N, A, V and then the total.
constexpr ConditionColumn ExportOrder[] = {
    {condT, u"T", u"総計"}, {condN, u"N", u"ノイズなし"}, {condA, u"A", u"聴覚ノイズ"}, {condV, u"V", u"視覚ノイズ"}};
constexpr ConditionColumn TableOrder[] = {
    {condN, u"N", u"ノイズなし"}, {condA, u"A", u"聴覚ノイズ"}, {condV, u"V", u"視覚ノイズ"}, {condT, u"T", u"総計"}};

// Pairs a result kind with the name it has in export field names.
struct KindColumn
{
    TResultKind kind;
    const char16_t *name;
};
constexpr KindColumn ExportedKinds[] = {{Total, u"Total"}, {Hit, u"Hit"},     {CorrectReject, u"CorrectReject"},
                                        {E_COM, u"E_COM"}, {E_OMI, u"E_OMI"}, {E_MUL, u"E_MUL"},
                                        {E_INV, u"E_INV"}};

QString jsonNumber(double value)
{
    // JSON has no NaN nor infinity (a damaged side file may hold them).
    if (!std::isfinite(value))
        return u"null"_s;
    // Gives the shortest text that reads back as the same double, e.g. 0.1 becomes "0.1" rather
    // than seventeen digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// -1 marks a missing mean or deviation: empty in CSV, null in JSON.
ScoreField rtField(const QString &name, double value)
{
    if (value == -1)
        return {name, QString(), u"null"_s};
    // CSV keeps two decimals, e.g. 412.3456 becomes "412.35", while JSON keeps the full value.
    return {name, QString::number(value, 'f', 2), jsonNumber(value)};
}

// A measure: four decimals in CSV, full precision in JSON; empty and null when missing.
ScoreField measureField(const QString &name, const std::optional<double> &value)
{
    // A NaN or infinite measure counts as missing too, so the CSV never holds "nan" or "inf".
    if (!value || !std::isfinite(*value))
        return {name, QString(), u"null"_s};
    return {name, QString::number(*value, 'f', 4), jsonNumber(*value)};
}

ScoreField textField(const QString &name, const QString &value)
{
    return {name, value, JsonString(value)};
}

ScoreField intField(const QString &name, int value)
{
    return {name, QString::number(value), QString::number(value)};
}

// Width of a text in a terminal: East Asian wide and full-width characters take two columns.
int displayWidth(const QString &text)
{
    int width = 0;
    for (char32_t c : text.toUcs4()) {
        const bool halfWidthKana = c >= 0xFF61 && c <= 0xFF9F;
        // Counts Hangul, CJK and kana blocks, full-width forms and planes 2 and 3 as wide; U+25A0
        // is also counted as two. For example "試行" measures 4 and "SD" measures 2.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD) || c == 0x25A0;
        width += (wide && !halfWidthKana) ? 2 : 1;
    }
    return width;
}

QString padRight(const QString &text, int width)
{
    // Text already wider than the width is kept whole with no padding, which pushes the following
    // cells right.
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

QString padLeft(const QString &text, int width)
{
    return QString(std::max(0, width - displayWidth(text)), u' ') + text;
}

} // namespace

QStringList ScoreFieldNames()
{
    // Running ScoreFields on an empty test gives the names without needing a real test.
    QStringList names;
    for (const ScoreField &field : ScoreFields(QString(), TTestFile()))
        names.append(field.name);
    return names;
}

QList<ScoreField> ScoreFields(const QString &file, const TTestFile &scored)
{
    const TTestInfo &info = scored.Info;
    const TCulcResult &result = scored.CulcResult;
    // Ten identifying fields come first: the file and the test's information fields, then the
    // round count.
    QList<ScoreField> fields{
        textField(u"file"_s, file),
        textField(u"Kensabangou"_s, info.Kensabangou),
        textField(u"Kensanichiji"_s, info.Kensanichiji),
        textField(u"Shimei1"_s, info.Shimei1),
        textField(u"Shimei2"_s, info.Shimei2),
        textField(u"Seinengappi1"_s, info.Seinengappi1),
        textField(u"Seinengappi2"_s, info.Seinengappi2),
        textField(u"Seinengappi3"_s, info.Seinengappi3),
        textField(u"Seibetsu"_s, info.Seibetsu),
        intField(u"RoundCount"_s, scored.RoundCount),
    };
    // Each condition adds seven counts plus MeanRT and SDRT, e.g. "T_Hit" or "N_MeanRT": 4 × 9 =
    // 36 fields.
    for (const ConditionColumn &column : ExportOrder) {
        const QString prefix = QString::fromUtf16(column.letter) + u'_';
        for (const KindColumn &kind : ExportedKinds)
            fields.append(intField(prefix + QString::fromUtf16(kind.name), result.Count[column.condition][kind.kind]));
        fields.append(rtField(prefix + u"MeanRT"_s, result.MeanRT[column.condition]));
        fields.append(rtField(prefix + u"SDRT"_s, result.SDRT[column.condition]));
    }
    // The signal-detection and time-on-task measures come after every column above, which keep their places.
    const std::array<TConditionMeasures, ConditionCount> measures = Measures(scored);
    for (const ConditionColumn &column : ExportOrder) {
        const QString prefix = QString::fromUtf16(column.letter) + u'_';
        const TConditionMeasures &m = measures[column.condition];
        fields.append(measureField(prefix + u"dprime"_s, m.DPrime));
        fields.append(measureField(prefix + u"beta"_s, m.Beta));
        // Each quarter adds three fields, e.g. "A_Q2_E_OMI", so a condition has 2 + 12 + 3 = 17
        // measure fields. In all ScoreFields gives 10 + 36 + 68 = 114 fields.
        for (int q = 0; q < 4; ++q) {
            const QString quarter = prefix + u"Q%1_"_s.arg(q + 1);
            fields.append(measureField(quarter + u"MeanRT"_s, m.QuarterMeanRT[q]));
            fields.append(intField(quarter + u"E_OMI"_s, m.QuarterOmissions[q]));
            fields.append(intField(quarter + u"E_COM"_s, m.QuarterCommissions[q]));
        }
        fields.append(measureField(prefix + u"RTSlope"_s, m.RTSlope));
        fields.append(measureField(prefix + u"COM_MeanRT"_s, m.CommissionMeanRT));
        fields.append(measureField(prefix + u"CV"_s, m.CV));
    }
    return fields;
}

// One JSON array per condition in export order, with that condition's hit reaction times in stored
// order, e.g. "T_HitRT": [312, 298.5]. A non-finite time becomes null inside the array.
QList<ScoreField> HitRTFields(const TTestFile &scored)
{
    QList<ScoreField> fields;
    for (const ConditionColumn &column : ExportOrder) {
        QStringList values;
        for (double x : scored.CulcResult.HitRT[column.condition])
            values.append(jsonNumber(x));
        fields.append({QString::fromUtf16(column.letter) + u"_HitRT"_s, QString(), u'[' + values.join(u", "_s) + u']'});
    }
    return fields;
}

// The summary is read from the side file beside the test file. With none, the list is empty and no
// "timing" member is written.
QList<ScoreField> TimingFields(const QString &testFilePath)
{
    const std::optional<TTimingSummary> timing = ReadTimingSummary(TimingFilePathBeside(testFilePath));
    if (!timing)
        return {};
    QStringList rounds;
    for (int round : timing->DisturbedRounds)
        rounds.append(QString::number(round));
    QStringList drops;
    for (const QString &thread : timing->BudgetDrops)
        drops.append(JsonString(thread));
    QStringList roundRows;
    for (const TRoundFrames &row : timing->Rounds) {
        QStringList presses;
        for (std::uint32_t press : row.PressTimes)
            presses.append(QString::number(press));
        // Each round becomes an object; an onset_ust of 0 is written as null rather than 0.
        roundRows.append(JsonObject({
            {u"round"_s, QString(), QString::number(row.Round)},
            {u"onset_ust"_s, QString(), row.OnsetUst ? QString::number(row.OnsetUst) : u"null"_s},
            {u"onset_msc"_s, QString(), QString::number(row.OnsetMsc)},
            {u"frames"_s, QString(), QString::number(row.Frames)},
            {u"missed"_s, QString(), row.Missed ? u"true"_s : u"false"_s},
            {u"presses"_s, QString(), u'[' + presses.join(u", "_s) + u']'},
        }));
    }
    // refresh_hz and frames_per_tick are null unless Presented() holds; missed_frames is always
    // written as a number.
    const QList<ScoreField> members{
        {u"ticks"_s, QString(), QString::number(timing->Ticks)},
        {u"median_late_ms"_s, QString(), jsonNumber(timing->MedianLateMs)},
        {u"p99_late_ms"_s, QString(), jsonNumber(timing->P99LateMs)},
        {u"max_late_ms"_s, QString(), jsonNumber(timing->MaxLateMs)},
        {u"skipped_ticks"_s, QString(), QString::number(timing->SkippedTicks)},
        {u"slipped_ms"_s, QString(), jsonNumber(timing->SlippedMs)},
        {u"slowest_tick_ms"_s, QString(), jsonNumber(timing->SlowestTickMs)},
        {u"presses"_s, QString(), QString::number(timing->Presses)},
        {u"slowest_press_ms"_s, QString(), jsonNumber(timing->SlowestPressMs)},
        {u"event_timed_presses"_s, QString(), QString::number(timing->EventTimedPresses)},
        {u"max_event_gap_ms"_s, QString(), QString::number(timing->MaxEventGapMs)},
        {u"disturbed_rounds"_s, QString(), u'[' + rounds.join(u", "_s) + u']'},
        {u"disturbed"_s, QString(), timing->Disturbed() ? u"true"_s : u"false"_s},
        // What the two threads obtained; null in a summary written before it was recorded.
        {u"ui_priority"_s, QString(), timing->UiPriority.isEmpty() ? u"null"_s : JsonString(timing->UiPriority)},
        {u"tick_priority"_s, QString(), timing->TickPriority.isEmpty() ? u"null"_s : JsonString(timing->TickPriority)},
        // How the frames reached the screen; null in a summary written before it was recorded.
        {u"method"_s, QString(), timing->Method.isEmpty() ? u"null"_s : JsonString(timing->Method)},
        {u"refresh_hz"_s, QString(), timing->Presented() ? jsonNumber(timing->RefreshHz) : u"null"_s},
        {u"frames_per_tick"_s, QString(), timing->Presented() ? QString::number(timing->FramesPerTick) : u"null"_s},
        {u"missed_frames"_s, QString(), QString::number(timing->MissedFrames)},
        {u"budget_drops"_s, QString(), u'[' + drops.join(u", "_s) + u']'},
        {u"rounds"_s, QString(), u'[' + roundRows.join(u", "_s) + u']'},
    };
    // One field whose JSON text is the whole nested object.
    return {{u"timing"_s, QString(), JsonObject(members)}};
}

// A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled:
// a"b,c becomes "a""b,c". The record ends in CRLF.
QString CsvRecord(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields) {
        const bool needsQuotes =
            field.contains(u',') || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n');
        if (needsQuotes)
            quoted.append(u'"' + QString(field).replace(u"\""_s, u"\"\""_s) + u'"');
        else
            quoted.append(field);
    }
    return quoted.join(u',') + u"\r\n"_s;
}

// Non-ASCII text passes through unescaped. Surrogate pairs are copied one unit at a time, so they
// stay intact.
QString JsonString(const QString &text)
{
    QString out = u"\""_s;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(static_cast<uint>(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// Names are escaped here, but each field's JSON text goes in as it is, so it must already be valid
// JSON.
QString JsonObject(const QList<ScoreField> &fields)
{
    QStringList members;
    members.reserve(fields.size());
    for (const ScoreField &field : fields)
        members.append(JsonString(field.name) + u": "_s + field.json);
    return u"{"_s + members.join(u", "_s) + u'}';
}

// A blank 14-column heading cell, then four 18-column right-aligned cells in the order N, A, V,
// total, with one line per measure.
QString ResultsTableText(const TTestFile &scored)
{
    constexpr int HeadWidth = 14;
    constexpr int CellWidth = 18;
    const TCulcResult &result = scored.CulcResult;

    QString text = padRight(QString(), HeadWidth);
    for (const ConditionColumn &column : TableOrder)
        text += padLeft(QString::fromUtf16(column.heading), CellWidth);
    text += u'\n';

    // Each row takes a heading and a function that gives the cell text for one condition.
    auto row = [&](const QString &heading, auto cell) {
        text += padRight(heading, HeadWidth);
        for (const ConditionColumn &column : TableOrder)
            text += padLeft(cell(column.condition), CellWidth);
        text += u'\n';
    };
    auto errorRow = [&](const QString &heading, TResultKind kind) {
        row(heading, [&](TCondition c) {
            const int count = result.Count[c][kind];
            // When FormatPercent gives empty text, the cell shows the count alone.
            const QString percent = FormatPercent(count, result.Count[c][Total]);
            return percent.isEmpty() ? QString::number(count) : QString::number(count) + u' ' + percent;
        });
    };

    row(u"試行"_s, [&](TCondition c) { return QString::number(result.Count[c][Total]); });
    errorRow(u"無反応エラー"_s, E_OMI);
    errorRow(u"誤反応エラー"_s, E_COM);
    errorRow(u"多発反応エラー"_s, E_MUL);
    errorRow(u"予期反応エラー"_s, E_INV);
    row(u"平均反応時間"_s, [&](TCondition c) { return FormatRT(result.MeanRT[c]); });
    row(u"反応時間 SD"_s, [&](TCondition c) { return FormatRT(result.SDRT[c]); });
    return text;
}

} // namespace vigix
