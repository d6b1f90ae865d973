// The real program with project files that must not be lost: it is started in a folder of
// the test's own, driven through its debug dump's command file (a click on a ribbon button, a
// menu item, the answer to a dialog) and read through the dump.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ProgramDump.h"

namespace {

using TDump = std::map<QString, QString>;

QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& file, const QByteArray& bytes) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QString at(const TDump& d, const char* key) {
  const auto it = d.find(QString::fromLatin1(key));
  return it == d.end() ? QString() : it->second;
}

class FileSafetyRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.Dir.isValid());
    demo = readAll(QStringLiteral(DEMO_PROJECT));
    ASSERT_GT(demo.size(), 5000);
  }

  QString file(const char* name) const { return program.Path(QString::fromUtf8(name)); }

  void start(const QStringList& args = {}) {
    QFile::remove(program.DumpFile());
    ASSERT_TRUE(program.Start(QStringLiteral(TELORIN_BIN), args));
  }
  TDump waitFor(const std::function<bool(const TDump&)>& ready, int seconds = 60) {
    return program.WaitFor(ready, seconds);
  }
  TDump waitForDialog(const QString& title) {
    return waitFor([&title](const TDump& d) { return at(d, "dialog") == title; });
  }
  TDump waitWithoutDialog() {
    return waitFor([](const TDump& d) {
      return d.count(QStringLiteral("title")) && !d.count(QStringLiteral("dialog"));
    });
  }
  void command(const QByteArray& line) { ASSERT_TRUE(program.Command(line)); }
  // The number of instruments the dump lists on the sheet in view.
  int elements() const { return static_cast<int>(readAll(program.DumpFile()).count("\nelement=")); }
  void closeProgram() { EXPECT_TRUE(program.Close()); }  // SIGTERM closes without asking

  ProgramProcess program;
  QByteArray demo;
};

// A working folder whose settings name keep.telo as the last project, not loaded at the
// start: the untitled project asks for its name, and keep.telo stays byte for byte.
TEST_F(FileSafetyRun, AnUntitledProjectIsNeverSavedOverTheLastProject) {
  const QString keep = file("keep.telo");
  writeAll(keep, demo);
  writeAll(file("telorin.settings"),
           "MXGLOBALGENERAL\r\nmxVersion \"V1.1\"\r\nlanguage \"nn\"\r\nprojectPath \"\"\r\n"
           "lastProjectFile \"keep.telo\"\r\ndecimalSeparator system\r\n"
           "autoLoadProject false\r\nstartInRunMode false\r\n");
  start();
  TDump d = waitFor([](const TDump& d) { return at(d, "title") == QStringLiteral("Telorin"); });
  ASSERT_EQ(at(d, "title"), QStringLiteral("Telorin"));
  command("action MenuItem_MXNumeric");
  QDeadlineTimer deadline(60000);
  while (elements() < 1 && !deadline.hasExpired()) QThread::msleep(100);
  ASSERT_EQ(elements(), 1) << "no numeric display was added";

  command("click Speichern");
  d = waitForDialog(QStringLiteral("Speichern unter"));
  EXPECT_EQ(at(d, "dialog"), QStringLiteral("Speichern unter")) << "no save dialog";
  EXPECT_EQ(readAll(keep), demo);
  command("file " + file("neu.telo").toUtf8());
  d = waitFor([](const TDump& d) { return at(d, "title") == QStringLiteral("neu - Telorin"); });
  EXPECT_EQ(at(d, "title"), QStringLiteral("neu - Telorin"));
  EXPECT_TRUE(readAll(file("neu.telo")).contains("\r\nMXNUMERICDISP\r\n"));
  closeProgram();
  EXPECT_EQ(readAll(keep), demo);
  // What was saved is the next start's suggestion.
  EXPECT_TRUE(readAll(file("telorin.settings")).contains("lastProjectFile \"neu.telo\""));
}

