#pragma once

// An X desktop of the test's own with a notification area: Xvfb on a free display number and
// a tray host (trayer) on it. The test looks at it with ImageMagick's "import" and clicks with
// xdotool, as a user would.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

class TrayDesktop {
 public:
  ~TrayDesktop() {
    for (QProcess* p : {&Tray, &Server}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  // The tools this needs, by name; empty when all are there.
  static QStringList Missing() {
    QStringList missing;
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "import", "xwininfo"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        missing << QString::fromLatin1(tool);
    return missing;
  }

  // Starts the server on the first free display from 91 on, then the tray host; false when
  // either does not come up.
  bool Start() {
    for (int n = 91; n < 200; ++n) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
          QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        continue;
      Display = QStringLiteral(":%1").arg(n);
      Server.setStandardOutputFile(QProcess::nullDevice());
      Server.setStandardErrorFile(QProcess::nullDevice());
      Server.start(QStringLiteral("Xvfb"), {Display, QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1280x800x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!Server.waitForStarted(10000)) return false;
      // Another run may have taken the number between the look and the start: then the
      // server ends at once and the next number is tried.
      QDeadlineTimer deadline(20000);
      while (!deadline.hasExpired() && Server.state() == QProcess::Running &&
             !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        QThread::msleep(50);
      if (Server.state() == QProcess::Running &&
          Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}))
        return startTray();
      Server.kill();
      Server.waitForFinished(5000);
    }
    return false;
  }

  // The environment of a program shown on this desktop.
  QProcessEnvironment Environment() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), Display);
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No session bus: Qt then docks its icon in the X notification area, as on a plain desktop.
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return e;
  }

  // Runs a tool on this desktop; true when it ends well. Its output goes to `out`.
  bool Run(const QString& tool, const QStringList& args, QByteArray* out = nullptr) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(tool, args);
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished(5000);
      return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // What the screen shows now.
  QImage Screen(const QString& folder) const {
    const QString file = QDir(folder).filePath(QStringLiteral("screen.png"));
    QFile::remove(file);
    if (!Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}))
      return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
  }

  // The area the pixels of exactly `colour` cover, or an empty rectangle.
  static QRect Find(const QImage& screen, QColor colour) {
    QRect found;
    const QRgb want = colour.rgb();
    for (int y = 0; y < screen.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
      for (int x = 0; x < screen.width(); ++x)
        if ((line[x] & 0xFFFFFF) == (want & 0xFFFFFF)) found |= QRect(x, y, 1, 1);
    }
    return found;
  }

  bool Click(QPoint at) const {
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
  }

  QString Display;
  QProcess Server;
  QProcess Tray;

 private:
  bool startTray() {
    Tray.setProcessEnvironment(Environment());
    Tray.setStandardOutputFile(QProcess::nullDevice());
    Tray.setStandardErrorFile(QProcess::nullDevice());
    Tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--transparent"),
                QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x404040")});
    if (!Tray.waitForStarted(10000)) return false;
    // Up when its panel is there.
    QDeadlineTimer deadline(20000);
    QByteArray tree;
    while (!deadline.hasExpired() && Tray.state() == QProcess::Running) {
      if (Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
              &tree) &&
          tree.contains("\"panel\""))
        return true;
      QThread::msleep(100);
    }
    return false;
  }
};
