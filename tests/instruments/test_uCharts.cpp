// The chart and recording instruments: time chart, XY chart, file recorder, lookup table.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "InstrumentFixture.h"
#include "UCalculate.h"
#include "uFileLoader.h"
#include "uMXFileRec.h"
#include "uMXLUT.h"
#include "uMXRegistry.h"
#include "uMXTimeChart.h"
#include "uMXXYChart.h"
#include "uValueText.h"

namespace {

std::string readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

class ChartTest : public ProjectFolderTest {
 protected:
  QString path(const char* name) const {
    return QDir(m_dir.path()).filePath(QString::fromUtf8(name));
  }
  void write(const char* name, const std::string& text) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Pixels near the first curve's pen colour; the line is antialiased, so none need match
  // exactly.
  static int curvePixelsOf(TMXTimeChart* t) {
    const QImage img = t->Plot->grab().toImage();
    const QColor pen = t->Curves[0]->pen().color();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += std::abs(c.red() - pen.red()) + std::abs(c.green() - pen.green()) +
                 std::abs(c.blue() - pen.blue()) <
             90;
      }
    return n;
  }
  // A time chart of 400 x 300 on `sheet`.
  static TMXTimeChart* chartOn(QWidget& sheet) {
    sheet.resize(500, 400);
    auto* t = new TMXTimeChart;
    t->setParent(&sheet);
    t->resize(400, 300);
    return t;
  }
};

// ---------------------------------------------------------------------------------------
// The project file

TEST_F(ChartTest, HandWrittenProjectLoadsEverySetting) {
  const std::string text = readAll(QString::fromUtf8(CHARTS_FIXTURE));
  ResetSheets();
  TFileLoad::Instance().LoadText(text);
  ASSERT_EQ(CurrSheet->ElementList.size(), 4u + 10 + 11 + 9);  // with the internal inputs
  TMXTimeChart* t = nullptr;
  TMXXYChart* xy = nullptr;
  TMXFileRec* rec = nullptr;
  TMXLUT* lut = nullptr;
  for (TMXElement* e : CurrSheet->ElementList) {
    if (!t) t = dynamic_cast<TMXTimeChart*>(e);
    if (!xy) xy = dynamic_cast<TMXXYChart*>(e);
    if (!rec) rec = dynamic_cast<TMXFileRec*>(e);
    if (!lut) lut = dynamic_cast<TMXLUT*>(e);
  }
  ASSERT_TRUE(t && xy && rec && lut);
  EXPECT_EQ(t->CurveCount, 3);
  EXPECT_EQ(t->GetCurveSource(2), "#2*10");
  EXPECT_DOUBLE_EQ(t->SamplePeriod(), 0.5);
  EXPECT_EQ(t->XAxis.Scale.Max, 30);
  EXPECT_EQ(t->AxisCount, 2);
  EXPECT_TRUE(t->ValueAxis(2)->visible());
  EXPECT_EQ(t->ValueAxis(2)->axisType(), QCPAxis::atRight);
  EXPECT_EQ(t->Curves[1]->valueAxis(), t->ValueAxis(2));
  EXPECT_EQ(t->Curves[1]->pen().width(), 1);
  EXPECT_EQ(t->Curves[2]->pen().width(), 3);
  EXPECT_EQ(xy->Source, "#4");
  EXPECT_FALSE(xy->LineVisible());
  EXPECT_EQ(xy->XAxis.Scale.Min, -5);
  EXPECT_EQ(rec->ColumnCount, 3);
  EXPECT_TRUE(rec->File.Format.Csv && rec->File.Format.TimeStamp);
  EXPECT_TRUE(lut->Table.Interpolate);
  EXPECT_TRUE(lut->HiddenInRun);

  // A duplicate carries every setting, indexed ones included, and lands in the corner.
  auto* copy = dynamic_cast<TMXTimeChart*>(t->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pos(), QPoint(0, 0));
  EXPECT_EQ(copy->CurveCount, 3);
  EXPECT_EQ(copy->GetCurveSource(3), "#3");
  EXPECT_EQ(copy->YAxes[1].Scale.Max, 2.5);
  EXPECT_FALSE(copy->YAxes[1].Left);
  EXPECT_EQ(copy->CurveAxis[1], 2);
}

