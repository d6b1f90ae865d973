#include "uHeadless.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "uConsoleSheet.h"
#include "uDialogs.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uMXFileRec.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uPortPassword.h"
#include "uPortStatus.h"
#include "uProjectSections.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSignals.h"
#include "uTerminal.h"

QString HeadlessArgsError(const TCmdArgs& a) {
  if (a.ProjectFile.isEmpty())
    return QStringLiteral("no project: name the project file (.telo) as the first argument");
  if (a.StatusIntervalBad)
    return QStringLiteral(
        "-status-interval needs a number of seconds, 1 to 86400 "
        "(-status-interval=60)");
  if (a.DataDirBad)
    return QStringLiteral("--data-dir needs a folder (--data-dir=/var/lib/telorin/NAME)");
  return {};
}

void InstallHeadlessDialogs() {
  TDialogs& d = Dialogs();
  d.Message = [](const QString& text, TDialogs::TLevel level) {
    HeadlessLog(level == TDialogs::TLevel::Warning ? TLogLevel::Warning : TLogLevel::Info, text);
  };
  d.AskSave = [](const QString&) { return TDialogs::TSaveAnswer::Discard; };
  d.AskOverwrite = [](const QString&) { return TDialogs::TOverwriteAnswer::Cancel; };
  d.ChooseFile = [](TDialogs::TFileKind, const QString&, const QString&, const QString&, QString&) {
    return false;
  };
  d.ChooseColor = [](QColor&) { return false; };
  d.ChooseFont = [](QFont&) { return false; };
  d.Parent = nullptr;
}

namespace {

constexpr int kPollMs = 500;
// Retries: every second for the first ten, then every five seconds.
constexpr int kQuickRetries = 10;
constexpr int kMaxRetrySeconds = 5;
// Losses are logged at most this often, each line with what was lost since the one before.
constexpr int64_t kLossLineMs = 60'000;

int64_t steadyMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// Can a file be written at `path` (created when missing)? Empty when it can, else why not.
QString unwritable(const QString& path) {
  const QFileInfo file(path);
  const QString folder = file.absolutePath();
#ifdef Q_OS_UNIX
  // access() also knows a read-only mount, which the permission bits do not show.
  const auto canWrite = [](const QString& p) {
    return ::access(QFile::encodeName(p).constData(), W_OK) == 0;
  };
#else
  const auto canWrite = [](const QString& p) { return QFileInfo(p).isWritable(); };
#endif
  if (file.exists()) {
    if (file.isDir()) return THeadless::tr("%1 ist ein Ordner").arg(path);
    return canWrite(path) ? QString() : THeadless::tr("%1 ist schreibgeschützt").arg(path);
  }
  if (!QFileInfo(folder).isDir()) return THeadless::tr("der Ordner %1 fehlt").arg(folder);
  if (!canWrite(folder)) return THeadless::tr("der Ordner %1 ist schreibgeschützt").arg(folder);
  return {};
}

QString count(uint64_t n) {
  return QString::number(n);
}

// Every recorder of the project, in sheet order.
std::vector<TMXFileRec*> recorders() {
  std::vector<TMXFileRec*> out;
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList)
      if (auto* r = dynamic_cast<TMXFileRec*>(e)) out.push_back(r);
  return out;
}

bool terminalConnected() {
  return Terminal && Terminal->Connected;
}

}  // namespace

THeadless::THeadless(TMainForm& form, TCmdArgs args)
    : QObject(&form), m_form(form), m_args(std::move(args)) {
  m_poll.setInterval(kPollMs);
  connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
  connect(&m_summary, &QTimer::timeout, this, [this] { summary(); });
  m_retry.setSingleShot(true);
  connect(&m_retry, &QTimer::timeout, this, [this] { retryConnect(); });
  // From the event loop, so a loop that hangs is noticed.
  connect(&m_watchdog, &QTimer::timeout, this, [this] { m_notify.Send("WATCHDOG=1"); });
  if (m_args.Headless) {
#ifdef SIGHUP
    WatchSignals(this, {SIGINT, SIGTERM, SIGHUP, SIGUSR1}, [this](int s) { onSignal(s); });
#else
    WatchSignals(this, {SIGINT, SIGTERM}, [this](int s) { onSignal(s); });
#endif
  }
  // After SecondInit, which FirstInit queued before.
  QTimer::singleShot(0, this, [this] { start(); });
}

THeadless::~THeadless() {
  if (m_check) m_check->kill();
}

