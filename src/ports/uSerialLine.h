#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A serial port the system reports, with what identifies it across replugs.
struct TSerialPortInfo {
  std::string Path;          // "/dev/ttyUSB0", "COM3"
  std::string Name;          // "ttyUSB0", "COM3"
  std::string Description;   // "FT232R USB UART", the driver's name, or empty
  std::string VendorId;      // four lower-case hex digits, USB devices only
  std::string ProductId;     // four lower-case hex digits, USB devices only
  std::string SerialNumber;  // the USB device's serial number, when it has one

  bool IsUsb() const { return !VendorId.empty(); }
  std::string UsbId() const { return IsUsb() ? VendorId + ":" + ProductId : std::string(); }
};

// Who may open a device node: its owner and group with their names, and its mode bits.
struct TDeviceNode {
  uint32_t Owner = 0;
  uint32_t Group = 0;
  uint32_t Mode = 0;  // the permission bits, 0660 for rw-rw----
  std::string OwnerName;
  std::string GroupName;
};

// This process as the system checks it against a device node.
struct TProcessIds {
  uint32_t User = 0;
  std::vector<uint32_t> Groups;  // the effective group and the supplementary ones
};

// What a modem control line does when the line is opened.
enum class TModemLine : uint8_t { Unchanged, Set, Clear };

// Why a line could not be opened or set up, independent of the system's numbering.
enum class TSerialFault : uint8_t {
  None,
  NotFound,
  Permission,
  Busy,
  NotASerialLine,
  Settings,
  Other
};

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
  // Raises or drops DTR and RTS; Unchanged leaves what opening the line did. Lines without
  // modem control (pseudo-terminals) refuse, which the caller may ignore.
  bool SetModemLines(TModemLine dtr, TModemLine rts);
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
  // The same with descriptions and USB identities. On Linux read from sysRoot/class/tty
  // (ttys backed by a device whose node exists under devRoot; ttyS only with a UART behind
  // it); tests pass a fake tree. Windows reads its registry and ignores both roots.
  static std::vector<TSerialPortInfo> Enumerate(const std::string& sysRoot = "/sys",
                                                const std::string& devRoot = "/dev");
  // Whether a path names an existing device node (symbolic links followed).
  static bool Exists(const std::string& path);
  // Whether two paths lead to the same device node.
  static bool SameDevice(const std::string& a, const std::string& b);
  // Owner, group and mode of a device node; false where the system has no such thing
  // (Windows) or the node cannot be read.
  static bool NodeInfo(const std::string& path, TDeviceNode& node);
  static TProcessIds ProcessIds();
  // The fault behind an error code of Open or Configure, and the system's text for it.
  static TSerialFault Classify(int error);
  static std::string ErrorText(int error);

 private:
#ifdef _WIN32
  void* Handle = nullptr;
  int ReadTimeoutMs = -1;  // what the handle's timeouts are set to
#else
  int Fd = -1;
#endif
  int Error = 0;
};
