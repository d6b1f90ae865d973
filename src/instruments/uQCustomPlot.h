#pragma once

// qcustomplot.h uses Qt's keyword macros and foreach, which this project switches off;
// include it only through this header.
#include <QObject>

#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef foreach
#undef emit
#undef slots
#undef signals
