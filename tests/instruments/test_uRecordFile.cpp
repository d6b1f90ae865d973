#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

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
#include <sched.h>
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

// Rows wait in memory and go in one write once the oldest has waited WriteMs, the row that
// finds it due or the next Poll writing them.
TEST_F(RecordFileTest, RowsGoInOneWriteOnceTheOldestWaitedItsTime) {
  const std::string path = Dir.filePath(QStringLiteral("r.dat")).toStdString();
  TRecordFile f(Clock);
  ASSERT_TRUE(f.Open(path, false, When));
  const uint64_t head = f.Writes();
  constexpr int Burst = 400;
  const uint32_t t0 = Tick;
  for (int i = 1; i <= Burst; ++i) {  // spread over all but the last millisecond
    Tick = t0 + static_cast<uint32_t>((i - 1) * (TRecordFile::WriteMs - 1) / (Burst - 1));
    Row(f, 0, i);
  }
  EXPECT_EQ(Lines(path).size(), 1u);  // the start line alone
  EXPECT_EQ(f.Writes(), head);
  Tick = t0 + TRecordFile::WriteMs;
  Row(f, 0, Burst + 1);  // finds the batch due
  EXPECT_EQ(Lines(path).size(), Burst + 2u);
  EXPECT_EQ(f.Writes(), head + 1);

  // A lone row with nothing after it: Poll writes it.
  Row(f, 0, Burst + 2);
  ASSERT_TRUE(f.Poll());
  EXPECT_EQ(Lines(path).size(), Burst + 2u);
  Tick += 100;
  ASSERT_TRUE(f.Poll());
  EXPECT_EQ(Lines(path).size(), Burst + 3u);
  EXPECT_EQ(f.Writes(), head + 2);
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

// Appending as a new process does (the counter at 0): a missing or empty file is begun like a
// new one, a file with content goes on with the numbering from its last row and the gap
// lines after it, and a half line at the end is ended first.
TEST_F(RecordFileTest, AppendingContinuesTheFileAsItIs) {
  const std::string start = RecordStartLine(When);
  const struct {
    const char* Why;
    const char* Before;  // the file's content; null: no file
    TRecordFormat Format;
    int64_t Counter;      // the counter in memory before Open
    const char* Written;  // what the append adds: the start line is "S"
  } cases[] = {
      {"missing, csv", nullptr, {true, false, true}, 0, "sep=;|S|1;7"},
      {"empty, csv", "", {true, false, true}, 0, "sep=;|S|1;7"},
      {"missing with a counter in memory", nullptr, {true, false, false}, 40, "S|1 7"},
      {"numbered rows", "--- a ---\n1 5\n2 6\n", {true, false, false}, 0, "S|3 7"},
      {"csv rows: no second sep line",
       "sep=;\n--- a ---\n41;1.5\n",
       {true, false, true},
       0,
       "S|42;7"},
      {"gap lines after the last row",
       "1 5\n2 6\n--- 10 Zeilen fehlen ---\n--- b ---\n"
       "--- 3 Zeilen fehlen ---\n",
       {true, false, false},
       0,
       "S|16 7"},
      {"a gap line before the last row",
       "--- 10 Zeilen fehlen ---\n11 5\n",
       {true, false, false},
       0,
       "S|12 7"},
      {"CR LF",
       "--- a ---\r\n8 1\r\n9 2\r\n--- 2 Zeilen fehlen ---\r\n",
       {true, false, false},
       0,
       "S|12 7"},
      {"a half line with a whole number", "1 5\n2 6\n3 7", {true, false, false}, 0, "|S|4 7"},
      {"a half line cut in its number", "1 5\n22", {true, false, false}, 0, "|S|2 7"},
      {"a row with a time stamp", "7;0,40;1\n", {true, true, true}, 0, "S|8;0,00;7"},
      {"no numbering: nothing to go on with", "1 5\n", {false, false, false}, 0, "S|7"},
      {"the last row has no number", "1 5\n5,5 2\n", {true, false, false}, 0, "S|1 7"},
      {"garbage", "1 5\n\x01\xff garbage\n", {true, false, false}, 0, "S|1 7"},
      {"only a head", "sep=;\n--- a ---\n", {true, false, true}, 0, "S|1;7"},
      {"a counter in memory is kept", "3 1\n", {true, false, false}, 50, "S|51 7"},
  };
  const char saved = PlatformDecimalSeparator();
  SetPlatformDecimalSeparator(',');
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const std::string path = Dir.filePath(QStringLiteral("a%1.dat").arg(++n)).toStdString();
    const std::string before = c.Before ? c.Before : "";
    if (c.Before) {
      QFile w(QString::fromStdString(path));
      ASSERT_TRUE(w.open(QIODevice::WriteOnly));
      w.write(before.data(), static_cast<qint64>(before.size()));
    }
    TRecordFile f(Clock);
    f.Format = c.Format;
    f.RowCounter = c.Counter;
    ASSERT_TRUE(f.Open(path, true, When));
    Row(f, 0, 7);
    f.Close();
    QFile r(QString::fromStdString(path));
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QByteArray all = r.readAll();
    ASSERT_TRUE(all.startsWith(QByteArray::fromStdString(before)));
    std::string expected;
    for (const QByteArray& part : QByteArray(c.Written).split('|'))
      expected += (part == "S" ? start : part.toStdString()) + "\n";
    EXPECT_EQ(all.mid(static_cast<qsizetype>(before.size())).toStdString(), expected);
  }
  SetPlatformDecimalSeparator(saved);

  // Only the file's last 64 KiB are read: its first line there is cut and not taken.
  const std::string path = Dir.filePath(QStringLiteral("long.dat")).toStdString();
  {
    TRecordFile f(Clock);
    ASSERT_TRUE(f.Open(path, false, When));
    for (int i = 1; i <= 20000; ++i) Row(f, 0, i);
  }
  TRecordFile f(Clock);
  ASSERT_TRUE(f.Open(path, true, When));
  Row(f, 0, 7);
  f.Close();
  EXPECT_EQ(Lines(path).back(), "20001 7");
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

// Through the writer thread: a burst of rows is in the file 100 ms after it came, in one
// write, and not before the oldest waited; Sync writes at once on request.
TEST_F(RecordWriterTest, RowsReachTheFileWithin100MsInOneWrite) {
  const std::string path = PathOf("cadence.dat");
  TRecordWriter w(Clock);
  ASSERT_TRUE(w.Start(path, false, When));
  const uint64_t head = w.Writes();
  for (int i = 1; i <= 1000; ++i) Put(w, i);
  w.Sync(false);
  EXPECT_EQ(Lines(path).size(), 1u);  // the start line alone
  Tick += 100;
  w.Sync(false);
  EXPECT_EQ(Lines(path).size(), 1001u);
  EXPECT_EQ(w.Writes(), head + 1);
  Put(w, 1001);
  w.Sync();  // written out on request
  EXPECT_EQ(Lines(path).size(), 1002u);
  w.Stop();
}

// A file that cannot be opened: the writer says why, counts the rows that come all the same
// as lost, telling the owner, and opens the file once it can, after a gap line.
TEST_F(RecordWriterTest, AFileThatDidNotOpenCountsItsRowsAndOpensLater) {
  TRecordWriter w(Clock);
  std::atomic<int> trouble{0};
  w.OnTrouble = [&] { ++trouble; };
  const std::string path = PathOf("later/rec.dat");
  EXPECT_FALSE(w.Start(path, false, When));
  EXPECT_TRUE(w.Started());
  EXPECT_TRUE(w.Failed());
  EXPECT_FALSE(w.FileOpened());
  EXPECT_TRUE(w.Message().startsWith(QStringLiteral("Aufzeichnung nicht möglich: ")));
  for (int i = 1; i <= 5; ++i) Put(w, i);
  w.Sync();
  EXPECT_EQ(w.LostRows(), 5u);
  EXPECT_GT(trouble, 0);
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("later"))));
  Tick += TRecordWriter::RetryMs;
  w.Sync();
  EXPECT_FALSE(w.Failed());
  EXPECT_TRUE(w.FileOpened());
  EXPECT_TRUE(w.Message().isEmpty());
  Put(w, 6);
  w.Stop();
  EXPECT_EQ(w.LostRows(), 5u);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("--- ") && lines[0].ends_with(" ---")) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{RecordGapLine(5), "6 6"}));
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

