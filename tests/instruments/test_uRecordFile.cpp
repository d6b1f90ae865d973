#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "InstrumentFixture.h"
#include "uMXFileRec.h"
#include "uRecordFile.h"
#include "uSheetModel.h"
#include "uValueText.h"

namespace {

TEST(RecordFile, PathRules) {
  const struct {
    const char* Name;
    const char* Project;
    const char* Path;
  } cases[] = {
      {"", "/p/", "/p/record.dat"},
      {"werte.csv", "/p/", "/p/werte.csv"},
      {"sub/werte.csv", "/p/", "sub/werte.csv"},
      {"/abs/werte.csv", "/p/", "/abs/werte.csv"},
      {"C:\\daten\\werte.csv", "/p/", "C:\\daten\\werte.csv"},
      {"D:werte.csv", "/p/", "D:werte.csv"},
      {"werte.csv", "", "werte.csv"},  // no project file yet: the working folder
  };
  for (const auto& c : cases) EXPECT_EQ(RecordFilePath(c.Name, c.Project), c.Path) << c.Name;
}

struct TCell {
  bool IsNumber;
  double Number;
  std::string Text;
};

TEST(RecordFile, Lines) {
  const std::vector<TCell> numberAndText{{true, 12.5, ""}, {false, 0, "on"}};
  const std::vector<TCell> withEmpty{{true, 1, ""}, {false, 0, ""}, {true, -0.001, ""}};
  const struct {
    const char* Why;
    TRecordFormat Format;
    char Decimal;
    const std::vector<TCell>* Cells;
    const char* Line;
  } cases[] = {
      {"number, stamp, blank, comma", {true, true, false}, ',', &numberAndText, "1 0,40 12,5 on"},
      {"csv", {true, true, true}, '.', &numberAndText, "1;0.40;12.5;on"},
      {"values only", {false, false, true}, '.', &numberAndText, "12.5;on"},
      {"counter only", {true, false, false}, '.', &numberAndText, "1 12.5 on"},
      {"empty column: two separators", {false, false, true}, '.', &withEmpty, "1;;-0.001"},
      {"no columns, no counter", {false, false, false}, '.', nullptr, ""},
  };
  const char saved = PlatformDecimalSeparator();
  for (const auto& c : cases) {
    SetPlatformDecimalSeparator(c.Decimal);
    std::string line;
    const auto& cells = c.Cells ? *c.Cells : std::vector<TCell>{};
    AppendRecordLine(line, 1, 400, static_cast<int>(cells.size()), c.Format,
                     [&](int col, bool& isNumber, double& number, std::string_view& text) {
                       isNumber = cells[col - 1].IsNumber;
                       number = cells[col - 1].Number;
                       text = cells[col - 1].Text;
                     });
    EXPECT_EQ(line, c.Line) << c.Why;
  }
  SetPlatformDecimalSeparator(saved);
  EXPECT_EQ(TimeStampText(0.405), "0.41");  // rounded, unlike the chart marks
  EXPECT_EQ(TimeStampText(3599.999), "3600.00");
}

class RecordFileTest : public ::testing::Test {
 protected:
  std::atomic<uint32_t> Tick{5000};
  TVirtualTickcount64 Clock{[this] { return Tick.load(); }};
  QTemporaryDir Dir;
  const QDateTime When{QDate(2024, 5, 17), QTime(8, 3, 9)};

  static std::vector<std::string> Lines(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    std::vector<std::string> lines;
    std::string cur;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    EXPECT_TRUE(cur.empty()) << "the last line is broken: " << cur;
    return lines;
  }

