/*
 * Checks that project text written by TFileLoad brings back the same ports, sheets and instruments
 * when it is loaded, and that damaged or unknown text is reported and loading goes on. A test
 * builds objects or hand-written text, passes it through ProjectText and LoadText or through a
 * file on disk, and then inspects the global model. That model is shared: SheetList, CurrSheet,
 * the list behind TMXPort::Ports, ConsoleOptions, CompileStateOption and the TFileLoad instance
 * itself. Old sheets and ports therefore have to be cleared before a load, or the checks could
 * find objects left from before.
 */
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <iterator>

#include "InstrumentFixture.h"
#include "uComPort.h"
#include "uFileLoader.h"
#include "uMXNumericDisp.h"
#include "uMXRegistry.h"
#include "uMXRemoteLabel.h"
#include "uMXTimeChart.h"
#include "uUDPPort.h"
#include "uURLPort.h"

namespace {

class ProjectFile : public InstrumentTest {
 protected:
  static std::string saveText() { return TFileLoad::Instance().ProjectText(); }
  // Clears sheets and ports first, so whatever is found afterwards came from the text. The console
  // options and CompileStateOption are left alone: GeneralSection depends on that to show that a
  // text without MXGENERAL keeps them.
  static void load(const std::string& text) {
    ResetSheets();
    TMXPort::DestroyAll();
    TFileLoad::Instance().LoadText(text);
  }
  // Neither index is checked, so the list sizes have to be established first. An element of
  // another class gives null.
  template <class T>
  static T* at(int sheet, int i) {
    return dynamic_cast<T*>(SheetList[sheet]->ElementList[i]);
  }

