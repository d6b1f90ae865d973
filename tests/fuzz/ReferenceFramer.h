#pragma once

// The command framer as it stood before it skipped and copied runs of bytes: one byte at a
// time, kept verbatim so the receive fuzz target can hold the framer to it. Not linked into
// the program.

#include <cstddef>
#include <string_view>

#include "uCommandFramer.h"  // KeepControlCharRule
#include "uTerminal.h"

// Cuts received bytes into commands: text before "#" is skipped, a new "#" restarts the
// command, ";" completes it, at most 255 characters; "/" right before "#" makes it silent.
// One framer per receive thread; it owns a fixed buffer and never allocates.
class TReferenceFramer {
 public:
  // Commands thrown away for growing beyond 255 characters; the owner reads and clears it.
  size_t Overlong = 0;

  // onCommand(std::string_view command, bool dispatch) is called for each completed command.

  // Serial line: bytes of an endless stream. The byte before "#" is the previous received
  // byte, whatever it was; the stream starts as if a blank had been received.
  template <class F>
  void FeedStream(const char* data, size_t n, F&& onCommand) {
    for (size_t i = 0; i < n; ++i) FeedByte(static_cast<unsigned char>(data[i]), onCommand);
  }

  // A failed read or a stop request counts as a received ";".
  template <class F>
  void EndStream(F&& onCommand) {
    FeedByte(';', onCommand);
  }

  // One datagram or response body: commands never span packets, and an overlong command
  // drops the rest of its packet.
  template <class F>
  void FeedPacket(const char* data, size_t n, F&& onCommand) {
    Reset();
    for (size_t i = 0; i < n && !DropRest; ++i)
      FeedByte(static_cast<unsigned char>(data[i]), onCommand, true);
    Reset();
  }

  void Reset() {
    Len = 0;
    InCommand = false;
    DropRest = false;
    Previous = ' ';
  }

 private:
  template <class F>
  void FeedByte(unsigned char c, F& onCommand, bool packet = false) {
    const unsigned char before = Previous;
    Previous = c;
    if (c == '#') {
      InCommand = true;
      Dispatch = before != '/';
      Buf[0] = '#';
      Len = 1;
      return;
    }
    if (!InCommand) return;
    if (c < 32 && !KeepControlCharRule(c, Buf[Len - 1])) return;
    if (Len >= MaxCommandLength) {  // this character would make it 256 or longer
      InCommand = false;
      ++Overlong;
      if (packet) DropRest = true;
      return;
    }
    Buf[Len++] = static_cast<char>(c);
    if (c == ';') {
      InCommand = false;
      onCommand(std::string_view(Buf, Len), Dispatch);
    }
  }

  char Buf[MaxCommandLength];
  size_t Len = 0;
  bool InCommand = false;
  bool Dispatch = true;
  bool DropRest = false;
  unsigned char Previous = ' ';
};
