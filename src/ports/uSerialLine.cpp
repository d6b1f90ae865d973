#include "uSerialLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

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
  // The flag belongs to the line, not to this descriptor: a pseudo-terminal that socat keeps
  // open would stay exclusive, and the next open (a reload, a reconnect) would find it busy.
  (void)::ioctl(Fd, TIOCNXCL);
  ::close(Fd);
  Fd = -1;
}

bool TSerialLine::SetModemLines(TModemLine dtr, TModemLine rts) {
  if (Fd < 0) return false;
  int raise = 0, drop = 0;
  for (auto [line, bit] : {std::pair{dtr, TIOCM_DTR}, std::pair{rts, TIOCM_RTS}}) {
    if (line == TModemLine::Set) raise |= bit;
    if (line == TModemLine::Clear) drop |= bit;
  }
  bool ok = true;
  if (raise && ::ioctl(Fd, TIOCMBIS, &raise) != 0) ok = false;
  if (drop && ::ioctl(Fd, TIOCMBIC, &drop) != 0) ok = false;
  return ok;
}

namespace {

// The first line of a sysfs attribute, without its line end; empty when unreadable.
std::string readAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The legacy 8250 driver lists every possible ttyS; keep those with a UART behind them. The
// serial core tells the UART type in sysfs (0: none); without that attribute ask the device.
bool uartPresent(const std::string& ttyDir, const std::string& node) {
  const std::string type = readAttribute(ttyDir + "/type");
  if (!type.empty()) return type != "0";
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return real;
}

// Walks up from the tty's device to the USB device above it (the one with idVendor), at most
// a few levels and never above the sysfs root.
void readUsbIdentity(const std::string& deviceDir, const std::string& sysRoot,
                     TSerialPortInfo& info) {
  const std::string root = realPath(sysRoot);
  std::string dir = deviceDir;
  for (int level = 0; level < 6 && !dir.empty() && dir.size() > root.size(); ++level) {
    const std::string vendor = readAttribute(dir + "/idVendor");
    const std::string product = readAttribute(dir + "/idProduct");
    if (!vendor.empty() && !product.empty()) {
      info.VendorId = vendor;
      info.ProductId = product;
      std::transform(info.VendorId.begin(), info.VendorId.end(), info.VendorId.begin(), ::tolower);
      std::transform(info.ProductId.begin(), info.ProductId.end(), info.ProductId.begin(),
                     ::tolower);
      info.SerialNumber = readAttribute(dir + "/serial");
      const std::string maker = readAttribute(dir + "/manufacturer");
      const std::string name = readAttribute(dir + "/product");
      if (!name.empty())
        info.Description =
            maker.empty() || name.find(maker) != std::string::npos ? name : maker + " " + name;
      else
        info.Description = maker;
      return;
    }
    dir = parentOf(dir);
  }
}

}  // namespace

std::vector<TSerialPortInfo> TSerialLine::Enumerate(const std::string& sysRoot,
                                                    const std::string& devRoot) {
  std::vector<TSerialPortInfo> ports;
  const std::string classDir = sysRoot + "/class/tty";
  DIR* dir = ::opendir(classDir.c_str());
  if (!dir) return ports;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Only ttys backed by a device; virtual consoles and pseudo-terminals have none.
    const std::string ttyDir = classDir + "/" + name;
    const std::string deviceDir = realPath(ttyDir + "/device");
    if (deviceDir.empty()) continue;
    TSerialPortInfo info;
    info.Name = name;
    info.Path = devRoot + "/" + name;
    if (::access(info.Path.c_str(), F_OK) != 0) continue;
    if (name.rfind("ttyS", 0) == 0 && !uartPresent(ttyDir, info.Path)) continue;
    readUsbIdentity(deviceDir, sysRoot, info);
    if (info.Description.empty()) {
      const std::string driver = realPath(deviceDir + "/driver");
      if (!driver.empty()) info.Description = baseName(driver);
    }
    ports.push_back(std::move(info));
  }
  ::closedir(dir);
  std::sort(ports.begin(), ports.end(),
            [](const TSerialPortInfo& a, const TSerialPortInfo& b) { return a.Path < b.Path; });
  return ports;
}

std::vector<std::string> TSerialLine::PortNames() {
  std::vector<std::string> names;
  for (const TSerialPortInfo& p : Enumerate()) names.push_back(p.Path);
  return names;
}

bool TSerialLine::Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool TSerialLine::SameDevice(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool TSerialLine::NodeInfo(const std::string& path, TDeviceNode& node) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  node.Owner = st.st_uid;
  node.Group = st.st_gid;
  node.Mode = st.st_mode & 07777;
  char buf[4096];
  passwd pw{};
  passwd* user = nullptr;
  node.OwnerName = ::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &user) == 0 && user
                       ? user->pw_name
                       : std::to_string(st.st_uid);
  group g{};
  group* found = nullptr;
  node.GroupName = ::getgrgid_r(st.st_gid, &g, buf, sizeof buf, &found) == 0 && found
                       ? found->gr_name
                       : std::to_string(st.st_gid);
  return true;
}

TProcessIds TSerialLine::ProcessIds() {
  TProcessIds ids;
  ids.User = ::geteuid();
  ids.Groups.push_back(::getegid());
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> more(static_cast<size_t>(n));
    const int got = ::getgroups(n, more.data());
    for (int i = 0; i < got; ++i) ids.Groups.push_back(more[static_cast<size_t>(i)]);
  }
  return ids;
}

TSerialFault TSerialLine::Classify(int error) {
  switch (error) {
    case ErrNone:
      return TSerialFault::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:  // also ErrLineGone: a device that went away while being opened
      return TSerialFault::NotFound;
    case EACCES:
    case EPERM:
      return TSerialFault::Permission;
    case EBUSY:
      return TSerialFault::Busy;
    case ENOTTY:
      return TSerialFault::NotASerialLine;
    case EINVAL:
      return TSerialFault::Settings;
    default:
      return TSerialFault::Other;
  }
}

std::string TSerialLine::ErrorText(int error) {
  if (error == ErrLineGone) return "line gone";
  if (error == ErrTimeout) return "timeout";
  return std::strerror(error);
}