// Recovery: after a fault the writer counts the rows as lost and tries the path again every
// RetryMs; a try while the fault lasts changes nothing; once the path can be written it goes
// on after a gap line with the number of missing rows, the numbering skipping them, the
// lost count kept, the message gone. A file that is new by then gets the head of a new file.
TEST_F(RecordWriterTest, AfterAFaultItWritesAgainOnceThePathCanBeWritten) {
  const auto readOnly = [](const QString& file) {
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  };
  const auto writable = [](const QString& file) {
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  };
  const struct {
    const char* Why;
    bool Csv;
    std::function<void(const QString&folder, const QString&file)> Fault, Heal;
    const char* Message;  // how the message ends
    bool NewFile;         // the file the writer goes on with is a new one
  } cases[] = {
      {"file made read-only", false, [&](const QString&, const QString& file) { readOnly(file); },
       [&](const QString&, const QString& file) { writable(file); }, " ist schreibgeschützt.",
       false},
      {"folder deleted", true,
       [](const QString& folder, const QString&) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
       [](const QString& folder, const QString&) { ASSERT_TRUE(QDir().mkpath(folder)); },
       " wurde gelöscht oder verschoben.", true},
      {"file deleted", true, [](const QString&, const QString& file) { QFile::remove(file); },
       nullptr, " wurde gelöscht oder verschoben.", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const QString folder = Dir.filePath(QStringLiteral("r%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/rec.dat");
    const char sep = c.Csv ? ';' : ' ';
    const auto row = [sep](int i) { return std::to_string(i) + sep + std::to_string(i); };
    TRecordWriter w(Clock);
    w.Format = {true, false, c.Csv};
    std::atomic<int> trouble{0};
    w.OnTrouble = [&] { ++trouble; };
    ASSERT_TRUE(w.Start(file.toStdString(), false, When));
    for (int i = 1; i <= 10; ++i) Put(w, i);
    w.Sync();
    c.Fault(folder, file);
    for (int i = 11; i <= 20; ++i) Put(w, i);
    w.Sync();
    ASSERT_TRUE(w.Failed());
    EXPECT_TRUE(w.Message().endsWith(QString::fromUtf8(c.Message))) << w.Message().toStdString();
    EXPECT_EQ(w.LostRows(), 10u);
    const QString message = w.Message();
    const int troubleAtFault = trouble;
    EXPECT_GT(troubleAtFault, 0);

    Tick += TRecordWriter::RetryMs;  // a try while the fault lasts
    for (int i = 21; i <= 25; ++i) Put(w, i);
    w.Sync();
    if (c.Heal) {
      EXPECT_TRUE(w.Failed());
      EXPECT_EQ(w.Message(), message);
      EXPECT_EQ(w.LostRows(), 15u);
      c.Heal(folder, file);
      Tick += TRecordWriter::RetryMs;
      w.Sync();
    }
    EXPECT_FALSE(w.Failed());
    EXPECT_TRUE(w.Message().isEmpty());
    EXPECT_GT(trouble, troubleAtFault);
    // Deleted: the first try creates it again, and rows 21 to 25 are written.
    const uint64_t lost = c.Heal ? 15 : 10;
    EXPECT_EQ(w.LostRows(), lost);
    for (int i = 26; i <= 30; ++i) Put(w, i);
    w.Stop();
    EXPECT_EQ(w.LostRows(), lost);
    EXPECT_EQ(w.RowCounter(), 30);

    std::vector<std::string> expected;
    if (!c.NewFile) {
      expected.push_back(RecordStartLine(When));
      for (int i = 1; i <= 10; ++i) expected.push_back(row(i));
    }
    std::vector<std::string> lines = Lines(file.toStdString());
    if (c.NewFile) {
      // The head of a new file, with the time of the new start.
      if (c.Csv) expected.push_back("sep=;");
      ASSERT_GT(lines.size(), expected.size());
      const std::string& start = lines[expected.size()];
      EXPECT_TRUE(start.starts_with("--- ") && start.ends_with(" ---")) << start;
      expected.push_back(start);
    }
    expected.push_back(RecordGapLine(lost));
    for (int i = 11 + static_cast<int>(lost); i <= 30; ++i) expected.push_back(row(i));
    EXPECT_EQ(lines, expected);
  }
}

// A full disk, healed: a small tmpfs of its own in a mount namespace of this test's process
// is filled by the record file and a filler; once the filler is removed the writer goes on.
// Needs root.
TEST_F(RecordWriterTest, AFullDiskThatIsFreedAgainGetsTheRestAfterAGapLine) {
#ifndef __linux__
  GTEST_SKIP() << "mount namespaces need Linux";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here (" << std::strerror(errno) << ")";
  const QString small = Dir.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(small));
  if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  const QString filler = small + QStringLiteral("/filler");
  {
    QFile f(filler);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(QByteArray(192 * 1024, 'x')), 192 * 1024);
  }
  const struct TUnmount {
    QByteArray Target;
    ~TUnmount() { ::umount2(Target.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(small)};
  const std::string path = (small + QStringLiteral("/rec.dat")).toStdString();
  TRecordWriter w(Clock);
  ASSERT_TRUE(w.Start(path, false, When));
  int put = 0;
  while (!w.Failed() && put < 100000) {
    Put(w, ++put);
    if (put % 100 == 0) {
      Tick += 10;
      w.Sync(false);
    }
  }
  ASSERT_TRUE(w.Failed()) << "the disk never filled";
  EXPECT_TRUE(w.Message().startsWith(QStringLiteral("Aufzeichnung angehalten: Schreibfehler in ")))
      << w.Message().toStdString();
  for (int k = 0; k < 100; ++k) Put(w, ++put);
  Tick += TRecordWriter::RetryMs;  // still full: the try fails quietly
  w.Sync();
  EXPECT_TRUE(w.Failed());
  ASSERT_TRUE(QFile::remove(filler));
  Tick += TRecordWriter::RetryMs;
  w.Sync();
  EXPECT_FALSE(w.Failed());
  EXPECT_TRUE(w.Message().isEmpty());
  for (int k = 0; k < 100; ++k) Put(w, ++put);
  w.Stop();

  // Every row in order, each with its own number, and the gap line where the rest is missing.
  const std::vector<std::string> lines = Lines(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], RecordStartLine(When));
  int expect = 1, rows = 0, gaps = 0;
  uint64_t missing = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].starts_with("--- ")) {
      const uint64_t m = std::stoull(lines[i].substr(4));
      ASSERT_EQ(lines[i], RecordGapLine(m));
      missing += m;
      expect += static_cast<int>(m);
      ++gaps;
      continue;
    }
    ASSERT_EQ(lines[i], std::to_string(expect) + " " + std::to_string(expect)) << "line " << i;
    ++expect;
    ++rows;
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(missing, w.LostRows());
  EXPECT_GE(missing, 100u);
  EXPECT_EQ(rows + missing, static_cast<uint64_t>(put));
  EXPECT_EQ(lines.back(), std::to_string(put) + " " + std::to_string(put));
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

