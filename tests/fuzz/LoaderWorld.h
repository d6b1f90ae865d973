#pragma once

// The world the project-loader fuzz targets load into: the real sections (project options,
// sheets, the three port kinds, the instruments) and one section that covers every entry kind.
#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "uCalcEngine.h"
#include "uFileLoader.h"
#include "uInstrumentLayer.h"
#include "uMXPorts.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uTerminal.h"

struct TFuzzSample {
  int32_t Number = 0;
  double Real = 0;
  bool Flag = false;
  int32_t Color = 0;
  int32_t X = 0, Y = 0;
  std::string Text;
  TFontDesc Font;
  int Mode = 0;
};

struct TFuzzWorld {
  std::unique_ptr<QApplication> App;
  QTemporaryDir Keys;
  std::unique_ptr<TTerminal> Term;
  std::unique_ptr<TCalcEngine> Engine;
  std::unique_ptr<TFLSet> SampleSet;
  std::vector<std::unique_ptr<TFuzzSample>> Samples;

  explicit TFuzzWorld(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    App = std::make_unique<QApplication>(argc, argv);
    SecretStore::SetKeyFolder(Keys.path().toStdString());
    Term = std::make_unique<TTerminal>();
    Terminal = Term.get();
    Engine = std::make_unique<TCalcEngine>(*Term);
    InstallInstrumentLayer(*Term, *Engine);

    using S = TFuzzSample;
    SampleSet = std::make_unique<TFLSet>("MXFUZZ");
    TFLBuilder<S> b(*SampleSet);
    b.Creator([this] {
      Samples.push_back(std::make_unique<S>());
      return Samples.back().get();
    });
    b.Integer("number", &S::Number, [](S& s, int32_t v) { s.Number = v; });
    b.Real("real", &S::Real, [](S& s, double v) { s.Real = v; });
    b.Bool("flag", &S::Flag, [](S& s, bool v) { s.Flag = v; });
    b.Color("color", &S::Color, [](S& s, int32_t v) { s.Color = v; });
    b.IntXY(
        "xy", &S::X, [](S& s, int32_t v) { s.X = v; }, &S::Y, [](S& s, int32_t v) { s.Y = v; });
    b.String("text", &S::Text, [](S& s, const std::string& v) { s.Text = v; });
    FontEntry(b, "font", &S::Font, [](S& s, const TFontDesc& v) { s.Font = v; });
    b.Enum("mode", {"stretch", "fixWidth", "fixHeight", "orig"}, &S::Mode,
           [](S& s, int v) { s.Mode = v; });
  }

  // Back to an empty project.
  void Reset() {
    ResetSheets();
    TMXPort::DestroyAll();
    Samples.clear();
    // What the program's event loop does between two opens; without it the events posted
    // while loading (layout and update requests, deferred deletes) would pile up from input
    // to input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
};

// Made once and kept to the end: Qt objects must not die after the QApplication. The sheets
// and ports are held by global lists that end before the leak check at exit; the project is
// closed first so that what remains is only the world kept on purpose.
inline TFuzzWorld& FuzzWorld(const char* name = "fuzz_loader") {
  static TFuzzWorld* w = [name] {
    auto* world = new TFuzzWorld(name);
    (void)TMXPort::Ports();  // made now, so that it outlives the handler
    std::atexit([] {
      FuzzWorld().Reset();
      while (!SheetList.empty()) delete SheetList.back();
      CurrSheet = nullptr;
    });
    return world;
  }();
  return *w;
}
