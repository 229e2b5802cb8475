#pragma once

#include "Wave.h"

#include <QString>
#include <QStringList>

namespace vigix {

// What the build does to a narration between Open JTalk and the program's wave folder, and the checks that fail
// the build. Used by vigix-narration (never installed) and its test.

// The words of Open JTalk's trace (-ot) that have no reading: a character or word the dictionary does not know is
// read as a pause, and the child would hear a gap where a word should be. Punctuation, brackets and spaces are
// silent by nature and pass.
QStringList WordsWithoutReading(const QString &trace);

// Integrated loudness in LUFS (ITU-R BS.1770-4: K-weighting, 400 ms blocks, absolute and relative gates), of the
// first channel; -70 or less for silence.
double IntegratedLoudness(const TWave &wave);
// The largest sample, in dB of full scale.
double PeakDb(const TWave &wave);
// Without the silence before the first and after the last sound (40 dB below the peak), keeping 10 ms before
// and 100 ms after it: a narration starts as its page does.
TWave TrimSilence(const TWave &wave);
// Every sample times 10^(db/20), rounded; a sample beyond full scale is an error of the caller (see PeakDb).
TWave WithGain(const TWave &wave, double db);

// The level every narration is brought to, and the headroom its loudest sample must keep.
inline constexpr double NarrationLoudness = -20.0;
inline constexpr double NarrationPeakCeilingDb = -1.0;

// One narration file against the time its page gives it, from its header.
struct TNarrationFit
{
    int Number = 0;
    double DurationMs = -1; // -1: not a wave file
    int LimitMs = -1;       // -1: no narration of that number
    bool Fits() const { return DurationMs >= 0 && LimitMs >= 0 && DurationMs <= LimitMs; }
};
// number from the file name "narr_N.wav"; 0 when it is not one.
TNarrationFit FitOfNarration(const QString &fileName, const QByteArray &bytes);

} // namespace vigix
