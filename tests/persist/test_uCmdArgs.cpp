#include "uCmdArgs.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

struct CmdCase {
  const char* name;
  std::vector<const char*> args;
  const char* workingDir;
  TCmdArgs expected;
};

TCmdArgs Expect(std::initializer_list<std::function<void(TCmdArgs&)>> sets) {
  TCmdArgs r;
  for (const auto& s : sets) s(r);
  return r;
}

auto Project(const char* file, const char* path) {
  return [=](TCmdArgs& r) {
    r.FirstIsProjectArg = true;
    r.ProjectFile = QString::fromUtf8(file);
    r.ProjectPath = QString::fromUtf8(path);
  };
}
auto NotOption = [](TCmdArgs& r) { r.FirstIsProjectArg = true; };
auto Lang(const char* l) {
  return [=](TCmdArgs& r) { r.Language = QLatin1String(l); };
}
auto RunMode = [](TCmdArgs& r) { r.RunMode = true; };
auto Connect = [](TCmdArgs& r) { r.Connect = true; };
auto Replay(const char* file) {
  return [=](TCmdArgs& r) {
    r.Replay = true;
    r.ReplayFile = QString::fromUtf8(file);
  };
}
auto ReplayMax = [](TCmdArgs& r) { r.ReplayMax = true; };
auto DataDir(const char* dir) {
  return [=](TCmdArgs& r) { r.DataDir = QString::fromUtf8(dir); };
}
auto DataDirBad = [](TCmdArgs& r) { r.DataDirBad = true; };

const char* const Cwd = "/home/bediener";

TEST(CmdArgs, Cases) {
  const CmdCase cases[] = {
      {"no arguments", {}, Cwd, {}},
      {"bare project then -connect",
       {"anlage.telo", "-connect"},
       Cwd,
       Expect({Project("/home/bediener/anlage.telo", "/home/bediener/"), Connect})},
      {"option first: nothing loaded, no connect", {"-connect", "anlage.telo"}, Cwd, {}},
      {"capital extension is no project",
       {"ANLAGE.TELO", "-runmode"},
       Cwd,
       Expect({NotOption, RunMode})},
      {"English after German wins", {"-lang=en", "-lang=de"}, Cwd, Expect({Lang("en")})},
      {"case of the argument does not matter", {"-LANG=ZH"}, Cwd, Expect({Lang("zh")})},
      {"unknown language", {"-lang=fr"}, Cwd, {}},
      {"any argument that begins with the option",
       {"x", "-RunModeBitte"},
       Cwd,
       Expect({NotOption, RunMode})},
      {"-runmode as first argument", {"-runmode"}, Cwd, {}},
      {"project with a folder",
       {"examples/demo.telo", "-connect"},
       Cwd,
       Expect({Project("/home/bediener/examples/demo.telo", "/home/bediener/examples/"), Connect})},
      {"folder name with a dot",
       {"/srv/anlage.v2/demo.telo"},
       Cwd,
       Expect({Project("/srv/anlage.v2/demo.telo", "/srv/anlage.v2/")})},
      {"relative folder above",
       {"../demo.telo"},
       Cwd,
       Expect({Project("/home/demo.telo", "/home/")})},
      {"working folder with separator", {"a.telo"}, "/", Expect({Project("/a.telo", "/")})},
      {"empty first argument",
       {"", "-connect", "-runmode"},
       Cwd,
       Expect({NotOption, RunMode, Connect})},
      {"window options with an option first",
       {"-windowmaximized", "-windowminimized", "-fullscreen", "-fullwindow", "-connect"},
       Cwd,
       Expect({[](TCmdArgs& r) {
         r.WindowMaximized = r.WindowMinimized = r.FullScreen = r.FullWindow = true;
       }})},
      {"minimised with a project",
       {"demo.telo", "-windowminimized"},
       Cwd,
       Expect({Project("/home/bediener/demo.telo", "/home/bediener/"),
               [](TCmdArgs& r) { r.WindowMinimized = true; }})},
      {"replay after the project",
       {"anlage.telo", "-replay", "cap.txt", "-connect"},
       Cwd,
       Expect({Project("/home/bediener/anlage.telo", "/home/bediener/"), Connect,
               Replay("/home/bediener/cap.txt")})},
      {"replay without a project, as fast as it goes",
       {"-replay=/tmp/c.txt", "-REPLAY-SPEED=MAX"},
       Cwd,
       Expect({Replay("/tmp/c.txt"), ReplayMax})},
      {"relative folder above",
       {"-replay=../caps/a.txt"},
       Cwd,
       Expect({Replay("/home/caps/a.txt")})},
      {"the file keeps its case",
       {"-Replay=Cap.TXT"},
       Cwd,
       Expect({Replay("/home/bediener/Cap.TXT")})},
      {"no file after -replay", {"-replay"}, Cwd, Expect({Replay("")})},
      {"an option where the file should be",
       {"-replay", "-replay-speed=max"},
       Cwd,
       Expect({Replay(""), ReplayMax})},
      {"empty value", {"-replay="}, Cwd, Expect({Replay("")})},
      {"the last one counts",
       {"-replay=a.txt", "-replay", "b.txt"},
       Cwd,
       Expect({Replay("/home/bediener/b.txt")})},
      {"any other speed is the recorded pace",
       {"-replay=a.txt", "-replay-speed=2"},
       Cwd,
       Expect({Replay("/home/bediener/a.txt")})},
      {"speed alone replays nothing", {"-replay-speed=max"}, Cwd, Expect({ReplayMax})},
      {"an argument that merely begins with -replay", {"-replayx", "c.txt"}, Cwd, {}},
      {"data folder, relative to where it started",
       {"-x", "--data-dir=zustand"},
       Cwd,
       Expect({DataDir("/home/bediener/zustand")})},
      {"data folder keeps its case, the option not",
       {"-x", "-DATA-DIR=/var/lib/Telorin/A/"},
       Cwd,
       Expect({DataDir("/var/lib/Telorin/A")})},
      {"data folder without a folder", {"-x", "--data-dir="}, Cwd, Expect({DataDirBad})},
      {"data folder without =", {"-x", "--data-dir", "/tmp"}, Cwd, Expect({DataDirBad})},
  };
  for (const auto& c : cases) {
    QStringList args;
    for (const char* a : c.args) args << QString::fromUtf8(a);
    const TCmdArgs r = ParseCmdArgs(args, QString::fromUtf8(c.workingDir));
    const TCmdArgs& e = c.expected;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.Language, e.Language);
    EXPECT_EQ(r.WindowMaximized, e.WindowMaximized);
    EXPECT_EQ(r.WindowMinimized, e.WindowMinimized);
    EXPECT_EQ(r.FullScreen, e.FullScreen);
    EXPECT_EQ(r.FullWindow, e.FullWindow);
    EXPECT_EQ(r.FirstIsProjectArg, e.FirstIsProjectArg);
    EXPECT_EQ(r.ProjectFile, e.ProjectFile);
    EXPECT_EQ(r.ProjectPath, e.ProjectPath);
    EXPECT_EQ(r.RunMode, e.RunMode);
    EXPECT_EQ(r.Connect, e.Connect);
    EXPECT_EQ(r.Replay, e.Replay);
    EXPECT_EQ(r.ReplayFile, e.ReplayFile);
    EXPECT_EQ(r.ReplayMax, e.ReplayMax);
    EXPECT_EQ(r.DataDir, e.DataDir);
    EXPECT_EQ(r.DataDirBad, e.DataDirBad);
  }
}

}  // namespace
