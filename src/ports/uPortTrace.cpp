/*
 * Defines the ports' log category; QtInfoMsg leaves debug messages disabled by default.
 */
#include "uPortTrace.h"

Q_LOGGING_CATEGORY(lcPorts, "telorin.ports", QtInfoMsg)
