#pragma once

class QCoreApplication;

namespace vigix {

// Qt's own texts (the buttons of a question, the file and print dialogs) in Japanese, whatever the system's
// locale: the whole program speaks Japanese. The few texts Qt 6.4's own translation lacks (the print dialog's
// double-sided printing and page range, the printer properties' "Advanced" tab, a folder's type in the file
// dialogs) come from a small translation of the program's own, loaded after Qt's. Returns false when Qt's
// translations are not installed; the dialogs are then in English.
bool InstallJapaneseQtTranslations(QCoreApplication &application);

} // namespace vigix
