#include "uComPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PortTestSupport.h"
#include "SocatPair.h"

namespace {

using namespace porttest;

// A fake /sys and /dev in a temporary folder: two USB adapters, a UART, a ttyS without one,
// a virtual console and a tty whose node is missing.
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root) : sys(root + "/sys"), dev(root + "/dev") {
    QDir().mkpath(QString::fromStdString(dev));
    usbTty("ttyUSB0", "usb1/1-2", "1-2:1.0/ttyUSB0", "0403", "6001", "A50285BI", "FTDI",
           "FT232R USB UART");
    usbTty("ttyACM0", "usb1/1-3", "1-3:1.0", "2341", "0043", "75735353038",
           "Arduino (www.arduino.cc)", "");
    uart("ttyS0", "4");
    uart("ttyS1", "0");
    dir(sys + "/class/tty/tty0");  // no device behind it
    usbTty("ttyUSB9", "usb2/2-1", "2-1:1.0/ttyUSB9", "10C4", "EA60", "", "", "CP2102");
    ::unlink((dev + "/ttyUSB9").c_str());  // listed by sysfs, but no node
  }

  // A USB serial adapter; its /dev node is `node` (a file by default, or a link to a pty).
  void usbTty(const std::string& name, const std::string& usbDev, const std::string& portDir,
              const std::string& vid, const std::string& pid, const std::string& serial,
              const std::string& maker, const std::string& product, const std::string& node = {}) {
    const std::string usb = sys + "/devices/pci0000:00/" + usbDev;
    dir(usb + "/" + portDir);
    attr(usb + "/idVendor", vid);
    attr(usb + "/idProduct", pid);
    if (!serial.empty()) attr(usb + "/serial", serial);
    if (!maker.empty()) attr(usb + "/manufacturer", maker);
    if (!product.empty()) attr(usb + "/product", product);
    tty(name, usb + "/" + portDir, node);
  }
  void uart(const std::string& name, const std::string& type) {
    const std::string d = sys + "/devices/platform/serial8250";
    dir(d);
    tty(name, d, {});
    attr(sys + "/class/tty/" + name + "/type", type);
  }
  void remove(const std::string& name) {
    QDir(QString::fromStdString(sys + "/class/tty/" + name)).removeRecursively();
    ::unlink((dev + "/" + name).c_str());
  }

  std::string sys, dev;

 private:
  void tty(const std::string& name, const std::string& device, const std::string& node) {
    const std::string t = sys + "/class/tty/" + name;
    dir(t);
    ::symlink(device.c_str(), (t + "/device").c_str());
    if (node.empty())
      attr(dev + "/" + name, "");
    else
      ::symlink(node.c_str(), (dev + "/" + name).c_str());
  }
  static void dir(const std::string& d) { QDir().mkpath(QString::fromStdString(d)); }
  static void attr(const std::string& path, const std::string& value) {
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly)) f.write((value + "\n").c_str());
  }
};

class ComPortTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(socat.Start(dir.path().toStdString()));
    port = AddComPort();
    port->PortName = socat.Near;
  }

  void TearDown() override {
    TerminalTest::TearDown();
    TComPort::SysRoot = "/sys";
    TComPort::DevRoot = "/dev";
  }

  QTemporaryDir dir;
  SocatPair socat;
  TComPort* port = nullptr;
};

TEST(ComPort, DefaultsAndDescription) {
  TComPort p;
  EXPECT_EQ(p.PortName, DefaultSerialPortName);
  EXPECT_EQ(p.BaudRate, 115200);
  EXPECT_EQ(p.DataBits, 8);
  EXPECT_EQ(p.Parity, 'N');
  EXPECT_EQ(p.StopBits, 0);
  EXPECT_FALSE(p.FilterActive);
  EXPECT_EQ(p.FilterLow, 50);
  EXPECT_EQ(p.FilterHigh, 999);
  EXPECT_EQ(p.Description(), std::string(DefaultSerialPortName) + " | 115200");
  p.PortName = "COM5";
  EXPECT_EQ(p.Description(), "COM5 | 115200");
  // The lines this machine has, each a device that exists, or a single "-" for none.
  const auto ports = ListSerialPorts();
  ASSERT_FALSE(ports.empty());
  if (ports != std::vector<std::string>{"-"}) {
    for (const std::string& name : ports) EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
  }
}

