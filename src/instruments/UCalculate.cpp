#include "UCalculate.h"

#include <string>

#include "uCalcEngine.h"
#include "uCalcTrace.h"
#include "uMXControls.h"
#include "uSheetModel.h"

namespace {

TCalcEngine* g_engine = nullptr;

class TCalcPaths : public ICalcPaths {
 public:
  void CalculateNumber(TMXElement* e) override { TDynaFunctionManager::CalculateNumber(e); }
  void DeliverText(TMXElement* e) override { TDynaFunctionManager::DeliverText(e); }
};

std::string channelText(const TIntList& channels) {
  std::string s;
  for (int c : channels.Items) s += " " + std::to_string(c);
  return s;
}

bool singleChannel(const TMXElement& e) {
  return e.Tokens.Count() == 1 && e.Channels.Count() == 1;
}

void compileElement(TMXElement& e, TTerminal& terminal, TCalcEngine& engine) {
  e.OutChannel = 0;
  e.Program.Clear();  // refers to the tokens released next
  e.Tokens.Clear();
  e.Channels.Clear();
  const TLexResult lex = engine.Tokenise(e.Source, e.Tokens, e.Channels);
  e.InputValid = lex.Ok;
  e.SourceEmpty = lex.Empty;
  auto parse = [&] {
    e.Program.Clear();
    if (e.InputValid) e.InputValid = engine.Parse(e.Tokens, e.Program).Ok;
  };
  switch (e.InputKind) {
    case ikExpression:
      parse();
      if (e.InputValid && e.RegisterDeps) {
        CALC_TRACE("Channeldependencies:", channelText(e.Channels));
        for (int c : e.Channels.Items) terminal.AddReceiver(c, &e);
      }
      break;
    case ikText:
      if (e.InputValid) e.InputValid = singleChannel(e);
      if (e.InputValid && e.RegisterDeps) {
        CALC_TRACE("Channeldependency: ", std::to_string(e.Channels.Items[0]));
        terminal.AddReceiver(e.Channels.Items[0], &e);
      }
      break;
    case ikExpressionOrText:
      parse();
      if (e.InputValid) {
        if (e.RegisterDeps) {
          CALC_TRACE("Channeldependencies:", channelText(e.Channels));
          for (int c : e.Channels.Items) terminal.AddReceiver(c, &e);
        }
        e.IsExpression = !singleChannel(e);
      }
      break;
    case ikOutput:
      if (e.InputValid) e.InputValid = singleChannel(e);
      if (e.InputValid) {
        e.OutChannel = e.Channels.Items[0];
        terminal.AddSender(e.OutChannel, &e);
      }
      e.Channels.Clear();
      break;
    default:
      break;
  }
}

}  // namespace

void TDynaFunctionManager::SetEngine(TCalcEngine* engine) {
  g_engine = engine;
}
TCalcEngine* TDynaFunctionManager::Engine() {
  return g_engine;
}

ICalcPaths& CalcPaths() {
  static TCalcPaths paths;
  return paths;
}

void TDynaFunctionManager::Compile() {
  if (!Terminal || !g_engine || Terminal->Connected) return;
  TTerminal& terminal = *Terminal;
  terminal.ResetNotifications();
  terminal.ClearReceivers();
  terminal.ClearSenders();
  // Memory-function instances live as long as the tokens that name them: every instrument
  // compiled below releases its old ones.
  std::vector<ILookupTable*> tables;
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList)
      if (auto* t = dynamic_cast<ILookupTable*>(e); t && !e->Disabled) tables.push_back(t);
  g_engine->RegisterTableFunctions(tables);
  for (TSheet* s : SheetList) {
    for (TMXElement* e : s->ElementList) {
      e->PrepareRun();
      if (e->InputKind == ikNone || e->Disabled) continue;
      CALC_TRACE("Compile: ", e->Source);
      compileElement(*e, terminal, *g_engine);
    }
  }
  TMXElement::BuildRefreshList();
  g_engine->ResetAll();
}

void TDynaFunctionManager::CalculateNumber(TMXElement* e) {
  if (!e->InputValid || !g_engine ||
      (e->InputKind != ikExpression && e->InputKind != ikExpressionOrText)) {
    CALC_TRACE("Calculate:Exit");
    return;
  }
  e->SetValue(g_engine->Evaluate(e->Program, e->GetValue()));
}

void TDynaFunctionManager::DeliverText(TMXElement* e) {
  if (!e->InputValid || e->Channels.Count() == 0) return;
  if (e->InputKind == ikText || (e->InputKind == ikExpressionOrText && !e->IsExpression)) {
    const int c = e->Channels.Items[0];
    if (Terminal && c >= 0 && c < ChannelCount) e->SetTextValue(Terminal->Kanaele[c].Text);
  }
}
