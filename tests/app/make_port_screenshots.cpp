// Pictures of every kind's settings page on the interface sheet, at the design size 974 x 509,
// in German, English and Chinese:
//   make_port_screenshots <folder>
// writes port_<kind>_<language>.png (kind: serial, udp, url, mqtt), and port_url_failures<n>_
// <language>.png: URL ports after a connection test that each fails for another reason (a local
// HTTPS server with a self-signed certificate needs openssl). Take them under xvfb-run with
// fonts-noto-cjk installed, so the Chinese texts have their real widths.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "TestHttpServer.h"

#include "uComPort.h"
#include "uDialogs.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uMain.h"
#include "uPortPage.h"
#include "uUDPPort.h"
#include "uURLPort.h"

extern char** environ;

namespace {

// openssl's test server on a port of the system's choice with a certificate nobody vouches
// for; Port stays 0 when it does not start.
struct SelfSignedServer {
  QTemporaryDir Dir;
  pid_t Pid = -1;
  int Out = -1;
  int Port = 0;

  SelfSignedServer() {
    const std::string d = Dir.path().toStdString();
    std::string cert = d + "/c.pem", key = d + "/k.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=192.168.178.40 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    std::vector<char*> argv = {const_cast<char*>("openssl"),
                               const_cast<char*>("s_server"),
                               const_cast<char*>("-www"),
                               const_cast<char*>("-accept"),
                               const_cast<char*>("127.0.0.1:0"),
                               const_cast<char*>("-cert"),
                               cert.data(),
                               const_cast<char*>("-key"),
                               key.data(),
                               nullptr};
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (posix_spawnp(&Pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Out = out[0];
    std::string said;
    const auto named = [&said] {
      const size_t at = said.find("ACCEPT 127.0.0.1:");
      return at != std::string::npos && said.find('\n', at) != std::string::npos;
    };
    for (int i = 0; Pid > 0 && i < 100 && !named(); ++i) {
      pollfd p{Out, POLLIN, 0};
      char buf[256];
      if (poll(&p, 1, 50) > 0) {
        const ssize_t n = read(Out, buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, static_cast<size_t>(n));
      }
    }
    const size_t at = said.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos) Port = std::stoi(said.substr(at + 17));
  }
  ~SelfSignedServer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_port_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  TMXPort::DestroyAll();
  form.SetMode<TInterfaceView>();
  TComPort* com = AddComPort();
  com->PortName = "/dev/ttyUSB0";
  TUDPPort* udp = AddUdpPort();
  TURLPort* url = AddUrlPort();
  url->Url = "http://192.168.178.40/telorin";
  url->UserName = "panel";
  TMQTTPort* mqtt = AddMqttPort();
  mqtt->Host = "broker.halle.lan";
  mqtt->User = "panel";
  mqtt->Bridge = true;
  TInterfaceSheet* sheet = form.FindView<TInterfaceView>()->Sheet();
  sheet->RefreshAllBoxes();
  const std::pair<const char*, TMXPort*> kinds[] = {
      {"serial", com}, {"udp", udp}, {"url", url}, {"mqtt", mqtt}};
  bool ok = true;
  for (const char* lang : {"de", "en", "zh"}) {
    form.SetLanguage(QString::fromLatin1(lang));
    QTest::qWait(100);
    for (const auto& [name, port] : kinds) {
      sheet->SelectBox(dynamic_cast<TPortBox*>(port->PortBox.get()));
      QTest::qWait(100);
      ok = form.grab().save(out.filePath(
               QStringLiteral("port_%1_%2.png").arg(QLatin1String(name), QLatin1String(lang)))) &&
           ok;
    }
  }
  // URL ports that fail, each for its own reason.
  TMXPort::DestroyAll();
  SelfSignedServer tls;
  porttest::TestHttpServer elsewhere([](const porttest::TestHttpServer::Request&) {
    return porttest::TestHttpServer::Response{302, "", 0, "http://192.168.178.41/telorin"};
  });
  porttest::TestHttpServer loop([](const porttest::TestHttpServer::Request& r) {
    return porttest::TestHttpServer::Response{307, "", 0, r.path};
  });
  const std::string selfSigned = "https://127.0.0.1:" + std::to_string(tls.Port) + "/";
  // Three at a time, so that every text is seen whole.
  const std::function<void()> sets[] = {[&] {
                                          AddUrlPort();  // no URL
                                          AddUrlPort()->Url = selfSigned;
                                          TURLPort* unreadable = AddUrlPort();
                                          unreadable->Url = selfSigned;
                                          unreadable->CaFile = "/home/panel/geraet-ca.pem";
                                        },
                                        [&] {
                                          AddUrlPort()->Url = elsewhere.url("/telorin");
                                          AddUrlPort()->Url = loop.url("/telorin");
                                        }};
  int set = 0;
  for (const auto& make : sets) {
    TMXPort::DestroyAll();
    make();
    sheet->RefreshAllBoxes();
    ++set;
    for (const char* lang : {"de", "en", "zh"}) {
      form.SetLanguage(QString::fromLatin1(lang));
      sheet->TestConnections();
      QTest::qWait(100);
      ok = form.grab().save(out.filePath(
               QStringLiteral("port_url_failures%1_%2.png").arg(set).arg(QLatin1String(lang)))) &&
           ok;
    }
  }

  // The ports made here are no project to save.
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
