#pragma once

#include <QObject>
#include <QString>

class QTimer;
class TMainForm;

// Debugging aid for the end-to-end tests, off unless TELORIN_DEBUG_DUMP names a file: every
// second the state of the window (mode, status, dialog, the views' own lines, the texts of the
// current sheet's instruments, the longest main-thread stall, the local ports of the UDP ports)
// is written there whole, and the commands of "<dump>.cmd" are run. Main thread only.
class TDebugDump : public QObject {
 public:
  TDebugDump(TMainForm& form, const QString& file);

 private:
  void everySecond();
  void runDumpCommands();
  void runDumpCommand(const QString& line);
  void writeDump();

  TMainForm& m_form;
  QString m_file;
  QTimer* m_timer;
  QTimer* m_probe;
  bool m_showTerminal;
  std::string m_send;
  qint64 m_probeLast = 0;
  qint64 m_probeMaxGap = 0;  // since the last dump
  qint64 m_probeRunMax = 0;  // while connected
  int m_probeRunSeconds = 0;
};
