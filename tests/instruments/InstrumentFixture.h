#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uFileLoader.h"
#include "uInstrumentLayer.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uProjectSections.h"
#include "uSecretStore.h"
#include "uSendAnim.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uValueText.h"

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
  // A run without ports: compiled, connected, the instruments told.
  void compileAndConnect() {
    TDynaFunctionManager::Compile();
    m_terminal->Connected = true;
    TMXElement::NotifyConnectAll();
  }
  void disconnect() {
    TMXElement::NotifyDisconnectAll();
    m_terminal->Connected = false;
  }

  QTemporaryDir m_keys;
  std::unique_ptr<TTerminal> m_terminal;
  std::unique_ptr<TCalcEngine> m_engine;
};

// A project folder of its own, so the files instruments name (recordings, tables) land in a
// temporary folder.
class ProjectFolderTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    TFileLoad::Instance().ProjectPath = QDir(m_dir.path()).absolutePath().toStdString() + "/";
  }
  void TearDown() override {
    TFileLoad::Instance().ProjectPath.clear();
    InstrumentTest::TearDown();
  }
  QTemporaryDir m_dir;
};

// Polls the event loop until `done` or a generous deadline.
template <class F>
bool waitFor(F done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A connected terminal without ports: commands queue in the transmit buffer, where the test
// reads them.
class SenderTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    m_mark = SendDecimalMark();
    SetSendDecimalMark('.');
  }
  void TearDown() override {
    SetSendDecimalMark(m_mark);
    InstrumentTest::TearDown();
  }
  void run() {
    TDynaFunctionManager::Compile();
    m_terminal->Connected = true;
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    if (!m_terminal->TransmitBuffer.SwapHalves()) return out;
    int channel = 0;
    std::string text;
    while (m_terminal->TransmitBuffer.ReadNext(channel, text)) out.push_back(text);
    return out;
  }
  static QColor lastBar(QWidget* w) {
    QColor c;
    for (QObject* o : w->children())
      if (auto* a = dynamic_cast<TAnim*>(o)) c = a->Bar->palette().color(QPalette::Window);
    return c;
  }
  static bool flashed(QWidget* field) { return field->property("telorinPalette").isValid(); }

  char m_mark = '.';
};

using Strings = std::vector<std::string>;
inline const QColor kGreen(0, 128, 0), kYellow(255, 255, 0), kRed(255, 0, 0);
