#pragma once

#include <QLoggingCategory>

// The ports' diagnostic trace, off unless enabled (QT_LOGGING_RULES="telorin.ports.debug=true").
// Never log a password or a request body that might carry one.
Q_DECLARE_LOGGING_CATEGORY(lcPorts)
