#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "uCommandFramer.h"
#include "uTerminal.h"

// The floor both receive benchmarks measure against: a bare loop that finds "#", reads the
// digits, a type letter and a number up to ";" into values[channel]. Returns the commands seen.
inline size_t FloorScan(const std::string& s, double (&values)[1000]) {
  size_t commands = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (*p != '#') {
      ++p;
      continue;
    }
    ++p;
    int ch = 0;
    while (p < end && *p >= '0' && *p <= '9') ch = ch * 10 + (*p++ - '0');
    if (p >= end) break;
    const char type = *p++;
    const char* semi = p;
    while (semi < end && *semi != ';') ++semi;
    if (type == 'F' && ch < 1000) {
      char buf[64];
      const size_t n = std::min<size_t>(semi - p, sizeof buf);
      for (size_t i = 0; i < n; ++i) buf[i] = p[i] == ',' ? '.' : p[i];
      std::from_chars(buf, buf + n, values[ch]);
    }
    ++commands;
    p = semi + 1;
  }
  return commands;
}

// The real path both receive benchmarks measure against the floor: `s` handed over in 64-byte
// reads, as a serial reader does, framed and parsed into `term`. Returns the commands seen.
inline size_t ReceiveStream(TTerminal& term, const std::string& s) {
  TPortFilter filter;
  TCommandFramer framer;
  size_t commands = 0;
  for (size_t off = 0; off < s.size(); off += 64) {
    const size_t n = std::min<size_t>(64, s.size() - off);
    framer.FeedStream(s.data() + off, n, [&](std::string_view cmd, bool dispatch) {
      bool forwarded;
      term.ParseCommand(cmd, &filter, dispatch, forwarded);
      ++commands;
    });
  }
  return commands;
}
