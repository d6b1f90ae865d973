/*
 * Turns the instruments' source texts into programs and channel registrations before a run and
 * feeds the instruments from them during it. Compile and Check share one path: tokenise, then
 * parse or test for a single channel. Compile stores the outcome in the instrument, while Check
 * works on local lists and only reports. The engine pointer is shared by all of this and has to be
 * set first. CalculateNumber and DeliverText then rely on the flags and lists the last compile
 * left, and CompileProblemText words a failure for the user.
 */
#include "UCalculate.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>

#include "uCalcEngine.h"
#include "uCalcTrace.h"
#include "uMXControls.h"
#include "uSheetModel.h"

namespace {

// Not owned here: nothing in this code deletes it. Null until SetEngine, so the public operations
// test it before use.
TCalcEngine* g_engine = nullptr;

// Holds no state and only forwards to the static operations, so one shared instance serves every
// caller.
class TCalcPaths : public ICalcPaths {
 public:
  void CalculateNumber(TMXElement* e) override { TDynaFunctionManager::CalculateNumber(e); }
  void DeliverText(TMXElement* e) override { TDynaFunctionManager::DeliverText(e); }
};

// Trace text only; each number gets a blank before it, so channels 3 and 7 give " 3 7".
std::string channelText(const TIntList& channels) {
  std::string s;
  for (int c : channels.Items) s += " " + std::to_string(c);
  return s;
}

// Both counts matter: "#5+1" also names one channel but has more tokens, and a lone number is one
// token without a channel.
bool singleChannel(const TMXElement& e) {
  return e.Tokens.Count() == 1 && e.Channels.Count() == 1;
}

// The offset where a failed parse stopped: the failing token's start, or the end of the
// text when it ran out.
int parsePos(std::string_view source, const TTokenList& tokens, int errorToken) {
  if (errorToken >= 0 && errorToken < tokens.Count()) return tokens.StartOf(errorToken);
  // Trailing blanks and control characters don't count as text: "1 +  " gives 3, just behind the
  // "+". The cast keeps UTF-8 bytes from 0x80 up from comparing as negative and being cut off.
  while (!source.empty() && static_cast<unsigned char>(source.back()) < '!')
    source.remove_suffix(1);
  return static_cast<int>(source.size());
}

// Tokenises and, for the kinds that need it, parses `source`; says why when it fails.
TCompileProblem compileSource(TCalcEngine& engine, std::string_view source, int kind,
                              TTokenList& tokens, TIntList& channels, TProgram& program) {
  TCompileProblem r;
  const TLexResult lex = engine.Tokenise(source, tokens, channels);
  if (!lex.Ok) {
    // An empty source is no error, so Ok is set together with Empty; compileElement still marks
    // such an input as not valid.
    r.Ok = lex.Empty;
    r.Empty = lex.Empty;
    r.Error = lex.Error;
    r.Pos = lex.ErrorPos;
    return r;
  }
  if (kind == ikExpression || kind == ikExpressionOrText) {
    const TParseResult parse = engine.Parse(tokens, program);
    if (!parse.Ok) {
      r.Ok = false;
      r.Error = parse.Error;
      r.Pos = parsePos(source, tokens, parse.ErrorToken);
    }
  } else if ((kind == ikText || kind == ikOutput) &&
             !(tokens.Count() == 1 && channels.Count() == 1)) {
    r.Ok = false;
    r.Error = std::string(CompileErrOneChannel);
    // Points at the first surplus token: in "#5 #6" that is offset 3. A single token that is no
    // channel is itself the culprit.
    r.Pos = tokens.Count() > 1 ? tokens.StartOf(1) : tokens.StartOf(0);
  }
  return r;
}

void compileElement(TMXElement& e, TTerminal& terminal, TCalcEngine& engine) {
  e.OutChannel = 0;
  e.Program.Clear();  // refers to the tokens released next
  e.Tokens.Clear();
  e.Channels.Clear();
  const TCompileProblem problem =
      compileSource(engine, e.Source, e.InputKind, e.Tokens, e.Channels, e.Program);
  e.CompileError = problem.Error;
  e.CompileErrorPos = problem.Pos;
  e.SourceEmpty = problem.Empty;
  // Stricter than Ok, which also holds for an empty source. The run-time operations test only this
  // flag.
  e.InputValid = problem.Ok && !e.SourceEmpty;
  // Whatever a failed parse had already put into the program is dropped.
  if (!e.InputValid) e.Program.Clear();
  switch (e.InputKind) {
    case ikExpression:
      // Without RegisterDeps the instrument is compiled all the same but is not entered as a
      // receiver here.
      if (e.InputValid && e.RegisterDeps) {
        CALC_TRACE("Channeldependencies:", channelText(e.Channels));
        for (int c : e.Channels.Items) terminal.AddReceiver(c, &e);
      }
      break;
    case ikText:
      // A valid input of this kind has exactly one channel, so Items[0] exists.
      if (e.InputValid && e.RegisterDeps) {
        CALC_TRACE("Channeldependency: ", std::to_string(e.Channels.Items[0]));
        terminal.AddReceiver(e.Channels.Items[0], &e);
      }
      break;
    case ikExpressionOrText:
      if (e.InputValid) {
        if (e.RegisterDeps) {
          CALC_TRACE("Channeldependencies:", channelText(e.Channels));
          for (int c : e.Channels.Items) terminal.AddReceiver(c, &e);
        }
        // "#5" alone gives false and lets DeliverText pass on the channel's text; "#5+1" gives
        // true. An invalid input keeps the old value, which DeliverText doesn't reach because it
        // tests InputValid first.
        e.IsExpression = !singleChannel(e);
      }
      break;
    case ikOutput:
      if (e.InputValid) {
        e.OutChannel = e.Channels.Items[0];
        terminal.AddSender(e.OutChannel, &e);
      }
      // The channel is a target, not an input: its number lives on in OutChannel, and the list is
      // emptied whether or not the input was valid.
      e.Channels.Clear();
      break;
    default:
      break;
  }
}

// The enabled lookup tables of every sheet become the engine's table functions.
void registerTables() {
  // Callers must have checked g_engine. Tables are gathered from all sheets before anything is
  // compiled, so a source can name a table that sits on a later sheet.
  std::vector<ILookupTable*> tables;
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList)
      if (auto* t = dynamic_cast<ILookupTable*>(e); t && !e->Disabled) tables.push_back(t);
  g_engine->RegisterTableFunctions(tables);
}

}  // namespace