TEST_F(ChartTest, CountsAndPeriodFromTheFileAreLimited) {
  const struct {
    const char* Key;
    const char* Value;
    double Expected;
  } cases[] = {
      {"curveQty", "12", 10}, {"curveQty", "0", 1},       {"axisQty", "7", 6},
      {"axisQty", "-1", 1},   {"dutycycle", "0", 0.01},   {"dutycycle", "100", 60},
      {"spacingX", "0", 1},   {"axisXDecimal", "25", 20}, {"curve1Strength", "99", 50},
  };
  for (const auto& c : cases) {
    ResetSheets();
    TFileLoad::Instance().LoadText(std::string("MXTIMECHART\n") + c.Key + " " + c.Value + "\n");
    auto* t = dynamic_cast<TMXTimeChart*>(CurrSheet->ElementList.at(0));
    ASSERT_NE(t, nullptr);
    const double got = std::string(c.Key) == "curveQty"       ? t->CurveCount
                       : std::string(c.Key) == "axisQty"      ? t->AxisCount
                       : std::string(c.Key) == "dutycycle"    ? t->SamplePeriod()
                       : std::string(c.Key) == "spacingX"     ? t->XAxis.Scale.MarkCount
                       : std::string(c.Key) == "axisXDecimal" ? t->XAxis.Decimals
                                                              : t->CurveWidth[0];
    EXPECT_DOUBLE_EQ(got, c.Expected) << c.Key << " " << c.Value;
  }
}

TEST_F(ChartTest, IndexedKeysFollowTheCounts) {
  auto* t = new TMXTimeChart;
  auto save = [] { return TFileLoad::Instance().ProjectText(); };
  std::string s = save();
  EXPECT_NE(s.find("source1 "), std::string::npos);
  EXPECT_EQ(s.find("source2 "), std::string::npos);
  EXPECT_EQ(s.find("axis2Titel"), std::string::npos);
  t->SetCurveCount(2);
  t->SetAxisCount(3);
  s = save();
  EXPECT_NE(s.find("source2 "), std::string::npos);
  EXPECT_EQ(s.find("source3 "), std::string::npos);
  EXPECT_NE(s.find("curve2axis"), std::string::npos);
  EXPECT_NE(s.find("axis3TitelFont"), std::string::npos);
  EXPECT_EQ(s.find("axis4Titel"), std::string::npos);
  // An axis number above the axis count draws on axis 1.
  t->SetCurveAxis(5, 2);
  EXPECT_EQ(t->Curves[1]->valueAxis(), t->ValueAxis(1));
  t->SetAxisCount(5);
  EXPECT_EQ(t->Curves[1]->valueAxis(), t->ValueAxis(5));
}

// ---------------------------------------------------------------------------------------
// Pages