// Through a fault and its healing the label tells what is going on: the message while the
// file is given up, the lost rows also after it writes again, and recording goes on in the
// same file after a gap line. The writer's own clock: this waits for its retry.
TEST_F(RecorderTest, TheLabelFollowsAFaultAndItsHealing) {
  const QString file = Dir.filePath(QStringLiteral("heal.dat"));
  TMXFileRec* r = recorder(file);
  compileAndConnect();
  feedValues(1, 50);
  r->File.Sync();
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
  feedValues(51, 60);
  r->File.Sync();
  r->UpdateDisplay();
  EXPECT_FALSE(r->Recording());
  EXPECT_TRUE(NotifyFlags.ReceiveLoss);
  const QString message = r->File.Message();
  EXPECT_TRUE(message.endsWith(QStringLiteral(" ist schreibgeschützt."))) << message.toStdString();
  EXPECT_EQ(r->FileLabel->text(), r->Problem());
  EXPECT_TRUE(r->Problem().startsWith(message));

  r->Changed = false;
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  QDeadlineTimer deadline(30000);
  while (r->File.Failed() && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_FALSE(r->File.Failed()) << "the writer never tried again";
  EXPECT_TRUE(r->Changed.load()) << "nothing asks for the label to be painted again";
  r->UpdateDisplay();
  EXPECT_TRUE(r->Recording());
  EXPECT_EQ(r->Problem(),
            QString::fromStdString(r->FileName) + QStringLiteral(" Verlorene Zeilen: 10"));
  EXPECT_EQ(r->FileLabel->text(), r->Problem());
  feedValues(61, 70);
  disconnect();
  EXPECT_EQ(r->Problem(),
            QString::fromStdString(r->FileName) + QStringLiteral(" Verlorene Zeilen: 10"));

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 63);  // the start line, 50 rows, the gap line, 10 rows, the end
  for (int k = 1; k <= 50; ++k)
    EXPECT_EQ(lines[k], QByteArray::number(k) + ' ' + QByteArray::number(k));
  EXPECT_EQ(lines[51].toStdString(), RecordGapLine(10));
  for (int k = 61; k <= 70; ++k)
    EXPECT_EQ(lines[k - 9], QByteArray::number(k) + ' ' + QByteArray::number(k));
}

}  // namespace
