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

// What the real path made of a stream: commands framed, and how many ParseCommand accepted.
struct TReceiveCounts {
  size_t Commands = 0;
  size_t Accepted = 0;
};

// The real path both receive benchmarks measure against the floor: `s` handed over in 64-byte
// reads, as a serial reader does, framed and parsed into `term` with ChannelLock taken once
// per read, as a port does.
inline TReceiveCounts ReceiveStream(TTerminal& term, const std::string& s) {
  TPortFilter filter;
  TCommandFramer framer;
  TReceiveCounts counts;
  for (size_t off = 0; off < s.size(); off += 64) {
    const size_t n = std::min<size_t>(64, s.size() - off);
    std::lock_guard lock(term.ChannelLock);
    framer.FeedStream(s.data() + off, n, [&](std::string_view cmd, bool dispatch) {
      bool forwarded;
      counts.Accepted +=
          term.ParseCommandLocked(cmd, &filter, dispatch, forwarded) == TCommandResult::Accepted;
      ++counts.Commands;
    });
  }
  return counts;
}

// Whether the real path did the floor's work: every command framed and accepted, and each
// channel left with the value the floor read last. Empty when it did, else what differs.
inline std::string CheckReceiveWork(const TTerminal& term, const TReceiveCounts& counts,
                                    size_t floorCommands, const double (&values)[1000]) {
  if (counts.Commands != floorCommands) return "commands framed differ from the floor's";
  if (counts.Accepted != floorCommands) return "commands refused";
  for (int ch = 1; ch < 1000; ++ch)
    if (term.Kanaele[ch].Value != values[ch]) return "channel values differ from the floor's";
  return {};
}
