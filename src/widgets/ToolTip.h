#pragma once

#include <QString>

namespace vigix {

// A tool tip of several sentences, one paragraph a line, which Qt then wraps to a readable width instead of drawing
// each line as wide as it is.
inline QString ToolTipParagraphs(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("</p><p>")) +
           QStringLiteral("</p>");
}

} // namespace vigix
