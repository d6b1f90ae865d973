#pragma once

#include <QCoreApplication>

#include "uView.h"

class QCheckBox;

// The console view: the texts the board sends on channel 0, and their recording.
class TConsoleView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TConsoleView)

 public:
  explicit TConsoleView(QWidget* workArea);

  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;

  QCheckBox* CheckBoxActive;
  QCheckBox* CheckBoxRecord;
  TRibbonButton* ButtonClear;
  TRibbonButton* ButtonFont;

 private:
  QWidget* m_form;
  QWidget* m_page;
};