  // Three sheets, ports of all three kinds and both display kinds, nothing at its default.
  void buildProject() {
    CompileStateOption = true;
    ConsoleOptions().Active = true;
    ConsoleOptions().RecFile = "Mitschrift.txt";
    ConsoleOptions().BackColor = 0x00102030;

    auto* com = AddComPort();
    com->PortName = "/dev/ttyACM3";
    com->BaudRate = 9600;
    com->Parity = 'E';
    com->StopBits = 2;
    com->FilterActive = true;
    com->FilterLow = 100;
    com->FilterHigh = 199;
    auto* udp = AddUdpPort();
    udp->LocalIp = "127.0.0.1";
    udp->LocalPort = "4000";
    udp->ClientIp = "127.0.0.1";
    udp->ClientPort = "4001";
    udp->SetDisabled(true);
    auto* url = AddUrlPort();
    url->Url = "https://device.example/cmd";
    url->UserName = "anna";
    // The first word is searched for in the saved text to show that the password is not readable
    // there, so no other field may contain it.
    url->Password = "geheim 123";
    url->Timeout = 2500;

    CurrSheet->Name = "Übersicht";
    CurrSheet->Bckgnd.SetBckColor(0x00AABBCC);
    // An instrument constructed without a sheet joins CurrSheet. The order of creation becomes the
    // order in ElementList, which at<T>(0, 0) and at<T>(0, 1) depend on after loading.
    auto* d = new TMXNumericDisp;
    d->SetDenom("Temperatur");
    d->SetSource("#3*2");
    d->SetUnitText(" °C");
    d->SetShowUnit(true);
    d->SetShowName(true);
    d->SetDecimals(3);
    d->SetFixedDecimal(true);
    d->SetPosX(40);
    d->SetPosY(50);
    d->SetSizeW(260);
    d->SetSizeH(60);
    // Changes a copy so that the remaining font fields keep their values; the instrument sees the
    // new font with SetFont.
    TFontDesc f = d->GetFont();
    f.Name = "Noto Sans";
    f.Size = 16;
    f.Color = 0x000000FF;
    f.Bold = true;
    f.Underline = true;
    d->SetFont(f);
    d->SetBckGndColor(0x00EEEEEE);
    d->SetFrameColor(0x00808080);
    d->SetFrameWidth(3);
    auto* l = new TMXRemoteLabel;
    l->SetSource("#5");
    l->SetInitText("warte");
    l->SetDisabled(true);

    // The first call hands out the sheet that already exists and the later ones add sheets.
    // Without this call the settings for "Zweites" would land on "Übersicht". An added sheet also
    // becomes the current one, so the instruments created after it belong to it.
    TSheet* second = NextLoadSheet();  // the pending first sheet
    EXPECT_EQ(second, SheetList[0]);
    second = NextLoadSheet();
    second->Name = "Zweites";
    second->Bckgnd.SetPicMode(3);
    second->Bckgnd.SetFixWidth(800);
    auto* d2 = new TMXNumericDisp;
    d2->SetSource("#7");
    d2->SetPosX(-7);  // dragged past the top-left edge
    d2->SetPosY(-4);
    TSheet* third = NextLoadSheet();
    third->Bckgnd.SetEditColor(0x00010203);
    // The sheets now hold two, one and two elements, so an instrument loaded onto a neighbouring
    // sheet shows up in the counts.
    new TMXRemoteLabel;
    new TMXRemoteLabel;
  }
};

TEST_F(ProjectFile, RoundTripGivesTheSameObjectsAndTheSameFile) {
  buildProject();
  const std::string first = saveText();
  EXPECT_TRUE(first.starts_with("MXGENERAL\r\nversion \"V1.1\"\r\nshowCompileState true\r\n"));
  // The expected piece runs without a gap from one section header to the next, so it fixes the
  // order of the keys and fails if a key is added to the port section. FilterLow and FilterHigh
  // share one line, as x=100 y=199.
  EXPECT_NE(first.find("\r\nMXCOMPORT\r\ndisabled false\r\nport \"/dev/ttyACM3\"\r\nbaudrate 9600"
                       "\r\ndatabit 8\r\nparity \"E\"\r\nstopbit 2\r\nfilterActive true\r\n"
                       "filterBounds x=100 y=199\r\nMXUDPPORT\r\n"),
            std::string::npos);
  EXPECT_NE(first.find("MXNUMERICDISP\r\ndisabled false\r\ndenom \"Temperatur\"\r\nsource "
                       "\"#3*2\"\r\nunit \" °C\"\r\nposition x=40 y=50\r\nsize x=260 y=60\r\n"
                       "showName true\r\nshowSource false\r\nshowUnit true\r\ndecimal 3\r\n"
                       "fixedDecimal true\r\nfont name=\"Noto Sans\" size=16 color=$000000FF "
                       "style=bold,underline\r\nbckGndColor $00EEEEEE\r\nframeColor $00808080\r\n"
                       "framewidth 3\r\n"),
            std::string::npos);
  EXPECT_EQ(first.find("geheim"), std::string::npos);  // never in the clear

  // Other values in memory before loading: the file must bring back every one.
  CompileStateOption = false;
  ConsoleOptions() = TConsoleOptions();
  load(first);

  EXPECT_TRUE(CompileStateOption);
  EXPECT_TRUE(ConsoleOptions().Active);
  EXPECT_EQ(ConsoleOptions().RecFile, "Mitschrift.txt");
  EXPECT_EQ(ConsoleOptions().BackColor, 0x00102030);
  // Ports come back in the order they were added: serial, UDP, URL. The casts below rely on it.
  const auto& ports = TMXPort::Ports();
  ASSERT_EQ(ports.size(), 3u);
  auto* com = dynamic_cast<TComPort*>(ports[0]);
  auto* udp = dynamic_cast<TUDPPort*>(ports[1]);
  auto* url = dynamic_cast<TURLPort*>(ports[2]);
  // A port of the wrong kind makes its cast null; stopping here keeps the checks below from
  // dereferencing it.
  ASSERT_TRUE(com && udp && url);
  EXPECT_EQ(com->PortName, "/dev/ttyACM3");
  EXPECT_EQ(com->Parity, 'E');
  EXPECT_EQ(com->FilterLow, 100);
  EXPECT_TRUE(udp->Disabled);
  EXPECT_EQ(udp->ClientPort, "4001");
  EXPECT_EQ(url->Password, "geheim 123");
  EXPECT_EQ(url->Timeout, 2500);

  ASSERT_EQ(SheetList.size(), 3u);
  EXPECT_EQ(SheetList[0]->Name, "Übersicht");
  EXPECT_EQ(SheetList[0]->Bckgnd.BckColor, 0x00AABBCC);
  EXPECT_EQ(SheetList[1]->Bckgnd.PicMode, 3);
  EXPECT_EQ(SheetList[1]->Bckgnd.FixWidth, 800);
  EXPECT_EQ(SheetList[2]->Bckgnd.EditColor, 0x00010203);
  ASSERT_EQ(SheetList[0]->ElementList.size(), 2u);
  auto* d = at<TMXNumericDisp>(0, 0);
  auto* l = at<TMXRemoteLabel>(0, 1);
  ASSERT_TRUE(d && l);
  EXPECT_EQ(d->Denom, "Temperatur");
  EXPECT_EQ(d->geometry(), QRect(40, 50, 260, 60));
  EXPECT_EQ(d->Decimals, 3);
  EXPECT_TRUE(d->GetFont().Underline);
  EXPECT_EQ(d->FrameWidth, 3);
  EXPECT_TRUE(l->Disabled);
  EXPECT_EQ(l->InitText, "warte");
  // Loading has to reach the visible label as well as the stored field.
  EXPECT_EQ(l->TextLabel->text(), QStringLiteral("warte"));
  EXPECT_EQ(SheetList[1]->ElementList.size(), 1u);
  EXPECT_NE(first.find("\r\nposition x=-7 y=-4\r\n"), std::string::npos);
  EXPECT_EQ(at<TMXNumericDisp>(1, 0)->pos(), QPoint(-7, -4));
  EXPECT_EQ(SheetList[2]->ElementList.size(), 2u);
  // Loading leaves the last sheet of the file as the current one.
  EXPECT_EQ(CurrSheet, SheetList[2]);

  // Covers the fields not compared one by one: a written value that did not come back would change
  // the second text.
  EXPECT_EQ(saveText(), first);
}

TEST_F(ProjectFile, SaveAndLoadThroughTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  buildProject();
  TFileLoad::Instance().ProjectFile =
      QDir(dir.path()).filePath(QStringLiteral("p.telo")).toStdString();
  // Starts as false, here and again before loading, so a true result must have been set by the
  // call.
  bool ok = false;
  TFileLoad::Instance().SaveProject(ok);
  ASSERT_TRUE(ok);
  const std::string written = saveText();
  ResetSheets();
  TMXPort::DestroyAll();
  ok = false;
  TFileLoad::Instance().LoadProject(ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(saveText(), written);
  // Opened without text translation, so the \r\n line ends are compared byte for byte with the
  // text in memory.
  QFile f(QString::fromStdString(TFileLoad::Instance().ProjectFile));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), written);
  // The path lives in the shared instance and points into a folder that is removed when dir goes
  // out of scope; a later test must not inherit it.
  TFileLoad::Instance().ProjectFile.clear();
}

