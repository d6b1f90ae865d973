// The service side of a run without a window: its log's two forms and repeat rule, and the
// notifications to the service manager, against a socket the test binds.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "uServiceLog.h"
#include "uServiceNotify.h"

namespace {

// A log with a clock the test moves and its output as lines.
struct LogUnderTest {
  int64_t Now = 0;
  std::vector<std::string> Lines;
  TServiceLog Log;

  explicit LogUnderTest(bool journal)
      : Log({.Journal = journal,
             .NowMs = [this] { return Now; },
             .Stamp = [] { return QStringLiteral("T"); },
             .Write =
                 [this](std::string_view text) {
                   size_t start = 0;
                   for (size_t end; (end = text.find('\n', start)) != std::string_view::npos;
                        start = end + 1)
                     Lines.emplace_back(text.substr(start, end - start));
                 }}) {}
};

TEST(ServiceLog, EachLineHasOneStampOrItsPriorityInTheJournal) {
  LogUnderTest plain(false), journal(true);
  for (LogUnderTest* l : {&plain, &journal}) {
    l->Log.Log(TLogLevel::Error, QStringLiteral("kaputt"));
    l->Log.Log(TLogLevel::Warning, QStringLiteral("erste\nzweite"));
    l->Log.Log(TLogLevel::Info, QStringLiteral("gut"));
  }
  EXPECT_EQ(plain.Lines, (std::vector<std::string>{"T kaputt", "T erste", "T zweite", "T gut"}));
  EXPECT_EQ(journal.Lines,
            (std::vector<std::string>{"<3>kaputt", "<4>erste", "<4>zweite", "<6>gut"}));
}

TEST(ServiceLog, ARepeatIsCountedAndSaidOnceAMinute) {
  LogUnderTest l(true);
  const QString x = QStringLiteral("Datei fehlt");
  // Every half second for three minutes: the first line, then one summary a minute.
  for (l.Now = 0; l.Now < 180'000; l.Now += 500) {
    l.Log.Log(TLogLevel::Error, x);
    l.Log.Flush();
  }
  l.Log.Flush();
  ASSERT_EQ(l.Lines.size(), 4u);
  EXPECT_EQ(l.Lines[0], "<3>Datei fehlt");
  EXPECT_EQ(l.Lines[1], "<3>Datei fehlt (119-mal in 60 s)");
  EXPECT_EQ(l.Lines[2], "<3>Datei fehlt (120-mal in 60 s)");
  EXPECT_EQ(l.Lines[3], "<3>Datei fehlt (120-mal in 60 s)");

  // A quiet minute: the line is forgotten, and the next one goes out at once.
  l.Now += 60'000;
  l.Log.Flush();
  EXPECT_EQ(l.Lines.size(), 4u);
  l.Log.Log(TLogLevel::Error, x);
  ASSERT_EQ(l.Lines.size(), 5u);
  EXPECT_EQ(l.Lines[4], "<3>Datei fehlt");

  // Stopping within the minute: the repeats so far are still told.
  l.Now += 10'000;
  l.Log.Log(TLogLevel::Error, x);
  l.Log.Log(TLogLevel::Error, x);
  l.Log.Flush();
  EXPECT_EQ(l.Lines.size(), 5u);
  l.Log.FlushAll();
  ASSERT_EQ(l.Lines.size(), 6u);
  EXPECT_EQ(l.Lines[5], "<3>Datei fehlt (2-mal in 10 s)");
}

TEST(ServiceLog, AStatusLineAskedForIsNeverHeldBack) {
  LogUnderTest l(false);
  const QString status = QStringLiteral("Stand: 0 Zeilen");
  for (int i = 0; i < 3; ++i) l.Log.LogAlways(TLogLevel::Info, status);
  EXPECT_EQ(l.Lines, (std::vector<std::string>(3, "T Stand: 0 Zeilen")));
}

TEST(ServiceLog, AKeyJoinsLinesWhoseCountChangesAndOthersStayApart) {
  LogUnderTest l(false);
  const QString key = QStringLiteral("loss:1");
  l.Log.Log(TLogLevel::Warning, QStringLiteral("verloren: 10"), key);
  l.Now = 500;
  l.Log.Log(TLogLevel::Warning, QStringLiteral("verloren: 20"), key);
  l.Log.Log(TLogLevel::Info, QStringLiteral("verbunden"));
  l.Log.Log(TLogLevel::Info, QStringLiteral("getrennt"));
  l.Now = 60'000;
  l.Log.Flush();
  EXPECT_EQ(l.Lines, (std::vector<std::string>{"T verloren: 10", "T verbunden", "T getrennt",
                                               "T verloren: 20 (1-mal in 60 s)"}));
}

TEST(ServiceLog, ManyDifferentLinesStayBoundedAndLoseNoCount) {
  LogUnderTest l(true);
  const QString first = QStringLiteral("zuerst");
  l.Log.Log(TLogLevel::Info, first);
  l.Log.Log(TLogLevel::Info, first);  // held back
  for (size_t i = 0; i < TServiceLog::MaxRemembered + 5; ++i)
    l.Log.Log(TLogLevel::Info, QStringLiteral("Zeile %1").arg(i));
  // Every distinct line once, and the held-back repeat said when the memory was cleared.
  EXPECT_EQ(std::count(l.Lines.begin(), l.Lines.end(), "<6>zuerst (1-mal in 0 s)"), 1);
  EXPECT_EQ(l.Lines.size(), 1 + 1 + TServiceLog::MaxRemembered + 5);
}

TEST(ServiceLog, AChildsJournalLinesAreReadBackWithTheirLevel) {
  struct Case {
    const char* line;
    TLogLevel level;
    const char* text;
  } cases[] = {
      {"<3>Projekt hat Probleme", TLogLevel::Error, "Projekt hat Probleme"},
      {"<4>Qt: warnt", TLogLevel::Warning, "Qt: warnt"},
      {"<6>geladen", TLogLevel::Info, "geladen"},
      {"<7>leise", TLogLevel::Info, "leise"},
      {"ohne Stufe", TLogLevel::Info, "ohne Stufe"},
      {"<x>kein Wert", TLogLevel::Info, "<x>kein Wert"},
      {"<3", TLogLevel::Info, "<3"},
  };
  for (const Case& c : cases) {
    const auto [level, text] = TServiceLog::ParseLine(QString::fromUtf8(c.line));
    EXPECT_EQ(level, c.level) << c.line;
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.line;
  }
}

// A notification socket as the service manager binds it.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& address) {
    Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = address;
    if (path[0] == '@') path[0] = '\0';
    std::copy(path.begin(), path.end(), a.sun_path);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                            (path[0] == '\0' ? 0 : 1));
    Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
    timeval tv{2, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~NotifySocket() { ::close(Fd); }
  std::string Receive() {
    char buf[4096];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int Fd = -1;
  bool Bound = false;
};

struct EnvGuard {
  EnvGuard() {
    for (const char* v : TServiceNotify::Variables) ::unsetenv(v);
  }
  ~EnvGuard() {
    for (const char* v : TServiceNotify::Variables) ::unsetenv(v);
  }
};

TEST(ServiceNotify, SendsToThePathOrAbstractSocketTheManagerNames) {
  EnvGuard env;
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("notify")).toStdString();
  const std::string abstractName = "@telorin-test-" + std::to_string(::getpid());
  for (const std::string& address : {path, abstractName}) {
    NotifySocket socket(address);
    ASSERT_TRUE(socket.Bound) << address;
    ::setenv("NOTIFY_SOCKET", address.c_str(), 1);
    TServiceNotify notify;
    ASSERT_TRUE(notify.Active());
    EXPECT_TRUE(notify.Send("READY=1\nSTATUS=1 von 2 Schnittstellen verbunden"));
    EXPECT_EQ(socket.Receive(), "READY=1\nSTATUS=1 von 2 Schnittstellen verbunden") << address;
  }
}

TEST(ServiceNotify, WithoutASocketOrForAnotherProcessItStaysQuiet) {
  EnvGuard env;
  {
    TServiceNotify notify;
    EXPECT_FALSE(notify.Active());
    EXPECT_FALSE(notify.Send("READY=1"));
    EXPECT_EQ(notify.WatchdogMs(), 0);
  }
  struct Case {
    const char* usec;
    std::string pid;  // empty: not set
    int64_t ms;
  } cases[] = {
      {"30000000", "", 30000},
      {"30000000", std::to_string(::getpid()), 30000},
      {"30000000", std::to_string(::getpid() + 1), 0},  // the watchdog is another process's
      {"0", "", 0},
      {"nonsense", "", 0},
      {"500", "", 1},
  };
  ::setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
  for (const Case& c : cases) {
    ::setenv("WATCHDOG_USEC", c.usec, 1);
    if (c.pid.empty())
      ::unsetenv("WATCHDOG_PID");
    else
      ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
    TServiceNotify notify;
    EXPECT_EQ(notify.WatchdogMs(), c.ms) << c.usec << " " << c.pid;
    EXPECT_FALSE(notify.Send("WATCHDOG=1"));  // nobody listens there
  }
}

}  // namespace
