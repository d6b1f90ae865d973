#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Copy and paste of instruments through the system clipboard. The clipboard holds only a
// 4-byte reference that names a live instrument of this process; the paste side looks the
// reference up among the live instruments before it uses it, so a stale entry or one from
// another running instance never reaches an instrument. Main thread only.
class TCopyPaste {
 public:
  // The private clipboard format.
  static const QString Format;

  TCopyPaste() = default;

  // Replaces whatever the clipboard holds (text included) with the reference.
  void Copy(uint32_t ref);
  // The reference on the clipboard; ok := false when there is none (other content, or fewer
  // than 4 bytes of the private format).
  uint32_t Paste(bool& ok);

 private:
  QByteArray ElementStream;
};