// Every project the program wrote loads without a word: the fixtures, the demo project and
// one built here with nothing at its default.
TEST_F(ProjectFile, FilesTheProgramWroteLoadWithNothingToReport) {
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that does
  // not open yields an empty text, which the check in the loop then stops on.
  const auto readFile = [](const char* name) {
    QFile f(QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
  };
  buildProject();
  // Taken before the loop, which clears the project that buildProject made.
  const std::string built = saveText();
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"built here", built},
      {SENDERS_FIXTURE, readFile(SENDERS_FIXTURE)},
      {GAUGES_FIXTURE, readFile(GAUGES_FIXTURE)},
      {BITMAP_FIXTURE, readFile(BITMAP_FIXTURE)},
      {CHARTS_FIXTURE, readFile(CHARTS_FIXTURE)},
      {DEMO_PROJECT, readFile(DEMO_PROJECT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.text.empty());
    ResetSheets();
    TMXPort::DestroyAll();
    TLoadReport report;
    TFileLoad::Instance().LoadText(c.text, nullptr, &report);
    for (const TLoadProblem& p : report.Problems)
      ADD_FAILURE() << "line " << p.Line << ": " << p.Text << " (kind " << static_cast<int>(p.Kind)
                    << ", now " << p.Now << ")";
    EXPECT_TRUE(LooksLikeProject(c.text));
  }
}

