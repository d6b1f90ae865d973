#pragma once

// The real program as a child process, read through its debug dump (TELORIN_DEBUG_DUMP): the
// window writes what it shows into a file every second.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <map>

// "key=value" lines; the instruments of the current sheet as "element:<name>" -> "<texts>".
inline std::map<QString, QString> ReadDump(const QString& file) {
  std::map<QString, QString> out;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    QString key = line.left(eq);
    QString value = line.mid(eq + 1);
    if (key == QStringLiteral("element")) {
      const qsizetype bar = value.indexOf(QLatin1Char('|'));
      key = QStringLiteral("element:") + value.left(bar);
      value = value.mid(bar + 1);
    }
    out[key] = value;
  }
  return out;
}

// One run of the program in a folder of its own (working folder, settings, dump).
class ProgramProcess {
 public:
  using Dump = std::map<QString, QString>;

  ProgramProcess() { Process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
  ~ProgramProcess() { Kill(); }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  QString Path(const QString& name) const { return Dir.filePath(name); }
  QString DumpFile() const { return Path(QStringLiteral("dump.txt")); }

  // Writes `text` as a file of the run's folder and returns its path.
  QString WriteFile(const QString& name, const QByteArray& text) const {
    QFile f(Path(name));
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return f.fileName();
  }

  // `env` goes over the system's environment; the platform is offscreen unless it says other.
  bool Start(const QString& binary, const QStringList& args,
             const std::map<QString, QString>& env = {}) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("TELORIN_DEBUG_DUMP"), DumpFile());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    for (const auto& [k, v] : env) e.insert(k, v);
    Process.setProcessEnvironment(e);
    Process.setWorkingDirectory(WorkingDirectory.isEmpty() ? Dir.path() : WorkingDirectory);
    Process.start(binary, args);
    return Process.waitForStarted(10000);
  }

  // Polls the dump until `ready` holds; generous, CI runs on two loaded cores.
  template <class F>
  Dump WaitFor(F ready, int seconds = 60) {
    QDeadlineTimer deadline(seconds * 1000);
    Dump d;
    while (!deadline.hasExpired() && Process.state() != QProcess::NotRunning) {
      d = ReadDump(DumpFile());
      if (ready(d)) return d;
      QThread::msleep(200);
    }
    return d;
  }
  // The next dump written from now on that satisfies `ready`.
  template <class F>
  Dump WaitForNext(F ready, int seconds = 60) {
    QFile::remove(DumpFile());
    return WaitFor(ready, seconds);
  }

  // Where the program's first UDP port listens (a project gives port "0" and the system
  // chooses), as the dump says once connected; 0 if it never said.
  int UdpPort(int seconds = 60) {
    Dump d = WaitFor(
        [](const Dump& d) {
          const auto it = d.find(QStringLiteral("udp_ports"));
          return it != d.end() && !it->second.isEmpty();
        },
        seconds);
    return d[QStringLiteral("udp_ports")].section(QLatin1Char(','), 0, 0).toInt();
  }

  // One line for the window's command file (see TMainForm::runDebugCommands), once it took
  // the one before; false if it did not take that one within a minute.
  bool Command(const QByteArray& line) const {
    const QString cmd = DumpFile() + QStringLiteral(".cmd");
    QDeadlineTimer deadline(60000);
    while (QFile::exists(cmd) && !deadline.hasExpired()) QThread::msleep(50);
    const QString tmp = cmd + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(line + '\n') < 0)
      return false;
    f.close();
    return QFile::rename(tmp, cmd);
  }

  // SIGTERM closes the window like the user would; true when it ended cleanly.
  bool Close() {
    Process.terminate();
    return Process.waitForFinished(30000) && Process.exitStatus() == QProcess::NormalExit &&
           Process.exitCode() == 0;
  }
  void Kill() {
    if (Process.state() == QProcess::NotRunning) return;
    Process.kill();
    Process.waitForFinished(10000);
  }

  QTemporaryDir Dir;
  QProcess Process;
  QString WorkingDirectory;  // empty: Dir
};
