// Opening, saving and closing large projects, for 100, 1,000 and 10,000 instruments of eight
// display classes, on 50 sheets and on one sheet. Every figure comes from a process of its
// own, so its resident memory is that project's:
//   - the bare loader: TFileLoad::LoadText into the instrument layer alone, with a load report
//     as the program makes one (the floor of every other figure);
//   - the program's window, the real TMainForm offscreen: "Öffnen" until the window has drawn
//     the loaded sheet with its edit handles, the longest wait for the event loop meanwhile,
//     "Speichern unter...", and "Neu" with and without the event loop run after the open;
//   - the program itself with --check, and without a window (-headless) until it has loaded.
// A line per project, and at the end whether the figures hold what they should: the window
// opens 10,000 instruments within 3 x its time for 100 with at most 20 KB per instrument more;
// --check and the headless load within 1.5 x the bare loader; closing linear in the count.
//   bench_open_scaling [--quick]       all sizes (--quick: 100 and 1,000 only)
//   bench_open_scaling make N S FILE   writes a project of N instruments on S sheets
//   bench_open_scaling bare FILE       one process's bare load
//   bench_open_scaling window FILE     one process's window figures
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "uCalcEngine.h"
#include "uDialogs.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uFontDesc.h"
#include "uInit.h"
#include "uInstrumentLayer.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXBlinkLED.h"
#include "uMXMultiLED.h"
#include "uMXNumericDisp.h"
#include "uMXPicture.h"
#include "uMXRemoteLabel.h"
#include "uMXled.h"
#include "uMain.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uUDPPort.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Resident memory of this process in MiB, now and at its peak.
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return -1;
}
double residentMiB() {
  return statusMiB("VmRSS:");
}

// ---------------------------------------------------------------------------------------
// The project

template <class T>
T* place(int n, int x, int y, int w, int h) {
  auto* e = new T(CurrSheet);
  e->SetDenom("Anzeige " + std::to_string(n));
  e->SetSource("#" + std::to_string(n % 999 + 1) + (n % 3 == 0 ? " * 2 + 1" : ""));
  e->SetPosX(x);
  e->SetPosY(y);
  e->SetSizeW(w);
  e->SetSizeH(h);
  return e;
}

// N instruments, the eight classes in turn, spread evenly over S sheets in a grid of cells
// 220 x 36, 40 across (one sheet of 10,000 reaches down to y = 8,964).
void buildProject(int n, int sheets) {
  TUDPPort* port = AddUdpPort();
  port->LocalIp = "127.0.0.1";
  port->LocalPort = "0";
  for (int s = 0; s < sheets; ++s) {
    NextLoadSheet()->Name = "Blatt " + std::to_string(s + 1);
    const int first = n * s / sheets, last = n * (s + 1) / sheets;
    for (int i = first; i < last; ++i) {
      const int cell = i - first;
      const int x = cell % 40 * 220, y = cell / 40 * 36;
      switch (i % 8) {
        case 0:
          place<TMXNumericDisp>(i, x, y, 200, 40)->SetShowName(true);
          break;
        case 1:
          place<TMXRemoteLabel>(i, x, y, 200, 40);
          break;
        case 2:
          place<TMXAnalogDisp>(i, x, y, 200, 55)->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
          break;
        case 3:
          place<TMXBargraph>(i, x, y, 200, 50)->SetShowName(true);
          break;
        case 4:
          place<TMXled>(i, x, y, 120, 40)->SetShowDenom(true);
          break;
        case 5:
          place<TMXBlinkLED>(i, x, y, 120, 40);
          break;
        case 6:
          place<TMXMultiLED>(i, x, y, 200, 50);
          break;
        default:
          place<TMXPicture>(i, x, y, 60, 50);
          break;
      }
    }
  }
}

struct TBareLayer {
  TTerminal Term;
  TCalcEngine Engine{Term};
  TBareLayer() {
    Terminal = &Term;
    InstallInstrumentLayer(Term, Engine);
  }
  ~TBareLayer() {
    ResetSheets();
    TMXPort::DestroyAll();
    Terminal = nullptr;
  }
};

