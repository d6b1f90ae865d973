// The tray icon of the real program in a real notification area (Xvfb with trayer): the icon
// appears, its picture follows the value, the offline picture comes back after "Trennen", a
// click on it sends 1, and in tray mode the window hides when the program loses the focus and
// comes back with a click on the icon.
#include <QImage>

#include <gtest/gtest.h>

#include <string>

#include "ProgramDump.h"
#include "TrayDesktop.h"
#include "UdpPeer.h"

namespace {

QString u(const char* s) {
  return QString::fromUtf8(s);
}

// The pictures, one plain colour each, so the screen tells which one the tray shows.
const QColor kOffline(201, 13, 177);
const QColor kPicture0(13, 201, 177);
const QColor kPicture1(177, 13, 201);

class TrayRun : public testing::Test {
 protected:
  void SetUp() override {
    const QStringList missing = TrayDesktop::Missing();
    ASSERT_TRUE(missing.isEmpty())
        << "missing " << missing.join(u(", ")).toStdString() << " (scripts/deps.sh installs them)";
    ASSERT_TRUE(program.Dir.isValid());
    ASSERT_GT(peer.Port(), 0);
    ASSERT_TRUE(desktop.Start()) << "no X server with a notification area";
    for (const auto& [name, colour] :
         {std::pair{"offline.png", kOffline}, std::pair{"zero.png", kPicture0},
          std::pair{"one.png", kPicture1}}) {
      QImage img(28, 28, QImage::Format_ARGB32);
      img.fill(colour);
      ASSERT_TRUE(img.save(program.Path(u(name))));
    }
  }

  QString project(bool trayMode) {
    const std::string text =
        "MXGENERAL\nversion \"V1.1\"\nshowCompileState false\n"
        "MXUDPPORT\ndisabled false\nip \"127.0.0.1\"\nport \"0\"\n"
        "clientIp \"127.0.0.1\"\nclientPort \"" +
        std::to_string(peer.Port()) +
        "\"\nfilterActive false\n"
        "MXSHEET\nname \"Tray\"\n"
        "MXTrayIcon\ndenom \"Zustand\"\nsource \"#1\"\noutSource \"#8\"\ntrayMode " +
        (trayMode ? "true" : "false") +
        "\nposition x=10 y=10\n"
        "offlineIconFile \"offline.png\"\niconQty 2\niconFile0 \"zero.png\"\n"
        "iconFile1 \"one.png\"\n";
    return program.WriteFile(u("tray.telo"), QByteArray::fromStdString(text));
  }

  void startProgram(bool trayMode, const QStringList& args) {
    // On X, libxkbcommon-x11 strndup()s the keymap's names with a bound; ASan's strict string
    // checks read such a name to the bound and call that an overflow in the system library.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    if (!asan.isEmpty()) asan += u(":strict_string_checks=0");
    ASSERT_TRUE(program.Start(QStringLiteral(TELORIN_BIN), QStringList{project(trayMode)} + args,
                              {{u("QT_QPA_PLATFORM"), u("xcb")},
                               {u("DISPLAY"), desktop.Display},
                               {u("DBUS_SESSION_BUS_ADDRESS"), u("unix:path=/nonexistent")},
                               {u("ASAN_OPTIONS"), asan}}));
  }

  // Waits until the tray shows `colour` (and only that one of the three); its place on the
  // screen, or an empty rectangle.
  QRect waitForPicture(QColor colour, int seconds = 60) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired() && program.Process.state() == QProcess::Running) {
      const QImage screen = desktop.Screen(program.Dir.path());
      const QRect at = TrayDesktop::Find(screen, colour);
      bool others = false;
      for (const QColor& c : {kOffline, kPicture0, kPicture1})
        if (c != colour && !TrayDesktop::Find(screen, c).isEmpty()) others = true;
      if (at.width() >= 8 && at.height() >= 8 && !others) return at;
      QThread::msleep(300);
    }
    return {};
  }

  static QPoint pointOf(const ProgramProcess::Dump& d, const char* key) {
    const auto it = d.find(u(key));
    if (it == d.end()) return {};
    const QStringList xy = it->second.split(QLatin1Char(','));
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
  }

  // The X window id of the first visible window whose name matches `pattern`, or empty.
  QString windowOf(const QString& pattern) {
    QByteArray out;
    if (!desktop.Run(u("xdotool"), {u("search"), u("--onlyvisible"), u("--name"), pattern}, &out))
      return {};
    return QString::fromLatin1(out).section(QLatin1Char('\n'), 0, 0).trimmed();
  }

  TrayDesktop desktop;
  ProgramProcess program;
  UdpPeer peer;
};

