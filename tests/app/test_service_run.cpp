// The gateway as its systemd unit runs it, with the real program: the project in a folder it
// cannot write (a read-only bind mount in a mount namespace of its own, as ProtectSystem=strict
// makes /etc), an empty state folder as home and working folder (StateDirectory=), the key for
// the stored password as a credential (LoadCredential=), a broker that wants that password,
// and the service manager's notification socket, bound by the test. The mount needs root; the
// tests that need it skip without.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MosquittoBroker.h"
#include "ProgramDump.h"
#include "UdpPeer.h"
#include "uSecretStore.h"

namespace {

using namespace std::chrono_literals;

// The service manager's end of NOTIFY_SOCKET: keeps every datagram.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    Bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{0, 100'000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    m_thread = std::thread([this] {
      char buf[4096];
      while (!m_stop)
        if (const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0); n > 0) {
          std::lock_guard l(m_lock);
          m_got.emplace_back(buf, static_cast<size_t>(n));
        }
    });
  }
  ~NotifyListener() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  std::vector<std::string> Got() {
    std::lock_guard l(m_lock);
    return m_got;
  }
  // How many datagrams began with `prefix`.
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& g : Got()) n += g.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  bool Bound = false;

 private:
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::string> m_got;
};

bool canMount() {
  return ::geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0;
}

class ServiceRun : public testing::Test {
 protected:
  void SetUp() override {
    etc = program.Path(QStringLiteral("etc"));
    state = program.Path(QStringLiteral("state"));
    credentials = program.Path(QStringLiteral("credentials"));
    windowUser = program.Path(QStringLiteral("window-user"));
    for (const QString& d : {etc, state, credentials, windowUser}) QDir().mkpath(d);
    program.Process.setProcessChannelMode(QProcess::SeparateChannels);
  }