  static bool Row(TRecordFile& f, double ms, double value) {
    return f.WriteRow(ms, 1, [&](int, bool& isNumber, double& number, std::string_view&) {
      isNumber = true;
      number = value;
    });
  }
};

TEST_F(RecordFileTest, NewFileThenAppend) {
  const std::string path = Dir.filePath(QStringLiteral("rec.csv")).toStdString();
  TRecordFile f(Clock);
  f.Format = {true, false, true};
  ASSERT_TRUE(f.Open(path, false, When));
  Row(f, 0, 1.5);
  Row(f, 100, 2.5);
  f.Close();
  ASSERT_TRUE(f.Open(path, true, When));
  Row(f, 200, 3.5);
  f.Close();
  const std::string start = RecordStartLine(When);
  EXPECT_TRUE(start.starts_with("--- ")) << start;
  EXPECT_TRUE(start.ends_with(" 08:03.09 ---")) << start;
  EXPECT_EQ(Lines(path),
            (std::vector<std::string>{"sep=;", start, "1;1.5", "2;2.5", start, "3;3.5"}));
  // A new file starts the counter again and, without csv, has no "sep" line.
  f.Format.Csv = false;
  ASSERT_TRUE(f.Open(path, false, When));
  Row(f, 0, 9);
  f.Close();
  EXPECT_EQ(Lines(path), (std::vector<std::string>{start, "1 9"}));
}

TEST_F(RecordFileTest, LinesReachTheFileWithinASecond) {
  const std::string path = Dir.filePath(QStringLiteral("r.dat")).toStdString();
  TRecordFile f(Clock);
  ASSERT_TRUE(f.Open(path, false, When));
  Row(f, 0, 1);
  EXPECT_EQ(Lines(path).size(), 1u);  // held in memory
  Tick += 1000;
  Row(f, 0, 2);
  EXPECT_EQ(Lines(path).size(), 3u);  // a second on: both rows written
  Row(f, 0, 3);
  ASSERT_TRUE(f.Flush());
  EXPECT_EQ(Lines(path).size(), 4u);
}

TEST_F(RecordFileTest, FolderThatCannotBeWritten) {
  const std::string path = Dir.filePath(QStringLiteral("missing/rec.dat")).toStdString();
  TRecordFile f(Clock);
  EXPECT_FALSE(f.Open(path, false, When));
  EXPECT_TRUE(f.Failed());
  EXPECT_TRUE(f.Message().startsWith(QStringLiteral("Aufzeichnung nicht möglich: ")));
  EXPECT_TRUE(f.Message().contains(QString::fromStdString(path)));
  EXPECT_FALSE(Row(f, 0, 1));  // the caller simply goes on
  EXPECT_FALSE(f.Flush());
}

// Fills a 1 MiB tmpfs: the writer stops with a message, and every line in the file is whole
// and in order.
TEST_F(RecordFileTest, FullDiskKeepsEveryLineBeforeTheFailure) {
#ifndef __linux__
  GTEST_SKIP() << "mounting a small filesystem needs Linux";
#else
  const QString mountDir = Dir.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(mountDir));
  const QByteArray target = mountDir.toLocal8Bit();
  if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); run as root outside a restricted container";
  const std::string path = (mountDir + QStringLiteral("/rec.dat")).toStdString();
  {
    TRecordFile f(Clock);
    f.Format = {true, true, false};
    ASSERT_TRUE(f.Open(path, false, When));
    int written = 0;
    for (int i = 1; i <= 200000; ++i) {
      if (!Row(f, i * 10.0, i * 0.5)) break;
      if (i % 1000 == 0) f.Flush();  // as the display refresh does
      written = i;
    }
    f.Flush();
    EXPECT_TRUE(f.Failed());
    EXPECT_LT(written, 200000);
    EXPECT_TRUE(
        f.Message().startsWith(QStringLiteral("Aufzeichnung angehalten: Schreibfehler in ")))
        << f.Message().toStdString();
    EXPECT_TRUE(f.Message().contains(QString::fromStdString(path)));
    EXPECT_FALSE(Row(f, 0, 0));

    const std::vector<std::string> lines = Lines(path);
    ASSERT_GT(lines.size(), 1000u);
    EXPECT_EQ(lines[0], RecordStartLine(When));
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string expect =
          std::to_string(i) + " " + TimeStampText(i / 100.0) + " " + FloatToText(i * 0.5);
      ASSERT_EQ(lines[i], expect) << "line " << i;
    }
  }
  ::umount2(target.constData(), MNT_DETACH);
#endif
}

// ---------------------------------------------------------------------------------------------
// The writer thread

class RecordWriterTest : public RecordFileTest {
 protected:
  std::string PathOf(const char* name) {
    return Dir.filePath(QString::fromUtf8(name)).toStdString();
  }
  // A row of one number column.
  static bool Put(TRecordWriter& w, double value) {
    return w.PutRow(value * 10, 1, [&](int, bool& isNumber, double& number, std::string_view&) {
      isNumber = true;
      number = value;
    });
  }
};

