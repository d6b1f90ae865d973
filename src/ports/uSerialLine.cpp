#include "uSerialLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int goneOrErrno(int e) {
  // What a vanished USB adapter or a closed pseudo-terminal gives on read or write.
  if (e == EIO || e == ENXIO || e == ENODEV) return TSerialLine::ErrLineGone;
  return e;
}

bool speedConstant(int baud, speed_t& out) {
  static const struct {
    int baud;
    speed_t code;
  } table[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& e : table) {
    if (e.baud == baud) {
      out = e.code;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TSerialLine::IsOpen() const {
  return Fd >= 0;
}

bool TSerialLine::Open(const std::string& name) {
  Close();
  Error = 0;
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Error = errno;
    return false;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    Error = ENOTTY;
    return false;
  }
  // Keep a second program off the line; pseudo-terminals may refuse, which is harmless.
  (void)::ioctl(fd, TIOCEXCL);
  Fd = fd;
  return true;
}

bool TSerialLine::Configure(int baudRate, int dataBits, char parity, int stopBits) {
  if (Fd < 0) {
    Error = EBADF;
    return false;
  }
  termios t{};
  if (::tcgetattr(Fd, &t) != 0) {
    Error = errno;
    return false;
  }
  ::cfmakeraw(&t);
  speed_t speed;
  if (!speedConstant(baudRate, speed)) {
    Error = EINVAL;
    return false;
  }
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);

  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  switch (dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    case 8:
      t.c_cflag |= CS8;
      break;
    default:
      Error = EINVAL;
      return false;
  }
  switch (parity) {
    case 'N':
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      Error = EINVAL;
      return false;
  }
  switch (stopBits) {
    case 0:
      break;
    case 1:  // POSIX has no 1.5 stop bits; the UART uses 1.5 for two with 5 data bits
    case 2:
      t.c_cflag |= CSTOPB;
      break;
    default:
      Error = EINVAL;
      return false;
  }
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(Fd, TCSANOW, &t) != 0) {
    Error = errno;
    return false;
  }
  ::tcflush(Fd, TCIOFLUSH);
  return true;
}

bool TSerialLine::Broken() {
  if (Fd < 0) return true;
  pollfd p{Fd, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Error = ErrLineGone;
    return true;
  }
  return false;
}

int TSerialLine::Read(char* buf, size_t cap, int timeoutMs, size_t& got) {
  got = 0;
  if (Fd < 0) return Error = EBADF;
  pollfd p{Fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r < 0) return Error = (errno == EINTR ? ErrTimeout : errno);
  if (r == 0) return Error = ErrTimeout;
  if (p.revents & POLLNVAL) return Error = EBADF;
  const ssize_t n = ::read(Fd, buf, cap);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return Error = ErrNone;
  }
  // Readable but nothing there: the far end of a pseudo-terminal closed (hang-up).
  if (n == 0) return Error = ErrLineGone;
  if (errno == EAGAIN || errno == EINTR) return Error = ErrTimeout;
  return Error = goneOrErrno(errno);
}

bool TSerialLine::Write(const char* data, size_t n, const std::atomic<bool>& cancel) {
  if (Fd < 0) return false;
  size_t done = 0;
  int idlePolls = 0;
  while (done < n) {
    const ssize_t w = ::write(Fd, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      idlePolls = 0;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    // Output buffer full: wait for room, about 100 ms once a stop is asked for, and 1 s at
    // most, so a line nobody drains cannot hold up the transmit thread for good.
    ++idlePolls;
    if (idlePolls > 100 || (cancel.load(std::memory_order_acquire) && idlePolls > 10)) return false;
    pollfd p{Fd, POLLOUT, 0};
    if (::poll(&p, 1, 10) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  return true;
}

void TSerialLine::Close() {
  if (Fd < 0) return;
  ::close(Fd);
  Fd = -1;
}

std::vector<std::string> TSerialLine::PortNames() {
  std::vector<std::string> names;
  DIR* dir = ::opendir("/sys/class/tty");
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Only ttys backed by a device; virtual consoles and pseudo-terminals have none.
    const std::string base = "/sys/class/tty/" + name;
    if (::access((base + "/device").c_str(), F_OK) != 0) continue;
    const std::string path = "/dev/" + name;
    if (name.rfind("ttyS", 0) == 0) {
      // The legacy 8250 driver lists every possible ttyS; keep those with a UART behind them.
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      serial_struct info{};
      const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
      ::close(fd);
      if (!real) continue;
    }
    names.push_back(path);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