TEST_F(ChartTest, PagesFollowTheirClasses) {
  const struct {
    TMXElement* E;
    size_t Rows;
    const char* Title;
    int DescriptionHeight;
  } cases[] = {
      {new TMXTimeChart, 42, "Zeitdiagramm", 200},
      {new TMXXYChart, 42, "XY-Diagramm", 180},
      {new TMXFileRec, 30, "Dateirekorder", 260},
      {new TMXLUT, 16, "Lookup-Tabelle", 320},
  };
  for (const auto& c : cases) {
    const TListingDesc* page = c.E->GetListing();
    ASSERT_NE(page, nullptr) << c.Title;
    EXPECT_EQ(page->Rows.size(), c.Rows) << c.Title;
    EXPECT_EQ(page->Rows[0].Caption, c.Title);
    EXPECT_EQ(page->Rows[page->Rows.size() - 2].Kind, TRowKind::Beschreibung) << c.Title;
    EXPECT_EQ(page->Rows[page->Rows.size() - 2].Height, c.DescriptionHeight) << c.Title;
  }
  // Curve rows: one per curve, only the used ones shown, each opening the curve's page.
  auto* t = static_cast<TMXTimeChart*>(cases[0].E);
  const TListingDesc& p = *t->GetListing();
  const TListingRow& curve3 = p.Rows[7];
  EXPECT_EQ(curve3.Kind, TRowKind::EingColSub);
  EXPECT_EQ(curve3.Caption, "Eingang Kurve 3");
  EXPECT_FALSE(curve3.Visible(*t));
  t->SetCurveCount(3);
  EXPECT_TRUE(curve3.Visible(*t));
  curve3.Values[0].Set(*t, std::string("#9"), 3);
  EXPECT_EQ(t->GetCurveSource(3), "#9");
  ASSERT_TRUE(curve3.Sub);
  EXPECT_EQ(curve3.Sub->Rows[0].Caption, "Einstellungen Kurve ");
  // The axis page reads the axis of the row it was opened from.
  const TListingRow* axes = nullptr;
  for (const TListingRow& r : p.Rows)
    if (r.Caption == "Achseneinstellungen") axes = &r;
  ASSERT_TRUE(axes && axes->Sub);
  const TListingRow& axis4 = axes->Sub->Rows[8];
  EXPECT_EQ(axis4.Caption, "Einstellungen Y-Achse 4");
  ASSERT_TRUE(axis4.Sub);
  const TListingRow& scale = axis4.Sub->Rows[5];
  EXPECT_EQ(scale.Caption, "Werteskala Y");
  scale.Values[1].Set(*t, 50.0, 4);
  EXPECT_EQ(t->YAxes[3].Scale.Max, 50);
  EXPECT_EQ(t->YAxes[0].Scale.Max, 10);
  // Root rows of the time chart, as they stand.
  EXPECT_EQ(p.Rows[16].Caption, "Einheit");
  EXPECT_EQ(p.Rows[21].Caption, "Abtastperiode/Sek");
  EXPECT_EQ(p.Rows[23].Caption, "Zeitskala X");
  EXPECT_EQ(p.Rows[24].Caption, "Werteskala Y");
  EXPECT_EQ(p.Rows[26].Caption2, "Zeit X");
  EXPECT_EQ(p.Rows[28].Caption, "Uhrzeit und Datum");
}