void THeadless::start() {
  if (!m_args.Language.isEmpty()) m_form.SetLanguage(m_args.Language);
  if (m_args.Headless)
    HeadlessLog(TLogLevel::Info, tr("Telorin %1 ohne Fenster gestartet (Prozess %2)")
                                     .arg(QCoreApplication::applicationVersion())
                                     .arg(QCoreApplication::applicationPid()));
  useServiceFolders();
  if (const int status = open(); status != 0 || m_args.Check) {
    if (status == 0) HeadlessLog(TLogLevel::Info, tr("Projekt geprüft: keine Probleme"));
    QCoreApplication::exit(status);
    return;
  }
  appendRecorders();
  for (size_t i = 0; i < TMXPort::Ports().size(); ++i)
    if (TMXPort::Ports()[i]->Disabled)
      HeadlessLog(TLogLevel::Info, tr("%1: ausgeschaltet").arg(portName(i)));
  connectAll();
  if (m_args.StatusInterval > 0) m_summary.start(m_args.StatusInterval * 1000);
  if (m_notify.WatchdogMs() > 0)
    m_watchdog.start(static_cast<int>(std::max<int64_t>(m_notify.WatchdogMs() / 2, 1)));
  notifyStatus();
  m_notify.Send("READY=1");
}

void THeadless::useServiceFolders() {
  QString data = m_args.DataDir;
  if (data.isEmpty()) {
    // Several StateDirectory= folders come separated by ':'; the first is ours.
    data = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
  }
  if (!data.isEmpty()) {
    SetDataFolder(QDir::cleanPath(QDir::current().absoluteFilePath(data)).toStdString());
    if (m_args.Headless)
      HeadlessLog(TLogLevel::Info, tr("Dateien werden in %1 geschrieben").arg(data));
  }
  const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
  if (credentials.isEmpty()) return;
  QFile key(credentials + QLatin1Char('/') +
            QString::fromLatin1(SecretStore::KeyFileName.data(),
                                static_cast<qsizetype>(SecretStore::KeyFileName.size())));
  // The unit sets the word "none" where no key was installed, so that it starts anyway.
  if (key.open(QIODevice::ReadOnly) && key.read(8).trimmed() != "none")
    SecretStore::SetKeyFolder(credentials.toStdString(), true);
}

int THeadless::open() {
  using R = TFileHandling::TOpenResult;
  const QString& file = m_args.ProjectFile;
  TLoadReport report;
  switch (FileHandling->OpenProjectFile(file, &report)) {
    case R::Opened:
      break;
    case R::Missing:
      HeadlessLog(TLogLevel::Error, tr("Projektdatei nicht gefunden: %1").arg(file));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
    case R::NotAProject:
      HeadlessLog(TLogLevel::Error, tr("\"%1\" ist keine Telorin-Projektdatei.").arg(file));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
    case R::Unreadable:
    case R::Busy:
      HeadlessLog(TLogLevel::Error, TMainForm::tr("Fehler beim Öffnen der Datei") +
                                        QStringLiteral(" \"") + file + QLatin1Char('"'));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
  }
  QStringList problems;
  if (!report.Empty()) problems << TFileHandling::ProblemsText(file, report);
  problems << runProblems();
  if (!problems.isEmpty()) {
    for (const QString& p : problems) HeadlessLog(TLogLevel::Error, p);
    HeadlessLog(TLogLevel::Error,
                tr("Projekt %1 hat Probleme und wird nicht ausgeführt").arg(file));
    return static_cast<int>(THeadlessExit::ProjectDamaged);
  }
  HeadlessLog(TLogLevel::Info,
              tr("Projekt %1 geladen (Blätter: %2, Instrumente: %3, Schnittstellen: %4)")
                  .arg(file)
                  .arg(SheetList.size())
                  .arg(UserInstrumentCount())
                  .arg(TMXPort::Ports().size()));
  return 0;
}

QStringList THeadless::runProblems() const {
  QStringList out;
  for (TMXFileRec* r : recorders()) {
    if (r->Disabled) continue;
    const QString path = QString::fromStdString(r->RecordPath());
    if (const QString why = unwritable(path); !why.isEmpty())
      out << tr("%1: %2 kann nicht geschrieben werden: %3").arg(recorderName(*r), path, why);
  }
  if (ConsoleOptions().RecActive) {
    const QString path = ConsoleLogPath(ConsoleOptions().RecFile);
    if (const QString why = unwritable(path); !why.isEmpty())
      out << tr("Konsolenprotokoll: %1 kann nicht geschrieben werden: %2").arg(path, why);
  }
  const auto& ports = TMXPort::Ports();
  for (size_t i = 0; i < ports.size(); ++i) {
    const auto* secret = dynamic_cast<const TPortPassword*>(ports[i]);
    if (ports[i]->Disabled || !secret || !secret->PasswordNeedsReentry()) continue;
    out << tr("%1: das gespeicherte Passwort lässt sich hier nicht öffnen, es wurde mit dem "
              "Schlüssel eines anderen Benutzers gespeichert. Als dieser Benutzer "
              "\"telorin --export-key=DATEI\" ausführen und die Datei als %2 einrichten "
              "(README, \"As a service\").")
               .arg(portName(i), QStringLiteral("/etc/telorin/secret.key"));
  }
  return out;
}

