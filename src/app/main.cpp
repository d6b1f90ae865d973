#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <memory>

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

}  // namespace

int main(int argc, char* argv[]) {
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
    form->StartDebugDump(QString::fromLocal8Bit(dump));
  form->show();
  const int rc = QApplication::exec();
  form->ShutDown();
  FinalFree();
  form.reset();
  return rc;
}