// Numbers, texts and empty cells come out as the row format says, in the order they were
// put, and numbering goes on when the next recording appends.
TEST_F(RecordWriterTest, EveryRowReachesTheFileInOrder) {
  const std::string path = PathOf("rows.csv");
  TRecordWriter w(Clock);
  w.Format = {true, false, true};
  ASSERT_TRUE(w.Start(path, false, When));
  std::vector<std::string> expected{"sep=;", RecordStartLine(When)};
  for (int i = 1; i <= 30000; ++i) {
    const std::string text = "t" + std::to_string(i);
    ASSERT_TRUE(w.PutRow(0, 3, [&](int col, bool& isNumber, double& number, std::string_view& t) {
      isNumber = col == 1;
      number = i * 0.5;
      if (col == 2) t = text;  // column 3 stays empty
    }));
    expected.push_back(std::to_string(i) + ";" + FloatToText(i * 0.5) + ";" + text + ";");
  }
  w.Stop();
  EXPECT_EQ(w.LostRows(), 0u);
  EXPECT_EQ(w.RowCounter(), 30000);
  ASSERT_TRUE(w.Start(path, true, When));
  ASSERT_TRUE(Put(w, 7));
  w.Stop();
  expected.push_back(RecordStartLine(When));
  expected.push_back("30001;7");
  EXPECT_EQ(Lines(path), expected);
}

// Rows wait in memory until a second of the writer's clock has passed since the last write.
TEST_F(RecordWriterTest, RowsReachTheFileWithinASecond) {
  const std::string path = PathOf("second.dat");
  TRecordWriter w(Clock);
  ASSERT_TRUE(w.Start(path, false, When));
  Put(w, 1);
  Put(w, 2);
  w.Sync(false);
  EXPECT_EQ(Lines(path).size(), 1u);  // the start line alone
  Tick += 999;
  w.Sync(false);
  EXPECT_EQ(Lines(path).size(), 1u);
  Tick += 1;
  w.Sync(false);
  EXPECT_EQ(Lines(path), (std::vector<std::string>{RecordStartLine(When), "1 1", "2 2"}));
  Put(w, 3);
  w.Sync();  // written out on request
  EXPECT_EQ(Lines(path).size(), 4u);
  w.Stop();
}

// A file that cannot be opened: the writer says why, and rows that come all the same are
// counted as lost, each one telling the owner.
TEST_F(RecordWriterTest, RowsForAFileThatDidNotOpenAreCountedAsLost) {
  TRecordWriter w(Clock);
  std::atomic<int> trouble{0};
  w.OnTrouble = [&] { ++trouble; };
  EXPECT_FALSE(w.Start(PathOf("missing/rec.dat"), false, When));
  EXPECT_TRUE(w.Started());
  EXPECT_TRUE(w.Failed());
  EXPECT_TRUE(w.Message().startsWith(QStringLiteral("Aufzeichnung nicht möglich: ")));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Put(w, i));
  EXPECT_EQ(w.LostRows(), 5u);
  EXPECT_EQ(trouble, 5);
  w.Stop();
  EXPECT_FALSE(Put(w, 9));  // stopped: not recording, so nothing is lost
  EXPECT_EQ(w.LostRows(), 5u);
  ASSERT_TRUE(w.Start(PathOf("rec.dat"), false, When));
  EXPECT_EQ(w.LostRows(), 0u);
  EXPECT_TRUE(w.Message().isEmpty());
  w.Stop();
}