int makeProject(int argc, char** argv) {
  QApplication app(argc, argv);
  TBareLayer layer;
  ResetSheets();
  TMXPort::DestroyAll();
  buildProject(std::atoi(argv[2]), std::atoi(argv[3]));
  TFileLoad::Instance().ProjectFile = argv[4];
  bool ok = true;
  TFileLoad::Instance().SaveProject(ok);
  return ok ? 0 : 1;
}

// The instruments on all sheets, without the inputs some of them hold inside.
int instruments() {
  int n = 0;
  for (const TSheet* s : SheetList)
    for (const TMXElement* e : s->ElementList) n += e->Attached ? 0 : 1;
  return n;
}

std::string readFile(const char* name) {
  std::string content;
  return TFileLoad::ReadProjectFile(name, content) == TFileLoad::TReadResult::Read ? content
                                                                                   : std::string();
}

// ---------------------------------------------------------------------------------------
// One process's figures, printed as "key=value" words

int bareLoad(int argc, char** argv) {
  QApplication app(argc, argv);
  TBareLayer layer;
  const std::string content = readFile(argv[2]);
  const double before = residentMiB();
  const auto t0 = Clock::now();
  TLoadReport report;
  TFileLoad::Instance().LoadText(content, nullptr, &report);
  const double ms = msSince(t0);
  const double mib = residentMiB() - before;
  const int loaded = instruments();
  const auto t1 = Clock::now();
  ResetSheets();
  TMXPort::DestroyAll();
  std::printf("load_ms=%.1f mem_mib=%.1f close_ms=%.1f instruments=%d problems=%zu\n", ms, mib,
              msSince(t1), loaded, report.Problems.size());
  return report.Empty() ? 0 : 1;
}

void settle() {
  // As the program's loop does between two clicks: posted events, deferred deletes.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

// The instruments on the shown part of the current sheet that the window has drawn in edit
// mode: each seen through its handle, and the first one's frame in the window's picture.
int instrumentsDrawn(QWidget& window) {
  TEditPanel* panel = EditPanelOf(CurrSheet);
  if (!panel || !panel->isVisible()) return 0;
  int drawn = 0;
  TMXElement* first = nullptr;
  for (TEditComp* h : panel->EditComponentsList)
    if (!h->visibleRegion().isEmpty() && h->ShowsElement({}) && h->Element->isVisible()) {
      ++drawn;
      if (!first) first = h->Element;
    }
  if (!first) return 0;
  const QImage shot = window.grab().toImage();
  const QPoint corner = first->mapTo(&window, QPoint(1, 1));
  return shot.pixelColor(corner) == ColorFromValue(first->GetFrameColor()) ? drawn : 0;
}

int windowRun(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Telorin"));
  const QString file = QString::fromLocal8Bit(argv[2]);
  auto form = std::make_unique<TMainForm>();
  TDialogsOverride dialogs;
  QStringList messages;
  TDialogsOverride::CollectMessages(messages);
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  FirstInit(*form, {});
  form->resize(1280, 800);
  form->show();
  settle();
  const double before = residentMiB();

  // The longest the window waits for its event loop while the project opens.
  Clock::time_point last = Clock::now();
  double longestWait = 0;
  int ticks = 0;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    longestWait = std::max(longestWait, msSince(last));
    last = Clock::now();
    ++ticks;
  });
  probe.start();
  last = Clock::now();
  const auto t0 = Clock::now();
  const bool opened = FileHandling->OpenFile(file) && messages.isEmpty();
  const double openCallMs = msSince(t0);
  settle();
  form->repaint();  // everything shown is drawn, the handles of the sheet on view included
  const double openMs = msSince(t0);
  longestWait = std::max(longestWait, msSince(last));
  probe.stop();
  const int loaded = instruments();
  const int drawn = instrumentsDrawn(*form);
  const double mib = residentMiB() - before;

  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file + QStringLiteral(".saved.telo"));
  auto t1 = Clock::now();
  const bool saved = FileHandling->SaveAs();
  const double saveMs = msSince(t1);
  settle();

  t1 = Clock::now();
  FileHandling->New();
  const double closeMs = msSince(t1);
  settle();

  // "Neu" at once after the open, before the event loop has run.
  FileHandling->OpenFile(file);
  t1 = Clock::now();
  FileHandling->New();
  const double closeNowMs = msSince(t1);
  settle();
  const double peak = statusMiB("VmHWM:");

  std::printf(
      "open_ms=%.1f open_call_ms=%.1f longest_wait_ms=%.1f ticks=%d mem_mib=%.1f peak_mib=%.1f "
      "save_ms=%.1f close_ms=%.1f close_now_ms=%.1f instruments=%d drawn=%d\n",
      openMs, openCallMs, longestWait, ticks, mib, peak, saveMs, closeMs, closeNowMs, loaded,
      drawn);
  form->ShutDown();
  FinalFree();
  form.reset();
  if (!opened || !saved) {
    std::fprintf(stderr, "the project did not open or save cleanly: %s\n",
                 qPrintable(messages.join(QStringLiteral(" / "))));
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// The orchestra

struct TChild {
  std::string Out;
  double WallMs = 0;
  double PeakMiB = 0;
  int Status = -1;
  double MarkMs = -1;  // when `mark` appeared on its error output
  std::string Err;
};

// Milliseconds from the log line containing `from` to the one containing `to`, by the
// program's own time stamps ("yyyy-MM-dd HH:mm:ss.zzz text"); -1 when either is missing.
double loggedMs(const std::string& log, const std::string& from, const std::string& to) {
  const auto stamp = [&log](const std::string& what) -> double {
    const size_t at = log.find(what);
    if (at == std::string::npos) return -1;
    const size_t line = log.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(log.c_str() + start, "%*d-%*d-%*d %d:%d:%lf", &h, &m, &s) != 3) return -1;
    return ((h * 60 + m) * 60 + s) * 1000;
  };
  const double a = stamp(from), b = stamp(to);
  return a < 0 || b < 0 ? -1 : b - a;
}

