#pragma once

// The framing cases of a serial line, shared by every framer that cuts a byte stream into
// commands: the panel's own and the device library's. Each case gives the received pieces
// and the commands that must come out, with their dispatch flag ("/" before "#": silent).

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

struct Framed {
  std::string command;
  bool dispatch;
  bool operator==(const Framed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Framed& f) {
  return os << "{'" << f.command << "', " << (f.dispatch ? "dispatch" : "silent") << "}";
}

struct FramingCase {
  const char* what;
  std::vector<std::string> input;
  std::vector<Framed> expected;
};

// gtest prints a failing parameter with this instead of its raw bytes.
inline void PrintTo(const FramingCase& c, std::ostream* os) {
  *os << c.what;
}

// "noise before and between" -> "NoiseBeforeAndBetween": a test name gtest accepts.
inline std::string FramingCaseName(const testing::TestParamInfo<FramingCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.what; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    upper = false;
  }
  return name;
}

inline const std::string FramingLongValue(260, 'x');
inline const std::string FramingCmd255 = "#1S" + std::string(251, 'y') + ";";  // exactly 255

inline std::vector<FramingCase> SerialFramingCases() {
  return {
      {"plain", {"#1F10;"}, {{"#1F10;", true}}},
      {"noise before and between", {"xx#1F1;yy#2F2;"}, {{"#1F1;", true}, {"#2F2;", true}}},
      {"split across reads", {"#12F", "3,25", ";"}, {{"#12F3,25;", true}}},
      {"new # throws the partial away", {"#12F1#13F2;"}, {{"#13F2;", true}}},
      {"silent", {"/#3F7;"}, {{"#3F7;", false}}},
      {"slash in the previous read", {"/", "#3F7;"}, {{"#3F7;", false}}},
      {"slash inside a command makes the restart silent", {"#1S/#2F1;"}, {{"#2F1;", false}}},
      {"CR LF collapses to CR", {"#7S\r\nx;"}, {{"#7S\rx;", true}}},
      {"lone LF kept, other control dropped", {"#7Sa\n\tb\x01;"}, {{"#7Sa\nb;", true}}},
      {"255 characters pass", {FramingCmd255}, {{FramingCmd255, true}}},
      {"256 characters are discarded, next # starts anew",
       {"#1S" + FramingLongValue + ";#2F1;"},
       {{"#2F1;", true}}},
      {"high bytes are kept", {"#4S\xe4\xff;"}, {{"#4S\xe4\xff;", true}}},
  };
}