// A picture under a project's name is refused with a message; the open project stays, and
// saving it writes its own file, never the picture.
TEST_F(FileSafetyRun, APictureIsRefusedAndTheOpenProjectStays) {
  const QString project = file("demo.telo");
  writeAll(project, demo);
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(file("bild.png")));
  const QString fake = file("notatelo.telo");
  ASSERT_TRUE(QFile::rename(file("bild.png"), fake));
  const QByteArray pictureBytes = readAll(fake);

  start({project});
  TDump d = waitFor([this](const TDump& d) {
    return at(d, "title") == QStringLiteral("demo - Telorin") && elements() > 0;
  });
  ASSERT_EQ(at(d, "title"), QStringLiteral("demo - Telorin"));
  const int shown = elements();
  command("click Öffnen");
  waitForDialog(QStringLiteral("Öffnen"));
  command("file " + fake.toUtf8());
  d = waitFor(
      [](const TDump& d) { return at(d, "dialog_text").contains(QStringLiteral("notatelo")); });
  EXPECT_TRUE(at(d, "dialog_text").contains(QStringLiteral("keine Telorin-Projektdatei")))
      << at(d, "dialog_text").toStdString();
  EXPECT_EQ(at(d, "title"), QStringLiteral("demo - Telorin"));
  EXPECT_EQ(elements(), shown);
  command("answer OK");
  waitWithoutDialog();

  const QDateTime before = QFileInfo(project).lastModified();
  command("click Speichern");
  QDeadlineTimer deadline(60000);
  while (QFileInfo(project).lastModified() == before && !deadline.hasExpired())
    QThread::msleep(100);
  EXPECT_NE(QFileInfo(project).lastModified(), before) << "the project was not saved";
  EXPECT_EQ(readAll(project), demo);
  EXPECT_EQ(readAll(fake), pictureBytes);
  closeProgram();
  EXPECT_EQ(readAll(fake), pictureBytes);
}

// The same picture named on the command line: refused, and the untitled project that stands in
// for it asks for a name.
TEST_F(FileSafetyRun, APictureOnTheCommandLineIsNeverTheSaveTarget) {
  const QString fake = file("notatelo.telo");
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkRed);
  ASSERT_TRUE(picture.save(fake, "PNG"));
  const QByteArray pictureBytes = readAll(fake);
  start({fake});
  TDump d = waitFor(
      [](const TDump& d) { return at(d, "dialog_text").contains(QStringLiteral("notatelo")); });
  EXPECT_TRUE(at(d, "dialog_text").contains(QStringLiteral("keine Telorin-Projektdatei")))
      << at(d, "dialog_text").toStdString();
  command("answer OK");
  d = waitWithoutDialog();
  EXPECT_EQ(at(d, "title"), QStringLiteral("Telorin"));
  command("click Speichern");
  d = waitForDialog(QStringLiteral("Speichern unter"));
  EXPECT_EQ(at(d, "dialog"), QStringLiteral("Speichern unter"));
  command("file");
  waitWithoutDialog();
  closeProgram();
  EXPECT_EQ(readAll(fake), pictureBytes);
}

// The demo project cut off: one message names the line where it breaks off, and the file
// stays as it is until the user agrees to overwrite it. Its first 5,000 bytes end between the
// CR and the LF of a line end; 4,990 inside a line.
TEST_F(FileSafetyRun, ACutOffProjectSaysSoAndIsOverwrittenOnlyWhenTheUserAgrees) {
  for (const int bytes : {5000, 4990}) {
    SCOPED_TRACE(bytes);
    const QString cut = file("cut.telo");
    const QByteArray part = demo.left(bytes);
    writeAll(cut, part);
    start({cut});
    TDump d = waitFor(
        [](const TDump& d) { return at(d, "dialog_text").contains(QStringLiteral("cut")); });
    const QString text = at(d, "dialog_text");
    const QString expected =
        QStringLiteral("Zeile %1: Die Datei endet mitten in der Zeile").arg(part.count('\n') + 1);
    EXPECT_TRUE(text.contains(expected))
        << text.toStdString() << "\nexpected: " << expected.toStdString();
    command("answer OK");
    d = waitWithoutDialog();
    EXPECT_EQ(at(d, "title"), QStringLiteral("cut - Telorin"));

    command("click Speichern");
    d = waitFor([](const TDump& d) {
      return at(d, "dialog_text").contains(QStringLiteral("mit Problemen"));
    });
    EXPECT_TRUE(at(d, "dialog_text").contains(QStringLiteral("überschrieben")))
        << at(d, "dialog_text").toStdString();
    EXPECT_EQ(readAll(cut), part);
    command("answer Abbrechen");
    waitWithoutDialog();
    EXPECT_EQ(readAll(cut), part);

    command("click Speichern");
    waitFor([](const TDump& d) {
      return at(d, "dialog_text").contains(QStringLiteral("mit Problemen"));
    });
    command("answer Überschreiben");
    QDeadlineTimer deadline(60000);
    while (readAll(cut) == part && !deadline.hasExpired()) QThread::msleep(100);
    const QByteArray saved = readAll(cut);
    EXPECT_NE(saved, part);
    EXPECT_TRUE(saved.startsWith("MXGENERAL\r\n") && saved.endsWith("\r\n"));
    // Once saved, the project is sound: the next save asks nothing.
    const QDateTime before = QFileInfo(cut).lastModified();
    QThread::msleep(20);
    command("click Speichern");
    deadline = QDeadlineTimer(60000);
    while (QFileInfo(cut).lastModified() == before && !deadline.hasExpired()) QThread::msleep(100);
    EXPECT_NE(QFileInfo(cut).lastModified(), before);
    EXPECT_FALSE(ReadDump(program.DumpFile()).count(QStringLiteral("dialog")));
    closeProgram();
  }
}