// The real sections edited by hand: the report names each line with what holds now, and the
// good half of a position is not taken alone.
TEST_F(ProjectFile, AHandEditedProjectIsReportedLineByLine) {
  using K = TLoadProblem::TKind;
  auto* d = new TMXNumericDisp;
  d->SetPosX(40);
  d->SetPosY(50);
  auto* com = AddComPort();
  // Differs from the 115200 expected after loading, which shows that an unreadable value leaves a
  // new port at its own setting and does not bring back the old 9600.
  com->BaudRate = 9600;
  std::string text = saveText();
  // Replaces the first occurrence only. The assertion makes an edit fail loudly if the saved text
  // no longer contains the line, where the test would otherwise run on unedited text.
  const auto edit = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // Counts the line ends before the first match and adds one, so a match on the very first line
  // gives 1. It is called after all edits, so inserted lines are included. The text searched for
  // must be present.
  const auto lineOf = [&text](const std::string& what) {
    return static_cast<size_t>(std::count(text.begin(), text.begin() + text.find(what), '\n')) + 1;
  };
  // The y value is readable and x is not. The expected result is 0,0: neither 0,70 from the good
  // half nor the 40,50 of the instrument that was saved.
  edit("position x=40 y=50", "position x=abc y=70");
  edit("baudrate 9600", "baudrate hello");
  // 1e400 is well formed but beyond the range of a double, whose largest value is about 1.8e308.
  edit("framewidth 6", "framewidth 1e400");
  edit("size x=", "size x=-5 y=20\r\nsize x=");  // clamped at 0, then overridden below
  edit("MXSHEET\r\n", "MXZUKUNFT\r\nfarbe blau\r\nMXSHEET\r\n");
  struct Expect {
    const char* line;
    K kind;
    const char* now;
  };
  // Listed in the order the lines stand in the file, not the order of the edits, because the loop
  // compares by position. An empty third entry means that the reported current value is not
  // compared.
  const Expect expected[] = {
      {"baudrate hello", K::Invalid, "115200"},       {"MXZUKUNFT", K::UnknownSection, ""},
      {"position x=abc y=70", K::Invalid, "x=0 y=0"}, {"size x=-5 y=20", K::NotTaken, ""},
      {"framewidth 1e400", K::Invalid, ""},
  };
  ResetSheets();
  TMXPort::DestroyAll();
  TLoadReport report;
  TFileLoad::Instance().LoadText(text, nullptr, &report);
  // The exact count also shows that "farbe blau" is not reported separately: it belongs to the
  // unknown section above it. It has to stop here on a mismatch, since the loop indexes Problems.
  ASSERT_EQ(report.Problems.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const TLoadProblem& p = report.Problems[i];
    SCOPED_TRACE(expected[i].line);
    EXPECT_EQ(p.Kind, expected[i].kind);
    EXPECT_EQ(p.Line, lineOf(expected[i].line));
    if (*expected[i].now) {
      EXPECT_EQ(p.Now, expected[i].now);
    }
  }
  EXPECT_EQ(report.Problems[1].LastLine, report.Problems[1].Line + 1);  // with its key line
  ASSERT_EQ(CurrSheet->ElementList.size(), 1u);
  EXPECT_EQ(CurrSheet->ElementList[0]->pos(), QPoint(0, 0));
  EXPECT_EQ(dynamic_cast<TComPort*>(TMXPort::Ports().at(0))->BaudRate, 115200);
}