// A disk that stalls: the file is a pipe nobody reads for a while, so the writer hangs in its
// write as on a stuck disk. Producers go on without waiting; what does not fit into the
// writer's bound is dropped, counted, and marked where it is missing. Once the pipe is read
// again, everything kept arrives in order and the numbering skips the missing rows.
TEST_F(RecordWriterTest, AStalledDiskLosesOnlyRowsBeyondTheBoundAndMarksTheGap) {
#ifndef __linux__
  GTEST_SKIP() << "uses a named pipe as the stalled file";
#else
  const std::string path = PathOf("stalled");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TRecordWriter w(Clock, 100 * 1024);
  std::atomic<int> trouble{0};
  w.OnTrouble = [&] { ++trouble; };
  ASSERT_TRUE(w.Start(path, false, When));
  const std::string text(1000, 'x');  // 1 KiB rows: the pipe holds 64 of them
  constexpr int Rows = 2000;
  int refused = 0;
  for (int i = 1; i <= Rows; ++i)
    refused += !w.PutRow(0, 2, [&](int col, bool& isNumber, double& number, std::string_view& t) {
      isNumber = col == 1;
      number = i;
      t = text;
    });
  EXPECT_GT(refused, 0) << "the writer never stalled";
  EXPECT_EQ(w.LostRows(), static_cast<uint64_t>(refused));
  EXPECT_GT(trouble, 0);

  // Read the pipe until the writer has stopped and closed it.
  std::string all;
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, 0);  // blocking from now on
    char buf[65536];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<size_t>(n));
  });
  w.Stop();
  drain.join();
  ::close(reader);

  uint64_t rows = 0, missing = 0;
  int64_t expectNumber = 1;
  size_t at = all.find('\n') + 1;  // after the start line
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a broken last line";
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("--- ")) {
      const uint64_t n = std::stoull(line.substr(4));
      ASSERT_EQ(line, RecordGapLine(n));
      missing += n;
      expectNumber += static_cast<int64_t>(n);
      continue;
    }
    ASSERT_EQ(line, std::to_string(expectNumber) + " " + std::to_string(expectNumber) + " " + text)
        << "row " << rows + 1;
    ++expectNumber;
    ++rows;
  }
  EXPECT_EQ(rows + missing, uint64_t{Rows});
  EXPECT_EQ(missing, w.LostRows());
  EXPECT_GT(rows, 64u);
#endif
}

// ---------------------------------------------------------------------------------------------
// The recorder instrument on real files

class RecorderTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    ASSERT_TRUE(Dir.isValid());
    NotifyFlags.ReceiveLoss = false;
  }
  TMXFileRec* recorder(const QString& file) {
    auto* r = new TMXFileRec;
    r->SetSource("#1");
    r->SetFileName(file.toStdString());
    return r;
  }
  void feedValues(int from, int to) {
    for (int i = from; i <= to; ++i) feed(("#1F" + std::to_string(i) + ";").c_str());
  }
  // The rows "k k" of a file in which value k was recorded as row k; stops at the first
  // line that is not such a row. Lines are whole: a broken last line fails.
  static int wholeRows(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.endsWith('\n')) << "a broken last line";
    const QList<QByteArray> lines = all.split('\n');
    EXPECT_TRUE(lines.value(0).startsWith("--- "));
    int k = 0;
    while (k + 1 < lines.size() &&
           lines[k + 1] == QByteArray::number(k + 1) + ' ' + QByteArray::number(k + 1))
      ++k;
    EXPECT_EQ(k + 2, lines.size()) << "a line that is no row: " << lines.value(k + 1).constData();
    return k;
  }
  QTemporaryDir Dir;
};

// The old way held rows for the display refresh and kept about a hundred per refresh:
// here no refresh runs at all, and every row is in the file after the disconnect.
TEST_F(RecorderTest, EveryRowIsKeptWithoutAnyDisplayRefresh) {
  const QString file = Dir.filePath(QStringLiteral("all.dat"));
  TMXFileRec* r = recorder(file);
  compileAndConnect();
  feedValues(1, 200000);
  disconnect();
  EXPECT_EQ(wholeRows(file), 200000);
  EXPECT_EQ(r->File.LostRows(), 0u);
  EXPECT_TRUE(r->Problem().isEmpty());
  EXPECT_FALSE(NotifyFlags.ReceiveLoss);
}

// "Werte löschen" sets the value back but receives nothing: no row.
TEST_F(RecorderTest, ResetWhileRecordingWritesNoRow) {
  const QString file = Dir.filePath(QStringLiteral("reset.dat"));
  TMXFileRec* r = recorder(file);
  compileAndConnect();
  feedValues(1, 2);
  r->ResetValue();
  EXPECT_EQ(r->GetValue(), 0);
  feedValues(3, 3);
  disconnect();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  EXPECT_EQ(lines.mid(1), (QList<QByteArray>{"1 1", "2 2", "3 3", ""}));
}

