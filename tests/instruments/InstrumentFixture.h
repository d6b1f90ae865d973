#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "uCalcEngine.h"
#include "uInstrumentLayer.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uProjectSections.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uTerminal.h"

// A terminal, an engine and a fresh one-sheet project per test.
class InstrumentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_keys.isValid());
    SecretStore::SetKeyFolder(m_keys.path().toStdString());
    m_terminal = std::make_unique<TTerminal>();
    Terminal = m_terminal.get();
    m_engine = std::make_unique<TCalcEngine>(*m_terminal);
    InstallInstrumentLayer(*m_terminal, *m_engine);
    ResetSheets();
    TMXPort::DestroyAll();
    InEditMode = false;
    CompileStateOption = false;
    CompileStateShown = false;
    ConsoleOptions() = TConsoleOptions();
  }
  void TearDown() override {
    m_terminal->Connected = false;
    ResetSheets();
    TMXPort::DestroyAll();
    QCoreApplication::processEvents();  // pending posted requests and animations
    Terminal = nullptr;
    m_engine.reset();
    m_terminal.reset();
  }

  void feed(const char* cmd) {
    bool forwarded = false;
    m_terminal->ParseCommand(cmd, nullptr, true, forwarded);
  }

  QTemporaryDir m_keys;
  std::unique_ptr<TTerminal> m_terminal;
  std::unique_ptr<TCalcEngine> m_engine;
};
