#include "uHeadless.h"

#include <QDateTime>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>

#include "uDialogs.h"
#include "uFileHandling.h"
#include "uMXFileRec.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uPortStatus.h"
#include "uRunSheet.h"
#include "uSheetModel.h"
#include "uSignals.h"
#include "uTerminal.h"

void HeadlessLog(const QString& text) {
  static std::mutex lock;
  const QByteArray stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
  QByteArray out;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    out += stamp + line.toUtf8() + '\n';
  std::lock_guard l(lock);
  std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
  std::fflush(stderr);
}

QString HeadlessArgsError(const TCmdArgs& a) {
  if (a.ProjectFile.isEmpty())
    return QStringLiteral("no project: name the project file (.telo) as the first argument");
  if (a.StatusIntervalBad)
    return QStringLiteral(
        "-status-interval needs a number of seconds, 1 to 86400 "
        "(-status-interval=60)");
  return {};
}

void InstallHeadlessDialogs() {
  TDialogs& d = Dialogs();
  d.Message = [](const QString& text, TDialogs::TLevel) { HeadlessLog(text); };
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
constexpr int kMaxRetrySeconds = 30;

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
  if (m_args.Headless) {
#ifdef SIGHUP
    WatchSignals(this, {SIGINT, SIGTERM, SIGHUP}, [this](int s) { onSignal(s); });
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
    HeadlessLog(tr("Telorin %1 ohne Fenster gestartet (Prozess %2)")
                    .arg(QCoreApplication::applicationVersion())
                    .arg(QCoreApplication::applicationPid()));
  if (const int status = open(); status != 0 || m_args.Check) {
    if (status == 0) HeadlessLog(tr("Projekt geprüft: keine Probleme"));
    QCoreApplication::exit(status);
    return;
  }
  appendRecorders();
  for (size_t i = 0; i < TMXPort::Ports().size(); ++i)
    if (TMXPort::Ports()[i]->Disabled) HeadlessLog(tr("%1: ausgeschaltet").arg(portName(i)));
  connectAll();
  if (m_args.StatusInterval > 0) m_summary.start(m_args.StatusInterval * 1000);
}

int THeadless::open() {
  using R = TFileHandling::TOpenResult;
  const QString& file = m_args.ProjectFile;
  switch (FileHandling->OpenProjectFile(file)) {
    case R::Opened:
      break;
    case R::Missing:
      HeadlessLog(tr("Projektdatei nicht gefunden: %1").arg(file));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
    case R::NotAProject:
      HeadlessLog(TFileHandling::NotAProjectText(file));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
    case R::Unreadable:
    case R::Busy:
      HeadlessLog(TMainForm::tr("Fehler beim Öffnen der Datei") + QStringLiteral(" \"") + file +
                  QLatin1Char('"'));
      return static_cast<int>(THeadlessExit::ProjectUnreadable);
  }
  // The problems themselves came through the dialogs, that is, into the log.
  if (FileHandling->Damaged()) {
    HeadlessLog(tr("Projekt %1 hat Probleme und wird nicht ausgeführt").arg(file));
    return static_cast<int>(THeadlessExit::ProjectDamaged);
  }
  HeadlessLog(tr("Projekt %1 geladen (Blätter: %2, Instrumente: %3, Schnittstellen: %4)")
                  .arg(file)
                  .arg(SheetList.size())
                  .arg(InstrumentCount())
                  .arg(TMXPort::Ports().size()));
  return 0;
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
    if (m_retrySeconds == 1)
      HeadlessLog(
          tr("Keine Schnittstelle verbunden; neue Versuche nach 1 bis %1 s").arg(kMaxRetrySeconds));
    retryLater();
    return;
  }
  m_retrySeconds = 1;
  for (TMXFileRec* r : recorders()) m_recorders.push_back({r, false, {}, 0});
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
  m_retry.start(m_retrySeconds * 1000);
  m_retrySeconds = std::min(kMaxRetrySeconds, m_retrySeconds * 2);
}

void THeadless::retryConnect() {
  if (m_stopping) return;
  if (!terminalConnected()) {
    connectAll();
    return;
  }
  // The run goes on with the ports that opened; the others are tried on their own.
  if (TMXPort::ConnectMissing() > 0) retryLater();
  poll();
}