// Faults while recording, on real paths. Each stops the recording with a message on the
// instrument and in the log, counts every row that did not reach the file, lights the
// receive-loss notice, keeps what was written whole, and the panel goes on taking values.
TEST_F(RecorderTest, FaultsWhileRecordingAreReportedAndKeepWhatWasWritten) {
  struct Case {
    const char* Why;
    bool SmallDisk;  // the folder is a 1 MiB tmpfs and rows go on until it is full
    std::function<void(const QString& folder, const QString& file)> Fault;
    const char* Message;   // how the message on the instrument and in the log begins
    const char* Ends;      // and ends
    const char* ReadFrom;  // where the written rows are afterwards: "" the file, null gone
  };
  const Case cases[] = {
      {"full disk", true, nullptr, "Aufzeichnung angehalten: Schreibfehler in ", ").", ""},
      {"folder removed", false,
       [](const QString& folder, const QString&) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
       "Aufzeichnung angehalten: ", " wurde gelöscht oder verschoben.", nullptr},
      {"folder moved away", false,
       [](const QString& folder, const QString&) {
         ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-moved")));
       },
       "Aufzeichnung angehalten: ", " wurde gelöscht oder verschoben.", "-moved/rec.dat"},
      {"file made read-only", false,
       [](const QString&, const QString& file) {
         ASSERT_TRUE(QFile::setPermissions(
             file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
       },
       "Aufzeichnung angehalten: ", " ist schreibgeschützt.", ""},
  };
  static std::mutex logLock;
  static QStringList log;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard l(logLock);
        if (type == QtWarningMsg && qstrcmp(context.category, "telorin.record") == 0) log << text;
      });
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    ResetSheets();
    NotifyFlags.ReceiveLoss = false;
    {
      std::lock_guard l(logLock);
      log.clear();
    }
    const QString folder = Dir.filePath(QStringLiteral("f%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/rec.dat");
#ifdef __linux__
    if (c.SmallDisk &&
        ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") != 0) {
      std::printf("skipped \"%s\": cannot mount a tmpfs here (%s)\n", c.Why, std::strerror(errno));
      continue;
    }
#else
    if (c.SmallDisk) continue;
#endif
    TMXFileRec* r = recorder(file);
    compileAndConnect();
    feedValues(1, 100);
    r->File.Sync();  // these are on the disk before the fault
    if (c.Fault) c.Fault(folder, file);
    const int last = c.SmallDisk ? 150000 : 200;  // 150 000 rows need about 2 MiB
    feedValues(101, last);
    r->File.Sync();
    r->UpdateDisplay();  // as the next refresh does
    feedValues(last + 1, last + 1);
    disconnect();

    EXPECT_FALSE(r->Recording());
    EXPECT_TRUE(NotifyFlags.ReceiveLoss);
    const QString message = r->File.Message();
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.Message))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QString::fromUtf8(c.Ends))) << message.toStdString();
    EXPECT_TRUE(message.contains(file));
    const uint64_t lost = r->File.LostRows();
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(r->FileLabel->text(), r->Problem());
    EXPECT_TRUE(r->Problem().startsWith(message));
    EXPECT_TRUE(r->Problem().endsWith(QStringLiteral("Verlorene Zeilen: ") +
                                      QString::fromStdString(CountText(lost))))
        << r->Problem().toStdString();
    {
      std::lock_guard l(logLock);
      EXPECT_EQ(log, QStringList{message});
    }
    // The panel goes on: the value still arrives.
    EXPECT_EQ(r->GetValue(), last + 1);
    if (c.ReadFrom) {
      const QString written = *c.ReadFrom ? folder + QString::fromUtf8(c.ReadFrom) : file;
      const int rows = wholeRows(written);
      EXPECT_EQ(static_cast<uint64_t>(rows) + lost, static_cast<uint64_t>(last + 1));
      if (!c.SmallDisk) {
        EXPECT_EQ(rows, 100) << "rows written before the fault are all there, none after";
      }
    } else {
      EXPECT_EQ(lost, static_cast<uint64_t>(last + 1 - 100));
    }
#ifdef __linux__
    if (c.SmallDisk) ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
#endif
  }
  qInstallMessageHandler(previous);
}

}  // namespace
