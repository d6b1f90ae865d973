/*
 * Carries process signals into the main loop through a socket pair: the handler writes one byte, a
 * notifier reads it and calls `handle`; without Q_OS_UNIX the function is empty.
 */
#include "uSignals.h"

#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
  const char c = static_cast<char>(signal);
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

void WatchSignals(QObject* owner, std::initializer_list<int> signals,
                  std::function<void(int signal)> handle) {
  // Without a socket pair no handler is installed, and the signals keep their previous effect.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [handle = std::move(handle)] {
    char c = 0;
    if (::read(signalPipe[0], &c, 1) == 1) handle(static_cast<unsigned char>(c));
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Handlers go in last, so the first byte already finds the pair and its notifier in place.
  for (int s : signals) sigaction(s, &sa, nullptr);
}

#else

void WatchSignals(QObject*, std::initializer_list<int>, std::function<void(int)>) {}

#endif
