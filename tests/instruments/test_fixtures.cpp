// Every hand-written project in fixtures/ and the demo project load without a word in the
// load report and save byte for byte: what the program reads from a file it wrote, it writes
// back unchanged. A new fixture file is a new case.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "InstrumentFixture.h"
#include "uFileLoader.h"

namespace {

struct Fixture {
  std::string Name;  // the file's base name
  std::string Path;
  bool Pictures = false;  // its pictures lie beside it and are loaded
};

void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.Name;
}

std::vector<Fixture> fixtureFiles() {
  std::vector<Fixture> out;
  const QDir dir(QStringLiteral(FIXTURES_DIR));
  for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.telo")}, QDir::Files, QDir::Name))
    out.push_back({f.completeBaseName().toStdString(), f.absoluteFilePath().toStdString()});
  out.push_back({"demo", DEMO_PROJECT, true});
  return out;
}

class FixtureRoundTrip : public ProjectFolderTest, public testing::WithParamInterface<Fixture> {};

TEST_P(FixtureRoundTrip, LoadsAndSavesByteForByte) {
  QFile f(QString::fromStdString(GetParam().Path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  ASSERT_FALSE(text.empty());
  if (GetParam().Pictures)
    TFileLoad::Instance().ProjectPath = QFileInfo(f).absolutePath().toStdString() + "/";
  TLoadReport report;
  TFileLoad::Instance().LoadText(text, nullptr, &report);
  EXPECT_FALSE(CurrSheet->ElementList.empty()) << "nothing was loaded";
  for (const TLoadProblem& p : report.Problems)
    ADD_FAILURE() << "line " << p.Line << ": " << p.Text << " (now " << p.Now << ")";
  EXPECT_EQ(TFileLoad::Instance().ProjectText(), text);
}

// The cases come from the folder: a wrong folder must not leave the test with none.
TEST(Fixtures, TheFolderHoldsTheProjects) {
  std::vector<std::string> names;
  for (const Fixture& f : fixtureFiles()) names.push_back(f.Name);
  for (const char* name : {"bitmap", "charts", "gauges", "senders", "demo"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

INSTANTIATE_TEST_SUITE_P(HandWritten, FixtureRoundTrip, testing::ValuesIn(fixtureFiles()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                           return info.param.Name;
                         });

}  // namespace