// Runs `args` with the configuration in `config`; with a mark, stops the child with SIGTERM
// once the mark has appeared on its error output.
TChild runChild(const std::vector<std::string>& args, const std::string& config,
                const std::string& mark = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> envStore{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config,
                                    "XDG_RUNTIME_DIR=" + config};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_", 4) != 0)
      envStore.emplace_back(*e);
  std::vector<char*> env, argv;
  for (auto& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argStore = args;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  TChild r;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string errText;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? r.Out : errText).append(buf, static_cast<size_t>(n));
      if (i == 1 && !mark.empty() && r.MarkMs < 0 && errText.find(mark) != std::string::npos) {
        r.MarkMs = msSince(t0);
        kill(pid, SIGTERM);
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.WallMs = msSince(t0);
  r.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Err = errText;
  if (r.Status != 0 && mark.empty())
    std::fprintf(stderr, "%s %s: status %d\n%s%s\n", args[0].c_str(), args[1].c_str(), r.Status,
                 r.Out.c_str(), errText.c_str());
  return r;
}

std::map<std::string, double> words(const std::string& text) {
  std::map<std::string, double> m;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    if (const auto eq = w.find('='); eq != std::string::npos)
      m[w.substr(0, eq)] = std::atof(w.c_str() + eq + 1);
  return m;
}

struct TRow {
  int N = 0, Sheets = 0;
  std::map<std::string, double> Bare, Window;
  TChild Check, Headless;
};

int orchestrate(const char* self, bool quick) {
  QTemporaryDir work;
  const std::string dir = work.path().toStdString();
  const std::string config = dir + "/config";
  QDir().mkpath(QString::fromStdString(config));
  std::vector<TRow> rows;
  bool failed = false;
  std::printf("%6s %6s | %9s %8s | %9s %9s %8s %8s %8s %8s | %9s %9s %8s | %9s %9s\n", "instr",
              "sheets", "bare ms", "bare MiB", "window ms", "wait ms", "win MiB", "save ms",
              "close ms", "now ms", "check ms", "check MiB", "chk/bare", "headl. ms", "its load");
  for (const int sheets : {50, 1}) {
    for (const int n : {100, 1000, 10000}) {
      if (quick && n > 1000) continue;
      TRow row;
      row.N = n;
      row.Sheets = sheets;
      const std::string file =
          dir + "/p" + std::to_string(n) + "_" + std::to_string(sheets) + ".telo";
      if (runChild({self, "make", std::to_string(n), std::to_string(sheets), file}, config)
              .Status != 0)
        return 1;
      const TChild bare = runChild({self, "bare", file}, config);
      const TChild window = runChild({self, "window", file}, config);
      row.Bare = words(bare.Out);
      row.Window = words(window.Out);
      row.Check = runChild({TELORIN_BIN, file, "--check"}, config);
      row.Headless = runChild({TELORIN_BIN, file, "-headless"}, config, " geladen (");
      failed = failed || bare.Status != 0 || window.Status != 0 || row.Check.Status != 0 ||
               row.Headless.MarkMs < 0 || row.Window["instruments"] != n ||
               row.Window["drawn"] <= 0;
      std::printf(
          "%6d %6d | %9.1f %8.1f | %9.1f %9.1f %8.1f %8.1f %8.1f %8.1f | %9.1f %9.1f %8.2f | "
          "%9.1f %9.1f\n",
          n, sheets, row.Bare["load_ms"], row.Bare["mem_mib"], row.Window["open_ms"],
          row.Window["longest_wait_ms"], row.Window["mem_mib"], row.Window["save_ms"],
          row.Window["close_ms"], row.Window["close_now_ms"], row.Check.WallMs, row.Check.PeakMiB,
          row.Check.WallMs / row.Bare["load_ms"], row.Headless.MarkMs,
          loggedMs(row.Headless.Err, " ohne Fenster gestartet", " geladen ("));
      std::fflush(stdout);
      rows.push_back(std::move(row));
    }
  }
  std::printf(
      "bare: LoadText with a load report; window: the open until drawn, the longest wait for "
      "the event loop during it, memory over the started window, \"Speichern unter...\", "
      "\"Neu\" after the event loop ran and at once (now); check and headless: whole processes "
      "(headless until its \"geladen\" line; its load: from its start line to that line, by its "
      "own log)\n");
  if (failed) {
    std::printf("FAILED: a process did not do its work (see above)\n");
    return 1;
  }
  if (quick) return 0;
  for (const int sheets : {50, 1}) {
    const auto find = [&](int n) -> TRow& {
      return *std::find_if(rows.begin(), rows.end(),
                           [&](const TRow& r) { return r.N == n && r.Sheets == sheets; });
    };
    TRow& small = find(100);
    TRow& big = find(10000);
    const double timeRatio = big.Window["open_ms"] / small.Window["open_ms"];
    const double kbPer =
        (big.Window["mem_mib"] - small.Window["mem_mib"]) * 1024.0 / (big.N - small.N);
    const double checkRatio = big.Check.WallMs / big.Bare["load_ms"];
    const double headlessRatio = big.Headless.MarkMs / big.Bare["load_ms"];
    const double headlessLoadRatio =
        loggedMs(big.Headless.Err, " ohne Fenster gestartet", " geladen (") / big.Bare["load_ms"];
    const double closeRatio = (big.Window["close_now_ms"] / big.N) /
                              std::max(find(1000).Window["close_now_ms"] / 1000, 1e-6);
    std::printf(
        "%d sheets: window open 10,000 / 100 = %.2f x (goal <= 3); %.1f KB per instrument more "
        "(goal <= 20); --check %.2f x and headless %.2f x the bare loader as whole processes, "
        "the headless load itself %.2f x (goal <= 1.5); \"Neu\" per instrument 10,000 / 1,000 "
        "= %.2f x (linear: about 1)\n",
        sheets, timeRatio, kbPer, checkRatio, headlessRatio, headlessLoadRatio, closeRatio);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) return makeProject(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "bare") == 0) return bareLoad(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "window") == 0) return windowRun(argc, argv);
  const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
  if (argc > 1 && !quick) {
    std::fprintf(stderr, "usage: %s [--quick] | make N S FILE | bare FILE | window FILE\n",
                 argv[0]);
    return 2;
  }
  return orchestrate("/proc/self/exe", quick);
}
