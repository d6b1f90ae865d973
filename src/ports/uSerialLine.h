#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// One serial line of the operating system (termios on POSIX, the COM API on Windows), with
// just what the serial port needs. Not thread-safe by itself: the port keeps reading and
// writing apart with its LineLock, and opens and closes the line while neither runs.
class TSerialLine {
 public:
  // Error codes of Read and LastError: 0, the two below, or the system's own error number.
  static constexpr int ErrNone = 0;
  static constexpr int ErrTimeout = 9997;
  // The line went away: a pulled USB adapter (EIO/ENXIO/ENODEV on Linux, access denied on
  // Windows) or a pseudo-terminal whose far end closed (hang-up, read returns 0).
  static constexpr int ErrLineGone = 5;

  TSerialLine() = default;
  ~TSerialLine() { Close(); }
  TSerialLine(const TSerialLine&) = delete;
  TSerialLine& operator=(const TSerialLine&) = delete;

  bool Open(const std::string& name);
  // parity: "N", "O", "E", "M", "S"; stopBits: 0 one, 1 one and a half, 2 two. No software
  // and no hardware flow control. Settings the line cannot take fail with EINVAL.
  bool Configure(int baudRate, int dataBits, char parity, int stopBits);
  // Whether the open line already reports a hang-up or an error, without waiting.
  bool Broken();
  // Waits up to timeoutMs for data and reads what is there, at most cap bytes.
  int Read(char* buf, size_t cap, int timeoutMs, size_t& got);
  // Writes all n bytes. Gives up only when the line takes no data for 1 s, or for 100 ms
  // once cancel is set, so a command that is going out is finished before the line closes.
  bool Write(const char* data, size_t n, const std::atomic<bool>& cancel);
  void Close();
  bool IsOpen() const;
  int LastError() const { return Error; }

  // The serial ports the system reports, in a stable order.
  static std::vector<std::string> PortNames();

 private:
#ifdef _WIN32
  void* Handle = nullptr;
  int ReadTimeoutMs = -1;  // what the handle's timeouts are set to
#else
  int Fd = -1;
#endif
  int Error = 0;
};