void TDynaFunctionManager::SetEngine(TCalcEngine* engine) {
  g_engine = engine;
}
TCalcEngine* TDynaFunctionManager::Engine() {
  return g_engine;
}

ICalcPaths& CalcPaths() {
  // Created on first use and kept until the program ends, so the terminal can hold on to its
  // address.
  static TCalcPaths paths;
  return paths;
}

void TDynaFunctionManager::Compile() {
  if (!Terminal || !g_engine || Terminal->Connected) return;
  TTerminal& terminal = *Terminal;
  // compileElement only adds entries, so the lists must start empty; otherwise an instrument would
  // stay registered for a channel its source no longer names.
  terminal.ResetNotifications();
  terminal.ClearReceivers();
  terminal.ClearSenders();
  // Memory-function instances live as long as the tokens that name them: every instrument
  // compiled below releases its old ones.
  registerTables();
  for (TSheet* s : SheetList) {
    for (TMXElement* e : s->ElementList) {
      // Comes before the skip below, so disabled instruments and those without an input are
      // prepared too.
      e->PrepareRun();
      if (e->InputKind == ikNone || e->Disabled) continue;
      CALC_TRACE("Compile: ", e->Source);
      compileElement(*e, terminal, *g_engine);
    }
  }
  // This and the reset wait until the loop is done, so that they follow the last compile.
  TMXElement::BuildRefreshList();
  g_engine->ResetAll();
}

void TDynaFunctionManager::CalculateNumber(TMXElement* e) {
  // IsExpression is not asked: a lone "#5" of kind ikExpressionOrText is evaluated as a number
  // here and can be delivered as text by DeliverText.
  if (!e->InputValid || !g_engine ||
      (e->InputKind != ikExpression && e->InputKind != ikExpressionOrText)) {
    CALC_TRACE("Calculate:Exit");
    return;
  }
  // The instrument's present value goes into the evaluation as well, so it must be read before
  // SetValue replaces it.
  e->SetValue(g_engine->Evaluate(e->Program, e->GetValue()));
}

void TDynaFunctionManager::DeliverText(TMXElement* e) {
  if (!e->InputValid || e->Channels.Count() == 0) return;
  if (e->InputKind == ikText || (e->InputKind == ikExpressionOrText && !e->IsExpression)) {
    const int c = e->Channels.Items[0];
    // The range test guards the array access; a channel number outside it leaves the instrument's
    // text as it was.
    if (Terminal && c >= 0 && c < ChannelCount) e->SetTextValue(Terminal->Kanaele[c].Text);
  }
}

TCompileProblem TDynaFunctionManager::Check(std::string_view source, int inputKind) {
  // The default result has Ok set, so without an engine or while connected an Ok says nothing
  // about the source. A missing terminal, unlike in Compile, is no obstacle.
  if (!g_engine || (Terminal && Terminal->Connected)) return {};
  registerTables();  // a table added since the last compile is known by its name
  TTokenList tokens;
  TIntList channels;
  TProgram program;
  TCompileProblem r = compileSource(*g_engine, source, inputKind, tokens, channels, program);
  program.Clear();  // refers to the tokens
  return r;
}

