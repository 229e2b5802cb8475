/*
 * Finds, plays and limits the narrations. Each number maps to one file name, which is looked for
 * first in the examiner's folder and then in the program's. Its allowed length is the script's
 * deadline less a fixed margin.
 */
#include "Narration.h"

#include "AdministrationInterfaces.h"
#include "ExplanationScript.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace vigix {

QString NarrationFileName(int number)
{
    return u"narr_%1.wav"_s.arg(number);
}

TNarrationSource NarrationSource(const TNarrationFolders &folders, int number)
{
    const auto has = [number](const QString &folder) {
        // An empty folder is skipped, not joined, because the bare file name would be a relative
        // path and would match a file in the working directory.
        return !folder.isEmpty() && QFileInfo(folder + NarrationFileName(number)).isFile();
    };
    return has(folders.User)      ? TNarrationSource::User
           : has(folders.Program) ? TNarrationSource::Program
                                  : TNarrationSource::None;
}

bool PlayNarration(ISoundChannel &sound, const TNarrationFolders &folders, int number)
{
    for (const QString &folder : {folders.User, folders.Program}) {
        if (!folder.isEmpty() && sound.PlayFile(folder + NarrationFileName(number)))
            return true;
    }
    return false;
}

QString UserNarrationFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/wave/"_s;
}

int NarrationLimitMs(int number)
{
    const int deadline = script::NarrationDeadlineMs(number);
    // A deadline of 5000 ms gives 4700 ms. Any negative deadline gives -1.
    return deadline < 0 ? -1 : deadline - NarrationMarginMs;
}

} // namespace vigix