TEST_F(ComPortTest, FramesTheStreamFromTheLine) {
  TMXPort::SetTerminalPort(1);
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_EQ(markOf(*port), TPortMark::Hidden);  // StartRun resets the marks

  const std::string bytes = "junk#1F10;/#3F7;#12F1#13F2;#7S\r\nx;";
  socat.Write(bytes);
  ASSERT_TRUE(waitFor([&] { return text(7) == "\rx"; }));
  EXPECT_EQ(value(1), 10);
  EXPECT_EQ(numbers(1), 1);
  EXPECT_EQ(value(3), 7);
  EXPECT_EQ(numbers(3), 0);  // silent
  EXPECT_EQ(value(12), 0);   // cut off by the next "#"
  EXPECT_EQ(value(13), 2);
  EXPECT_EQ(drainRxChars(), bytes);
  const auto logged = drainRxCommands();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], std::make_pair(std::string("'#1F10;'"), true));
  EXPECT_EQ(logged[1], std::make_pair(std::string("'#3F7;'"), false));

  // Many commands in a burst: none is lost however the reads cut them.
  std::string burst;
  for (int i = 1; i <= 20000; ++i) burst += "#20F" + std::to_string(i) + ";";
  socat.Write(burst);
  ASSERT_TRUE(waitValue(20, 20000, 30s));
  EXPECT_EQ(numbers(20), 20000);

  // Stopping counts as a received ";" and completes the command in progress.
  socat.Write("#14F4");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(value(14), 0);
  terminal.Disconnect();
  EXPECT_EQ(value(14), 4);
}

TEST_F(ComPortTest, HostileStreamLeavesTheLineWorking) {
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  std::mt19937 rng(11);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  socat.Write(noise);
  socat.Write("#1F" + std::string(300000, '1'));  // endless data without ";"
  socat.Write("#998F12345;");
  EXPECT_TRUE(waitValue(998, 12345, 30s));
  EXPECT_TRUE(port->Connected);
}

TEST_F(ComPortTest, SendsCommandsByteForByteWhileTheLineIsBusy) {
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  // The device talks all the time, so the reader always wants the line.
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (int i = 0; !stop; ++i) {
      socat.Write("#30F" + std::to_string(i) + ";");
      std::this_thread::sleep_for(1ms);
    }
  });
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string cmd = i % 2 ? "#25S\xC3\xA4 x;" : "#1F" + std::to_string(i) + ".5;";
    bool ok = false;
    terminal.Send(1, cmd, ok);
    EXPECT_TRUE(ok);
    expected += cmd;
    std::this_thread::sleep_for(2ms);
  }
  const std::string got = socat.Read(expected.size());
  stop = true;
  device.join();
  EXPECT_EQ(got, expected);
  EXPECT_GT(value(30), 0);
}

