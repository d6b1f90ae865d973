#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <string>

#include "CalcTestSupport.h"
#include "uLUTTable.h"

namespace {

struct TLoadCase {
  const char* Why;
  std::string Text;
  bool Ready;
  const char* Status;
  std::vector<double> X;  // what was loaded (empty on a load failure)
};

TEST(LookupTable, LoadAndCheck) {
  const TLoadCase cases[] = {
      {"blank", "0 10\n1 20\n2 40\n", true, LutStatusOk, {0, 1, 2}},
      {"tab and decimal commas", "0,5\t1,5\n1.5\t2,5", true, LutStatusOk, {0.5, 1.5}},
      {"CR LF line ends", "0 1\r\n1 2\r\n", true, LutStatusOk, {0, 1}},
      {"blanks before Y", "0   1\n", true, LutStatusOk, {0}},
      {"an empty line ends it", "0 1\n1 2\n\n5 x\n", true, LutStatusOk, {0, 1}},
      {"semicolon", "0;10\n", false, LutStatusLoadFailed, {}},
      {"third column", "0 1 2\n", false, LutStatusLoadFailed, {}},
      {"a word", "0 ten\n", false, LutStatusLoadFailed, {}},
      {"a bad later line", "0 1\n1 2\nx 3\n", false, LutStatusLoadFailed, {}},
      {"leading blank", " 0 1\n", false, LutStatusLoadFailed, {}},
      {"a NUL byte", std::string("0 1\n1\0 2\n", 9), false, LutStatusLoadFailed, {}},
      {"unsorted", "1 0\n3 0\n2 0\n", false, LutStatusNotAscending, {1, 3, 2}},
      {"duplicate X", "1 0\n1 5\n", false, LutStatusNotAscending, {1, 1}},
      {"empty file", "", false, LutStatusEmpty, {}},
      {"only an empty line", "\n0 1\n", false, LutStatusEmpty, {}},
      {"one entry", "7 3\n", true, LutStatusOk, {7}},
      {"large X", "1e20 1\n2e20 2\n", true, LutStatusOk, {1e20, 2e20}},
  };
  for (const auto& c : cases) {
    TLookupTable t;
    EXPECT_EQ(t.PrepareText(c.Text), c.Ready) << c.Why;
    EXPECT_STREQ(t.Status, c.Status) << c.Why;
    EXPECT_EQ(t.X, c.X) << c.Why;
    EXPECT_EQ(t.X.size(), t.Y.size()) << c.Why;
    EXPECT_EQ(t.Ready, c.Ready) << c.Why;
  }
}

TEST(LookupTable, FailedLoadReplacesAnEarlierGoodTable) {
  TLookupTable t;
  ASSERT_TRUE(t.PrepareText("0 1\n1 2\n"));
  EXPECT_FALSE(t.PrepareText(""));
  EXPECT_STREQ(t.Status, LutStatusEmpty);
  EXPECT_TRUE(std::isnan(t.Evaluate(0.5)));
  EXPECT_FALSE(t.PrepareText("a b"));
  EXPECT_TRUE(t.X.empty());
}

struct TEvalCase {
  double X;
  double Step;    // without interpolation
  double Interp;  // with interpolation
};

TEST(LookupTable, Evaluate) {
  TLookupTable t;
  ASSERT_TRUE(t.PrepareText("0 10\n1 20\n2 40\n"));
  const TEvalCase cases[] = {
      {1.5, 20, 30},      {-3, 10, 10},        {7, 40, 40},           {1, 20, 20},
      {0.25, 10, 12.5},   {2, 40, 40},         {0.999999999, 20, 20},  // within 1e-8 of 1
      {INFINITY, 40, 40}, {-INFINITY, 10, 10}, {1e300, 40, 40},
  };
  for (const auto& c : cases) {
    t.Interpolate = false;
    EXPECT_TRUE(SameValue(c.Step, t.Evaluate(c.X))) << c.X;
    t.Interpolate = true;
    EXPECT_TRUE(SameValue(c.Interp, t.Evaluate(c.X))) << c.X;
  }
  EXPECT_TRUE(std::isnan(t.Evaluate(NAN)));
}

// The grid index must agree with a plain search on even and uneven tables.
TEST(LookupTable, GridLookupAgreesWithLinearSearch) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> gap(0.001, 3);
  const struct {
    const char* Why;
    bool Even;
  } kinds[] = {{"even 0..1 by 0.1", true}, {"uneven", false}};
  for (const auto& k : kinds) {
    std::string text;
    double x = -5;
    for (int i = 0; i <= 200; ++i) {
      x = k.Even ? i * 0.1 : x + gap(rng) * (i % 17 == 0 ? 40 : 1);
      text += NumberText(x) + " " + std::to_string(i) + "\n";
    }
    TLookupTable t;
    ASSERT_TRUE(t.PrepareText(text)) << k.Why;
    std::uniform_real_distribution<double> arg(t.X.front() - 1, t.X.back() + 1);
    for (int r = 0; r < 5000; ++r) {
      const double a = r < static_cast<int>(t.X.size()) ? t.X[r] : arg(rng);
      int expect = 0;
      for (int i = 0; i < static_cast<int>(t.X.size()); ++i)
        if (t.X[i] <= a + 1e-8) expect = i;
      ASSERT_EQ(t.Lookup(a), expect) << k.Why << " x=" << NumberText(a);
    }
  }
}

