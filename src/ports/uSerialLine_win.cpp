/*
 * Drives one COM port through a blocking Win32 handle and lists the ports named in the registry.
 * Handle is null while closed; Open sets it, and Configure has to follow before data is moved,
 * since it sets the line parameters and the timeouts that bound ReadFile and WriteFile.
 * ReadTimeoutMs remembers the read timeout on the handle so that Read changes it only when needed.
 * Open, Configure and Read leave their outcome in Error, while Write and SetModemLines just return
 * false.
 */
#include "uSerialLine.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

HANDLE handleOf(void* h) {
  return static_cast<HANDLE>(h);
}

// For an open line, access denied means the adapter went away. Open stores its error without this
// mapping, and there Classify reads the same number, 5, as a port in use.
int goneOrError(DWORD e) {
  // What a removed USB adapter gives: access denied, or the device's own failures.
  if (e == ERROR_ACCESS_DENIED || e == ERROR_BAD_COMMAND || e == ERROR_GEN_FAILURE ||
      e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_OPERATION_ABORTED)
    return TSerialLine::ErrLineGone;
  return static_cast<int>(e);
}

// Returns as soon as bytes are there, or after timeoutMs with none.
bool setReadTimeout(HANDLE h, int timeoutMs) {
  COMMTIMEOUTS t{};
  // MAXDWORD in both fields, with a constant above 0, selects the mode that waits for the first
  // byte only. Hence the minimum of 1: a timeoutMs of 0 waits 1 ms.
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(1, timeoutMs));
  t.WriteTotalTimeoutConstant = 1000;  // a line nobody drains cannot hold a writer for good
  return SetCommTimeouts(h, &t) != 0;
}

}  // namespace

bool TSerialLine::IsOpen() const {
  return Handle != nullptr;
}

bool TSerialLine::Open(const std::string& name) {
  Close();
  Error = 0;
  // COM10 and above need the device namespace; it works for COM1..COM9 as well.
  const std::string path = name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
  // Share mode 0 makes the open exclusive. Without the overlapped flag each read and write blocks
  // until it is done or its timeout ends.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Error = static_cast<int>(GetLastError());
    return false;
  }
  Handle = h;
  return true;
}

bool TSerialLine::Configure(int baudRate, int dataBits, char parity, int stopBits) {
  if (!Handle) {
    Error = ERROR_INVALID_HANDLE;
    return false;
  }
  // Starts from the current state, so that fields not assigned below keep the driver's values.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handleOf(Handle), &dcb)) {
    Error = static_cast<int>(GetLastError());
    return false;
  }
  // Checked before the casts to unsigned types, where a negative number would turn into a large
  // one.
  if (baudRate <= 0 || dataBits < 5 || dataBits > 8 || stopBits < 0 || stopBits > 2) {
    Error = ERROR_INVALID_PARAMETER;
    return false;
  }
  dcb.BaudRate = static_cast<DWORD>(baudRate);
  dcb.ByteSize = static_cast<BYTE>(dataBits);
  switch (parity) {
    case 'N':
      dcb.Parity = NOPARITY;
      break;
    case 'O':
      dcb.Parity = ODDPARITY;
      break;
    case 'E':
      dcb.Parity = EVENPARITY;
      break;
    case 'M':
      dcb.Parity = MARKPARITY;
      break;
    case 'S':
      dcb.Parity = SPACEPARITY;
      break;
    default:
      Error = ERROR_INVALID_PARAMETER;
      return false;
  }
  dcb.fParity = dcb.Parity != NOPARITY;
  dcb.StopBits = static_cast<BYTE>(stopBits);  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  // Otherwise the driver would drop bytes received while DSR is low, which happens with cables
  // that do not wire it.
  dcb.fDsrSensitivity = FALSE;
  // Applying this raises both DTR and RTS, so SetModemLines has to run after Configure or its
  // choice is overwritten.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // Otherwise one framing or parity error would stop all reading and writing until ClearCommError
  // is called.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handleOf(Handle), &dcb) || !setReadTimeout(handleOf(Handle), 10)) {
    Error = static_cast<int>(GetLastError());
    return false;
  }
  // Brings the remembered value in step with the handle. Close does not reset it, so after a
  // reopen Configure must run before Read can rely on it.
  ReadTimeoutMs = 10;
  PurgeComm(handleOf(Handle), PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

bool TSerialLine::Broken() {
  if (!Handle) return true;
  DWORD errors = 0;
  COMSTAT stat{};
  // The call fails when the device is gone. Line errors it reports in errors, such as bad parity,
  // do not count as broken, and the call clears them.
  if (!ClearCommError(handleOf(Handle), &errors, &stat)) {
    Error = goneOrError(GetLastError());
    return Error == ErrLineGone;
  }
  return false;
}

int TSerialLine::Read(char* buf, size_t cap, int timeoutMs, size_t& got) {
  got = 0;
  if (!Handle) return Error = ERROR_INVALID_HANDLE;
  // The remembered value changes only on success, so after a failure the next Read tries again.
  if (timeoutMs != ReadTimeoutMs && setReadTimeout(handleOf(Handle), timeoutMs))
    ReadTimeoutMs = timeoutMs;
  DWORD n = 0;
  if (!ReadFile(handleOf(Handle), buf, static_cast<DWORD>(cap), &n, nullptr))
    return Error = goneOrError(GetLastError());
  // A successful read without bytes means the timeout passed, unlike on POSIX, where it signals a
  // hang-up.
  if (n == 0) return Error = ErrTimeout;
  got = n;
  return Error = ErrNone;
}

bool TSerialLine::Write(const char* data, size_t n, const std::atomic<bool>& cancel) {
  if (!Handle) return false;
  size_t done = 0;
  int idle = 0;
  while (done < n) {
    DWORD w = 0;
    // Each call ends after about 1 s even if only part went out. At 9600 baud with 10 bits per
    // byte that is some 960 bytes, so 3000 bytes may take four calls, with done carrying the
    // position.
    if (!WriteFile(handleOf(Handle), data + done, static_cast<DWORD>(n - done), &w, nullptr))
      return false;
    done += w;
    // Only a call that wrote nothing counts as idle: the second ends the write, or the first once
    // cancel is set.
    if (w == 0 && (++idle > 1 || cancel.load(std::memory_order_acquire))) return false;
  }
  return true;
}

void TSerialLine::Close() {
  if (!Handle) return;
  CloseHandle(handleOf(Handle));
  Handle = nullptr;
}

std::vector<std::string> TSerialLine::PortNames() {
  std::vector<std::string> names;
  HKEY key;
  // The key can be missing on a machine without serial ports, which gives an empty list.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    char valueName[256];
    // Both lengths are overwritten by the call, so they must be set to the buffer sizes again for
    // each entry.
    DWORD valueLen = sizeof valueName;
    char data[256];
    DWORD dataLen = sizeof data;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, i, valueName, &valueLen, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataLen);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ || dataLen == 0) continue;
    // dataLen normally includes the terminator: "COM3" comes with 5, and strnlen gives 4. It also
    // bounds the text when no terminator was stored.
    names.emplace_back(data, strnlen(data, dataLen));
  }
  RegCloseKey(key);
  // COM2 before COM10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

