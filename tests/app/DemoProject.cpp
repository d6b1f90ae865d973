#include "DemoProject.h"

#include "uMXFileRec.h"
#include "uMXNumericDisp.h"
#include "uMXRemoteLabel.h"
#include "uMXTimeChart.h"
#include "uMXXYChart.h"
#include "uSheetModel.h"
#include "uUDPPort.h"

namespace {

TMXNumericDisp* numeric(const char* name, const char* source, int x, int y, int decimals,
                        const char* unit = "") {
  auto* d = new TMXNumericDisp(CurrSheet);
  d->SetDenom(name);
  d->SetSource(source);
  d->SetPosX(x);
  d->SetPosY(y);
  d->SetSizeW(260);
  d->SetSizeH(48);
  d->SetDecimals(decimals);
  d->SetFixedDecimal(true);
  d->SetShowName(true);
  if (*unit) {
    d->SetUnitText(unit);
    d->SetShowUnit(true);
  }
  return d;
}

TMXRemoteLabel* label(const char* name, const char* source, int x, int y) {
  auto* l = new TMXRemoteLabel(CurrSheet);
  l->SetDenom(name);
  l->SetSource(source);
  l->SetPosX(x);
  l->SetPosY(y);
  l->SetSizeW(260);
  l->SetSizeH(48);
  return l;
}

// Charts of the demo device's waves and a recorder of them.
void chartSheet() {
  auto* t = new TMXTimeChart(CurrSheet);
  t->SetDenom("Signale");
  t->SetShowName(true);
  t->SetPosX(16);
  t->SetPosY(16);
  t->SetSizeW(600);
  t->SetSizeH(300);
  t->SetSamplePeriod(0.1);
  t->SetCurveCount(3);
  t->SetSource("#1");
  t->SetCurveSource("#5 * 40", 2);
  t->SetCurveSource("#2", 3);
  t->SetCurveColor(0x000000E0, 1);  // red
  t->SetCurveColor(0x00A06000, 2);  // blue
  t->SetCurveColor(0x00008000, 3);  // green
  t->SetCurveWidth(2, 1);
  t->SetAxisCount(2);
  t->SetCurveAxis(2, 3);
  t->SetAxisMin(-60, 1);
  t->SetAxisMax(60, 1);
  t->SetAxisSpacing(6, 1);
  t->SetAxisTitle("Sinus, Rechteck", 1);
  t->SetAxisShowTitle(true, 1);
  t->SetAxisMax(100, 2);
  t->SetAxisMin(0, 2);
  t->SetAxisLeft(false, 2);
  t->SetAxisTitle("Rampe %", 2);
  t->SetAxisShowTitle(true, 2);
  t->SetAxisColor(0x00008000, 2);
  t->SetAxisTitle("Zeit/s", 0);
  t->SetAxisShowTitle(true, 0);
  t->SetControlSource("#7");

  auto* xy = new TMXXYChart(CurrSheet);
  xy->SetDenom("Sinus über Rampe");
  xy->SetShowName(true);
  xy->SetPosX(632);
  xy->SetPosY(16);
  xy->SetSizeW(320);
  xy->SetSizeH(300);
  xy->SetSource("#2");
  xy->SetCurveSource("#1", 1);
  xy->SetCurveCount(2);
  xy->SetCurveSource("0 - #1 / 2", 2);
  xy->SetCurveColor(0x000000E0, 1);
  xy->SetCurveColor(0x00A06000, 2);
  xy->SetLineVisible(false);
  xy->SetAxisMax(100, 0);
  xy->SetAxisMin(-60, 1);
  xy->SetAxisMax(60, 1);
  xy->SetAxisSpacing(6, 1);
  xy->SetControlSource("#8");

  auto* rec = new TMXFileRec(CurrSheet);
  rec->SetDenom("Protokoll");
  rec->SetPosX(16);
  rec->SetPosY(332);
  rec->SetSizeW(220);
  rec->SetSource("#2");
  rec->SetColumnCount(3);
  rec->SetColumnSource("#1", 2);
  rec->SetColumnSource("#6", 3);
  rec->SetFileName("demo_record.csv");
  rec->File.Format.TimeStamp = true;
  rec->File.Format.Csv = true;
}

}  // namespace

void BuildDemoProject(int localPort, int devicePort) {
  TUDPPort* port = AddUdpPort();
  port->LocalIp = "127.0.0.1";
  port->LocalPort = std::to_string(localPort);
  port->ClientIp = "127.0.0.1";
  port->ClientPort = std::to_string(devicePort);

  SelectSheet(0);
  CurrSheet->Name = "Messwerte";
  numeric("Sinus", "#1", 24, 24, 2);
  numeric("Rampe", "#2", 24, 84, 0, "%");
  numeric("Zähler", "#3", 24, 144, 0);
  numeric("Temperatur", "#6", 24, 204, 1, "°C");
  numeric("Sinus x 2 + Rampe", "#1 * 2 + #2", 312, 24, 2);
  numeric("Mittel Sinus", "floatavg(#1; 20)", 312, 84, 2);
  label("Status", "#4", 312, 144);
  numeric("Rechteck", "#5", 312, 204, 0);

  TSheet* second = NewSheet();
  SelectSheet(second->Index());
  CurrSheet->Name = "Echo";
  numeric("Echo #20", "#20", 24, 24, 2);
  label("Echo #31", "#31", 24, 84);
  label("Status", "#4", 312, 24);

  TSheet* third = NewSheet();
  SelectSheet(third->Index());
  CurrSheet->Name = "Diagramme";
  chartSheet();
  SelectSheet(0);
}