TEST(LookupTable, ExtremeValuesNeverBreakTheLookup) {
  TLookupTable t;
  ASSERT_TRUE(t.PrepareText("-1e308 1\n0 2\n1e308 3\n"));
  t.Interpolate = true;
  EXPECT_EQ(t.Evaluate(-1e308), 1);
  EXPECT_EQ(t.Evaluate(0), 2);
  EXPECT_DOUBLE_EQ(t.Evaluate(5e307), 2.5);  // halfway, with no overflow on the way
  EXPECT_EQ(t.Lookup(5e307), 1);
}

class LutFileTest : public CalcTest {
 protected:
  QTemporaryDir Dir;
  std::string Write(const char* name, const QByteArray& bytes) {
    const QString path = Dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
  }
};

TEST_F(LutFileTest, FileFailures) {
  TLookupTable t;
  EXPECT_FALSE(t.PrepareLUT(""));
  EXPECT_STREQ(t.Status, LutStatusNoFile);
  EXPECT_FALSE(t.PrepareLUT(Dir.filePath(QStringLiteral("missing.txt")).toStdString()));
  EXPECT_STREQ(t.Status, LutStatusOpenFailed);
  EXPECT_FALSE(t.PrepareLUT(Dir.path().toStdString()));  // a folder cannot be read
  EXPECT_STREQ(t.Status, LutStatusOpenFailed);
  EXPECT_TRUE(t.PrepareLUT(Write("ok.txt", "0 1\n1 3\n")));
  EXPECT_STREQ(t.Status, LutStatusOk);
}

TEST_F(LutFileTest, RandomBytesFailCleanly) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    QByteArray bytes(1 + round * 97, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    TLookupTable t;
    t.Interpolate = true;
    const bool ready = t.PrepareLUT(Write("noise.bin", bytes));
    EXPECT_EQ(ready, t.Status == LutStatusOk);
    (void)t.Evaluate(0.5);  // must not crash whatever came out
  }
}

// Registered through the engine, the table is a function of every expression; a table
// that did not load is not offered and its name is unknown.
TEST_F(LutFileTest, CallableFromExpressions) {
  TLutFunction good, bad;
  good.Name = "Kennlinie";
  good.FileName = "curve.txt";
  good.ResolvePath = [&](std::string_view name) {
    return Dir.filePath(QString::fromUtf8(name.data(), name.size())).toStdString();
  };
  Write("curve.txt", "0 10\n1 20\n2 40\n");
  good.Table.Interpolate = true;
  bad.Name = "broken";
  bad.FileName = Write("broken.txt", "1 0\n3 0\n2 0\n");
  Engine.RegisterTableFunctions({&good, &bad});

  EXPECT_TRUE(good.InputValid);
  EXPECT_FALSE(bad.InputValid);
  EXPECT_STREQ(bad.Table.Status, LutStatusNotAscending);
  SetChannel(1, 1.5);
  EXPECT_EQ(Calc("kennlinie(#1) + 1"), 31);
  EXPECT_FALSE(Compile("broken(1)")->Ok());
}

}  // namespace
