#pragma once

#include <QLoggingCategory>

#include <string_view>

// Internal errors: a state the program itself should never reach (a broken catalogue, a
// description that does not fit its page, a table too small). There is one way to report
// one: TELORIN_INTERNAL_ERROR logs "Internal Error: <what> (<file>:<line>)" under
// telorin.internal, which the program's log shows whatever its level, and then runs the
// recovery it is given, so that the user keeps working (and keeps the data) instead of
// losing the program to an abort.
Q_DECLARE_LOGGING_CATEGORY(lcInternal)

// Any thread. `file` as __FILE__ gives it; the log names only its last part.
void LogInternalError(const char* file, int line, std::string_view what);

// `what`: a text for std::string_view (a literal, a std::string); the rest: the recovery, a
// statement that runs after the log line in the caller's scope (return, continue, break, an
// assignment ...). A block, not a do-while, so that continue and break reach the caller's loop;
// the static_assert takes the semicolon, so an else after it does not compile (brace the if).
#define TELORIN_INTERNAL_ERROR(what, ...)         \
  {                                               \
    LogInternalError(__FILE__, __LINE__, (what)); \
    __VA_ARGS__;                                  \
  }                                               \
  static_assert(true)