void THeadless::appendRecorders() {
  for (TMXFileRec* r : recorders()) r->AlreadyWritten = true;
}

void THeadless::connectAll() {
  m_recorders.clear();
  m_form.SetMode<TRunView>();
  m_form.Connect();
  if (!terminalConnected()) {
    // Every port failed; the poll logs each one's reason when it changes.
    poll();
    if (m_retries == 0)
      HeadlessLog(
          TLogLevel::Warning,
          tr("Keine Schnittstelle verbunden; neue Versuche nach 1 bis %1 s").arg(kMaxRetrySeconds));
    retryLater();
    return;
  }
  m_retries = 0;
  for (TMXFileRec* r : recorders()) m_recorders.push_back({r, false, false, {}, {}});
  poll();
  m_poll.start();
  if (missingPorts()) retryLater();
}

bool THeadless::missingPorts() const {
  for (const TMXPort* p : TMXPort::Ports())
    if (!p->Disabled && !p->Connected) return true;
  return false;
}

void THeadless::retryLater() {
  m_retry.start((m_retries < kQuickRetries ? 1 : kMaxRetrySeconds) * 1000);
  ++m_retries;
}

void THeadless::retryConnect() {
  if (m_stopping) return;
  // A connect starts the ports' counts at 0: what they lost so far is told first.
  poll(true);
  if (!terminalConnected()) {
    connectAll();
    return;
  }
  // The run goes on with the ports that opened; the others are tried on their own.
  if (TMXPort::ConnectMissing() > 0) retryLater();
  poll();
}

bool THeadless::lossDue(TLossSeen& seen, uint64_t count, bool final, uint64_t& delta) const {
  if (count < seen.Logged) seen.Logged = 0;  // a new run counts from 0
  if (count == seen.Logged) return false;
  const int64_t now = steadyMs();
  if (!final && seen.LoggedAt >= 0 && now - seen.LoggedAt < kLossLineMs) return false;
  delta = count - seen.Logged;
  seen.Logged = count;
  seen.LoggedAt = now;
  return true;
}

