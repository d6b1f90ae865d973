#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

#include "uCmdArgs.h"
#include "uLinkStats.h"

class QProcess;
class TMainForm;
class TMXFileRec;

// How a run without a window ends; --help and the README list them.
enum class THeadlessExit : int {
  Stopped = 0,            // SIGINT or SIGTERM: every row recorded, the ports closed
  BadCommandLine = 2,     // no project as the first argument, a bad -status-interval
  ProjectUnreadable = 3,  // missing, unreadable, or not a project
  ProjectDamaged = 4,     // loaded with problems (the log lists them): refused
};

// One line of the headless log on standard error: the local time with milliseconds, a blank,
// the text. Text of several lines gives one log line each. Any thread.
void HeadlessLog(const QString& text);

// Why the command line cannot start a run without a window (or a check); empty when it can.
QString HeadlessArgsError(const TCmdArgs& args);

// Dialogs that nobody can answer: messages go to the log, questions get the answer that
// changes no file (discard, cancel), and no file, colour or font is chosen.
void InstallHeadlessDialogs();

// Runs the project named on the command line without a window: loads it (a project that
// cannot be loaded or has problems ends the program with its status), connects, and logs what
// happens: ports and their state with reasons, reconnects, losses, the recorders; with
// StatusInterval a summary every so many seconds. Nothing is logged while nothing changes.
// A run where no port could connect is tried again (after 1 s, doubling up to 30 s); in a run
// that goes on with some ports, the ones that failed are tried again on their own, as often.
//
// SIGINT and SIGTERM stop it cleanly: disconnect (the recorders write every row they hold and
// close their files), then the event loop ends with status 0. SIGHUP loads the project file
// again: it is checked first by a second run of the program (--check), and one that fails the
// check leaves the running project as it is.
//
// With Check (no Headless), it only loads the project, logs the outcome and ends with its
// status.
//
// Recorders append to their files here instead of starting them afresh at the first connection,
// so a gateway restarted by its service manager, or reloaded, keeps what it recorded before.
//
// Main thread. Made after FirstInit, before the event loop; starts once the loop runs (after
// SecondInit). The window is never shown. Owned by the form.
class THeadless : public QObject {
  Q_DECLARE_TR_FUNCTIONS(THeadless)

 public:
  THeadless(TMainForm& form, TCmdArgs args);
  ~THeadless() override;

 private:
  struct TPortSeen {
    bool Known = false;
    TLinkState State = TLinkState::Closed;
    bool Connected = false;
    QString Reason;
    uint64_t Reconnects = 0;
    uint64_t ReceiveLosses = 0;
    uint64_t SendLosses = 0;
  };
  struct TRecorderSeen {
    QPointer<TMXFileRec> Rec;
    bool Recording = false;
    QString Problem;
    uint64_t Lost = 0;
  };

  void start();
  // 0, or how the program must end.
  int open();
  void connectAll();
  void retryConnect();
  void retryLater();
  bool missingPorts() const;
  void poll();
  void summary();
  void onSignal(int signal);
  void stop();
  void reload();
  void reloadChecked(int status, const QString& output);
  void disconnectAll();
  void appendRecorders();
  QString portName(size_t index) const;
  QString recorderName(const TMXFileRec& rec) const;

  TMainForm& m_form;
  TCmdArgs m_args;
  QTimer m_poll;
  QTimer m_summary;
  QTimer m_retry;
  int m_retrySeconds = 1;
  std::vector<TPortSeen> m_ports;  // by place in the port list
  std::vector<TRecorderSeen> m_recorders;
  QPointer<QProcess> m_check;
  bool m_stopping = false;
};