TEST_F(ProjectFile, SheetSections) {
  // "MXSHEETS AND MORE" still opens a sheet, and ORIG in capitals is read as mode 3. The width
  // 9001 is refused without disturbing the lines around it.
  load(
      "MXSHEET\r\nname \"Eins\"\r\nMXSHEET\r\nname \"Zwei\"\r\nMXSHEETS AND MORE\r\nname "
      "\"Drei\"\r\n"
      "picWidth 9001\r\npicMode ORIG\r\n");
  ASSERT_EQ(SheetList.size(), 3u);
  EXPECT_EQ(SheetList[0]->Name, "Eins");
  EXPECT_EQ(SheetList[2]->Name, "Drei");
  EXPECT_EQ(SheetList[2]->Bckgnd.PicMode, 3);
  EXPECT_NE(SheetList[2]->Bckgnd.FixWidth, 9001);
  // Only the general section: an empty one-sheet project.
  load("MXGENERAL");
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_TRUE(SheetList[0]->ElementList.empty());
}

TEST_F(ProjectFile, GeneralSection) {
  ConsoleOptions().RecFile = "vorher.txt";
  int changes = 0;
  ConsoleOptions().OnChanged = [&changes] { ++changes; };
  load("MXSHEET\r\nname \"A\"\r\n");  // no MXGENERAL: the options stay
  EXPECT_EQ(ConsoleOptions().RecFile, "vorher.txt");
  EXPECT_EQ(changes, 0);
  load(
      "MXGENERAL\r\nversion \"V9\"\r\nconsoleBackColor $00FF0000\r\nconsoleFont name=\"Mono\" "
      "size=9 "
      "color=$000000FF style=bold\r\n");
  EXPECT_EQ(ConsoleOptions().BackColor, 0x00FF0000);
  EXPECT_EQ(ConsoleOptions().Font.Name, "Mono");
  EXPECT_TRUE(ConsoleOptions().Font.Bold);
  // Colour and font are two option lines and give two notifications; a single one for the whole
  // section would give 1. The version line adds none.
  EXPECT_EQ(changes, 2);
}

TEST_F(ProjectFile, InstrumentSections) {
  // There is no MXSHEET here, so the instruments go onto the sheet that exists after the reset. Of
  // the five sections four are known, which makes the label after MXFUTUREGAUGE element 3.
  load(
      "MXNUMERICDISP\r\nsource \"#1\"\r\nMXNUMERICDISP\r\nsize x=10 y=20\r\nMXREMOTELABEL\r\n"
      "MXFUTUREGAUGE\r\nsource \"#2\"\r\nMXREMOTELABEL\r\nposition x=-5 y=3\r\ninitVal \"x\"\r\n");
  ASSERT_EQ(CurrSheet->ElementList.size(),
            4u);  // a class this program does not know: its section is skipped
  EXPECT_EQ(at<TMXNumericDisp>(0, 0)->Source, "#1");
  EXPECT_EQ(at<TMXNumericDisp>(0, 1)->size(), QSize(10, 20));
  EXPECT_EQ(at<TMXRemoteLabel>(0, 3)->pos(), QPoint(-5, 3));  // dragged past the edge
  EXPECT_EQ(at<TMXRemoteLabel>(0, 3)->InitText, "x");
}

