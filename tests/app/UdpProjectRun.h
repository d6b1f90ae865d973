#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UdpPeer.h"
#include "uDialogs.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheetSelect.h"
#include "uTerminal.h"
#include "uUDPPort.h"

// The start of a project whose one UDP port listens on a port of the system's choice on
// 127.0.0.1 and sends to `devicePort`; the test's sheets follow.
inline std::string UdpProjectHead(int devicePort) {
  return "MXGENERAL\nversion \"V1.1\"\n"
         "MXUDPPORT\ndisabled false\nip \"127.0.0.1\"\nport \"0\"\nclientIp \"127.0.0.1\"\n"
         "clientPort \"" +
         std::to_string(devicePort) + "\"\nfilterActive false\n";
}

// The whole window running a project whose UDP port talks to the test's socket on 127.0.0.1.
// A test's SetUp calls openProject, checks what was loaded, then connectRun.
class UdpProjectRun : public testing::Test {
 protected:
  using Strings = std::vector<std::string>;

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_GT(peer.Port(), 0);
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    form = new TMainForm;
    FirstInit(*form, {});
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (!form) return;
    form->Disconnect();
    form->close();
    FinalFree();
    delete form;
    TFileLoad::Instance().ProjectFile.clear();
    QApplication::processEvents();
  }

  // Writes `text` as the project file `name` and opens it through the window's open command.
  void openProject(const char* name, const std::string& text) {
    const QString file = m_dir.filePath(QString::fromUtf8(name));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(text));
    f.close();
    TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, file);
    form->OpenProject();
  }
  // Run mode, connected; panelPort is where the panel's UDP port listens.
  void connectRun() {
    form->SetMode<TRunView>();
    form->Connect();
    ASSERT_TRUE(Terminal->Connected);
    for (TMXPort* p : TMXPort::Ports())
      if (auto* udp = dynamic_cast<TUDPPort*>(p)) panelPort = udp->BoundPort();
    ASSERT_GT(panelPort, 0);
  }

  // Runs the window and takes datagrams until `channel` has `count` commands.
  Strings waitOn(int channel, size_t count, int seconds = 30) {
    QDeadlineTimer deadline(seconds * 1000);
    while (peer.OnChannel(channel).size() < count && !deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      peer.Receive(20);
    }
    return peer.OnChannel(channel);
  }
  // Runs the window for a while (to see that nothing more arrives).
  void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      peer.Receive(20);
    }
  }

  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;  // answered by the tests
  UdpPeer peer;
  TMainForm* form = nullptr;
  int panelPort = 0;
};
