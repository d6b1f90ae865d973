#pragma once
// The whole window at the design size 974 x 509 after FirstInit and SecondInit, for tests that
// look at what the user sees. What a test builds is dropped at the end instead of asked about.
#include <QApplication>
#include <QTemporaryDir>

#include "uDialogs.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMain.h"
#include "uSecretStore.h"

class TDesignWindow {
 public:
  TMainForm* form = nullptr;

  void Open() {
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    form = new TMainForm;
    FirstInit(*form, {});
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->resize(974, 509);
    form->show();
    QApplication::processEvents();  // SecondInit
  }
  void Close() {
    form->close();
    FinalFree();
    delete form;
    form = nullptr;
    TFileLoad::Instance().ProjectFile.clear();
    QApplication::processEvents();
  }

 private:
  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;
};
