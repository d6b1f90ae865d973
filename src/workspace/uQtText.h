#pragma once

#include <QString>

#include <string>

// The lower layers keep texts as UTF-8 std::string; the widgets show QString.
inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
