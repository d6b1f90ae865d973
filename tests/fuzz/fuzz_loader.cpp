// Arbitrary bytes as a project file, read by the loader into the real sections (project
// options, sheets, the three port kinds, the instruments) and into one section that covers
// every entry kind. Besides crashes and sanitizer reports it checks that what the loader made
// is saved as a well-formed file that loads into the same shape again (the same number of
// ports, sheets and instruments on each: a value could otherwise forge lines), and that a
// file the program wrote comes back byte for byte.
#include <QApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uCalcEngine.h"
#include "uFileLoader.h"
#include "uInstrumentLayer.h"
#include "uMXPorts.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uTerminal.h"

namespace {

struct Sample {
  int32_t Number = 0;
  double Real = 0;
  bool Flag = false;
  int32_t Color = 0;
  int32_t X = 0, Y = 0;
  std::string Text;
  TFontDesc Font;
  int Mode = 0;
};

struct TWorld {
  std::unique_ptr<QApplication> App;
  QTemporaryDir Keys;
  std::unique_ptr<TTerminal> Term;
  std::unique_ptr<TCalcEngine> Engine;
  std::unique_ptr<TFLSet> SampleSet;
  std::vector<std::unique_ptr<Sample>> Samples;

  TWorld() {
    static int argc = 1;
    static char name[] = "fuzz_loader";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    App = std::make_unique<QApplication>(argc, argv);
    SecretStore::SetKeyFolder(Keys.path().toStdString());
    Term = std::make_unique<TTerminal>();
    Terminal = Term.get();
    Engine = std::make_unique<TCalcEngine>(*Term);
    InstallInstrumentLayer(*Term, *Engine);

    SampleSet = std::make_unique<TFLSet>("MXFUZZ");
    TFLBuilder<Sample> b(*SampleSet);
    b.Creator([this] {
      Samples.push_back(std::make_unique<Sample>());
      return Samples.back().get();
    });
    b.Integer("number", &Sample::Number, [](Sample& s, int32_t v) { s.Number = v; });
    b.Real("real", &Sample::Real, [](Sample& s, double v) { s.Real = v; });
    b.Bool("flag", &Sample::Flag, [](Sample& s, bool v) { s.Flag = v; });
    b.Color("color", &Sample::Color, [](Sample& s, int32_t v) { s.Color = v; });
    b.IntXY(
        "xy", &Sample::X, [](Sample& s, int32_t v) { s.X = v; }, &Sample::Y,
        [](Sample& s, int32_t v) { s.Y = v; });
    b.String("text", &Sample::Text, [](Sample& s, const std::string& v) { s.Text = v; });
    b.Font("font", &Sample::Font, [](Sample& s, const TFontDesc& v) { s.Font = v; });
    b.Enum("mode", {"stretch", "fixWidth", "fixHeight", "orig"}, &Sample::Mode,
           [](Sample& s, int v) { s.Mode = v; });
  }

  void Reset() {
    ResetSheets();
    TMXPort::DestroyAll();
    Samples.clear();
  }
};

TWorld& World() {
  static TWorld* w = new TWorld;  // lives to the end: Qt objects must not die after QApplication
  return *w;
}

std::vector<size_t> Shape() {
  std::vector<size_t> s{TMXPort::Ports().size(), World().Samples.size()};
  for (const TSheet* sheet : SheetList) s.push_back(sheet->ElementList.size());
  return s;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_loader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  World();
  // The sheets and ports are held by global lists that end before the leak check at exit;
  // close the project first so what remains is only the world kept on purpose. The port list
  // is made now so that it outlives the handler.
  (void)TMXPort::Ports();
  std::atexit([] {
    World().Reset();
    while (!SheetList.empty()) delete SheetList.back();
    CurrSheet = nullptr;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& w = World();
  w.Reset();
  TFileLoad::Instance().LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<size_t> shape = Shape();
  shape.erase(shape.begin() + 1);  // the sample section is not saved
  const std::string text = TFileLoad::Instance().ProjectText();

  // Every line ends with CR LF and carries no other line break nor trailing blank.
  size_t start = 0;
  while (start < text.size()) {
    const size_t cr = text.find('\r', start);
    if (cr == std::string::npos || cr + 1 >= text.size() || text[cr + 1] != '\n')
      Fail("a line without CR LF");
    const std::string_view line(text.data() + start, cr - start);
    if (line.find('\n') != std::string_view::npos) Fail("a line break inside a line");
    if (!line.empty() && static_cast<unsigned char>(line.back()) < 33) Fail("an untrimmed line");
    start = cr + 2;
  }

  w.Reset();
  TFileLoad::Instance().LoadText(text);
  std::vector<size_t> again = Shape();
  again.erase(again.begin() + 1);
  if (again != shape) Fail("the saved file loads into another shape");
  // A value the format cannot hold (a text with a double quote) is lost on the first save;
  // from then on a file the program wrote comes back byte for byte.
  const std::string second = TFileLoad::Instance().ProjectText();
  w.Reset();
  TFileLoad::Instance().LoadText(second);
  if (TFileLoad::Instance().ProjectText() != second) Fail("a saved file does not come back");
  return 0;
}
