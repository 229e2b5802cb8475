#pragma once

#include <QString>

namespace vigix {

// The monitor the examiner chose for the child's full-screen window (vigix.ini, [Display] ChildScreen): the name the
// window system gives it, or empty when none was chosen (the primary monitor). Raises EInOutError when the settings
// file is there but cannot be read.
QString ChosenChildScreen(const QString &settingsPath);
// Keeps the choice, and every other key of the settings file; an empty name forgets it. Raises EInOutError when the
// settings file cannot be read or written; the old file is left as it was then.
void StoreChosenChildScreen(const QString &settingsPath, const QString &screenName);

// The address of the home page (vigix.ini, [Help] HomePage), which "VIGIX ホームページ" opens and the report prints:
// set by whoever installs the program for a clinic. Empty when none is set, or it is no http(s) address. Raises
// EInOutError when the settings file is there but cannot be read.
QString HomePageAddress(const QString &settingsPath);

} // namespace vigix
