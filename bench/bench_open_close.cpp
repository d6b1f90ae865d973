// Memory over use: the program's window opens the demo project and closes it again ("Neu"),
// N times (default 1000), as the user would through the file handling, with the event loop run
// in between. Prints the resident memory of the process beside its floor from the same run:
// the program started with its empty project, before the first open.
//   bench_open_close [N]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "uDialogs.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uMain.h"
#include "uSheetModel.h"

namespace {

// Resident memory of this process in MiB.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return -1;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void settle() {
  // As the program's loop does between two clicks: posted events, deferred deletes.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
  // The demo project with its pictures, in a folder of its own.
  const QString demoDir = QFileInfo(QStringLiteral(DEMO_PROJECT)).absolutePath();
  for (const QString& name : QDir(demoDir).entryList({QStringLiteral("demo*")}, QDir::Files))
    QFile::copy(QDir(demoDir).filePath(name), work.filePath(name));
  QDir::setCurrent(work.path());
  const QString project = work.filePath(QStringLiteral("demo.telo"));

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Telorin"));
  auto form = std::make_unique<TMainForm>();
  TDialogsOverride dialogs;
  QStringList messages;
  TDialogsOverride::CollectMessages(messages);
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  FirstInit(*form, {});
  form->show();
  settle();
  const double floor = residentMiB();
  std::printf("floor: the program started, nothing opened: %.1f MiB\n", floor);

  const std::set<int> report{1, 10, 100, 1000, rounds};
  QElapsedTimer clock;
  clock.start();
  for (int i = 1; i <= rounds; ++i) {
    if (!FileHandling->OpenFile(project) || !messages.isEmpty()) {
      std::fprintf(stderr, "round %d: the demo project did not open cleanly: %s\n", i,
                   qPrintable(messages.join(QStringLiteral(" / "))));
      return 1;
    }
    settle();
    FileHandling->New();
    settle();
    if (report.count(i))
      std::printf(
          "after close %4d: %.1f MiB resident (%+.1f MiB over the floor), %d instruments "
          "left, %.1f s\n",
          i, residentMiB(), residentMiB() - floor, InstrumentCount(), clock.elapsed() / 1000.0);
  }
  form->ShutDown();
  FinalFree();
  form.reset();
  return 0;
}