  // The program as the unit starts it: in its own mount namespace where `etc` is read-only.
  bool startAsUnit(const QStringList& args, std::map<QString, QString> env) {
    env.emplace(QStringLiteral("HOME"), state);
    env.emplace(QStringLiteral("STATE_DIRECTORY"), state);
    env.emplace(QStringLiteral("XDG_CONFIG_HOME"), state + QStringLiteral("/.config"));
    env.emplace(QStringLiteral("DISPLAY"), QString());
    program.WorkingDirectory = state;
    QStringList all{QStringLiteral("-m"),
                    QStringLiteral("sh"),
                    QStringLiteral("-c"),
                    QStringLiteral("mount --bind -o ro \"$0\" \"$0\" && exec \"$@\""),
                    etc,
                    QStringLiteral(TELORIN_BIN)};
    all << args;
    return program.Start(QStringLiteral("unshare"), all, env);
  }
  void pump() { log += QString::fromUtf8(program.Process.readAllStandardError()); }
  bool waitLog(const QString& text, int seconds = 90) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
      program.Process.waitForReadyRead(200);
      pump();
      if (log.contains(text)) return true;
      if (program.Process.state() == QProcess::NotRunning) {
        pump();
        return log.contains(text);
      }
    }
    return false;
  }
  int exitStatus(int seconds = 90) {
    if (!program.Process.waitForFinished(seconds * 1000)) return -1;
    pump();
    return program.Process.exitStatus() == QProcess::NormalExit ? program.Process.exitCode() : -1;
  }
  void signal(int s) { ::kill(static_cast<pid_t>(program.Process.processId()), s); }

  // The window's user saves the password: sealed with that user's own key.
  std::string sealedByTheWindow(const std::string& password) {
    SecretStore::SetKeyFolder((windowUser + QStringLiteral("/telorin")).toStdString());
    const std::string stored = SecretStore::Protect(password);
    SecretStore::SetKeyFolder({});
    return stored;
  }
  // That user exports the key; the administrator installs it as the service's credential.
  bool exportKeyAsTheWindowUser() {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), windowUser);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(TELORIN_BIN),
            {QStringLiteral("--export-key=") + credentials + QStringLiteral("/secret.key")});
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }

  QByteArray project(uint16_t brokerPort, const std::string& password, int peerPort,
                     const QString& recorderFile = QStringLiteral("rec.csv")) {
    const std::string s =
        "MXGENERAL\nversion \"V1.1\"\n"
        "MXMQTTPORT\ndisabled false\nhost \"127.0.0.1\"\nport \"" +
        std::to_string(brokerPort) + "\"\nclientId \"\"\nuser \"gateway\"\npassword \"" + password +
        "\"\ntls false\ncaFile \"\"\nmode commands\nsubTopic \"rig/out\"\npubTopic \"rig/in\"\n"
        "qos 1\nretain false\nbridge true\nfilterActive false\nfilterBounds x=50 y=999\n"
        "MXUDPPORT\ndisabled false\nip \"127.0.0.1\"\nport \"0\"\nclientIp \"127.0.0.1\"\n"
        "clientPort \"" +
        std::to_string(peerPort) +
        "\"\nfilterActive false\nfilterBounds x=50 y=999\n"
        "MXSHEET\nname \"Rekorder\"\n"
        "MXFILEREC\ndisabled false\ndenom \"Rekorder\"\nchannelQty 1\nsource \"#1\"\n"
        "position x=16 y=16\nsize x=400 y=40\nfile \"" +
        recorderFile.toStdString() + "\"\nordinal true\ntimestamp false\ncsvfile true\n";
    return QByteArray::fromStdString(s);
  }
  QString writeProject(const QByteArray& text) {
    QFile f(etc + QStringLiteral("/rig.telo"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return f.fileName();
  }

  ProgramProcess program;
  QString etc, state, credentials, windowUser;
  QString log;
};

// From the package's conditions to a running, recording gateway that logs in with the password
// the window saved, and tells the service manager how it is.
TEST_F(ServiceRun, RecordsAndLogsInUnderTheUnitsConditions) {
  if (!canMount()) GTEST_SKIP() << "needs root and mount namespaces";
  if (!mqtttest::Available()) GTEST_SKIP() << "mosquitto is not installed";
  mqtttest::Broker broker;
  ASSERT_TRUE(broker.AddUser("gateway", "s3cret;#"));
  ASSERT_TRUE(broker.Start());
  mqtttest::Client board(broker.Port, "gateway", "s3cret;#");
  ASSERT_TRUE(board.Ok);
  ASSERT_TRUE(board.Subscribe("rig/in"));

  const std::string stored = sealedByTheWindow("s3cret;#");
  ASSERT_EQ(stored.rfind("enc1:", 0), 0u);
  ASSERT_TRUE(exportKeyAsTheWindowUser());
  struct stat st {};
  ASSERT_EQ(::stat((credentials + QStringLiteral("/secret.key")).toLocal8Bit().constData(), &st),
            0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  UdpPeer peer;
  const QString file = writeProject(project(broker.Port, stored, peer.Port()));
  NotifyListener notify(program.Path(QStringLiteral("notify")).toStdString());
  ASSERT_TRUE(notify.Bound);
  ASSERT_TRUE(
      startAsUnit({file, QStringLiteral("-headless")},
                  {{QStringLiteral("CREDENTIALS_DIRECTORY"), credentials},
                   {QStringLiteral("NOTIFY_SOCKET"), program.Path(QStringLiteral("notify"))},
                   {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000")}}));
  ASSERT_TRUE(waitLog(QStringLiteral("schreibt in ") + state + QStringLiteral("/rec.csv")))
      << log.toStdString();
  ASSERT_TRUE(waitLog(QStringLiteral("(MQTT 127.0.0.1:%1): verbunden").arg(broker.Port)))
      << log.toStdString();
  const int port = program.UdpPort(90);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(mqtttest::Client::WaitFor([&] { return notify.Count("READY=1") > 0; }));

  for (int i = 0; i < 3000; i += 10) {
    std::string d;
    for (int k = i; k < i + 10; ++k) d += "#1F" + std::to_string(k) + ";";
    peer.SendTo(port, d);
    if ((i / 10) % 20 == 19) QThread::msleep(5);
  }
  // SIGUSR1: a status line at once, and the run goes on.
  QDeadlineTimer deadline(60000);
  while (!log.contains(QStringLiteral("Rekorder: 3000 Zeilen")) && !deadline.hasExpired()) {
    signal(SIGUSR1);
    program.Process.waitForReadyRead(300);
    pump();
  }
  ASSERT_TRUE(log.contains(QStringLiteral("Stand: "))) << log.toStdString();
  ASSERT_TRUE(log.contains(QStringLiteral("Rekorder: 3000 Zeilen"))) << log.toStdString();
  ASSERT_TRUE(mqtttest::Client::WaitFor([&] { return notify.Count("WATCHDOG=1") >= 2; }, 10s));
  ASSERT_TRUE(mqtttest::Client::WaitFor(
      [&] { return notify.Count("STATUS=2 von 2 Schnittstellen verbunden, 3000 Zeilen") > 0; },
      10s))
      << notify.Got().back();

  signal(SIGTERM);
  EXPECT_EQ(exitStatus(), 0) << log.toStdString();
  EXPECT_EQ(notify.Count("STOPPING=1"), 1);

  // Logged in with the sealed password, and bridged what it received to the broker.
  EXPECT_TRUE(log.contains(QStringLiteral("(MQTT 127.0.0.1:") + QString::number(broker.Port)))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("nicht verbunden"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Passwort"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Qt: "))) << log.toStdString();
  EXPECT_TRUE(mqtttest::Client::WaitFor([&] { return !board.Received().empty(); }));

  // Every row in the state folder, as the window would have begun the file; nothing beside
  // the project.
  QFile rec(state + QStringLiteral("/rec.csv"));
  ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = rec.readAll().split('\n');
  ASSERT_GE(lines.size(), 3002);
  EXPECT_EQ(lines[0], "sep=;");
  EXPECT_TRUE(lines[1].startsWith("--- ")) << lines[1].toStdString();
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(lines[2 + i], QByteArray::number(i + 1) + ';' + QByteArray::number(i)) << i;
  EXPECT_EQ(QDir(etc).entryList(QDir::Files), QStringList{QStringLiteral("rig.telo")});
}

// What would fail under the unit fails the check first: a file it would write in a read-only or
// missing folder, a password it cannot open (logged once, in the log's language, with what to
// do). Each ends with status 4.
TEST_F(ServiceRun, CheckNamesWhatCannotWorkThere) {
  if (!canMount()) GTEST_SKIP() << "needs root and mount namespaces";
  UdpPeer peer;
  const std::string stored = sealedByTheWindow("geheim");
  ASSERT_TRUE(exportKeyAsTheWindowUser());
  // The unit's stand-in where no key was installed.
  const QString otherCredentials = program.Path(QStringLiteral("no-credentials"));
  QDir().mkpath(otherCredentials);
  QFile none(otherCredentials + QStringLiteral("/secret.key"));
  ASSERT_TRUE(none.open(QIODevice::WriteOnly));
  none.write("none");
  none.close();
  struct Case {
    const char* name;
    QString recorder;
    QString credentials;
    QString stateFolder;
    int status;
    const char* logged;
  } cases[] = {
      {"all is well", QStringLiteral("rec.csv"), credentials, state, 0, "keine Probleme"},
      {"recorder beside the read-only project", etc + QStringLiteral("/rec.csv"), credentials,
       state, 4, "ist schreibgeschützt"},
      {"state folder missing", QStringLiteral("rec.csv"), credentials,
       program.Path(QStringLiteral("gone")), 4, "fehlt"},
      {"no key for the password", QStringLiteral("rec.csv"), otherCredentials, state, 4,
       "gespeicherte Passwort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const QString file = writeProject(project(1, stored, peer.Port(), c.recorder));
    ASSERT_TRUE(startAsUnit({file, QStringLiteral("--check")},
                            {{QStringLiteral("CREDENTIALS_DIRECTORY"), c.credentials},
                             {QStringLiteral("STATE_DIRECTORY"), c.stateFolder}}));
    EXPECT_EQ(exitStatus(), c.status) << log.toStdString();
    EXPECT_EQ(log.count(QString::fromUtf8(c.logged)), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Qt: "))) << log.toStdString();
  }
  // In English when the log is.
  log.clear();
  const QString file = writeProject(project(1, stored, peer.Port()));
  ASSERT_TRUE(startAsUnit({file, QStringLiteral("--check"), QStringLiteral("-lang=en")},
                          {{QStringLiteral("CREDENTIALS_DIRECTORY"), otherCredentials}}));
  EXPECT_EQ(exitStatus(), 4) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("the stored password cannot be opened here")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("--export-key"))) << log.toStdString();
}

// Standard error that is the journal: each line with its priority and no time stamp of its
// own; a recorder whose folder went away says so once and its losses at most once a minute,
// and it writes again, with the gap marked, once the folder is back.
TEST_F(ServiceRun, JournalLinesCarryPrioritiesAndRepeatsStaySummarised) {
  UdpPeer peer;
  const QString folder = state + QStringLiteral("/records");
  QDir().mkpath(folder);
  const QString logFile = program.Path(QStringLiteral("journal.log"));
  QFile::remove(logFile);
  QFile(logFile).open(QIODevice::WriteOnly);
  struct stat st {};
  ASSERT_EQ(::stat(logFile.toLocal8Bit().constData(), &st), 0);
  program.Process.setStandardErrorFile(logFile);
  const QString file =
      writeProject(project(1, "", peer.Port(), QStringLiteral("records/r.csv"))
                       .replace("MXMQTTPORT\ndisabled false", "MXMQTTPORT\ndisabled true"));
  program.WorkingDirectory = state;
  ASSERT_TRUE(program.Start(
      QStringLiteral(TELORIN_BIN), {file, QStringLiteral("-headless")},
      {{QStringLiteral("STATE_DIRECTORY"), state},
       {QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2")
                                              .arg(static_cast<qulonglong>(st.st_dev))
                                              .arg(static_cast<qulonglong>(st.st_ino))}}));
  const auto journal = [&] {
    QFile f(logFile);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  const auto waitJournal = [&](const QString& text) {
    QDeadlineTimer deadline(90000);
    while (!journal().contains(text) && !deadline.hasExpired()) QThread::msleep(100);
    return journal().contains(text);
  };
  ASSERT_TRUE(waitJournal(QStringLiteral("schreibt in"))) << journal().toStdString();
  const int port = program.UdpPort(90);
  ASSERT_GT(port, 0);
  int sent = 0;
  const auto feedFor = [&](int ms) {
    for (QDeadlineTimer t(ms); !t.hasExpired(); QThread::msleep(10))
      peer.SendTo(port, "#1F" + std::to_string(sent++) + ";");
  };
  feedFor(500);
  QDir(folder).removeRecursively();
  feedFor(8000);  // rows lost all the while, and the writer's tries fail
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(waitJournal(QStringLiteral("schreibt wieder in"))) << journal().toStdString();
  feedFor(500);
  signal(SIGTERM);
  EXPECT_EQ(exitStatus(), 0);

  const QString text = journal();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  static const QRegularExpression priority(QStringLiteral("^<[346]>"));
  static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"));
  for (const QString& l : lines) {
    EXPECT_TRUE(priority.match(l).hasMatch()) << l.toStdString();
    EXPECT_FALSE(stamp.match(l).hasMatch()) << l.toStdString();
  }
  EXPECT_EQ(text.count(QStringLiteral("Aufzeichnung angehalten")), 1) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<3>Aufzeichnung Rekorder: Aufzeichnung angehalten")))
      << text.toStdString();
  // Nine seconds of losses: the first line at once and the rest at the end.
  EXPECT_LE(text.count(QStringLiteral("Zeilen verloren (")), 2) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<4>Aufzeichnung Rekorder: schreibt wieder in")))
      << text.toStdString();

  QFile rec(folder + QStringLiteral("/r.csv"));
  ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
  const QByteArray content = rec.readAll();
  EXPECT_TRUE(content.contains("Zeilen fehlen ---")) << content.toStdString();
}

}  // namespace