void THeadless::poll(bool final) {
  TServiceLog::Instance().Flush();
  const auto& ports = TMXPort::Ports();
  m_ports.resize(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    const TMXPort& p = *ports[i];
    if (p.Disabled) continue;
    TPortSeen& seen = m_ports[i];
    const TLinkStats s = p.Stats();
    const TConnectError e = p.ConnectError();
    const bool up = p.Connected && s.State == TLinkState::Connected;
    const QString reason = e.Failed() ? e.Text() : QString();
    if (!seen.Known || up != seen.Connected || (!up && reason != seen.Reason)) {
      if (up && seen.Known && s.Reconnects > seen.Reconnects)
        HeadlessLog(
            TLogLevel::Info,
            tr("%1: wieder verbunden (neu verbunden: %2)").arg(portName(i), count(s.Reconnects)));
      else if (up)
        HeadlessLog(TLogLevel::Info, tr("%1: verbunden").arg(portName(i)));
      else if (seen.Connected)
        HeadlessLog(TLogLevel::Error, tr("%1: Verbindung verloren: %2").arg(portName(i), reason));
      else
        HeadlessLog(TLogLevel::Error, tr("%1: nicht verbunden: %2").arg(portName(i), reason));
    }
    uint64_t lost = 0;
    if (lossDue(seen.ReceiveLosses, s.ReceiveLosses, final, lost)) {
      // Each in its unit, as a whole sentence for the translators.
      const char* text =
          s.ReceiveLossUnit == TDataUnit::Datagrams
              ? QT_TRANSLATE_NOOP("THeadless",
                                  "%1: beim Empfang verloren: %2 Datagramme (%3 in diesem Lauf)")
          : s.ReceiveLossUnit == TDataUnit::Bytes
              ? QT_TRANSLATE_NOOP("THeadless",
                                  "%1: beim Empfang verloren: %2 Bytes (%3 in diesem Lauf)")
              : QT_TRANSLATE_NOOP("THeadless",
                                  "%1: beim Empfang verloren: %2 Befehle (%3 in diesem Lauf)");
      HeadlessLog(TLogLevel::Warning,
                  tr(text).arg(portName(i), count(lost), count(s.ReceiveLosses)));
    }
    if (lossDue(seen.Rejected, s.RejectedFormat + s.RejectedRange, final, lost))
      HeadlessLog(
          TLogLevel::Warning,
          tr("%1: abgelehnt: %2 Befehle, die die Kanaltabelle nicht nehmen kann "
             "(Format %3, Bereich %4 in diesem Lauf)")
              .arg(portName(i), count(lost), count(s.RejectedFormat), count(s.RejectedRange)));
    if (lossDue(seen.SendLosses, s.SendLosses, final, lost))
      HeadlessLog(TLogLevel::Warning, tr("%1: beim Senden verloren: %2 Befehle (%3 in diesem Lauf)")
                                          .arg(portName(i), count(lost), count(s.SendLosses)));
    seen.Known = true;
    seen.State = s.State;
    seen.Connected = up;
    seen.Reason = reason;
    seen.Reconnects = s.Reconnects;
  }

  for (TRecorderSeen& seen : m_recorders) {
    if (!seen.Rec) continue;
    const TMXFileRec& r = *seen.Rec;
    const QString message = r.File.Message();
    const bool failed = r.File.Failed();
    const QString path = QString::fromStdString(r.RecordPath());
    if (r.Recording() && !seen.Recording) {
      if (seen.Failed)
        HeadlessLog(TLogLevel::Warning, tr("%1: schreibt wieder in %2 (bisher %3 Zeilen verloren)")
                                            .arg(recorderName(r), path, count(r.File.LostRows())));
      else
        HeadlessLog(TLogLevel::Info, tr("%1: schreibt in %2").arg(recorderName(r), path));
    }
    if (message != seen.Message && !message.isEmpty())
      HeadlessLog(TLogLevel::Error, recorderName(r) + QStringLiteral(": ") + message);
    uint64_t lost = 0;
    if (lossDue(seen.Lost, r.File.LostRows(), final, lost))
      HeadlessLog(TLogLevel::Warning,
                  tr("%1: %2 Zeilen verloren (%3 in diesem Lauf)")
                      .arg(recorderName(r), count(lost), count(r.File.LostRows())));
    seen.Recording = r.Recording();
    seen.Failed = failed;
    seen.Message = message;
  }
  notifyStatus();
}

void THeadless::notifyStatus() {
  if (!m_notify.Active()) return;
  uint64_t rows = 0, lostRows = 0;
  for (const TRecorderSeen& seen : m_recorders)
    if (seen.Rec) {
      rows += seen.Rec->File.RowsWritten();
      lostRows += seen.Rec->File.LostRows();
    }
  // Ports count their losses in units of their own (datagrams, bytes, commands), so one sum
  // would say nothing: how many ports lost something, the log and "Stand" say what.
  int lossyPorts = 0;
  for (const TMXPort* p : TMXPort::Ports())
    if (!p->Disabled) {
      const TLinkStats s = p->Stats();
      lossyPorts += s.ReceiveLosses + s.SendLosses > 0 ? 1 : 0;
    }
  const QString status = tr("%1 von %2 Schnittstellen verbunden, %3 Zeilen geschrieben, %4 Zeilen "
                            "verloren, Verluste an %5 Schnittstellen")
                             .arg(terminalConnected() ? TMXPort::ConnectedCount() : 0)
                             .arg(TMXPort::EnabledCount())
                             .arg(count(rows), count(lostRows))
                             .arg(lossyPorts);
  if (status == m_status) return;
  m_status = status;
  m_notify.Send("STATUS=" + status.toStdString());
}

void THeadless::summary() {
  QStringList parts;
  const auto& ports = TMXPort::Ports();
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i]->Disabled) continue;
    const TLinkStats s = ports[i]->Stats();
    parts << tr("%1: %2 Befehle empfangen, %3 gesendet, %4 verloren")
                 .arg(portName(i), count(s.CommandsIn), count(s.CommandsOut),
                      count(s.ReceiveLosses + s.SendLosses));
  }
  for (const TRecorderSeen& seen : m_recorders)
    if (seen.Rec)
      parts << tr("%1: %2 Zeilen, %3 verloren")
                   .arg(recorderName(*seen.Rec), count(seen.Rec->File.RowsWritten()),
                        count(seen.Rec->File.LostRows()));
  if (!terminalConnected()) parts << tr("nicht verbunden");
  TServiceLog::Instance().LogAlways(TLogLevel::Info,
                                    tr("Stand: %1").arg(parts.join(QStringLiteral("; "))));
}