TEST_F(ChartTest, CompileStateCoversEveryUsedInput) {
  constexpr int32_t silver = 0x00C0C0C0, green = 0x0085C47D, red = 0x002222BD;
  const struct {
    const char* Why;
    const char* First;   // time chart curve 1, XY X input, recorder column 1
    const char* Second;  // curve or column 2 (in use)
    const char* Third;   // curve or column 3 (not in use)
    bool Disabled;
    int32_t Color;
  } cases[] = {
      {"all empty", "", "", "#1+", false, silver},
      {"all compile", "#1", "#2", "#1+", false, green},
      {"an empty second input is fine", "#1", "", "", false, green},
      {"a used input that does not compile", "#1", "#2+", "", false, red},
      {"disabled", "#1", "#2+", "", true, silver},
  };
  for (const auto& c : cases) {
    ResetSheets();
    auto* t = new TMXTimeChart;
    auto* rec = new TMXFileRec;
    auto* xy = new TMXXYChart;
    t->SetSource(c.First);
    rec->SetSource(c.First);
    xy->SetSource(c.First);
    for (TChartPanel* p : {static_cast<TChartPanel*>(t), static_cast<TChartPanel*>(xy)}) {
      p->SetCurveCount(2);
      p->SetCurveSource(c.Second, p == xy ? 1 : 2);
      p->SetCurveSource(c.Third, 3);
    }
    rec->SetColumnCount(2);
    rec->SetColumnSource(c.Second, 2);
    rec->SetColumnSource(c.Third, 3);
    for (TMXElement* e :
         {static_cast<TMXElement*>(t), static_cast<TMXElement*>(rec), static_cast<TMXElement*>(xy)})
      e->SetDisabled(c.Disabled);
    TDynaFunctionManager::Compile();
    for (TMXElement* e : {static_cast<TMXElement*>(t), static_cast<TMXElement*>(rec),
                          static_cast<TMXElement*>(xy)}) {
      e->ShowCompileState();
      EXPECT_EQ(e->FrameShape->PenColor, c.Color) << c.Why << " " << e->Class->ClassName;
    }
    // The recorder records only while every used column compiles.
    if (!c.Disabled) {
      EXPECT_EQ(rec->InputValid, c.Color == green) << c.Why;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Time chart

TEST_F(ChartTest, TimeChartSamplesItsCurvesWhileConnected) {
  auto* t = new TMXTimeChart;
  t->SetSource("#1");
  t->SetCurveCount(2);
  t->SetCurveSource("#2*10", 2);
  t->SetSamplePeriod(0.01);
  feed("#1F5;");
  feed("#2F0,5;");
  compileAndConnect();
  for (int i = 0; i < 20000 && t->Data.Store.Series(1)->size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t->UpdateDisplay();
  }
  disconnect();
  t->UpdateDisplay();
  const auto& s1 = *t->Data.Store.Series(0);
  const auto& s2 = *t->Data.Store.Series(1);
  ASSERT_GE(s2.size(), 3);
  EXPECT_EQ(s1.size(), s2.size());
  EXPECT_EQ(s1.at(0)->value, 5);
  EXPECT_EQ(s2.at(0)->value, 5);
  EXPECT_LE(s1.at(0)->key, s1.at(1)->key);
  // Disconnected, nothing more is sampled.
  const int n = s1.size();
  t->UpdateDisplay();
  EXPECT_EQ(s1.size(), n);
}

TEST_F(ChartTest, ControlCommandsReachTheChart) {
  auto* t = new TMXTimeChart;
  t->SetControlSource("#7");
  t->SetSamplePeriod(60);  // its own samples stay out of the counts, however slow the machine
  compileAndConnect();
  const double row[] = {1, 3};
  const struct {
    const char* Number;
    const char* Text;
    double XMin, XMax, YMin, YMax;
    int XMarks, YMarks, Points;
  } cases[] = {
      {"200", "XMax", 0, 200, 0, 10, 5, 5, 1},
      {"300", "xmax", 0, 300, 0, 10, 5, 5, 1},
      {"400", "XMIN", 400, 700, 0, 10, 5, 5, 1},
      {"-5", "ymin", 400, 700, -5, 10, 5, 5, 1},
      {"-20", "YMax", 400, 700, -35, -20, 5, 5, 1},
      {"3,4", "xspacing", 400, 700, -35, -20, 3, 5, 1},
      {"0", "YSpacing", 400, 700, -35, -20, 3, 1, 1},
      {"1", "clear", 400, 700, -35, -20, 3, 1, 0},
      {"1", "unknown", 400, 700, -35, -20, 3, 1, 1},
      {"1", "reset", 400, 700, -35, -20, 3, 1, 0},
  };
  for (const auto& c : cases) {
    t->Data.Sampler.Buffer.Put(row);
    t->UpdateDisplay();
    feed((std::string("#7F") + c.Number + ";").c_str());
    feed((std::string("#7S") + c.Text + ";").c_str());
    QCoreApplication::processEvents();  // the queued command
    EXPECT_EQ(t->XAxis.Scale.Min, c.XMin) << c.Text;
    EXPECT_EQ(t->XAxis.Scale.Max, c.XMax) << c.Text;
    EXPECT_EQ(t->YAxes[0].Scale.Min, c.YMin) << c.Text;
    EXPECT_EQ(t->YAxes[0].Scale.Max, c.YMax) << c.Text;
    EXPECT_EQ(t->XAxis.Scale.MarkCount, c.XMarks) << c.Text;
    EXPECT_EQ(t->YAxes[0].Scale.MarkCount, c.YMarks) << c.Text;
    t->UpdateDisplay();
    EXPECT_EQ(t->Data.Store.Series(0)->size(), c.Points) << c.Text;
    t->Data.Store.Clear();
  }
  // The time axis shows the scale that the commands set, and the value axis its range.
  EXPECT_EQ(t->TimeAxis()->range().lower, 400);
  EXPECT_EQ(t->TimeAxis()->range().upper, 700);
  EXPECT_EQ(t->ValueAxis(1)->range().lower, -35);
  disconnect();
}

TEST_F(ChartTest, TimeAndDateModeSwitchesTheMarksAndStartsAfresh) {
  auto* t = new TMXTimeChart;
  const double row[] = {1, 3};
  t->Data.Sampler.Buffer.Put(row);
  t->UpdateDisplay();
  ASSERT_EQ(t->Data.Store.Series(0)->size(), 1);
  t->SetTimeDateMode(true);
  EXPECT_EQ(t->TimeAxis()->ticker(), t->DateMarks);
  EXPECT_EQ(t->Data.Store.Series(0)->size(), 0);
  // The time axis shows the scale's seconds from the start time on.
  EXPECT_DOUBLE_EQ(t->TimeAxis()->range().lower, t->Data.StartTime);
  EXPECT_DOUBLE_EQ(t->TimeAxis()->range().upper, t->Data.StartTime + 20);
  t->SetTimeDateMode(false);
  EXPECT_EQ(t->TimeAxis()->ticker(), t->TimeMarks);
  EXPECT_EQ(t->TimeAxis()->range().upper, 20);
}

TEST_F(ChartTest, TimeChartExportsWhatItShows) {
  auto* t = new TMXTimeChart;
  t->SetCurveCount(2);
  t->SetAxisTitle("Druck", 1);
  t->SetAxisTitle("s", 0);
  t->SetCurveName("Vorlauf", 1);
  t->SetCurveName("Rücklauf", 2);
  const double rows[][3] = {{0.5, 1, 2}, {1, NAN, 4}, {1.5, 1e300, -3}};
  for (const auto& r : rows) t->Data.Sampler.Buffer.Put(r);
  t->UpdateDisplay();
  ASSERT_TRUE(t->SaveCsv(path("c.csv")));
  // One column per curve, named after it; a gap is an empty cell.
  std::string expected = "s;Vorlauf;Rücklauf\n0.5;1;2\n1;;4\n1.5;1E300;-3\n";
  std::replace(expected.begin(), expected.end(), '.', PlatformDecimalSeparator());
  EXPECT_EQ(readAll(path("c.csv")), expected);
  t->resize(400, 300);
  t->show();
  ASSERT_TRUE(t->SavePng(path("c.png")));
  QImage img(path("c.png"));
  EXPECT_EQ(img.size(), t->Plot->size());
  EXPECT_FALSE(t->SaveCsv(path("no/such/folder/c.csv")));
}

// The column heads of both charts' exports: a curve's name, else its input, else "Kurve n";
// never an axis title, which several curves may share.
TEST_F(ChartTest, ExportsNameEachColumnAfterItsCurve) {
  struct Curve {
    const char* name;
    const char* source;
  };
  const Curve curves[] = {{"Sinus", "#1"}, {"", "#5 * 40"}, {"", ""}};
  const std::string heads = "Sinus;#5 * 40;Kurve 3";
  auto* t = new TMXTimeChart;
  auto* xy = new TMXXYChart;
  for (TChartPanel* c : std::initializer_list<TChartPanel*>{t, xy}) {
    c->SetCurveCount(3);
    c->SetAxisTitle("Sinus, Rechteck", 1);
    for (int n = 1; n <= 3; ++n) {
      c->SetCurveName(curves[n - 1].name, n);
      c->SetCurveSource(curves[n - 1].source, n);
    }
  }
  ASSERT_TRUE(t->SaveCsv(path("t.csv")));
  ASSERT_TRUE(xy->SaveCsv(path("xy.csv")));
  EXPECT_EQ(readAll(path("t.csv")), "Zeit;" + heads + "\n");
  EXPECT_EQ(readAll(path("xy.csv")), "X;" + heads + "\n");

  // The names are kept with the project, after the section's own keys and only when given.
  std::string saved = TFileLoad::Instance().ProjectText();
  EXPECT_NE(saved.find("curve3axis 1\r\ncurve1Name \"Sinus\"\r\nMXXYCHART"), std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("curve2Name"), std::string::npos);
  t->SetCurveName("", 1);
  xy->SetCurveName("", 1);
  saved = TFileLoad::Instance().ProjectText();
  EXPECT_EQ(saved.find("Name \""), std::string::npos) << saved;
  // Read back, and shown on the curve's page.
  ResetSheets();
  TFileLoad::Instance().LoadText("MXTIMECHART\ncurveQty 2\ncurve2Name \"Rampe\"\n");
  auto* loaded = dynamic_cast<TMXTimeChart*>(CurrSheet->ElementList.at(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CurveName[1], "Rampe");
  const TListingRow& curveRow = loaded->GetListing()->Rows[5];
  ASSERT_TRUE(curveRow.Sub);
  const TListingRow& nameRow = curveRow.Sub->Rows[3];
  EXPECT_EQ(nameRow.Caption, "Kurvenname");
  EXPECT_EQ(std::get<std::string>(nameRow.Values[0].Get(*loaded, 2)), "Rampe");
}

// A chart on a sheet out of view goes on taking its samples; shown later, it draws them.
TEST_F(ChartTest, AChartNotOnViewRecordsAndDrawsItsSamplesWhenShown) {
  QWidget sheet;
  auto* t = chartOn(sheet);
  const auto curvePixels = [t] { return curvePixelsOf(t); };
  sheet.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(curvePixels(), 0);

  // Its sheet goes out of view while samples come in.
  sheet.hide();
  const double rows[][2] = {{0.5, 2}, {1, 5}, {1.5, 8}};
  for (const auto& r : rows) t->Data.Sampler.Buffer.Put(r);
  t->UpdateDisplay();
  EXPECT_EQ(t->Data.Store.Series(0)->size(), 3);

  sheet.show();
  QCoreApplication::processEvents();  // the replot queued on showing
  EXPECT_GT(curvePixels(), 20);
  t->setParent(nullptr);  // the instrument list frees it
}

// Gaps and outliers leave the axes where the chart's settings put them; the values around
// them still draw.
TEST_F(ChartTest, GapsAndOutliersLeaveTheAxesAndTheCurveDraws) {
  QWidget sheet;
  auto* t = chartOn(sheet);
  ASSERT_TRUE(t->SetAxisMin(0, 1));
  ASSERT_TRUE(t->SetAxisMax(10, 1));
  const double values[] = {1.5, NAN, INFINITY, -INFINITY, 1e300, -1e300, DBL_MIN};
  for (int i = 0; i < 70; ++i) {
    const double row[] = {i * 0.2, values[i % 7]};
    t->Data.Sampler.Buffer.Put(row);
  }
  t->UpdateDisplay();
  ASSERT_EQ(t->Data.Store.Series(0)->size(), 70);
  sheet.show();
  QCoreApplication::processEvents();  // the replot queued on showing
  EXPECT_EQ(t->ValueAxis(1)->range(), QCPRange(0, 10));
  EXPECT_EQ(t->TimeAxis()->range(), QCPRange(0, 20));
  EXPECT_GT(curvePixelsOf(t), 20);
  t->setParent(nullptr);  // the instrument list frees it
}

// ---------------------------------------------------------------------------------------
// XY chart

TEST_F(ChartTest, XYChartAddsAPointPerXValue) {
  auto* xy = new TMXXYChart;
  xy->SetSource("#4");
  xy->SetCurveCount(3);
  xy->SetCurveSource("#5", 1);
  xy->SetCurveSource("#5*2", 2);
  xy->SetCurveSource("#6", 3);
  xy->SetControlSource("#8");
  compileAndConnect();
  feed("#5F1;");
  feed("#6F7;");
  feed("#4F10;");  // Y first, then X: one point per curve
  feed("#4F11;");  // X again: the same Y values
  feed("#5F2;");   // Y alone adds nothing
  xy->UpdateDisplay();
  ASSERT_EQ(xy->PointCount(1), 2);
  EXPECT_EQ(xy->PointAt(1, 0), QPointF(10, 1));
  EXPECT_EQ(xy->PointAt(2, 0), QPointF(10, 2));
  EXPECT_EQ(xy->PointAt(3, 1), QPointF(11, 7));
  // Points stay in the order they came, whatever their X.
  feed("#4F-3;");
  xy->UpdateDisplay();
  EXPECT_EQ(xy->PointAt(1, 2), QPointF(-3, 2));

  // "clear" keeps the extent the user zoomed to; "reset" restores the X scale.
  xy->TimeAxis()->setRange(2, 4);
  EXPECT_TRUE(xy->UserZoomed());
  feed("#8Sclear;");
  QCoreApplication::processEvents();
  EXPECT_EQ(xy->PointCount(1), 0);
  EXPECT_EQ(xy->TimeAxis()->range().upper, 4);
  feed("#4F1;");
  feed("#8SReset;");
  QCoreApplication::processEvents();
  EXPECT_EQ(xy->PointCount(1), 0);
  EXPECT_EQ(xy->TimeAxis()->range().lower, 0);
  EXPECT_EQ(xy->TimeAxis()->range().upper, 20);
  feed("#8F200;");
  feed("#8SXMax;");
  QCoreApplication::processEvents();
  EXPECT_EQ(xy->TimeAxis()->range().upper, 200);
  disconnect();
}

// Points beyond what the buffer holds between two refreshes are lost: the receive-loss
// notice says so; up to its capacity nothing is lost and the notice stays dark.
TEST_F(ChartTest, XYChartPointsLostBetweenRefreshesLightTheNotice) {
  const struct {
    int Points;
    bool Lit;
    int Kept;
  } cases[] = {{999, false, 999}, {1500, true, 999}};
  for (const auto& c : cases) {
    ResetSheets();
    NotifyFlags.ReceiveLoss = false;
    auto* xy = new TMXXYChart;
    xy->SetSource("#4");
    xy->SetCurveSource("#5", 1);
    compileAndConnect();
    for (int i = 0; i < c.Points; ++i) feed(("#4F" + std::to_string(i) + ";").c_str());
    EXPECT_EQ(NotifyFlags.ReceiveLoss.load(), c.Lit) << c.Points;
    xy->UpdateDisplay();
    EXPECT_EQ(xy->PointCount(1), c.Kept) << c.Points;
    disconnect();
  }
}

// ---------------------------------------------------------------------------------------
// File recorder

TEST_F(ChartTest, RecorderLines) {
  const struct {
    const char* Why;
    bool Numbering, TimeStamp, Csv;
    int Columns;
    const char* Column3;
    std::string Lines;  // after the start line, with the time stamp as "T"
  } cases[] = {
      {"plain", true, false, false, 1, "", "1 5\n2 6\n"},
      {"csv", true, false, true, 2, "", "1;5;a\n2;6;a\n"},
      {"no numbering", false, false, false, 2, "", "5 a\n6 a\n"},
      {"empty third column", true, false, true, 3, "", "1;5;a;\n2;6;a;\n"},
      {"time stamp", false, true, false, 1, "", "T 5\nT 6\n"},
  };
  for (const auto& c : cases) {
    ResetSheets();
    auto* r = new TMXFileRec;
    r->SetSource("#1");
    r->SetColumnCount(c.Columns);
    r->SetColumnSource("#2", 2);
    r->SetColumnSource(c.Column3, 3);
    r->File.Format = {c.Numbering, c.TimeStamp, c.Csv};
    r->SetFileName("rec.txt");
    compileAndConnect();
    feed("#2Sa;");
    feed("#1F5;");
    feed("#2Sb;");  // column 2 alone writes nothing
    feed("#2Sa;");
    feed("#1F6;");
    r->UpdateDisplay();
    disconnect();
    std::string text = readAll(path("rec.txt"));
    if (c.Csv) {
      ASSERT_EQ(text.rfind("sep=;\n", 0), 0u) << c.Why;
      text.erase(0, 6);
    }
    ASSERT_EQ(text.rfind("--- ", 0), 0u) << c.Why;
    text.erase(0, text.find('\n') + 1);
    if (c.TimeStamp) {
      // Elapsed seconds with two decimals, whatever the machine took.
      for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        const size_t blank = text.find(' ', at);
        const std::string stamp = text.substr(at, blank - at);
        EXPECT_EQ(stamp.size() - stamp.find_first_of(".,"), 3u) << stamp;
        text.replace(at, blank - at, "T");
      }
    }
    EXPECT_EQ(text, c.Lines) << c.Why;
  }
}

TEST_F(ChartTest, RecorderAppendsOnReconnectAndStartsAfreshAfterReset) {
  auto* r = new TMXFileRec;
  r->SetSource("#1");
  r->SetFileName("");  // record.dat in the project folder
  auto session = [&](std::initializer_list<const char*> values) {
    compileAndConnect();
    for (const char* v : values) feed(v);
    disconnect();
  };
  session({"#1F1;", "#1F2;", "#1F3;"});
  session({"#1F4;", "#1F5;"});
  std::string text = readAll(path("record.dat"));
  auto lines = QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- ")));
  EXPECT_EQ(lines[3].toStdString(), "3 3");
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("--- ")));
  EXPECT_EQ(lines[6].toStdString(), "5 5");
  r->ResetValue();
  session({"#1F9;"});
  lines = QString::fromStdString(readAll(path("record.dat")))
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1].toStdString(), "1 9");
}

