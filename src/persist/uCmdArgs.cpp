#include "uCmdArgs.h"

#include <QDir>

#include <algorithm>

namespace {

bool Present(const QStringList& args, QLatin1String option) {
  for (const QString& a : args)
    if (a.startsWith(option, Qt::CaseInsensitive)) return true;
  return false;
}

// The folder part of a file name given on the command line, with its trailing separator, or
// empty for a bare name. Any separator counts, also when a folder name holds a dot.
QString FolderOf(const QString& name) {
  qsizetype sep = name.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
  sep = std::max(sep, name.lastIndexOf(QLatin1Char('\\')));
#endif
  return sep < 0 ? QString() : name.left(sep + 1);
}

// "-replay FILE" and "-replay=FILE"; an argument that merely begins with "-replay" is neither.
void ParseReplay(const QStringList& args, const QString& workingDir, TCmdArgs& r) {
  const QLatin1String option("-replay");
  const QLatin1String withValue("-replay=");
  const QLatin1String speed("-replay-speed=");
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    QString file;
    if (a.compare(option, Qt::CaseInsensitive) == 0) {
      // "-replay -connect": the file is missing, the option after it still counts.
      if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) file = args[++i];
    } else if (a.startsWith(withValue, Qt::CaseInsensitive)) {
      file = a.mid(withValue.size());
    } else {
      if (a.startsWith(speed, Qt::CaseInsensitive))
        r.ReplayMax = a.mid(speed.size()).compare(QLatin1String("max"), Qt::CaseInsensitive) == 0;
      continue;
    }
    r.Replay = true;
    r.ReplayFile = file.isEmpty() ? QString() : QDir::cleanPath(QDir(workingDir).filePath(file));
  }
}

// The headless options, by their beginning like the others, and also with two dashes as is
// usual for long options. "--check" only exactly so, as it is meant for scripts.
void ParseHeadless(const QStringList& args, const QString& workingDir, TCmdArgs& r) {
  for (const QString& a : args) {
    const QString o = a.startsWith(QLatin1String("--")) ? a.mid(1) : a;
    if (o.startsWith(QLatin1String("-headless"), Qt::CaseInsensitive)) r.Headless = true;
    if (a == QLatin1String("--check")) r.Check = true;
    const QLatin1String interval("-status-interval=");
    if (o.compare(QLatin1String("-status-interval"), Qt::CaseInsensitive) == 0) {
      r.StatusIntervalBad = true;  // the number must follow "="
    } else if (o.startsWith(interval, Qt::CaseInsensitive)) {
      bool ok = false;
      const int n = o.mid(interval.size()).toInt(&ok);
      r.StatusIntervalBad = !ok || n < 1 || n > 86400;
      r.StatusInterval = r.StatusIntervalBad ? 0 : n;
    }
    // The folder keeps its letter case: only the option's name is matched without it.
    const QLatin1String dataDir("-data-dir=");
    if (o.compare(QLatin1String("-data-dir"), Qt::CaseInsensitive) == 0) {
      r.DataDirBad = true;
    } else if (o.startsWith(dataDir, Qt::CaseInsensitive)) {
      const QString dir = o.mid(dataDir.size());
      r.DataDirBad = dir.isEmpty();
      r.DataDir = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(workingDir).filePath(dir));
    }
  }
}

}  // namespace

TCmdArgs ParseCmdArgs(const QStringList& args, const QString& workingDir) {
  TCmdArgs r;
  if (args.isEmpty()) return r;

  // Each present language is switched to in this order, so the last one wins.
  for (const char* option : {"-lang=de", "-lang=en", "-lang=zh"})
    if (Present(args, QLatin1String(option))) r.Language = QLatin1String(option + 6);
  r.WindowMaximized = Present(args, QLatin1String("-windowmaximized"));
  r.WindowMinimized = Present(args, QLatin1String("-windowminimized"));
  r.FullScreen = Present(args, QLatin1String("-fullscreen"));
  r.FullWindow = Present(args, QLatin1String("-fullwindow"));
  ParseReplay(args, workingDir, r);
  ParseHeadless(args, workingDir, r);

  const QString& first = args.first();
  if (first.startsWith(QLatin1Char('-'))) return r;
  r.FirstIsProjectArg = true;
  // Case-sensitive: "ANLAGE.TELO" is not taken as a project file.
  if (first.endsWith(QLatin1String(".telo"))) {
    const QString folder = FolderOf(first);
    if (!folder.isEmpty() && !QDir::isRelativePath(folder)) {
      r.ProjectFile = first;
      r.ProjectPath = folder;
    } else if (!folder.isEmpty()) {
      // A folder relative to where the program was started: the settings keep the project
      // folder for the next start, which may begin elsewhere (from a menu, say).
      r.ProjectFile = QDir::cleanPath(QDir(workingDir).filePath(first));
      r.ProjectPath = FolderOf(r.ProjectFile);
    } else {
      // Qt writes folders with "/" on every platform.
      const QChar sep = QLatin1Char('/');
      r.ProjectPath = workingDir.endsWith(sep) ? workingDir : workingDir + sep;
      r.ProjectFile = r.ProjectPath + first;
    }
  }
  r.RunMode = Present(args, QLatin1String("-runmode"));
  r.Connect = Present(args, QLatin1String("-connect"));
  return r;
}
