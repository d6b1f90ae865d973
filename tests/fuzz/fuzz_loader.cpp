// Arbitrary bytes as a project file, read by the loader into the real sections (project
// options, sheets, the three port kinds, the instruments) and into one section that covers
// every entry kind. Besides crashes and sanitizer reports it checks that what the loader made
// is saved as a well-formed file that loads into the same shape again (the same number of
// ports, sheets and instruments on each: a value could otherwise forge lines), and that a
// file the program wrote comes back byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "LoaderWorld.h"

namespace {

std::vector<size_t> Shape() {
  std::vector<size_t> s{TMXPort::Ports().size(), FuzzWorld().Samples.size()};
  for (const TSheet* sheet : SheetList) s.push_back(sheet->ElementList.size());
  return s;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_loader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzWorld("fuzz_loader");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzWorld& w = FuzzWorld();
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