// Numbered keys: each entry serves its own index; the keys every section has are written
// unconditionally (a file lacking them is incomplete), the others only while the instrument
// uses that index.
TEST_F(ProjectFile, NumberedKeysCarryTheirIndexAndAreWrittenWhileUsed) {
  // Index is not always the number in the key: fileImage1 has index 0 and fileImageOver has 2.
  // Always stands for an entry without a WrittenIf condition.
  struct Case {
    const char* Marker;
    const char* Key;
    int Index;
    bool Always;
  } cases[] = {
      {"MXTIMECHART", "source1", 1, true},       {"MXTIMECHART", "source2", 2, false},
      {"MXTIMECHART", "curve1Color", 1, true},   {"MXTIMECHART", "curve10Strength", 10, false},
      {"MXTIMECHART", "axis1Titel", 1, true},    {"MXTIMECHART", "axis1TitelFont", 1, true},
      {"MXTIMECHART", "axis2YMin", 2, false},    {"MXTIMECHART", "axis6color", 6, false},
      {"MXTIMECHART", "curve1axis", 1, true},    {"MXTIMECHART", "curve1Name", 1, false},
      {"MXXYCHART", "sourceY3", 3, false},       {"MXFILEREC", "source2", 2, false},
      {"MXSWITCH", "caption0", 0, false},        {"MXLED", "ledColor1", 1, false},
      {"MXPICTURE", "picFile4", 4, false},       {"MXTrayIcon", "iconFile0", 0, false},
      {"MXBMPBUTTON", "fileImageOver", 2, true}, {"MXBmpSlider", "fileImage1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Marker) + " " + c.Key);
    const TMXClassInfo* info = FindMXClass(c.Marker);
    ASSERT_NE(info, nullptr);
    // Has to run before FileSet is read. The chart checks after the loop use the set for
    // MXTIMECHART without building it, relying on this loop having done so.
    info->BuildFileSet();
    const auto& entries = info->FileSet->Entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e->Key == c.Key; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ((*it)->Index, c.Index);
    EXPECT_EQ(!(*it)->WrittenIf, c.Always);
  }

  // A chart writes curve 2's and axis 2's keys only once it has that many.
  auto* chart = new TMXTimeChart;
  const TFLSet& set = *FindMXClass("MXTIMECHART")->FileSet;
  // Decides as the entry itself does: without a condition the key counts as written, otherwise the
  // condition is asked about this chart. An unknown key records a failure, so a misspelt one
  // cannot pass as "not written".
  auto written = [&](const std::string& key) {
    for (const auto& e : set.Entries)
      if (e->Key == key) return !e->WrittenIf || e->WrittenIf(static_cast<TMXElement*>(chart));
    ADD_FAILURE() << key;
    return false;
  };
  EXPECT_FALSE(written("curve2Color"));
  EXPECT_FALSE(written("axis2Left"));
  chart->SetCurveCount(2);
  chart->SetAxisCount(2);
  EXPECT_TRUE(written("curve2Color"));
  EXPECT_TRUE(written("axis2Left"));
  EXPECT_FALSE(written("curve3Color"));
  EXPECT_FALSE(written("curve2Name"));  // a name only once it is set
  // Curves are numbered from 1 here, so 2 means the curve behind curve2Name. Having two curves was
  // not enough for this key.
  chart->SetCurveName("Druck", 2);
  EXPECT_TRUE(written("curve2Name"));
}

TEST_F(ProjectFile, ElementWithoutSectionIsSkippedWithAMessage) {
  // Collects messages instead of showing them. The shared loader keeps a pointer to this local
  // object, so it is set back to null before the object goes out of scope.
  struct Ui : ILoadSaveProgress {
    std::vector<std::string> messages;
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
  } ui;
  TFileLoad::Instance().SetProgressUi(&ui);
  new TMXNumericDisp;
  auto* bare = new TMXElement;
  (void)bare;
  auto* attached = new TAttachedMXElement(CurrSheet->ElementList.front());
  (void)attached;
  const std::string text = saveText();
  TFileLoad::Instance().SetProgressUi(nullptr);
  // Comparing the whole list shows that the three elements draw exactly one message between them;
  // the next check shows that saving still wrote the display.
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"MXFileLoadSet not assigned in Unit uInit!"}));
  EXPECT_NE(text.find("MXNUMERICDISP"), std::string::npos);
}

