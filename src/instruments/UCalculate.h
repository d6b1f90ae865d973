#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "uTerminal.h"

class TCalcEngine;
class TMXElement;

// Why a source does not compile: the compiler's text and the byte offset in the source
// where it stopped (-1 when it did not say).
struct TCompileProblem {
  bool Ok = true;      // it compiles, or it is empty
  bool Empty = false;  // nothing but blanks
  std::string Error;
  int Pos = -1;
};

// The text of an input that must name one channel and names something else.
inline constexpr std::string_view CompileErrOneChannel = "One channel expected";

// The calculation manager: compiles every instrument's Source before a run and enters the
// instruments into the channels' receiver and sender lists; during a run it is the path by
// which a changed channel reaches an instrument. Used through class operations only.
class TDynaFunctionManager {
 public:
  // Start-up: the engine every compile and evaluation uses.
  static void SetEngine(TCalcEngine* engine);
  static TCalcEngine* Engine();

  // Main thread, only while disconnected (does nothing when connected).
  static void Compile();
  // Under the terminal's ChannelLock, in the thread that parsed the command.
  static void CalculateNumber(TMXElement* instrument);
  static void DeliverText(TMXElement* instrument);

  // Main thread, while disconnected: what compiling `source` as an input of kind
  // `inputKind` would say, without touching any instrument or channel list.
  static TCompileProblem Check(std::string_view source, int inputKind);
};

// The user's explanation of `problem` in `source`: the message in the current language and
// the place (counted in characters from 1). Empty when it compiles.
QString CompileProblemText(std::string_view source, const TCompileProblem& problem);

// What the terminal calls; install with Terminal->SetCalcPaths(&CalcPaths()).
ICalcPaths& CalcPaths();
