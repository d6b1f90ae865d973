#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "uRecordFile.h"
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

}  // namespace
