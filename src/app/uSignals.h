#pragma once

#include <functional>
#include <initializer_list>

class QObject;

// The process signals the program answers (SIGINT, SIGTERM, SIGHUP on POSIX systems). A signal
// handler may do next to nothing, so each one only writes its number to a socket that the main
// loop watches; `handle` then runs in the main thread, once per signal, for as long as `owner`
// lives. Called once, in the main thread. Elsewhere (Windows) it does nothing.
void WatchSignals(QObject* owner, std::initializer_list<int> signals,
                  std::function<void(int signal)> handle);
