#pragma once

#include <QString>

class QByteArray;

#include <array>

namespace vigix {

class ISoundChannel;

// The eleven narrations: 1..6 for the explanation pages, 8..12 for the practice's verdicts (passed, too many presses
// on a cross, too many misses, pressed more than once, too slow).
inline constexpr std::array<int, 11> NarrationNumbers{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

// "narr_N.wav".
QString NarrationFileName(int number);

// Where a narration is looked for, in this order, each folder ending in the separator; an empty one is skipped.
struct TNarrationFolders
{
    QString User;    // the examiner's own recordings
    QString Program; // the program's: wave/ beside it in the build, share/vigix/wave/ when installed
};

// Whose narration the child hears: the examiner's recording, else the program's; None when there is neither.
enum class TNarrationSource { None, User, Program };
TNarrationSource NarrationSource(const TNarrationFolders &folders, int number);
// Plays the examiner's recording of the narration, else the program's; one that cannot be played (damaged, removed
// meanwhile) gives way to the next. False, and the sound playing goes on, when none plays: silence.
bool PlayNarration(ISoundChannel &sound, const TNarrationFolders &folders, int number);

// The examiner's own recordings: the application's data location + "/wave/" (~/.local/share/VIGIX/wave/).
QString UserNarrationFolder();

// A narration must end this long before its deadline: room for the start's own delay and a breath before the
// flash or the prompt.
inline constexpr int NarrationMarginMs = 300;
// The longest narration `number` may be to end in time on its page or after its practice; -1 for no narration.
int NarrationLimitMs(int number);

} // namespace vigix
