#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for; no arguments ask for nothing. The start-up applies it once, after
// the settings file and any automatic load of the last project, in this order:
//   1. Language, if set.
//   2. WindowMaximized, then WindowMinimized (minimise the application).
//   3. FullScreen, then FullWindow (each only from the normal view).
//   4. Only when FirstIsProjectArg (the first argument is not an option):
//      a. if ProjectFile is set: New, ProjectFile/ProjectPath, LoadProject; on failure the
//         message "Fehler beim Öffnen der Datei" + " \"" + ProjectFile + "\""; then the mode
//         "Bearbeiten", the first sheet, the project name;
//      b. WindowMinimized: run mode, and in tray mode hide the window so only the tray icon
//         remains;
//      c. RunMode: run mode;
//      d. Connect: run mode, then Connect.
// Replay options stand apart from the first argument: "-replay FILE" or "-replay=FILE" plays a
// capture instead of the project's ports, "-replay-speed=max" as fast as it goes.
struct TCmdArgs {
  QString Language;  // "de", "en", "zh" or empty
  bool WindowMaximized = false;
  bool WindowMinimized = false;
  bool FullScreen = false;
  bool FullWindow = false;
  bool FirstIsProjectArg = false;  // the first argument does not begin with "-"
  QString ProjectFile;             // set when the first argument ends with ".telo"
  QString ProjectPath;             // its folder, absolute, with a trailing separator
  bool RunMode = false;            // "-runmode", and only with FirstIsProjectArg
  bool Connect = false;            // "-connect", and only with FirstIsProjectArg
  bool Replay = false;             // "-replay" or "-replay=" given, the last one counts
  QString ReplayFile;              // its file, made absolute; empty when none followed
  bool ReplayMax = false;          // "-replay-speed=max"; otherwise the recorded pace
  // Running without a window ("-headless" or "--headless"): the project of the first
  // argument, connected, its events logged; see uHeadless.h.
  bool Headless = false;
  // "--check": load the project of the first argument without a window, report, and end.
  bool Check = false;
  // "-status-interval=N" (or "--status-interval=N"), N in 1..86400 seconds: a summary line in
  // the headless log every N seconds; 0 when not given. StatusIntervalBad: given, not a number
  // in that range.
  int StatusInterval = 0;
  bool StatusIntervalBad = false;
  // "--data-dir=DIR" (or "-data-dir=DIR"): where a run without a window writes the files that
  // the project names relatively (recorder files, the console log); made absolute. Empty when
  // not given; DataDirBad: given without a folder.
  QString DataDir;
  bool DataDirBad = false;
};

// `args` are the arguments after the program name. An option counts as present when any
// argument begins with its text, whatever the letter case of the argument. `workingDir` is the
// current working folder, used for a bare project file name.
TCmdArgs ParseCmdArgs(const QStringList& args, const QString& workingDir);