// A project edited by hand: each value that was not taken is named with its line, and the
// original stays as it is when the project is saved under another name.
TEST_F(FileSafetyRun, AHandEditedProjectNamesEveryLineItCouldNotTake) {
  QByteArray text = demo;
  const auto replaceFirst = [&text](const QByteArray& from, const QByteArray& to) {
    const qsizetype i = text.indexOf(from);
    ASSERT_GE(i, 0) << from.constData();
    text.replace(i, from.size(), to);
  };
  replaceFirst("framewidth 6", "framewidth 1e400");
  replaceFirst("MXSHEET\r\n",
               "MXCOMPORT\r\ndisabled true\r\nport \"/dev/ttyUSB0\"\r\nbaudrate hello\r\n"
               "databit 8\r\nparity \"N\"\r\nstopbit 0\r\nfilterActive false\r\n"
               "filterBounds x=50 y=999\r\nMXZUKUNFT\r\nfarbe blau\r\nMXSHEET\r\n");
  const qsizetype position = text.indexOf("position x=");
  text.replace(position, text.indexOf("\r\n", position) - position, "position x=abc y=70");
  const auto lineOf = [&text](const QByteArray& what) {
    return static_cast<int>(text.left(text.indexOf(what)).count('\n')) + 1;
  };
  const QString hand = file("hand.telo");
  writeAll(hand, text);

  start({hand});
  TDump d =
      waitFor([](const TDump& d) { return at(d, "dialog_text").contains(QStringLiteral("hand")); });
  const QString shown = at(d, "dialog_text");
  struct Named {
    QByteArray line;
    const char* says;
  };
  const Named named[] = {
      {"framewidth 1e400", "ungültiger Wert, es gilt"},
      {"baudrate hello", "ungültiger Wert, es gilt 115200"},
      {"MXZUKUNFT", "Unbekannter Abschnitt"},
      {"position x=abc y=70", "ungültiger Wert, es gilt"},
  };
  for (const Named& n : named) {
    const QString where = QStringLiteral("Zeile %1: ").arg(lineOf(n.line));
    const QString zeilen = QStringLiteral("Zeilen %1-").arg(lineOf(n.line));
    EXPECT_TRUE(shown.contains(where) || shown.contains(zeilen))
        << n.line.constData() << ": " << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(n.says))) << n.says;
  }
  command("answer OK");
  waitWithoutDialog();

  command("click Speichern");
  waitFor([](const TDump& d) {
    return at(d, "dialog_text").contains(QStringLiteral("mit Problemen"));
  });
  command("answer Speichern unter...");
  d = waitForDialog(QStringLiteral("Speichern unter"));
  EXPECT_EQ(at(d, "dialog"), QStringLiteral("Speichern unter"));
  command("file " + file("copy.telo").toUtf8());
  d = waitFor([](const TDump& d) { return at(d, "title") == QStringLiteral("copy - Telorin"); });
  EXPECT_EQ(at(d, "title"), QStringLiteral("copy - Telorin"));
  EXPECT_TRUE(readAll(file("copy.telo")).contains("\r\nMXCOMPORT\r\n"));
  closeProgram();
  EXPECT_EQ(readAll(hand), text);
}

}  // namespace
