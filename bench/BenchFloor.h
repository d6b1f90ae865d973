#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>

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
