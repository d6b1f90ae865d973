#pragma once

#include "uTerminal.h"

class TCalcEngine;
class TMXElement;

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
};

// What the terminal calls; install with Terminal->SetCalcPaths(&CalcPaths()).
ICalcPaths& CalcPaths();