bool TSerialLine::SetModemLines(TModemLine dtr, TModemLine rts) {
  if (!Handle) return false;
  // Each call stands before "&& ok", so RTS is still set when DTR has failed, and one failure
  // makes the result false.
  bool ok = true;
  if (dtr != TModemLine::Unchanged)
    ok = EscapeCommFunction(handleOf(Handle), dtr == TModemLine::Set ? SETDTR : CLRDTR) && ok;
  if (rts != TModemLine::Unchanged)
    ok = EscapeCommFunction(handleOf(Handle), rts == TModemLine::Set ? SETRTS : CLRRTS) && ok;
  return ok;
}

// The registry names the ports but not their USB identity; the roots are a Linux matter.
std::vector<TSerialPortInfo> TSerialLine::Enumerate(const std::string&, const std::string&) {
  std::vector<TSerialPortInfo> ports;
  for (const std::string& name : PortNames()) {
    TSerialPortInfo info;
    info.Path = name;
    info.Name = name;
    ports.push_back(std::move(info));
  }
  return ports;
}

// Looks the name up in the registry without opening the port, ignoring case, so "com3" finds
// "COM3".
bool TSerialLine::Exists(const std::string& path) {
  if (path.empty()) return false;
  for (const std::string& name : PortNames())
    if (_stricmp(name.c_str(), path.c_str()) == 0) return true;
  return false;
}

bool TSerialLine::SameDevice(const std::string& a, const std::string& b) {
  return _stricmp(a.c_str(), b.c_str()) == 0;
}

// Leaves the node untouched; false tells the caller that there is no owner or mode to show.
bool TSerialLine::NodeInfo(const std::string&, TDeviceNode&) {
  return false;
}

TProcessIds TSerialLine::ProcessIds() {
  return {};
}

TSerialFault TSerialLine::Classify(int error) {
  switch (error) {
    case ErrNone:
      return TSerialFault::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
      return TSerialFault::NotFound;
    // Permission and NotASerialLine are not returned here, as access denied is taken to mean a
    // port in use.
    case ERROR_ACCESS_DENIED:  // a COM port another program holds
    case ERROR_SHARING_VIOLATION:
      return TSerialFault::Busy;
    case ERROR_INVALID_PARAMETER:
      return TSerialFault::Settings;
    default:
      return TSerialFault::Other;
  }
}

std::string TSerialLine::ErrorText(int error) {
  // Zeroed so that a code without a system text leaves an empty string, which becomes "Windows
  // error" and the number.
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "Windows error " + std::to_string(error) : s;
}
