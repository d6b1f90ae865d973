#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "uCmdArgs.h"
#include "uDebugDump.h"
#include "uHeadless.h"
#include "uInit.h"
#include "uMain.h"
#include "uSecretStore.h"
#include "uServiceLog.h"
#include "uSignals.h"

namespace {

// Sanitizer builds free everything at the end, so that their leak check sees a clean exit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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
    "  -headless, --headless         run the project without a window: connected, its\n"
    "                                events logged on standard error (a gateway, a service)\n"
    "  -status-interval=N            ... and a summary line every N seconds\n"
    "  --check                       load the project without a window, log its problems,\n"
    "                                end\n"
    "  --data-dir=DIR                without a window: write the files the project names\n"
    "                                relatively (recorder files, the console log) in DIR\n"
    "                                (default: $STATE_DIRECTORY, else the project's folder)\n"
    "  --export-key=FILE             write this user's key for stored passwords to FILE\n"
    "                                (owner only), to install for a service (README)\n"
    "  --help                        this text\n"
    "  --version                     the version\n"
    "\n"
    "A project is taken only as the first argument.\n"
    "\n"
    "Without a window (-headless, --check), SIGINT and SIGTERM stop cleanly (every recorded\n"
    "row written), SIGHUP loads the project file again (kept running as it is when the new\n"
    "file has problems), SIGUSR1 logs a status line. Under systemd it reports readiness,\n"
    "status and the watchdog over $NOTIFY_SOCKET, takes the key for stored passwords from\n"
    "$CREDENTIALS_DIRECTORY/secret.key, and logs with priorities into the journal.\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM; --check: the project has no problems\n"
    "  2  bad command line (no project as the first argument, a bad -status-interval)\n"
    "  3  the project cannot be loaded (missing, unreadable, not a project)\n"
    "  4  the project has problems (they are logged), a file it writes cannot be written,\n"
    "     or a stored password cannot be opened; it is not run\n";

// Qt's own warnings into the log; its debug chatter stays out.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // Our own diagnostic categories: what matters of them the run reports itself, in the
  // log's language.
  if (context.category && std::string_view(context.category).rfind("telorin.", 0) == 0 &&
      !text.startsWith(QLatin1String("Internal Error")))
    return;
  // A service has no session runtime folder; Qt takes a private one, which is all it needs.
  if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  HeadlessLog(type == QtWarningMsg ? TLogLevel::Warning : TLogLevel::Error,
              QStringLiteral("Qt: ") + text);
}

// "--export-key=FILE": the key file for a service, written before anything else starts.
int exportKey(std::string_view file) {
  std::string error;
  if (file.empty()) {
    std::fputs("telorin: --export-key needs a file (--export-key=telorin-secret.key)\n", stderr);
    return static_cast<int>(THeadlessExit::BadCommandLine);
  }
  if (!SecretStore::ExportKey(std::string(file), error)) {
    std::fprintf(stderr, "telorin: the key was not written: %s\n", error.c_str());
    return 1;
  }
  std::printf("telorin: the key for stored passwords is in %.*s (readable by you only)\n",
              static_cast<int>(file.size()), file.data());
  return 0;
}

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
    if (constexpr std::string_view opt = "--export-key="; a.substr(0, opt.size()) == opt)
      return exportKey(a.substr(opt.size()));
    if (a == "--export-key") return exportKey({});
  }
  QStringList rawArgs;
  for (int i = 1; i < argc; ++i) rawArgs << QString::fromLocal8Bit(argv[i]);
  const TCmdArgs cmd = ParseCmdArgs(rawArgs, QDir::currentPath());
  const bool headless = cmd.Headless || cmd.Check;
  if (headless) {
    if (const QString error = HeadlessArgsError(cmd); !error.isEmpty()) {
      std::fprintf(stderr, "telorin: %s (see --help)\n", error.toLocal8Bit().constData());
      return static_cast<int>(THeadlessExit::BadCommandLine);
    }
    // No display server: every widget is made and works, none is drawn on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(logQtMessage);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Telorin"));
  QApplication::setApplicationVersion(QStringLiteral(TELORIN_VERSION));
  QApplication::setQuitOnLastWindowClosed(!headless);

  QStringList args = QApplication::arguments();
  args.removeFirst();

  auto form = std::make_unique<TMainForm>();
  form->Headless = headless;
  if (headless) InstallHeadlessDialogs();
  FirstInit(*form, args);
  if (headless) {
    new THeadless(*form, cmd);  // the window owns it
  } else {
    // SIGTERM and SIGINT close the main window like the user would, so the shutdown runs.
    WatchSignals(form.get(), {SIGTERM, SIGINT}, [window = form.get()](int) {
      // Nobody is there to answer a question about unsaved changes.
      window->CloseWithoutAsking = true;
      window->close();
    });
  }
  if (const QByteArray dump = qgetenv("TELORIN_DEBUG_DUMP"); !dump.isEmpty() && !cmd.Check)
    new TDebugDump(*form, QString::fromLocal8Bit(dump));  // the window owns it
  if (!headless) form->show();
  const int rc = QApplication::exec();
  form->ShutDown();
  if (cmd.Check && !kSanitized) {
    // A check has run nothing and written no file: what is left to free, the whole project,
    // the system takes back at once. The log is written through; the streams are flushed.
    TServiceLog::Instance().FlushAll();
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  FinalFree();
  form.reset();
  return rc;
}
