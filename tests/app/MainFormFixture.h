#pragma once

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "uDialogs.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMain.h"
#include "uSecretStore.h"

// The whole window after FirstInit and SecondInit; closing it at the end drops what the test
// built instead of asking, and the next test starts without a project file or folder.
class MainFormFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    form = new TMainForm;
    FirstInit(*form, startArgs());
    TDialogsOverride::CollectMessages(messages);
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->show();
    QApplication::processEvents();  // SecondInit
  }
  void TearDown() override {
    form->close();
    FinalFree();
    delete form;
    TFileLoad::Instance().ProjectFile.clear();
    TFileLoad::Instance().ProjectPath.clear();
    QApplication::processEvents();
  }

  // The command line the window starts with, as main hands it to FirstInit.
  virtual QStringList startArgs() const { return {}; }

  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;  // answered by the tests
  TMainForm* form = nullptr;
  QStringList messages;
};
