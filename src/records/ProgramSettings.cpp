#include "ProgramSettings.h"

#include "SettingsFile.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

const QString ChildScreenKey = u"Display/ChildScreen"_s;
const QString HomePageKey = u"Help/HomePage"_s;

} // namespace

QString ChosenChildScreen(const QString &settingsPath)
{
    return TSettingsFile(settingsPath).Value(ChildScreenKey).toString();
}

void StoreChosenChildScreen(const QString &settingsPath, const QString &screenName)
{
    TSettingsFile settings(settingsPath);
    settings.SetValue(ChildScreenKey, screenName);
    settings.Save();
}

QString HomePageAddress(const QString &settingsPath)
{
    const QString address = TSettingsFile(settingsPath).Value(HomePageKey).toString().trimmed();
    const QUrl url(address, QUrl::StrictMode);
    // Only a web page: the entry opens it in the browser, and the report prints it for readers to type.
    if (!url.isValid() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s) || url.host().isEmpty())
        return QString();
    return address;
}

} // namespace vigix