void THeadless::poll() {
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
            tr("%1: wieder verbunden (neu verbunden: %2)").arg(portName(i), count(s.Reconnects)));
      else if (up)
        HeadlessLog(tr("%1: verbunden").arg(portName(i)));
      else if (seen.Connected)
        HeadlessLog(tr("%1: Verbindung verloren: %2").arg(portName(i), reason));
      else
        HeadlessLog(tr("%1: nicht verbunden: %2").arg(portName(i), reason));
    }
    if (s.ReceiveLosses > seen.ReceiveLosses) {
      // Each in its unit, as a whole sentence for the translators.
      const char* text =
          s.ReceiveLossUnit == TDataUnit::Datagrams
              ? QT_TRANSLATE_NOOP("THeadless", "%1: beim Empfang verloren: %2 Datagramme (%3 in diesem Lauf)")
          : s.ReceiveLossUnit == TDataUnit::Bytes
              ? QT_TRANSLATE_NOOP("THeadless", "%1: beim Empfang verloren: %2 Bytes (%3 in diesem Lauf)")
              : QT_TRANSLATE_NOOP("THeadless", "%1: beim Empfang verloren: %2 Befehle (%3 in diesem Lauf)");
      HeadlessLog(tr(text).arg(portName(i), count(s.ReceiveLosses - seen.ReceiveLosses),
                               count(s.ReceiveLosses)));
    }
    if (s.SendLosses > seen.SendLosses)
      HeadlessLog(
          tr("%1: beim Senden verloren: %2 Befehle (%3 in diesem Lauf)")
              .arg(portName(i), count(s.SendLosses - seen.SendLosses), count(s.SendLosses)));
    seen = {true, s.State, up, reason, s.Reconnects, s.ReceiveLosses, s.SendLosses};
  }

  for (TRecorderSeen& seen : m_recorders) {
    if (!seen.Rec) continue;
    const TMXFileRec& r = *seen.Rec;
    const QString problem = r.Problem();
    const uint64_t lost = r.File.LostRows();
    if (r.Recording() && !seen.Recording)
      HeadlessLog(
          tr("%1: schreibt in %2").arg(recorderName(r), QString::fromStdString(r.RecordPath())));
    if (problem != seen.Problem && !problem.isEmpty())
      HeadlessLog(recorderName(r) + QStringLiteral(": ") + problem);
    else if (lost > seen.Lost)
      HeadlessLog(tr("%1: %2 Zeilen verloren (%3 in diesem Lauf)")
                      .arg(recorderName(r), count(lost - seen.Lost), count(lost)));
    seen.Recording = r.Recording();
    seen.Problem = problem;
    seen.Lost = lost;
  }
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
      parts
          << tr("%1: %2 Zeilen").arg(recorderName(*seen.Rec), count(seen.Rec->File.RowsWritten()));
  if (!terminalConnected()) parts << tr("nicht verbunden");
  HeadlessLog(tr("Stand: %1").arg(parts.join(QStringLiteral("; "))));
}

void THeadless::onSignal(int signal) {
#ifdef SIGHUP
  if (signal == SIGHUP) {
    reload();
    return;
  }
#endif
  HeadlessLog(tr("%1: wird beendet")
                  .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
  stop();
}

void THeadless::disconnectAll() {
  m_poll.stop();
  m_retry.stop();
  if (!terminalConnected()) return;
  poll();  // what happened since the last look
  m_form.Disconnect();
  // The recorders have written every row they held and closed their files.
  for (const TRecorderSeen& seen : m_recorders) {
    if (!seen.Rec) continue;
    const TMXFileRec& r = *seen.Rec;
    HeadlessLog(tr("%1: beendet, %2 Zeilen geschrieben in %3")
                    .arg(recorderName(r), count(r.File.RowsWritten()),
                         QString::fromStdString(r.RecordPath())));
  }
  m_recorders.clear();
}

void THeadless::stop() {
  if (m_stopping) return;
  m_stopping = true;
  m_summary.stop();
  if (m_check) m_check->kill();
  disconnectAll();
  HeadlessLog(tr("Beendet"));
  QCoreApplication::exit(static_cast<int>(THeadlessExit::Stopped));
}

void THeadless::reload() {
  if (m_stopping) return;
  if (m_check) {
    HeadlessLog(tr("Neu laden läuft schon"));
    return;
  }
  HeadlessLog(tr("SIGHUP: Projekt %1 wird geprüft und neu geladen").arg(m_args.ProjectFile));
  // A second run of the program checks the file, so the running project stays untouched
  // until the new one is known to load.
  m_check = new QProcess(this);
  m_check->setProcessChannelMode(QProcess::MergedChannels);
  connect(m_check, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
    const QString output = QString::fromUtf8(m_check->readAll());
    m_check->deleteLater();
    m_check = nullptr;
    reloadChecked(how == QProcess::NormalExit ? code : -1, output);
  });
  QStringList args{m_args.ProjectFile, QStringLiteral("--check")};
  if (!m_args.Language.isEmpty()) args << QStringLiteral("-lang=") + m_args.Language;
  m_check->start(QCoreApplication::applicationFilePath(), args);
}

void THeadless::reloadChecked(int status, const QString& output) {
  if (m_stopping) return;
  if (status != 0) {
    HeadlessLog(
        tr("Neu laden abgelehnt, das laufende Projekt bleibt (Prüfung: Status %1)").arg(status));
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      HeadlessLog(QStringLiteral("  | ") + line);
    return;
  }
  disconnectAll();
  if (const int s = open(); s != 0) {
    // Changed again between the check and the load: nothing good is left to run.
    HeadlessLog(tr("Neu laden fehlgeschlagen"));
    m_stopping = true;
    QCoreApplication::exit(s);
    return;
  }
  appendRecorders();
  m_ports.clear();
  m_retrySeconds = 1;
  connectAll();
}

QString THeadless::portName(size_t index) const {
  const auto& ports = TMXPort::Ports();
  const QString what =
      index < ports.size() ? QString::fromStdString(ports[index]->Description()) : QString();
  return tr("Schnittstelle %1 (%2)").arg(index + 1).arg(what);
}

QString THeadless::recorderName(const TMXFileRec& rec) const {
  const QString name = QString::fromStdString(rec.Denom);
  return name.isEmpty() ? tr("Aufzeichnung %1").arg(QString::fromStdString(rec.FileName))
                        : tr("Aufzeichnung %1").arg(name);
}