namespace {

// The compiler's texts for the user; a text that is not listed is shown as it is.
QString problemMessage(const std::string& error) {
  struct TEntry {
    std::string_view Error;
    const char* Text;
    bool Prefix;  // the compiler adds a detail after it
  };
  // The macro only marks the texts for translation. They are looked up at each call, so the static
  // table still follows a change of language.
  static const TEntry entries[] = {
      {LexErrIncompleteChannel,
       QT_TRANSLATE_NOOP("TCompileProblem", "Nach \"#\" fehlt die Kanalnummer"), false},
      {LexErrHighestChannel,
       QT_TRANSLATE_NOOP("TCompileProblem", "Kanalnummern gehen nur bis #999"), false},
      {LexErrStringNotEnded,
       QT_TRANSLATE_NOOP("TCompileProblem", "Die Zeichenkette ist nicht beendet"), false},
      {LexErrUnclassifiable,
       QT_TRANSLATE_NOOP("TCompileProblem", "Unbekanntes Zeichen oder unbekannter Name"), false},
      {LexErrMalformedNumber,
       QT_TRANSLATE_NOOP("TCompileProblem",
                         "Die Zahl \"%1\" ist fehlerhaft: sie hat mehr als ein Dezimalzeichen"),
       true},
      {LexErrNumberExponent,
       QT_TRANSLATE_NOOP("TCompileProblem",
                         "Die Zahl \"%1\" ist fehlerhaft: Zahlen haben hier keinen Exponenten "
                         "(statt 1e3 bitte 1000 oder 10^3)"),
       true},
      {LexErrIntegerTooBig,
       QT_TRANSLATE_NOOP("TCompileProblem",
                         "Die Zahl \"%1\" ist zu groß für eine ganze Zahl (höchstens "
                         "2147483647); als Kommazahl \"%1,0\" geht sie"),
       true},
      {ParseErrIncomplete, QT_TRANSLATE_NOOP("TCompileProblem", "Der Ausdruck ist unvollständig"),
       false},
      {ParseErrExpectedOperator,
       QT_TRANSLATE_NOOP("TCompileProblem", "Hier wird ein Operator erwartet"), false},
      {ParseErrWrongOperator,
       QT_TRANSLATE_NOOP("TCompileProblem", "Operator fehlt oder ist hier falsch"), false},
      {ParseErrExpectedOperand,
       QT_TRANSLATE_NOOP("TCompileProblem",
                         "Hier wird ein Wert, Kanal oder eine Funktion erwartet"),
       false},
      {ParseErrClosingBracket,
       QT_TRANSLATE_NOOP("TCompileProblem", "Schließende Klammer \")\" fehlt"), false},
      {ParseErrExpectedOpen,
       QT_TRANSLATE_NOOP("TCompileProblem", "Nach dem Funktionsnamen wird \"(\" erwartet"), false},
      {ParseErrExpectedCloseOrSep,
       QT_TRANSLATE_NOOP("TCompileProblem", "\")\" oder \";\" erwartet, gefunden: %1"), true},
      {ParseErrArgCount, QT_TRANSLATE_NOOP("TCompileProblem", "Falsche Anzahl von Argumenten"),
       false},
      {ParseErrTooDeep,
       QT_TRANSLATE_NOOP("TCompileProblem", "Der Ausdruck ist zu tief geschachtelt"), false},
      {CompileErrOneChannel,
       QT_TRANSLATE_NOOP("TCompileProblem", "Hier wird genau ein Kanal erwartet, z. B. #5"), false},
  };
  // The first match wins. Error texts in the table must not be empty, because back() reads their
  // last character.
  for (const TEntry& e : entries) {
    // What follows the known beginning is the detail, trimmed and put in for %1; arg fills every
    // %1, so the text that quotes the number twice needs just one call.
    if (e.Prefix && error.starts_with(e.Error))
      return QCoreApplication::translate("TCompileProblem", e.Text)
          .arg(QString::fromStdString(error.substr(e.Error.size())).trimmed());
    // An entry ending in a blank also matches as a beginning, but its detail is left out of the
    // message.
    if (!e.Prefix && (error == e.Error || (e.Error.back() == ' ' && error.starts_with(e.Error))))
      return QCoreApplication::translate("TCompileProblem", e.Text);
  }
  return QString::fromStdString(error);
}

}  // namespace

QString CompileProblemText(std::string_view source, const TCompileProblem& problem) {
  if (problem.Ok) return {};
  const QString message = problemMessage(problem.Error);
  if (problem.Pos < 0) return message;
  // Keeps an offset past the end from reading beyond the source; the place is then just behind the
  // last character.
  const size_t pos = std::min(static_cast<size_t>(problem.Pos), source.size());
  // Counted in characters, as the user sees the text.
  const int column =
      static_cast<int>(QString::fromUtf8(source.data(), static_cast<qsizetype>(pos)).size()) + 1;
  // Both values go into one arg call, so a "%1" inside the message, which can quote the source, is
  // not replaced again.
  return QCoreApplication::translate("TCompileProblem", "Zeichen %1: %2")
      .arg(QString::number(column), message);
}
