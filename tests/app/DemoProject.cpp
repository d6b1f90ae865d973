/*
 * Fills the current project through the global CurrSheet: the helpers construct each instrument on
 * whichever sheet is selected, so a sheet has to be created and selected before anything is placed
 * on it. BuildDemoProject goes through that sequence sheet by sheet and ends on the first one. The
 * instruments get their values from source expressions over "#n" channels. WriteDemoPictures is
 * independent of the project and draws the two images whose names the picture instrument refers
 * to.
 */
#include "DemoProject.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <array>

#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXBeep.h"
#include "uMXBlinkLED.h"
#include "uMXFileRec.h"
#include "uMXMultiLED.h"
#include "uMXNumericDisp.h"
#include "uMXPicture.h"
#include "uMXRemoteLabel.h"
#include "uMXTimeChart.h"
#include "uMXXYChart.h"
#include "uMXled.h"
#include "uSheetModel.h"
#include "uUDPPort.h"

namespace {

// Each display is 260 x 48, so rows placed 60 apart in y leave a gap of 12.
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
  // An empty unit leaves the instrument's own unit settings untouched.
  if (*unit) {
    d->SetUnitText(unit);
    d->SetShowUnit(true);
  }
  return d;
}

// Has the same size as a numeric display, so both kinds line up in one column.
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

// Returns the concrete type, so a caller can go on with setters that only that instrument has.
template <class T>
T* place(const char* name, const char* source, int x, int y, int w, int h) {
  auto* e = new T(CurrSheet);
  e->SetDenom(name);
  e->SetSource(source);
  e->SetPosX(x);
  e->SetPosY(y);
  e->SetSizeW(w);
  e->SetSizeH(h);
  return e;
}

// One of each gauge on the demo device's signals; channel 9 never comes, so its display
// shows itself stale.
void gaugesSheet() {
  TSheet* sheet = NewSheet();
  SelectSheet(sheet->Index());
  CurrSheet->Name = "Anzeigen";
  auto* sine = place<TMXAnalogDisp>("Sinus", "#1", 16, 12, 230, 110);
  sine->SetMinScale(-50);
  sine->SetMaxScale(50);
  sine->SetShowFlag(&TMXAnalogDisp::ShowName, true);
  sine->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
  sine->SetScaleLabeling(true);
  place<TMXBargraph>("Rampe", "#2", 262, 12, 250, 70)->SetShowName(true);
  auto* led = place<TMXled>("Rechteck", "#5", 262, 96, 120, 40);
  auto* blink = place<TMXBlinkLED>("Blinkt bei 1", "#5", 392, 96, 120, 40);
  // Starts from the first lamp's font, so both lamps get the same one with only the colour
  // changed.
  TFontDesc dark = led->GetFont();
  dark.Color = 0;  // black on the lit lamp
  // The list holds base pointers, so the casts find the type whose font and caption setters apply.
  for (auto* lamp : std::initializer_list<TMXElement*>{led, blink}) {
    if (auto* l = dynamic_cast<TMXled*>(lamp)) {
      l->SetFont(dark);
      l->SetShowDenom(true);
    }
    if (auto* b = dynamic_cast<TMXBlinkLED*>(lamp)) {
      b->SetFont(dark);
      b->SetShowDenom(true);
    }
  }
  place<TMXMultiLED>("Zähler (Bits)", "#3", 262, 150, 250, 52);
  // Value 1 shows the first picture: the square wave 0/1 picks "off" and "on".
  auto* lamp = place<TMXPicture>("Lampe", "#5 + 1", 528, 12, 110, 110);
  lamp->SetPicCount(2);
  lamp->SetFileName(DemoPictureOff, 1);
  lamp->SetFileName(DemoPictureOn, 2);
  place<TMXBeep>("Ton (#25)", "#25", 528, 150, 110, 52);  // silent unless #15 is echoed
  auto* temperature = numeric("Temperatur", "#6", 16, 226, 1, "°C");
  temperature->SetMaxAge(2000);
  auto* missing = numeric("Kanal 9", "#9", 292, 226, 1);
  missing->SetMaxAge(2000);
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
  // The chart's own source feeds curve 1; SetCurveSource adds the curves from 2 on.
  t->SetSource("#1");
  // Scaled to be visible beside the sine: the square wave's 0 and 1 become 0 and 40 on an axis
  // from -60 to 60.
  t->SetCurveSource("#5 * 40", 2);
  t->SetCurveSource("#2", 3);
  t->SetCurveColor(0x000000E0, 1);  // red
  // Colours hold red in the lowest byte: 0x00A06000 is red 0, green 0x60 and blue 0xA0.
  t->SetCurveColor(0x00A06000, 2);  // blue
  t->SetCurveColor(0x00008000, 3);  // green
  t->SetCurveWidth(2, 1);
  t->SetAxisCount(2);
  // The value comes first and the index last, as in the other setters: curve 3, the ramp, goes to
  // axis 2, which gets its range of 0 to 100 and its green below.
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
  // Here the chart's own source is the x value, the ramp, so the curve sources start at 1, unlike
  // in the time chart.
  xy->SetSource("#2");
  xy->SetCurveSource("#1", 1);
  xy->SetCurveCount(2);
  // The sine mirrored at half height: 40 gives -20.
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
  // The recorder's own source is column 1; the further columns are numbered from 2.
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

  // Relies on the project already having a sheet 0, which is renamed and not created here.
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
  gaugesSheet();

  TSheet* charts = NewSheet();
  SelectSheet(charts->Index());
  CurrSheet->Name = "Diagramme";
  chartSheet();
  // Building the other sheets moved the selection, so the first sheet is made current again.
  SelectSheet(0);
}

bool WriteDemoPictures(const std::string& folder) {
  const QDir dir(QString::fromStdString(folder));
  bool ok = true;
  for (const bool on : {false, true}) {
    QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A bulb on a socket; lit, it glows yellow with rays.
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.setBrush(on ? QColor(255, 220, 60) : QColor(200, 200, 200));
    // The bulb spans x 24 to 72 and ends at y 58, where the socket begins, centred below it at x
    // 48.
    p.drawEllipse(QRectF(24, 10, 48, 48));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(36, 58, 24, 18));
    if (on) {
      p.setPen(QPen(QColor(255, 180, 0), 3));
      // Each array is one ray as x1, y1, x2, y2; the left one ends at x 18, 6 short of the bulb's
      // edge at 24.
      for (const auto& [x1, y1, x2, y2] :
           {std::array{10.0, 34.0, 18.0, 34.0}, std::array{78.0, 34.0, 86.0, 34.0},
            std::array{48.0, 0.0, 48.0, 6.0}, std::array{16.0, 8.0, 22.0, 14.0},
            std::array{80.0, 8.0, 74.0, 14.0}})
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    // Painting has to be finished before the image is saved.
    p.end();
    // save stands before "&& ok", so the second picture is still written when the first one
    // failed.
    ok = img.save(dir.filePath(QString::fromUtf8(on ? DemoPictureOn : DemoPictureOff))) && ok;
  }
  return ok;
}
