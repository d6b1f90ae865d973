#include "DemoProject.h"

#include "uMXNumericDisp.h"
#include "uMXRemoteLabel.h"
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
  SelectSheet(0);
}