TEST_F(ProjectFile, BackgroundPictureSizes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = QDir(dir.path()).filePath(QStringLiteral("bild.png"));
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(file));
  TSheetBckgnd& b = CurrSheet->Bckgnd;
  struct Case {
    int mode;
    int fixW, fixH;
    QSize shown;
  };
  // The picture is 400 by 300. Mode 1 fixes the width and derives the height: 800 * 300 / 400 =
  // 600. Mode 2 fixes the height and derives the width: 150 * 400 / 300 = 200. Mode 3 ignores both
  // and shows the original size, and mode 0 takes both as given, even if that distorts the
  // picture.
  const Case cases[] = {
      {1, 800, 0, {800, 600}},
      {2, 0, 150, {200, 150}},
      {3, 123, 45, {400, 300}},
      {0, 321, 99, {321, 99}},
  };
  b.SetPicFile(file.toStdString());
  for (const Case& c : cases) {
    b.SetPicMode(c.mode);
    // A 0 in the table leaves the earlier value in place, so sizes carry over from row to row. The
    // last row leaves the width at 321, which the check after the loop needs.
    if (c.fixW) b.SetFixWidth(c.fixW);
    if (c.fixH) b.SetFixHeight(c.fixH);
    EXPECT_EQ(QSize(b.PicWidth, b.PicHeight), c.shown) << c.mode;
    EXPECT_EQ(b.PicBitmap.size(), c.shown) << c.mode;
  }
  // Out of range, so the call changes nothing and the 321 from the last row stays.
  b.SetFixWidth(9001);
  EXPECT_EQ(b.FixWidth, 321);
  // The file keeps the wanted size, not the drawn one.
  b.SetPicMode(3);
  // Mode 3 draws the picture 400 wide, so an 800 in the file can only be the wanted width.
  b.SetFixWidth(800);
  const std::string text = saveText();
  EXPECT_NE(text.find("picMode orig\r\npicWidth 800\r\n"), std::string::npos);
  // Names that are no picture file leave no picture; a device is never read.
  for (const std::string& name : {(file + QStringLiteral(".missing")).toStdString(),
                                  dir.path().toStdString(), std::string("/dev/zero")}) {
    // Loads a good picture before each bad name; otherwise the picture could be null merely
    // because the previous name had cleared it.
    b.SetPicFile(file.toStdString());
    b.SetPicFile(name);
    EXPECT_TRUE(b.Picture.isNull()) << name;
    EXPECT_TRUE(b.PicBitmap.isNull()) << name;
  }
}

TEST_F(ProjectFile, SheetModel) {
  TSheet* first = CurrSheet;
  // Appends a sheet without making it current, unlike NextLoadSheet.
  TSheet* second = NewSheet();
  TSheet* third = NewSheet();
  EXPECT_EQ(second->Name, "Blatt 2");
  EXPECT_EQ(CurrSheet, first);
  // Naming the sheet places the instrument there although the first sheet is current.
  auto* onSecond = new TMXNumericDisp(second);
  SelectSheet(1);
  EXPECT_EQ(CurrSheet, second);
  EXPECT_EQ(SheetIndexOf(onSecond), 1);
  SheetDelete(1);  // the current one: the one to its left takes over
  EXPECT_EQ(CurrSheet, first);
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{first, third}));
  // Turns first, third into third, first, so the later SheetDelete(0) removes third and leaves
  // first as the only sheet.
  SheetMove(0, 1);
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{third, first}));
  // Two sheets are left, so index 5 does not exist and the call has no effect.
  SheetDelete(5);
  SheetDelete(0);
  SheetDelete(0);  // the only sheet stays
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{first}));
}

}  // namespace