TEST_F(TrayRun, TheIconShowsTheValueAndTheConnectionAndAClickSendsOne) {
  startProgram(false, {u("-connect")});
  auto d = program.WaitFor(
      [](const auto& d) { return d.count(u("connected")) && d.at(u("connected")) == u("1"); });
  ASSERT_EQ(d[u("connected")], u("1"));
  const int panelPort = program.UdpPort();
  ASSERT_GT(panelPort, 0);
  // Connected, value 0: the first picture.
  QRect icon = waitForPicture(kPicture0);
  ASSERT_FALSE(icon.isEmpty()) << "the icon did not appear in the notification area";
  EXPECT_LT(icon.width(), 64) << "a tray icon, not a window";

  // The value chooses the picture.
  peer.SendTo(panelPort, "#1F1;");
  icon = waitForPicture(kPicture1);
  ASSERT_FALSE(icon.isEmpty()) << "the picture did not follow the value";
  if (const QByteArray shot = qgetenv("TELORIN_TRAY_SHOT"); !shot.isEmpty())
    desktop.Screen(program.Dir.path()).save(QString::fromLocal8Bit(shot));

  // A click on it sends 1 on its output.
  ASSERT_TRUE(desktop.Click(icon.center()));
  QDeadlineTimer deadline(30000);
  while (peer.OnChannel(8).empty() && !deadline.hasExpired()) peer.Receive(200);
  EXPECT_EQ(peer.OnChannel(8), std::vector<std::string>{"#8F1;"});

  // "Trennen", clicked with the pointer: the offline picture.
  const QPoint disconnect = pointOf(d, "at_disconnect");
  ASSERT_FALSE(disconnect.isNull());
  ASSERT_TRUE(desktop.Click(disconnect));
  d = program.WaitForNext(
      [](const auto& d) { return d.count(u("connected")) && d.at(u("connected")) == u("0"); });
  EXPECT_EQ(d[u("connected")], u("0"));
  EXPECT_FALSE(waitForPicture(kOffline).isEmpty()) << "no offline picture after \"Trennen\"";
  EXPECT_TRUE(program.Close());
}

TEST_F(TrayRun, InTrayModeLosingTheFocusHidesTheWindowAndTheIconBringsItBack) {
  startProgram(true, {});
  const QRect icon = waitForPicture(kOffline);
  ASSERT_FALSE(icon.isEmpty()) << "the icon did not appear in the notification area";
  auto d = program.WaitFor(
      [](const auto& d) { return d.count(u("visible")) && d.at(u("visible")) == u("1"); });
  ASSERT_EQ(d[u("visible")], u("1"));
  // The window has the focus...
  // The main window by its caption: the project's name (the tray icon's window is "Telorin").
  const QString window = windowOf(u("^tray - Telorin$"));
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(desktop.Run(u("xdotool"), {u("windowfocus"), u("--sync"), window}));
  d = program.WaitForNext(
      [](const auto& d) { return d.count(u("active")) && d.at(u("active")) == u("1"); });
  ASSERT_EQ(d[u("active")], u("1"));
  // ... and another program takes it: the window hides.
  QProcess other;
  other.setProcessEnvironment(desktop.Environment());
  other.start(u("xclock"), {u("-geometry"), u("120x120+1000+300")});
  ASSERT_TRUE(other.waitForStarted(10000));
  QString clock;
  QDeadlineTimer deadline(30000);
  while (clock.isEmpty() && !deadline.hasExpired()) {
    clock = windowOf(u("xclock"));
    if (clock.isEmpty()) QThread::msleep(200);
  }
  ASSERT_FALSE(clock.isEmpty());
  ASSERT_TRUE(desktop.Run(u("xdotool"), {u("windowfocus"), u("--sync"), clock}));
  d = program.WaitForNext(
      [](const auto& d) { return d.count(u("visible")) && d.at(u("visible")) == u("0"); });
  EXPECT_EQ(d[u("visible")], u("0")) << "the window stayed after the focus went elsewhere";
  EXPECT_TRUE(windowOf(u("^tray - Telorin$")).isEmpty());

  // A click on the icon brings it back.
  ASSERT_TRUE(desktop.Click(icon.center()));
  d = program.WaitForNext(
      [](const auto& d) { return d.count(u("visible")) && d.at(u("visible")) == u("1"); });
  EXPECT_EQ(d[u("visible")], u("1")) << "the icon did not bring the window back";
  EXPECT_FALSE(windowOf(u("^tray - Telorin$")).isEmpty());
  other.kill();
  other.waitForFinished(5000);
  EXPECT_TRUE(program.Close());
}

}  // namespace