void THeadless::onSignal(int signal) {
#ifdef SIGHUP
  if (signal == SIGHUP) {
    reload();
    return;
  }
#endif
#ifdef SIGUSR1
  if (signal == SIGUSR1) {
    summary();
    return;
  }
#endif
  m_notify.Send("STOPPING=1");
  HeadlessLog(TLogLevel::Info,
              tr("%1: wird beendet")
                  .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
  stop();
}

void THeadless::disconnectAll() {
  m_poll.stop();
  m_retry.stop();
  if (!terminalConnected()) return;
  poll(true);  // what happened since the last look
  m_form.Disconnect();
  // The recorders have written every row they held and closed their files.
  for (const TRecorderSeen& seen : m_recorders) {
    if (!seen.Rec) continue;
    const TMXFileRec& r = *seen.Rec;
    HeadlessLog(TLogLevel::Info, tr("%1: beendet, %2 Zeilen geschrieben in %3")
                                     .arg(recorderName(r), count(r.File.RowsWritten()),
                                          QString::fromStdString(r.RecordPath())));
  }
  m_recorders.clear();
}

void THeadless::stop() {
  if (m_stopping) return;
  m_stopping = true;
  m_summary.stop();
  m_watchdog.stop();
  if (m_check) m_check->kill();
  disconnectAll();
  TServiceLog::Instance().FlushAll();
  HeadlessLog(TLogLevel::Info, tr("Beendet"));
  QCoreApplication::exit(static_cast<int>(THeadlessExit::Stopped));
}

void THeadless::reload() {
  if (m_stopping) return;
  if (m_check) {
    HeadlessLog(TLogLevel::Warning, tr("Neu laden läuft schon"));
    return;
  }
  m_notify.Send("RELOADING=1");
  HeadlessLog(TLogLevel::Info,
              tr("SIGHUP: Projekt %1 wird geprüft und neu geladen").arg(m_args.ProjectFile));
  // A second run of the program checks the file, so the running project stays untouched
  // until the new one is known to load.
  m_check = new QProcess(this);
  m_check->setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the service's main process speaks to the service manager.
  for (const char* v : TServiceNotify::Variables) env.remove(QString::fromLatin1(v));
  // Its lines come back with their priority and without a time stamp, for this log to pass on.
  const auto [name, value] = TServiceLog::ChildEnvironment();
  env.insert(name, value);
  m_check->setProcessEnvironment(env);
  connect(m_check, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
    const QString output = QString::fromUtf8(m_check->readAll());
    m_check->deleteLater();
    m_check = nullptr;
    reloadChecked(how == QProcess::NormalExit ? code : -1, output);
    if (!m_stopping) {
      notifyStatus();
      m_notify.Send("READY=1");
    }
  });
  QStringList args{m_args.ProjectFile, QStringLiteral("--check")};
  if (!m_args.Language.isEmpty()) args << QStringLiteral("-lang=") + m_args.Language;
  if (!m_args.DataDir.isEmpty()) args << QStringLiteral("--data-dir=") + m_args.DataDir;
  m_check->start(QCoreApplication::applicationFilePath(), args);
}

void THeadless::reloadChecked(int status, const QString& output) {
  if (m_stopping) return;
  if (status != 0) {
    HeadlessLog(
        TLogLevel::Error,
        tr("Neu laden abgelehnt, das laufende Projekt bleibt (Prüfung: Status %1)").arg(status));
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const auto [level, text] = TServiceLog::ParseLine(line);
      HeadlessLog(level, QStringLiteral("  | ") + text);
    }
    return;
  }
  disconnectAll();
  if (const int s = open(); s != 0) {
    // Changed again between the check and the load: nothing good is left to run.
    HeadlessLog(TLogLevel::Error, tr("Neu laden fehlgeschlagen"));
    m_stopping = true;
    QCoreApplication::exit(s);
    return;
  }
  appendRecorders();
  m_ports.clear();
  m_retries = 0;
  connectAll();
}

QString THeadless::portName(size_t index) const {
  const auto& ports = TMXPort::Ports();
  const QString what =
      index < ports.size() ? QString::fromStdString(ports[index]->LogName()) : QString();
  return tr("Schnittstelle %1 (%2)").arg(index + 1).arg(what);
}

QString THeadless::recorderName(const TMXFileRec& rec) const {
  const QString name = QString::fromStdString(rec.Denom);
  return name.isEmpty() ? tr("Aufzeichnung %1").arg(QString::fromStdString(rec.FileName))
                        : tr("Aufzeichnung %1").arg(name);
}
