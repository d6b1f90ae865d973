#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "uTerminal.h"

// Whether a received control character (below 32) is stored, given the previously stored
// character: CR stays, LF stays unless it follows a CR (CR LF collapses to CR), the rest go.
inline bool KeepControlCharRule(unsigned char c, unsigned char previous) {
  if (c == '\r') return true;
  if (c == '\n') return previous != '\r';
  return false;
}

// Cuts received bytes into commands: text before "#" is skipped, a new "#" restarts the
// command, ";" completes it, at most 255 characters; "/" right before "#" makes it silent.
// One framer per receive thread; it owns a fixed buffer and never allocates.
class TCommandFramer {
 public:
  // Commands thrown away for growing beyond 255 characters; the owner reads and clears it.
  size_t Overlong = 0;

  // onCommand(std::string_view command, bool dispatch) is called for each completed command.

  // Serial line: bytes of an endless stream. The byte before "#" is the previous received
  // byte, whatever it was; the stream starts as if a blank had been received.
  template <class F>
  void FeedStream(const char* data, size_t n, F&& onCommand) {
    Feed<false>(data, n, onCommand);
  }

  // A failed read or a stop request counts as a received ";".
  template <class F>
  void EndStream(F&& onCommand) {
    const char semicolon = ';';
    Feed<false>(&semicolon, 1, onCommand);
  }

  // One datagram or response body: commands never span packets, and an overlong command
  // drops the rest of its packet.
  template <class F>
  void FeedPacket(const char* data, size_t n, F&& onCommand) {
    Reset();
    Feed<true>(data, n, onCommand);
    Reset();
  }

  void Reset() {
    Len = 0;
    InCommand = false;
    Previous = ' ';
  }

 private:
  // Text outside a command is skipped with memchr; inside one, bytes are stored until a
  // ";", a "#" (which restarts) or the length limit. Only the byte before a "#" matters of
  // what went before, so Previous is kept just for a "#" at the start of the next read.
  template <bool Packet, class F>
  void Feed(const char* data, size_t n, F& onCommand) {
    if (n == 0) return;
    size_t i = 0;
    while (i < n) {
      if (!InCommand) {
        const void* hash = std::memchr(data + i, '#', n - i);
        if (!hash) break;
        i = static_cast<size_t>(static_cast<const char*>(hash) - data);
      }
      if (data[i] == '#') {
        const unsigned char before = i > 0 ? static_cast<unsigned char>(data[i - 1]) : Previous;
        InCommand = true;
        Dispatch = before != '/';
        Buf[0] = '#';
        Len = 1;
        ++i;
        continue;
      }
      // A run of ordinary bytes goes in at once, as far as there is room.
      size_t end = i;
      while (end < n && !IsSpecial[static_cast<unsigned char>(data[end])]) ++end;
      if (end > i) {
        const size_t room = MaxCommandLength - Len;
        if (end - i > room) {  // the byte after the room would make it 256 or longer
          InCommand = false;
          ++Overlong;
          if (Packet) return;  // the rest of the packet is dropped
          i += room + 1;
          continue;
        }
        std::memcpy(Buf + Len, data + i, end - i);
        Len += end - i;
        i = end;
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(data[i]);
      ++i;
      if (c < 32 && !KeepControlCharRule(c, static_cast<unsigned char>(Buf[Len - 1]))) continue;
      if (Len >= MaxCommandLength) {  // this character would make it 256 or longer
        InCommand = false;
        ++Overlong;
        if (Packet) return;  // the rest of the packet is dropped
        continue;
      }
      Buf[Len++] = static_cast<char>(c);
      if (c == ';') {
        InCommand = false;
        onCommand(std::string_view(Buf, Len), Dispatch);
      }
    }
    Previous = static_cast<unsigned char>(data[n - 1]);
  }

  // Bytes a command run stops at: "#", ";" and the control characters.
  static constexpr auto IsSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 32; ++c) t[c] = true;
    t['#'] = t[';'] = true;
    return t;
  }();

  char Buf[MaxCommandLength];
  size_t Len = 0;
  bool InCommand = false;
  bool Dispatch = true;
  unsigned char Previous = ' ';
};