TEST_F(ChartTest, RecorderThatCannotWriteSaysWhyAndThePanelGoesOn) {
  auto* r = new TMXFileRec;
  r->SetSource("#1");
  r->SetFileName(path("missing/folder/rec.txt").toStdString());
  compileAndConnect();
  feed("#1F1;");
  r->UpdateDisplay();
  EXPECT_FALSE(r->Recording());
  EXPECT_FALSE(r->Problem().isEmpty());
  EXPECT_EQ(r->FileLabel->text(), r->Problem());
  disconnect();
  // A folder that exists again: the next connection records and the message goes.
  r->SetFileName("rec.txt");
  compileAndConnect();
  feed("#1F2;");
  disconnect();
  EXPECT_TRUE(r->Problem().isEmpty());
  EXPECT_EQ(r->FileLabel->text().toStdString(), "rec.txt");
  EXPECT_NE(readAll(path("rec.txt")).find("\n1 2\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Lookup table

TEST_F(ChartTest, LookupTableIsAFunctionOfEveryExpression) {
  write("t.txt", "0 10\n1 20\n2 40\n");
  write("bad.txt", "0;10\n");
  write("desc.txt", "1 1\n3 3\n2 2\n");
  const struct {
    const char* File;
    bool Interpolate;
    double Expected;  // of "kennl(1.5)"; NaN: not offered
    const char* Status;
  } cases[] = {
      {"t.txt", false, 20, "Anforderungen erfüllt."},
      {"t.txt", true, 30, "Anforderungen erfüllt."},
      {" t.txt ", true, 30, "Anforderungen erfüllt."},
      {"bad.txt", false, NAN, "Fehler beim Laden der Datei"},
      {"desc.txt", false, NAN, "Fehler: Indexwerte müssen aufsteigend sein."},
      {"none.txt", false, NAN, "Fehler beim Öffnen der Datei."},
      {"", false, NAN, "Keine Datei angegeben!"},
  };
  for (const auto& c : cases) {
    ResetSheets();
    auto* lut = new TMXLUT;
    lut->SetDenom("kennl");
    lut->SetFileName(c.File);
    lut->SetInterpolate(c.Interpolate);
    auto* d = new TMXElement;  // the caller
    d->InputKind = ikExpression;
    d->SetSource("kennl(#1)");
    compileAndConnect();
    EXPECT_EQ(lut->StatusText().toStdString(), c.Status) << c.File;
    EXPECT_EQ(lut->InputValid, !std::isnan(c.Expected)) << c.File;
    EXPECT_EQ(d->InputValid, !std::isnan(c.Expected)) << c.File;
    feed("#1F1,5;");
    if (!std::isnan(c.Expected)) {
      EXPECT_DOUBLE_EQ(d->GetValue(), c.Expected) << c.File;
    }
    disconnect();
  }
}

TEST_F(ChartTest, TableViewLoadsWithoutChangingTheRun) {
  write("t.txt", "0 1\n2 3\n");
  auto* lut = new TMXLUT;
  lut->SetFileName("t.txt");
  const TListingRow* view = nullptr;
  for (const TListingRow& r : lut->GetListing()->Rows)
    if (r.Caption == "Tabellenwerte") view = &r;
  ASSERT_TRUE(view && view->Sub);
  const TListingRow& grid = view->Sub->Rows.at(0);
  EXPECT_EQ(std::get<std::string>(grid.Values[0].Get(*lut, 0)),
            "Wertetabelle: Anforderungen erfüllt.");
  EXPECT_EQ(std::get<std::vector<double>>(grid.Values[2].Get(*lut, 0)),
            (std::vector<double>{1, 3}));
  EXPECT_FALSE(lut->Table.Ready);
}

}  // namespace
