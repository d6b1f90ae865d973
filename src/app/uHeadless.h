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
#include "uServiceLog.h"
#include "uServiceNotify.h"

class QProcess;
class TMainForm;
class TMXFileRec;

// How a run without a window ends; --help and the README list them.
enum class THeadlessExit : int {
  Stopped = 0,            // SIGINT or SIGTERM: every row recorded, the ports closed
  BadCommandLine = 2,     // no project as the first argument, a bad -status-interval
  ProjectUnreadable = 3,  // missing, unreadable, or not a project
  // Loaded with problems, or it cannot run here: a file it would write lies in a missing or
  // read-only folder, a stored password cannot be opened. The log lists them; refused.
  ProjectDamaged = 4,
};

// Why the command line cannot start a run without a window (or a check); empty when it can.
QString HeadlessArgsError(const TCmdArgs& args);

// Dialogs that nobody can answer: messages go to the log, questions get the answer that
// changes no file (discard, cancel), and no file, colour or font is chosen.
void InstallHeadlessDialogs();

// Runs the project named on the command line without a window: loads it (a project that
// cannot be loaded or has problems ends the program with its status), connects, and logs what
// happens (uServiceLog): ports and their state with reasons, reconnects, losses, the
// recorders; with StatusInterval a summary every so many seconds, and one at SIGUSR1. Nothing
// is logged while nothing changes, and losses at most once a minute each, with what was lost
// since the last line.
//
// Files the project names relatively are written in the data folder: --data-dir, else the
// service's STATE_DIRECTORY, else beside the project. The key for stored passwords comes from
// CREDENTIALS_DIRECTORY/secret.key when the service manager provides one.
//
// Under a service manager (NOTIFY_SOCKET) it says READY=1 once the project is loaded and
// every port started (connected or being retried), keeps STATUS= up to date, sends
// WATCHDOG=1 from the event loop at half the interval asked for, RELOADING=1 at SIGHUP and
// STOPPING=1 at SIGTERM.
//
// A run where no port could connect is tried again, every second for the first ten seconds,
// then every five, so a broker or board that comes back is used within seconds however long
// it was away; in a run that goes on with some ports, the ones that failed are tried again on
// their own, as often.
//
// SIGINT and SIGTERM stop it cleanly: disconnect (the recorders write every row they hold and
// close their files), then the event loop ends with status 0. SIGHUP loads the project file
// again: it is checked first by a second run of the program (--check), and one that fails the
// check leaves the running project as it is. SIGUSR1 logs the summary at once.
//
// With Check (no Headless), it only loads the project, logs the outcome and ends with its
// status.
//
// Recorders append to their files here instead of starting them afresh at the first connection,
// so a gateway restarted by its service manager, or reloaded, keeps what it recorded before;
// their numbering goes on where the file ends.
//
// Main thread. Made after FirstInit, before the event loop; starts once the loop runs (after
// SecondInit). The window is never shown. Owned by the form.
class THeadless : public QObject {
  Q_DECLARE_TR_FUNCTIONS(THeadless)

 public:
  THeadless(TMainForm& form, TCmdArgs args);
  ~THeadless() override;

 private:
  // A count that is logged at most once a minute: what came since the last line.
  struct TLossSeen {
    uint64_t Logged = 0;
    int64_t LoggedAt = -1;  // ms of the steady clock; -1: never
  };
  struct TPortSeen {
    bool Known = false;
    TLinkState State = TLinkState::Closed;
    bool Connected = false;
    QString Reason;
    uint64_t Reconnects = 0;
    TLossSeen ReceiveLosses;
    TLossSeen SendLosses;
    TLossSeen Rejected;  // malformed or out of range: commands the channel table cannot take
  };
  struct TRecorderSeen {
    QPointer<TMXFileRec> Rec;
    bool Recording = false;
    bool Failed = false;
    QString Message;
    TLossSeen Lost;
  };

  void start();
  void useServiceFolders();
  // 0, or how the program must end.
  int open();
  // Why the loaded project cannot run here; empty when it can.
  QStringList runProblems() const;
  void connectAll();
  void retryConnect();
  void retryLater();
  bool missingPorts() const;
  // With `final`, losses not yet logged are logged now.
  void poll(bool final = false);
  // A loss line when the count grew and the last one is a minute old (or `final`).
  bool lossDue(TLossSeen& seen, uint64_t count, bool final, uint64_t& delta) const;
  void summary();
  void notifyStatus();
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
  int m_retries = 0;               // since the last time a port connected
  std::vector<TPortSeen> m_ports;  // by place in the port list
  std::vector<TRecorderSeen> m_recorders;
  QPointer<QProcess> m_check;
  bool m_stopping = false;
  TServiceNotify m_notify;
  QTimer m_watchdog;
  QString m_status;  // the last STATUS= sent
};