TEST_F(ComPortTest, UnpluggedLineComesBackByItselfUnderTheSameName) {
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  socat.Write("#2F5;");
  ASSERT_TRUE(waitValue(2, 5));
  terminal.ResetNotifications();
  socat.Stop();

  // Lost at once: the notice is up before any tick, the run goes on.
  ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
  EXPECT_TRUE(connLost());
  terminal.FastTick();
  EXPECT_TRUE(terminal.Connected);
  EXPECT_TRUE(port->Connected);
  EXPECT_EQ(markOf(*port), TPortMark::Red);
  EXPECT_EQ(TMXPort::ConnectedCount(), 0);
  EXPECT_EQ(TMXPort::EnabledCount(), 1);
  bool ok = true;
  terminal.Send(1, "#1F1;", ok);
  EXPECT_FALSE(ok);  // nowhere to go while the line is away
  // The first re-open fails (the link dangles): the reason says what is missing.
  ASSERT_TRUE(waitFor([&] { return port->ConnectError().Fault == TConnectFault::DeviceNotFound; }));
  EXPECT_EQ(port->ConnectError().Arg1, socat.Near);
  // Waiting between attempts, not spinning: between two readings of the count, n attempts
  // need n - 1 whole intervals, however slowly this machine runs.
  const std::atomic<unsigned>& attempts = port->Thread->ReopenAttempts;
  const unsigned a0 = attempts;
  const auto t0 = Clock::now();
  ASSERT_TRUE(waitFor([&] { return attempts >= a0 + 2; }, 30s));
  const unsigned tried = attempts - a0;
  const double intervals = msSince(t0) / TComThread::ReopenInterval.count();
  EXPECT_LE(tried, intervals + 1) << tried << " attempts in " << intervals << " intervals";

  // Plugged in again under the same name: values flow without anyone touching the port.
  ASSERT_TRUE(socat.Start(dir.path().toStdString()));
  ASSERT_TRUE(waitFor([&] { return port->LinkUp(); }));
  socat.Write("#2F6;");
  EXPECT_TRUE(waitValue(2, 6));
  terminal.FastTick();
  EXPECT_EQ(markOf(*port), TPortMark::Green);
  EXPECT_FALSE(port->ConnectError().Failed());
  EXPECT_EQ(TMXPort::ConnectedCount(), 1);
  const TLinkStats st = port->Stats();
  EXPECT_EQ(st.Reconnects, 1u);
  EXPECT_EQ(st.CommandsIn, 2u);
  terminal.Send(1, "#1F7;", ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(socat.Read(5), "#1F7;");

  // Stopping while the port waits for its line ends the wait.
  socat.Stop();
  ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
  terminal.Disconnect();
  EXPECT_EQ(port->Thread, nullptr);
  EXPECT_EQ(port->LinkState(), TLinkState::Closed);
}

TEST_F(ComPortTest, LinesThatCannotBeOpenedOrSetFailToConnect) {
  struct Case {
    const char* what;
    std::function<void(TComPort&)> set;
    TConnectFault fault;
  } cases[] = {
      {"missing name", [&](TComPort& p) { p.PortName = socat.Near + "-missing"; },
       TConnectFault::DeviceNotFound},
      {"not a tty", [&](TComPort& p) { p.PortName = "/dev/null"; }, TConnectFault::NotASerialLine},
      {"nine data bits", [](TComPort& p) { p.DataBits = 9; }, TConnectFault::SettingsRefused},
      {"parity letter", [](TComPort& p) { p.Parity = 'X'; }, TConnectFault::SettingsRefused},
      {"baud rate", [](TComPort& p) { p.BaudRate = 12345; }, TConnectFault::SettingsRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComPort probe;
    probe.PortName = socat.Near;
    c.set(probe);
    port->SetDisabled(true);
    terminal.Connect();  // clears the notices first
    EXPECT_FALSE(terminal.Connected);
    EXPECT_FALSE(probe.Connected);
    EXPECT_EQ(markOf(probe), TPortMark::Red);
    EXPECT_EQ(probe.ConnectError().Fault, c.fault);
    EXPECT_TRUE(connLost());
    EXPECT_EQ(probe.Thread, nullptr);
  }
}

// The line is ours while connected and free again afterwards, so the next run (a reload of the
// gateway, another program) can open it while the board keeps its end open.
TEST_F(ComPortTest, LineIsExclusiveOnlyWhileConnected) {
  const auto exclusive = [this] {
    const int fd = ::open(socat.Near.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) return 1;  // refused: only root gets past it
    int excl = -1;
    if (fd >= 0) {
      if (::ioctl(fd, TIOCGEXCL, &excl) != 0) excl = -1;
      ::close(fd);
    }
    return excl;
  };
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_EQ(exclusive(), 1);
  terminal.Disconnect();
  EXPECT_EQ(exclusive(), 0);
}

TEST_F(ComPortTest, ConnectAndDisconnectRepeatedlyWhileSending) {
  for (int i = 0; i < 200; ++i) {
    terminal.Connect();
    ASSERT_TRUE(port->Connected) << i;
    const std::string cmd = "#1F" + std::to_string(i) + ";";
    bool ok = false;
    terminal.Send(1, cmd, ok);
    if (i % 20 == 0) {
      // Now and then the whole way both directions, to show each new line works.
      EXPECT_EQ(socat.Read(cmd.size()), cmd);
      socat.Write("#2F" + std::to_string(i + 1) + ";");
      EXPECT_TRUE(waitValue(2, i + 1));
    }
    terminal.Disconnect();
    ASSERT_FALSE(port->Connected);
  }
}

TEST(SerialPortList, ReadsNamesAndUsbIdentitiesFromSysfs) {
  QTemporaryDir root;
  FakeSysfs fake(root.path().toStdString());
  const auto ports = TSerialLine::Enumerate(fake.sys, fake.dev);
  ASSERT_EQ(ports.size(), 3u);  // no ttyS1 (no UART), tty0 (no device), ttyUSB9 (no node)
  const TSerialPortInfo& acm = ports[0];
  EXPECT_EQ(acm.Path, fake.dev + "/ttyACM0");
  EXPECT_EQ(acm.Name, "ttyACM0");
  EXPECT_EQ(acm.UsbId(), "2341:0043");
  EXPECT_EQ(acm.SerialNumber, "75735353038");
  EXPECT_EQ(acm.Description, "Arduino (www.arduino.cc)");  // the maker when there is no product
  const TSerialPortInfo& uart = ports[1];
  EXPECT_EQ(uart.Name, "ttyS0");
  EXPECT_FALSE(uart.IsUsb());
  EXPECT_EQ(uart.UsbId(), "");
  const TSerialPortInfo& ftdi = ports[2];
  EXPECT_EQ(ftdi.Name, "ttyUSB0");
  EXPECT_EQ(ftdi.VendorId, "0403");
  EXPECT_EQ(ftdi.ProductId, "6001");
  EXPECT_EQ(ftdi.SerialNumber, "A50285BI");
  EXPECT_EQ(ftdi.Description, "FTDI FT232R USB UART");

  // Upper-case ids are read as lower case; a device without serial number has none.
  fake.usbTty("ttyUSB3", "usb2/2-2", "2-2:1.0/ttyUSB3", "10C4", "EA60", "", "", "CP2102");
  const auto more = TSerialLine::Enumerate(fake.sys, fake.dev);
  ASSERT_EQ(more.size(), 4u);
  EXPECT_EQ(more[3].UsbId(), "10c4:ea60");
  EXPECT_EQ(more[3].SerialNumber, "");
  EXPECT_EQ(more[3].Description, "CP2102");

  EXPECT_TRUE(TSerialLine::Enumerate(fake.sys + "-none", fake.dev).empty());
}

TEST(SerialPortList, OpenErrorsNameTheirCauseAndTheOwningGroup) {
  QTemporaryDir d;
  const std::string node = d.path().toStdString() + "/node";
  QFile(QString::fromStdString(node)).open(QIODevice::WriteOnly);
  TDeviceNode info;
  ASSERT_TRUE(TSerialLine::NodeInfo(node, info));
  EXPECT_EQ(info.Owner, TSerialLine::ProcessIds().User);
  EXPECT_FALSE(info.GroupName.empty());
  struct Case {
    int error;
    TConnectFault fault;
    std::string arg2;
  } cases[] = {
      {ENOENT, TConnectFault::DeviceNotFound, ""},
      // The test's own file: no group or owner to point to.
      {EACCES, TConnectFault::PermissionDenied, ""},
      {EBUSY, TConnectFault::DeviceBusy, ""},
      {ENOTTY, TConnectFault::NotASerialLine, ""},
      {EINVAL, TConnectFault::SettingsRefused, ""},
      {EMFILE, TConnectFault::Other, ""},
  };
  for (const Case& c : cases) {
    const TConnectError e = SerialOpenError(c.error, node);
    EXPECT_EQ(e.Fault, c.fault) << c.error;
    EXPECT_EQ(e.Arg2, c.arg2) << c.error;
    EXPECT_FALSE(e.Text().isEmpty()) << c.error;
  }
  // What the box shows for a node of the group "dialout".
  const QString text =
      TConnectError{TConnectFault::PermissionDenied, "/dev/ttyUSB0", "dialout"}.Text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Keine Berechtigung für /dev/ttyUSB0")))
      << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("„dialout“"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("usermod -aG dialout"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("neu anmelden"))) << qPrintable(text);
}

// Whom a refused user is sent to: a group only where it may read and write the node and is
// not root's; otherwise the owner, and a udev rule instead of a group. Never root.
TEST(SerialPortList, PermissionAdviceNamesOnlyAGroupThatMayOpenTheNode) {
  // Users and groups by name; the test runs as "me", a member of "me" and maybe of "dialout".
  const std::map<std::string, uint32_t> ids{
      {"root", 0}, {"uucp", 10}, {"dialout", 20}, {"me", 1000}, {"anna", 1001}};
  enum TAdvice { Join, OwnerOnly, Plain };
  struct Case {
    const char* what;
    const char* owner;
    const char* group;
    uint32_t mode;
    bool inDialout;
    TAdvice advice;
    const char* named;  // the group to join or the owner
  };
  const Case cases[] = {
      {"dialout may read and write", "root", "dialout", 0660, false, Join, "dialout"},
      {"another group that may", "root", "uucp", 0660, false, Join, "uucp"},
      {"root's own node", "root", "root", 0600, false, OwnerOnly, "root"},
      {"root's group is never suggested", "root", "root", 0660, false, OwnerOnly, "root"},
      {"the group has no rights", "root", "dialout", 0600, false, OwnerOnly, "root"},
      {"the group may only read", "root", "dialout", 0640, false, OwnerOnly, "root"},
      {"another user's node", "anna", "anna", 0600, false, OwnerOnly, "anna"},
      {"a member refused by something else", "root", "dialout", 0660, true, Plain, ""},
      {"one's own node", "me", "me", 0400, false, Plain, ""},
  };
  for (const Case& c : cases) {
    TDeviceNode node{ids.at(c.owner), ids.at(c.group), c.mode, c.owner, c.group};
    TProcessIds self{ids.at("me"), {ids.at("me")}};
    if (c.inDialout) self.Groups.push_back(ids.at("dialout"));
    const TConnectError e = PermissionError("/dev/ttyUSB0", &node, self);
    EXPECT_EQ(e.Fault,
              c.advice == OwnerOnly ? TConnectFault::OwnerOnly : TConnectFault::PermissionDenied)
        << c.what;
    EXPECT_EQ(e.Arg2, c.named) << c.what;
    const QString text = e.Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Keine Berechtigung für /dev/ttyUSB0"))) << c.what;
    EXPECT_FALSE(text.contains(QStringLiteral("-aG root"))) << c.what;
    EXPECT_EQ(text.contains(QStringLiteral("usermod")), c.advice == Join) << c.what;
    EXPECT_EQ(text.contains(QStringLiteral("udev")), c.advice == OwnerOnly) << c.what;
  }
  // Nothing known about the node: the refusal alone.
  const TConnectError unknown = PermissionError("/dev/ttyUSB0", nullptr, {1000, {1000}});
  EXPECT_EQ(unknown.Fault, TConnectFault::PermissionDenied);
  EXPECT_EQ(unknown.Text(), QStringLiteral("Keine Berechtigung für /dev/ttyUSB0"));
}

TEST_F(ComPortTest, MissingLineFailsWithItsReasonAndModemLineChoicesDoNotBreakAPty) {
  port->PortName = socat.Near + "-missing";
  terminal.Connect();
  EXPECT_FALSE(port->Connected);
  EXPECT_EQ(port->ConnectError().Fault, TConnectFault::DeviceNotFound);
  EXPECT_EQ(port->ConnectError().Arg1, socat.Near + "-missing");
  EXPECT_EQ(port->LinkState(), TLinkState::Closed);
  EXPECT_EQ(TMXPort::ConnectedCount(), 0);

  // A pty has no modem lines; asking for them must not cost the connection.
  port->PortName = socat.Near;
  port->Dtr = TModemLine::Clear;
  port->Rts = TModemLine::Set;
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_FALSE(port->ConnectError().Failed());
  EXPECT_EQ(port->OpenedPath(), socat.Near);
  EXPECT_EQ(TMXPort::ConnectedCount(), 1);
}

TEST_F(ComPortTest, BoundPortFindsItsDeviceUnderAnotherNameAndAfterAReplug) {
  FakeSysfs fake(dir.path().toStdString() + "/root");
  TComPort::SysRoot = fake.sys;
  TComPort::DevRoot = fake.dev;
  // The board: its node is the pty socat made; the project still says ttyUSB5.
  fake.usbTty("ttyUSB1", "usb3/3-1", "3-1:1.0/ttyUSB1", "1a86", "7523", "B0ARD", "", "CH340",
              socat.Near);
  port->PortName = fake.dev + "/ttyUSB5";
  port->UsbId = "1a86:7523";
  port->UsbSerial = "B0ARD";

  struct Case {
    const char* what;
    std::string portName, usbId, serial;
    TConnectFault fault;
  } cases[] = {
      {"other serial number", fake.dev + "/ttyUSB5", "1a86:7523", "OTHER",
       TConnectFault::UsbDeviceNotFound},
      {"other product", fake.dev + "/ttyUSB5", "1a86:7524", "", TConnectFault::UsbDeviceNotFound},
      {"name taken by another board", fake.dev + "/ttyACM0", "1a86:7523", "OTHER",
       TConnectFault::WrongUsbDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComPort probe;
    probe.PortName = c.portName;
    probe.UsbId = c.usbId;
    probe.UsbSerial = c.serial;
    probe.Connect();
    EXPECT_FALSE(probe.Connected);
    EXPECT_EQ(probe.ConnectError().Fault, c.fault);
  }

  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_EQ(port->OpenedPath(), fake.dev + "/ttyUSB1");
  socat.Write("#4F4;");
  ASSERT_TRUE(waitValue(4, 4));

  // Unplugged; it comes back as ttyUSB2.
  socat.Stop();
  ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
  fake.remove("ttyUSB1");
  ASSERT_TRUE(socat.Start(dir.path().toStdString()));
  fake.usbTty("ttyUSB2", "usb3/3-2", "3-2:1.0/ttyUSB2", "1a86", "7523", "B0ARD", "", "CH340",
              socat.Near);
  ASSERT_TRUE(waitFor([&] { return port->LinkUp(); }));
  EXPECT_EQ(port->OpenedPath(), fake.dev + "/ttyUSB2");
  socat.Write("#4F5;");
  EXPECT_TRUE(waitValue(4, 5));
  EXPECT_EQ(port->Stats().Reconnects, 1u);
  EXPECT_EQ(port->PortName, fake.dev + "/ttyUSB5");  // the project is left as it was
}

}  // namespace
