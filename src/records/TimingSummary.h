#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vigix {

// What the timing of a test means for its scores: good; some rounds disturbed, which the scores hardly feel; or
// enough, or badly enough, that the scores need a check before they are used.
enum class TTimingVerdict { Good, SomeRounds, Check };

// One round of a test presented at vertical blanks, as the display showed it.
struct TRoundFrames
{
    int Round = 0;
    std::uint64_t OnsetUst = 0;      // the blank its stimulus appeared on: µs on the monotonic clock; 0 when not told
    std::uint64_t OnsetMsc = 0;      // that blank's frame counter
    int Frames = 0;                  // frames the circle or cross was up (0: its end was not seen)
    bool Missed = false;             // the onset came on a later frame than asked
    QList<std::uint32_t> PressTimes; // the presses recorded into the round: the window system's ms stamps
    // Element by element: Qt 6.4 compares two empty lists with memcmp, which a list without storage gives a null
    // pointer.
    bool operator==(const TRoundFrames &other) const
    {
        return Round == other.Round && OnsetUst == other.OnsetUst && OnsetMsc == other.OnsetMsc &&
               Frames == other.Frames && Missed == other.Missed &&
               std::equal(PressTimes.begin(), PressTimes.end(), other.PressTimes.begin(), other.PressTimes.end());
    }
};

// How well the machine kept time during one test: how late each tick was handled against its deadline, how far
// the schedule slipped behind late frames, which rounds were disturbed, how long the user-interface thread took
// over a tick and over a press, and how many presses carried the window system's own time. A test presented at
// the display's vertical blanks adds the refresh rate, the frames a tick lasted and each round's frames.
struct TTimingSummary
{
    // Above this p99 lateness, with any round disturbed, or with any tick skipped (older summaries), the test's
    // timing counts as disturbed.
    static constexpr double DisturbedP99Ms = 2.0;

    int Ticks = 0;
    double MedianLateMs = 0;
    double P99LateMs = 0;
    double MaxLateMs = 0;
    std::int64_t SkippedTicks = 0; // summaries of earlier versions, whose schedule skipped ticks after a stall
    double SlippedMs = 0;          // how far the schedule slipped behind late frames, in all
    double SlowestTickMs = 0;      // handling of one tick on the user-interface thread
    int Presses = 0;
    double SlowestPressMs = 0; // handling of one press
    int EventTimedPresses = 0; // presses timed by the window system's own time of the press
    int MaxEventGapMs = 0;     // the longest such press took from being made to being handled
    // Rounds whose onset came more than 5 ms late, whose stimulus stayed up too short or too long, or in which
    // the schedule slipped; ascending.
    QList<int> DisturbedRounds;
    // The priority the user-interface thread and the tick thread obtained ("realtime 10 (direct)", "nice -11
    // (RealtimeKit)", "normal"); empty in a summary written before they were recorded.
    QString UiPriority;
    QString TickPriority;
    // How frames reached the screen: "present" (each at a vertical blank, the onset timed by the display) or
    // "flush" (timed when handed to the window system); empty in a summary written before it was recorded.
    QString Method;
    double RefreshHz = 0;  // measured from the display's blanks (present only)
    int FramesPerTick = 0; // present only
    int MissedFrames = 0;  // frames the display showed later than asked
    // The program's threads that overran their real-time budget during the test and ran on at normal priority
    // ("ui", "tick", "x11", "other").
    QStringList BudgetDrops;
    QList<TRoundFrames> Rounds; // present only, in round order

    static constexpr QStringView PresentMethod = u"present";
    static constexpr QStringView FlushMethod = u"flush";
    bool Presented() const { return Method == PresentMethod; }
    // Whether anything at all was disturbed (vigix-score's "disturbed"). Presented at vertical blanks, the rounds'
    // frames are the measure: a tick handled late within its frame changes nothing the child sees.
    bool Disturbed() const
    {
        if (Presented())
            return !DisturbedRounds.isEmpty();
        return P99LateMs > DisturbedP99Ms || SkippedTicks > 0 || !DisturbedRounds.isEmpty();
    }
    // "垂直同期 60.0 Hz" or "同期なし"; empty when the summary does not say.
    QString PresentationText() const;

    // The verdict, for a test of storedRounds rounds. Needs a check when more than CheckShare of them were
    // disturbed, or when a stimulus was shown, or may have been shown, half a tick or more too long or too short
    // (MistimedRounds, a stall of the user-interface thread that long, or ticks skipped by an earlier version).
    static constexpr double CheckShare = 0.05;
    static constexpr double TickMs = 100;
    TTimingVerdict Verdict(int storedRounds) const;
    // The same from the counts alone, as while a test runs.
    static TTimingVerdict VerdictFor(int disturbedRounds, int storedRounds, bool mistimed);
    // The disturbed rounds among the first storedRounds.
    int DisturbedCount(int storedRounds) const;
    // Presented rounds whose circle or cross stayed up half a tick or more too long or too short.
    QList<int> MistimedRounds() const;
    // "タイミング: 良好", "タイミング: 一部の試行に乱れ（n/500 試行）" or "タイミング: 要確認".
    QString VerdictLine(int storedRounds) const;
    // The verdict and how the test was presented: "タイミング: 良好・垂直同期 60.0 Hz" (the report's line).
    QString VerdictAndPresentation(int storedRounds) const;
    static QString VerdictLineFor(TTimingVerdict verdict, int disturbedRounds, int storedRounds);
    // What happened and what it means for the scores, in the clinician's words, with how the test was presented.
    QString VerdictExplanation(int storedRounds) const;
    // Every figure, one per line: the details view.
    QString Details() const;

    // The side file's content: "key=value" lines in UTF-8, then a "[rounds]" table, one line a round (no "=" in
    // it, so that earlier versions read the file and skip the table).
    QByteArray Encode() const;
    // Empty for content that is not a timing summary.
    static std::optional<TTimingSummary> Decode(const QByteArray &content);
    bool operator==(const TTimingSummary &) const = default;
};

// The side file beside a test: data folder + number + ".timing" (never "*.txt" nor "*.del").
QString TimingFilePath(const QString &dataFolder, const QString &number);
// The same beside a test file given by its path ("…/1001.txt" → "…/1001.timing").
QString TimingFilePathBeside(const QString &testFilePath);
// Writes the summary, replacing the file only once it is whole; owner-only. Raises EInOutError.
void WriteTimingSummary(const QString &path, const TTimingSummary &summary);
// The stored summary; empty when there is none (tests stored without one) or it cannot be read.
std::optional<TTimingSummary> ReadTimingSummary(const QString &path);

} // namespace vigix
