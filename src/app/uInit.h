#pragma once

#include <QString>
#include <QStringList>

class TMainForm;
struct TCmdArgs;

// Start-up and shutdown of the program. Main thread.

// Creates every long-lived object once, in a fixed order, and selects the mode "Bearbeiten".
// Registers SecondInit to run once when the event loop first becomes idle, with `args` (the
// process arguments after the program name).
void FirstInit(TMainForm& form, const QStringList& args);
// The end of the start: about texts, then the command line. Runs once.
void SecondInit(TMainForm& form, const QStringList& args);
// Applies what the command line asks for; the last step of SecondInit.
void ApplyCmdArgs(TMainForm& form, const TCmdArgs& args);
// Plays the capture `file` through a replay port instead of the project's ports, in run mode
// (max: as fast as possible). A faulty file is reported and nothing is fed. The project's ports
// come back, unchanged, at the next disconnect.
bool StartReplay(TMainForm& form, const QString& file, bool max);
// After the event loop: ports, sheets and their instruments, then the expression engine and
// the terminal. The window must have been shut down (closed) before.
void FinalFree();
