#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string_view>

#include <memory>

#include "uDebugDump.h"
#include "uInit.h"
#include "uMain.h"

namespace {

// SIGTERM and SIGINT close the main window like the user would, so the shutdown runs.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

void watchSignals(TMainForm* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char c;
    [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
    // Nobody is there to answer a question about unsaved changes.
    window->CloseWithoutAsking = true;
    window->close();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// On the terminal, before any window: works without a display.
constexpr const char* kUsage =
    "Usage: telorin [PROJECT.telo] [OPTIONS]\n"
    "\n"
    "Operator panels for microcontroller boards.\n"
    "\n"
    "Options (options are recognised by their beginning, in any letter case):\n"
    "  -lang=de, -lang=en, -lang=zh  user interface in German, English or Chinese\n"
    "  -windowmaximized              main window maximised\n"
    "  -windowminimized              minimised (with a tray icon: only the tray icon)\n"
    "  -fullscreen                   full-screen view\n"
    "  -fullwindow                   full-window view\n"
    "  -runmode                      run mode (with a project)\n"
    "  -connect                      run mode and connected (with a project)\n"
    "  -replay FILE, -replay=FILE    play a capture instead of the project's ports\n"
    "  -replay-speed=max             ... as fast as possible\n"
    "  --help                        this text\n"
    "  --version                     the version\n"
    "\n"
    "A project is taken only as the first argument.\n";

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("telorin %s\n", TELORIN_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Telorin"));
  QApplication::setApplicationVersion(QStringLiteral(TELORIN_VERSION));
  QApplication::setQuitOnLastWindowClosed(true);

  QStringList args = QApplication::arguments();
  args.removeFirst();

  auto form = std::make_unique<TMainForm>();
  FirstInit(*form, args);
  watchSignals(form.get());
  if (const QByteArray dump = qgetenv("TELORIN_DEBUG_DUMP"); !dump.isEmpty())
    new TDebugDump(*form, QString::fromLocal8Bit(dump));  // the window owns it
  form->show();
  const int rc = QApplication::exec();
  form->ShutDown();
  FinalFree();
  form.reset();
  return rc;
}
