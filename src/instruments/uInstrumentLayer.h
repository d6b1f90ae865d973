#pragma once

class TCalcEngine;
class TTerminal;
class IInstrumentLayer;

// What the terminal calls in this layer (display refresh, connect and disconnect notices,
// hiding the compile status).
IInstrumentLayer& InstrumentLayer();

// Start-up, main thread, once the terminal and the expression engine exist: connects the
// terminal's calculation and instrument paths, registers the project-file sections in their
// order (sheet, project options, the three port kinds, the instrument classes), builds the
// class pages and makes the first sheet. Safe to call again (tests).
void InstallInstrumentLayer(TTerminal& terminal, TCalcEngine& engine);
