#include "uInternalError.h"

#include <QString>

Q_LOGGING_CATEGORY(lcInternal, "telorin.internal", QtInfoMsg)

void LogInternalError(const char* file, int line, std::string_view what) {
  std::string_view name(file ? file : "");
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  const QString text = QStringLiteral("Internal Error: %1 (%2:%3)")
                           .arg(QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size())),
                                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                           .arg(line);
  qCCritical(lcInternal, "%s", qUtf8Printable(text));
}
