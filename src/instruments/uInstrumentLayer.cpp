#include "uInstrumentLayer.h"

#include "UCalculate.h"
#include "uMXControls.h"
#include "uMXRegistry.h"
#include "uPortClass.h"
#include "uProjectSections.h"
#include "uSendAnim.h"
#include "uSheetModel.h"
#include "uTerminal.h"

namespace {

class TInstrumentLayer : public IInstrumentLayer {
 public:
  void RefreshChanged() override { TMXElement::RefreshChanged(); }
  void NotifyConnectAll() override { TMXElement::NotifyConnectAll(); }
  void NotifyDisconnectAll() override { TMXElement::NotifyDisconnectAll(); }
  // On connect: an instrument whose formula does not compile would otherwise just stand
  // still at its last value during the run; with the option on it keeps its red frame.
  void HideCompileStateAll() override { TMXElement::HideCompileStateAll(CompileStateOption); }
};

}  // namespace

IInstrumentLayer& InstrumentLayer() {
  static TInstrumentLayer layer;
  return layer;
}

void InstallInstrumentLayer(TTerminal& terminal, TCalcEngine& engine) {
  TDynaFunctionManager::SetEngine(&engine);
  terminal.SetCalcPaths(&CalcPaths());
  terminal.SetInstrumentLayer(&InstrumentLayer());
  RunSheetTarget();  // made now, in the main thread, before any port thread posts to it
  RegisterProjectSections();
  RegisterPortSections();
  BuildAllListings();
  BuildAllFileSets();
  if (SheetList.empty()) CreateFirstSheet();
}
