#pragma once

#include "TestFile.h"

#include <QColor>

namespace vigix {

// The colour of each kind of error wherever a chart draws it: the error-ratio pie, and the errors across a
// child's tests. Omissions blue, commissions red, multiple responses yellow, anticipations green.
inline QColor ErrorColour(TResultKind kind)
{
    switch (kind) {
    case E_OMI:
        return QColor(0, 0, 255);
    case E_COM:
        return QColor(255, 0, 0);
    case E_MUL:
        return QColor(255, 255, 0);
    case E_INV:
        return QColor(0, 128, 0);
    default:
        return QColor(Qt::gray);
    }
}

} // namespace vigix
